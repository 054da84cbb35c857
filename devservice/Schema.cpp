/*
 * Holds the SQL that builds and upgrades the service's SQLite data file, as an ordered list of
 * steps, each a list of statements. The first step creates the base tables; later ones add
 * columns, indexes and tables to what the earlier steps left. A step's index is the version it
 * upgrades from: there are seven steps, so a file at version 5 still has steps 5 and 6 to run. The
 * schema changes by appending a step, because an edit to an old one reaches new files only and
 * leaves existing files with the former layout.
 */
#include "Schema.h"

namespace nivola::devservice {

// A step's position has a meaning in files already written, so inserting, removing or reordering
// steps makes those files skip a step or run one twice, and a repeated CREATE TABLE fails. Order
// counts within a step as well: an index or an added column needs its table to exist first. A
// column added to a table that already has rows must be nullable or have a default; icon_key,
// background_key and link_preview are nullable, so older rows simply read as NULL.
const std::vector<QStringList>& schemaSteps()
{
    // Rules that span tables: AUTOINCREMENT keeps a deleted message's seq from being reused, so a
    // stored last_read_seq keeps its meaning. A role grant refers to the (server, user) pair in
    // members, so the membership must exist first and takes its grants along when deleted. Message
    // authors and server owners have no ON DELETE action, so with foreign keys enforced such a
    // user can't be deleted while those rows remain. UNIQUE lets NULL repeat, so many groups can
    // have no direct_key. A reply_to_id isn't a foreign key and can outlive the message it names.
    static const std::vector<QStringList> steps{
        {
            QStringLiteral("CREATE TABLE meta (key TEXT PRIMARY KEY, value BLOB NOT NULL)"),
            QStringLiteral(R"(CREATE TABLE users (
                id TEXT PRIMARY KEY,
                username TEXT NOT NULL UNIQUE,
                email TEXT NOT NULL UNIQUE,
                display_name TEXT NOT NULL,
                password_hash TEXT NOT NULL,
                avatar_url TEXT, avatar_key TEXT, banner_url TEXT,
                about_me TEXT, pronouns TEXT,
                status TEXT NOT NULL DEFAULT 'online',
                is_platform_admin INTEGER NOT NULL DEFAULT 0,
                allow_dms_from_non_friends INTEGER NOT NULL DEFAULT 1,
                is_bot INTEGER NOT NULL DEFAULT 0,
                platform_locked INTEGER NOT NULL DEFAULT 0,
                created_at TEXT NOT NULL))"),
            QStringLiteral(R"(CREATE TABLE sessions (
                id TEXT PRIMARY KEY,
                user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                refresh_hash BLOB NOT NULL UNIQUE,
                device_label TEXT, user_agent TEXT, ip_address TEXT,
                created_at TEXT NOT NULL, last_seen_at TEXT NOT NULL,
                revoked_at TEXT))"),
            QStringLiteral(R"(CREATE TABLE handoff_codes (
                code_hash BLOB PRIMARY KEY,
                user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                expires_at TEXT NOT NULL,
                used_at TEXT))"),
            QStringLiteral(R"(CREATE TABLE legal_acceptances (
                user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                slug TEXT NOT NULL, version TEXT NOT NULL, accepted_at TEXT NOT NULL,
                PRIMARY KEY (user_id, slug)))"),
            QStringLiteral(R"(CREATE TABLE objects (
                key TEXT PRIMARY KEY,
                file TEXT NOT NULL,
                content_type TEXT NOT NULL,
                size INTEGER NOT NULL,
                owner_id TEXT,
                created_at TEXT NOT NULL))"),
            QStringLiteral(R"(CREATE TABLE servers (
                id TEXT PRIMARY KEY,
                name TEXT NOT NULL,
                owner_id TEXT NOT NULL REFERENCES users(id),
                icon_url TEXT, background_url TEXT,
                vanity_code TEXT UNIQUE,
                created_at TEXT NOT NULL))"),
            QStringLiteral(R"(CREATE TABLE categories (
                id TEXT PRIMARY KEY,
                server_id TEXT NOT NULL REFERENCES servers(id) ON DELETE CASCADE,
                name TEXT NOT NULL,
                position INTEGER NOT NULL))"),
            QStringLiteral(R"(CREATE TABLE channels (
                id TEXT PRIMARY KEY,
                server_id TEXT NOT NULL REFERENCES servers(id) ON DELETE CASCADE,
                category_id TEXT REFERENCES categories(id) ON DELETE SET NULL,
                name TEXT NOT NULL,
                type TEXT NOT NULL CHECK (type IN ('text', 'voice')),
                position INTEGER NOT NULL,
                topic TEXT,
                slowmode_seconds INTEGER NOT NULL DEFAULT 0))"),
            QStringLiteral(R"(CREATE TABLE roles (
                id TEXT PRIMARY KEY,
                server_id TEXT NOT NULL REFERENCES servers(id) ON DELETE CASCADE,
                name TEXT NOT NULL,
                color_hex TEXT,
                position INTEGER NOT NULL,
                permissions TEXT NOT NULL DEFAULT '[]',
                display_separately INTEGER NOT NULL DEFAULT 0,
                mentionable INTEGER NOT NULL DEFAULT 0,
                is_system_default INTEGER NOT NULL DEFAULT 0))"),
            QStringLiteral(R"(CREATE TABLE members (
                server_id TEXT NOT NULL REFERENCES servers(id) ON DELETE CASCADE,
                user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                nickname TEXT,
                is_muted INTEGER NOT NULL DEFAULT 0,
                is_text_muted INTEGER NOT NULL DEFAULT 0,
                timed_out_until TEXT,
                mentions_enabled INTEGER NOT NULL DEFAULT 1,
                joined_at TEXT NOT NULL,
                PRIMARY KEY (server_id, user_id)))"),
            QStringLiteral(R"(CREATE TABLE member_roles (
                server_id TEXT NOT NULL,
                user_id TEXT NOT NULL,
                role_id TEXT NOT NULL REFERENCES roles(id) ON DELETE CASCADE,
                PRIMARY KEY (server_id, user_id, role_id),
                FOREIGN KEY (server_id, user_id) REFERENCES members(server_id, user_id) ON DELETE CASCADE))"),
            QStringLiteral(R"(CREATE TABLE messages (
                seq INTEGER PRIMARY KEY AUTOINCREMENT,
                id TEXT NOT NULL UNIQUE,
                channel_id TEXT NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
                author_id TEXT NOT NULL REFERENCES users(id),
                content TEXT NOT NULL,
                reply_to_id TEXT,
                created_at TEXT NOT NULL,
                edited_at TEXT,
                pinned_at TEXT,
                is_deleted INTEGER NOT NULL DEFAULT 0))"),
            QStringLiteral("CREATE INDEX messages_by_channel ON messages (channel_id, seq)"),
        },
        {
            // Keys of the stored server images, so a finished upload can be checked again.
            QStringLiteral("ALTER TABLE servers ADD COLUMN icon_key TEXT"),
            QStringLiteral("ALTER TABLE servers ADD COLUMN background_key TEXT"),
            QStringLiteral("CREATE INDEX members_by_user ON members (user_id, joined_at)"),
            // One rule of a channel or of a category: exactly one of the two is set.
            QStringLiteral(R"(CREATE TABLE permission_overrides (
                id TEXT PRIMARY KEY,
                server_id TEXT NOT NULL REFERENCES servers(id) ON DELETE CASCADE,
                channel_id TEXT REFERENCES channels(id) ON DELETE CASCADE,
                category_id TEXT REFERENCES categories(id) ON DELETE CASCADE,
                target_type TEXT NOT NULL CHECK (target_type IN ('Everyone', 'Role', 'Member')),
                target_role_id TEXT REFERENCES roles(id) ON DELETE CASCADE,
                target_user_id TEXT REFERENCES users(id) ON DELETE CASCADE,
                allow_permissions TEXT NOT NULL DEFAULT '[]',
                deny_permissions TEXT NOT NULL DEFAULT '[]',
                position INTEGER NOT NULL DEFAULT 0,
                CHECK ((channel_id IS NULL) != (category_id IS NULL))))"),
            QStringLiteral("CREATE INDEX permission_overrides_by_server ON permission_overrides (server_id)"),
            QStringLiteral(R"(CREATE TABLE channel_notification_preferences (
                user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                channel_id TEXT NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
                level TEXT NOT NULL,
                updated_at TEXT NOT NULL,
                PRIMARY KEY (user_id, channel_id)))"),
            QStringLiteral(R"(CREATE TABLE channel_mutes (
                user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                channel_id TEXT NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
                muted_until TEXT NOT NULL,
                PRIMARY KEY (user_id, channel_id)))"),
            QStringLiteral(R"(CREATE TABLE invites (
                id TEXT PRIMARY KEY,
                code TEXT NOT NULL UNIQUE,
                server_id TEXT NOT NULL REFERENCES servers(id) ON DELETE CASCADE,
                creator_id TEXT REFERENCES users(id) ON DELETE SET NULL,
                expires_at TEXT,
                max_uses INTEGER,
                use_count INTEGER NOT NULL DEFAULT 0,
                created_at TEXT NOT NULL))"),
        },
        {
            // The previous texts of edited messages, for the edit history.
            QStringLiteral(R"(CREATE TABLE message_revisions (
                id TEXT PRIMARY KEY,
                message_id TEXT NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
                content TEXT NOT NULL,
                captured_at TEXT NOT NULL))"),
            QStringLiteral("CREATE INDEX message_revisions_by_message ON message_revisions (message_id)"),
            // The link preview a sender resolved, as the JSON record it was sent as.
            QStringLiteral("ALTER TABLE messages ADD COLUMN link_preview TEXT"),
            // Sending limits look at one author's latest messages.
            QStringLiteral("CREATE INDEX messages_by_author ON messages (author_id, created_at)"),
            // Slash commands a bot member offers in one server; `behaviour` selects what the
            // service does for the bot when one is run.
            QStringLiteral(R"(CREATE TABLE server_commands (
                id TEXT PRIMARY KEY,
                server_id TEXT NOT NULL REFERENCES servers(id) ON DELETE CASCADE,
                bot_user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                name TEXT NOT NULL,
                description TEXT NOT NULL,
                options TEXT NOT NULL DEFAULT '[]',
                behaviour TEXT NOT NULL))"),
            QStringLiteral("CREATE INDEX server_commands_by_server ON server_commands (server_id, name)"),
        },
        {
            // Refresh tokens a session has exchanged already; one coming back means a copy was
            // taken, and the session ends.
            QStringLiteral(R"(CREATE TABLE retired_refresh_tokens (
                refresh_hash BLOB PRIMARY KEY,
                session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
                retired_at TEXT NOT NULL))"),
        },
        {
            // Direct and group conversations. A direct one keeps its two members' ids, sorted and
            // joined, in `direct_key`, so a pair of users has one direct conversation at most.
            QStringLiteral(R"(CREATE TABLE conversations (
                id TEXT PRIMARY KEY,
                type TEXT NOT NULL CHECK (type IN ('direct', 'group')),
                name TEXT,
                owner_id TEXT REFERENCES users(id) ON DELETE SET NULL,
                direct_key TEXT UNIQUE,
                created_at TEXT NOT NULL,
                updated_at TEXT NOT NULL,
                CHECK ((type = 'direct') = (direct_key IS NOT NULL))))"),
            // `position` keeps the order people joined in, which titles are built from.
            QStringLiteral(R"(CREATE TABLE conversation_members (
                conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
                user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                position INTEGER NOT NULL,
                joined_at TEXT NOT NULL,
                PRIMARY KEY (conversation_id, user_id)))"),
            QStringLiteral("CREATE INDEX conversation_members_by_user ON conversation_members (user_id)"),
            // The same record as a channel's messages, so both share one reading and writing path.
            QStringLiteral(R"(CREATE TABLE conversation_messages (
                seq INTEGER PRIMARY KEY AUTOINCREMENT,
                id TEXT NOT NULL UNIQUE,
                conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
                author_id TEXT NOT NULL REFERENCES users(id),
                content TEXT NOT NULL,
                reply_to_id TEXT,
                created_at TEXT NOT NULL,
                edited_at TEXT,
                pinned_at TEXT,
                is_deleted INTEGER NOT NULL DEFAULT 0,
                link_preview TEXT))"),
            QStringLiteral("CREATE INDEX conversation_messages_by_conversation ON conversation_messages "
                           "(conversation_id, seq)"),
            QStringLiteral("CREATE INDEX conversation_messages_by_author ON conversation_messages "
                           "(author_id, created_at)"),
            QStringLiteral(R"(CREATE TABLE conversation_message_revisions (
                id TEXT PRIMARY KEY,
                message_id TEXT NOT NULL REFERENCES conversation_messages(id) ON DELETE CASCADE,
                content TEXT NOT NULL,
                captured_at TEXT NOT NULL))"),
            QStringLiteral("CREATE INDEX conversation_message_revisions_by_message ON "
                           "conversation_message_revisions (message_id)"),
        },
        {
            // How far each user has read each text channel: the sequence of the last message read,
            // so unread counts follow the message table's order rather than clock times.
            QStringLiteral(R"(CREATE TABLE channel_read_states (
                user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                channel_id TEXT NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
                last_read_seq INTEGER NOT NULL,
                last_read_message_id TEXT NOT NULL,
                last_read_at TEXT NOT NULL,
                PRIMARY KEY (user_id, channel_id)))"),
            // What the service tells a user about: mentions, replies and conversation activity.
            // Names (server, channel, conversation, actor) are read at answer time, so renames show.
            QStringLiteral(R"(CREATE TABLE notifications (
                id TEXT PRIMARY KEY,
                user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                type TEXT NOT NULL,
                actor_id TEXT REFERENCES users(id) ON DELETE SET NULL,
                server_id TEXT REFERENCES servers(id) ON DELETE CASCADE,
                channel_id TEXT REFERENCES channels(id) ON DELETE CASCADE,
                message_id TEXT,
                conversation_id TEXT REFERENCES conversations(id) ON DELETE CASCADE,
                conversation_message_id TEXT,
                friendship_id TEXT,
                title TEXT,
                body TEXT,
                is_read INTEGER NOT NULL DEFAULT 0,
                created_at TEXT NOT NULL,
                read_at TEXT))"),
            QStringLiteral(
                "CREATE INDEX notifications_by_user ON notifications (user_id, is_read, created_at)"),
        },
        {
            // One row per pair of users, whichever asked: `pair_key` is their ids in a fixed order.
            // A rejected request stays (the requester's search shows it) until asked again.
            QStringLiteral(R"(CREATE TABLE friendships (
                id TEXT PRIMARY KEY,
                requester_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                addressee_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                pair_key TEXT NOT NULL UNIQUE,
                status TEXT NOT NULL CHECK (status IN ('pending', 'accepted', 'rejected')),
                created_at TEXT NOT NULL,
                responded_at TEXT,
                CHECK (requester_id != addressee_id)))"),
            QStringLiteral("CREATE INDEX friendships_by_requester ON friendships (requester_id, status)"),
            QStringLiteral("CREATE INDEX friendships_by_addressee ON friendships (addressee_id, status)"),
            QStringLiteral(R"(CREATE TABLE user_blocks (
                blocker_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                blocked_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                created_at TEXT NOT NULL,
                PRIMARY KEY (blocker_id, blocked_id)))"),
            QStringLiteral("CREATE INDEX user_blocks_by_blocked ON user_blocks (blocked_id)"),
        },
    };
    // The static list is built once, on the first call, and lives until the program ends, so
    // callers can keep the reference without copying the statements. Its size is the version at
    // which nothing is left to run: 7 with the steps above.
    return steps;
}

} // namespace nivola::devservice
