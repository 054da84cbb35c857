/*
 * Fills an empty database with a demo community, or adds the parts an older demo database lacks.
 * seedDemo decides which: if the first demo account exists, it adds conversations and friendships
 * only where those tables are empty; otherwise it writes everything in one transaction. SeedWriter
 * turns each call into inserts and returns new ids, which later calls use as owners, authors,
 * reply targets and rule targets, so parents must be written before their children. Times are
 * minutes after a start three days ago. Message order follows insertion, so the messages meant to
 * be unread are written last, after the read marks.
 */
#include "Seed.h"

#include "Community.h"
#include "Crypto.h"
#include "Database.h"
#include "Permissions.h"
#include "Users.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>

namespace nivola::devservice {

namespace {

// The order matters: the seeding code picks accounts by position, from demo[0] to demo[4], for
// owners, roles and authors, and the first user name is what seedDemo looks up to tell whether the
// data exists. New accounts belong at the end.
const QList<DemoAccount> kAccounts{
    {QStringLiteral("ayse"), QStringLiteral("Ayşe Yılmaz"), QStringLiteral("ayse@nivola.test")},
    {QStringLiteral("mert"), QStringLiteral("Mert Demir"), QStringLiteral("mert@nivola.test")},
    {QStringLiteral("deniz"), QStringLiteral("Deniz Kaya"), QStringLiteral("deniz@nivola.test")},
    {QStringLiteral("elif"), QStringLiteral("Elif Şahin"), QStringLiteral("elif@nivola.test")},
    {QStringLiteral("can"), QStringLiteral("Can Öztürk"), QStringLiteral("can@nivola.test")},
};

// Generated members, so member lists, grouping and directory paging have something to show.
constexpr int kGeneratedUsers = 220;
// Messages in the archive channel.
constexpr int kArchiveMessages = 10000;

// The list sizes decide how many different full names generateUsers can make before one repeats.
// With 32 first names here and 24 last names below, its formula gives 256 Turkish names, and 147
// are used.
const QStringList kTurkishFirstNames{
    QStringLiteral("Ahmet"),   QStringLiteral("Zeynep"), QStringLiteral("Mehmet"), QStringLiteral("Elif"),
    QStringLiteral("Mustafa"), QStringLiteral("Merve"),  QStringLiteral("Emre"),   QStringLiteral("Büşra"),
    QStringLiteral("Burak"),   QStringLiteral("Selin"),  QStringLiteral("Oğuz"),   QStringLiteral("İrem"),
    QStringLiteral("Kerem"),   QStringLiteral("Ece"),    QStringLiteral("Barış"),  QStringLiteral("Gizem"),
    QStringLiteral("Serkan"),  QStringLiteral("Damla"),  QStringLiteral("Onur"),   QStringLiteral("Şeyma"),
    QStringLiteral("Yusuf"),   QStringLiteral("Aslı"),   QStringLiteral("Tolga"),  QStringLiteral("Cansu"),
    QStringLiteral("Umut"),    QStringLiteral("Gökçe"),  QStringLiteral("Kaan"),   QStringLiteral("Derya"),
    QStringLiteral("Eren"),    QStringLiteral("Nazlı"),  QStringLiteral("Çağan"),  QStringLiteral("Özge"),
};
// Changing the length changes the cycle in generateUsers, so check again that the names it needs
// stay distinct.
const QStringList kTurkishLastNames{
    QStringLiteral("Yılmaz"), QStringLiteral("Kaya"),    QStringLiteral("Demir"),    QStringLiteral("Çelik"),
    QStringLiteral("Şahin"),  QStringLiteral("Yıldız"),  QStringLiteral("Yıldırım"), QStringLiteral("Öztürk"),
    QStringLiteral("Aydın"),  QStringLiteral("Özdemir"), QStringLiteral("Arslan"),   QStringLiteral("Doğan"),
    QStringLiteral("Kılıç"),  QStringLiteral("Aslan"),   QStringLiteral("Çetin"),    QStringLiteral("Kara"),
    QStringLiteral("Koç"),    QStringLiteral("Kurt"),    QStringLiteral("Özkan"),    QStringLiteral("Şimşek"),
    QStringLiteral("Polat"),  QStringLiteral("Erdoğan"), QStringLiteral("Güneş"),    QStringLiteral("Aksoy"),
};
// With 20 first names and 16 last names, all 320 English pairs come up before one repeats; 73 are
// used.
const QStringList kEnglishFirstNames{
    QStringLiteral("Oliver"), QStringLiteral("Amelia"), QStringLiteral("Jack"),   QStringLiteral("Isla"),
    QStringLiteral("Harry"),  QStringLiteral("Emily"),  QStringLiteral("George"), QStringLiteral("Grace"),
    QStringLiteral("Noah"),   QStringLiteral("Sophie"), QStringLiteral("Leo"),    QStringLiteral("Chloe"),
    QStringLiteral("Oscar"),  QStringLiteral("Lucy"),   QStringLiteral("Henry"),  QStringLiteral("Ella"),
    QStringLiteral("Samuel"), QStringLiteral("Hannah"), QStringLiteral("Daniel"), QStringLiteral("Megan"),
};
// Folded to ASCII these give the second half of a user name, after the dot.
const QStringList kEnglishLastNames{
    QStringLiteral("Smith"),  QStringLiteral("Jones"),  QStringLiteral("Taylor"), QStringLiteral("Brown"),
    QStringLiteral("Wilson"), QStringLiteral("Evans"),  QStringLiteral("Thomas"), QStringLiteral("Walker"),
    QStringLiteral("Wright"), QStringLiteral("Harris"), QStringLiteral("Clarke"), QStringLiteral("Hughes"),
    QStringLiteral("Turner"), QStringLiteral("Parker"), QStringLiteral("Cooper"), QStringLiteral("Hill"),
};

// Presence spread over every twenty members: 8 online, 3 idle, 2 do not disturb, 7 offline.
QString presenceFor(int index)
{
    // The limits below are cumulative and must stay in rising order. Index 31 gives slot 11, which
    // is past "idle" (8 to 10) and falls in "dnd" (11 and 12).
    const int slot = index % 20;
    return slot < 8    ? QStringLiteral("online")
           : slot < 11 ? QStringLiteral("idle")
           : slot < 13 ? QStringLiteral("dnd")
                       : QStringLiteral("offline");
}

// A user name from a display name: lower-case ASCII letters, Turkish letters folded.
QString asciiName(const QString& name)
{
    // Only lower-case keys are needed, because the name is lower-cased before the lookup.
    static const QHash<QChar, QString> folds{
        {QChar(u'ç'), QStringLiteral("c")}, {QChar(u'ğ'), QStringLiteral("g")},
        {QChar(u'ı'), QStringLiteral("i")}, {QChar(u'ö'), QStringLiteral("o")},
        {QChar(u'ş'), QStringLiteral("s")}, {QChar(u'ü'), QStringLiteral("u")}};
    QString folded;
    // A character that is neither folded nor a to z is dropped, spaces and combining marks
    // included. "Yıldırım" gives "yildirim" and "Şeyma" gives "seyma".
    for (const QChar c : name.toLower()) {
        if (folds.contains(c))
            folded += folds.value(c);
        else if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            folded += c;
    }
    return folded;
}

// Combines permissions into one set with a bit for each. The calls below pass a plain 0 where a
// role or rule grants nothing, which equals the set of an empty list.
PermissionSet grants(std::initializer_list<Permission> list)
{
    PermissionSet set = 0;
    for (Permission permission : list)
        set |= permissions::bit(permission);
    return set;
}

// Looks up a channel whose id wasn't kept when it was created. It returns an empty string if there
// is none, and the table doesn't make names unique within a server, so it suits only names used
// once there.
QString channelNamed(Database& db, const QString& serverId, const QString& name)
{
    const auto row =
        db.one(QStringLiteral("SELECT id FROM channels WHERE server_id = ? AND name = ?"), {serverId, name});
    return row ? row->value(QStringLiteral("id")).toString() : QString();
}

// Rows of the demo data, written with times relative to a start three days ago.
class SeedWriter
{
public:
    // The start is read from the clock once, so rows from one writer share an origin however long
    // the seeding takes. The hash is used only by user(), so a writer that adds no users can be
    // given an empty one.
    SeedWriter(Database& db, const QString& passwordHash)
        : m_db(db), m_start(QDateTime::currentDateTimeUtc().addDays(-3)), m_passwordHash(passwordHash)
    {}

    // The 60LL makes the multiplication 64-bit. The result is UTC text in one fixed format, so
    // comparing it as text also orders it by time.
    QString at(int minutes) const { return m_start.addSecs(minutes * 60LL).toString(Qt::ISODateWithMs); }

    // Every user is dated at minute 0, so created_at can't tell which was generated first. Columns
    // not named here, such as the direct message setting, take the table's defaults.
    QString user(const QString& username, const QString& email, const QString& displayName,
                 const QString& status, bool isBot = false)
    {
        const QString id = newId();
        m_db.exec(
            QStringLiteral("INSERT INTO users (id, username, email, display_name, password_hash, status, "
                           "is_bot, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            {id, username, email, displayName, m_passwordHash, status, isBot, at(0)});
        return id;
    }

    // Writes the server row alone. The owner must exist already, and the caller still has to
    // create the default role and add the owner as a member.
    QString server(const QString& name, const QString& ownerId, int minutes)
    {
        const QString id = newId();
        m_db.exec(QStringLiteral("INSERT INTO servers (id, name, owner_id, created_at) VALUES (?, ?, ?, ?)"),
                  {id, name, ownerId, at(minutes)});
        return id;
    }

    // An empty colour is stored as NULL, not as an empty string. `hoisted` goes to
    // display_separately, and the permissions are stored in the text form that
    // permissions::toStored gives.
    QString role(const QString& serverId, const QString& name, const QString& color, int position,
                 PermissionSet granted, bool hoisted, bool mentionable = true)
    {
        const QString id = newId();
        m_db.exec(QStringLiteral("INSERT INTO roles (id, server_id, name, color_hex, position, permissions, "
                                 "display_separately, mentionable) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                  {id, serverId, name,
                   color.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(color), position,
                   permissions::toStored(granted), hoisted, mentionable});
        return id;
    }

    // Positions of categories and of channels outside a category are chosen together by the
    // callers, so that they don't collide within a server.
    QString category(const QString& serverId, const QString& name, int position)
    {
        const QString id = newId();
        m_db.exec(
            QStringLiteral("INSERT INTO categories (id, server_id, name, position) VALUES (?, ?, ?, ?)"),
            {id, serverId, name, position});
        return id;
    }

    // An empty category id becomes NULL, which puts the channel outside any category; an empty
    // string would be a reference to a category that doesn't exist. The type must be "text" or
    // "voice", or the table's CHECK refuses the row.
    QString channel(const QString& serverId, const QString& categoryId, const QString& name,
                    const QString& type, int position, const QString& topic = {})
    {
        const QString id = newId();
        m_db.exec(
            QStringLiteral("INSERT INTO channels (id, server_id, category_id, name, type, position, topic) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {id, serverId, orNull(categoryId), name, type, position, orNull(topic)});
        return id;
    }

    // Must come before grant() for the same server and user, since a role grant refers to this
    // row. Without a nickname the column stays NULL.
    void member(const QString& serverId, const QString& userId, int minutes, const QString& nickname = {})
    {
        m_db.exec(QStringLiteral(
                      "INSERT INTO members (server_id, user_id, nickname, joined_at) VALUES (?, ?, ?, ?)"),
                  {serverId, userId, orNull(nickname), at(minutes)});
    }

    // Server and user must form an existing membership. That is why the loops below step through
    // the generated people with the same stride as the loop that added them, or a multiple of it.
    void grant(const QString& serverId, const QString& userId, const QString& roleId)
    {
        m_db.exec(QStringLiteral("INSERT INTO member_roles (server_id, user_id, role_id) VALUES (?, ?, ?)"),
                  {serverId, userId, roleId});
    }

    // Decides which of the two id columns a rule fills; the other gets NULL, as the table demands
    // exactly one.
    enum class Scope { Channel, Category };
    // A rule on a channel or category; an empty role and user make it the default role's rule.
    void rule(const QString& serverId, Scope scope, const QString& targetId, const QString& roleId,
              const QString& userId, PermissionSet allow, PermissionSet deny)
    {
        // A role id takes precedence here, so callers pass a role or a user but not both; with
        // both, the type would say "Role" while the user column was filled too.
        const QString type = !roleId.isEmpty()   ? QStringLiteral("Role")
                             : !userId.isEmpty() ? QStringLiteral("Member")
                                                 : QStringLiteral("Everyone");
        // Positions come from one counter for the whole writer, so rules are numbered in the order
        // of the calls, across servers as well.
        m_db.exec(QStringLiteral(
                      "INSERT INTO permission_overrides (id, server_id, channel_id, category_id, "
                      "target_type, target_role_id, target_user_id, allow_permissions, deny_permissions, "
                      "position) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  {newId(), serverId, scope == Scope::Channel ? QVariant(targetId) : orNull({}),
                   scope == Scope::Category ? QVariant(targetId) : orNull({}), type, orNull(roleId),
                   orNull(userId), permissions::toStored(allow), permissions::toStored(deny),
                   m_rulePosition++});
    }

    // For times in whole minutes; messageAt takes a finished timestamp, which the archive needs
    // for its steps of 20 seconds.
    QString message(const QString& channelId, const QString& authorId, const QString& content, int minutes,
                    const QString& replyToId = {})
    {
        return messageAt(channelId, authorId, content, at(minutes), replyToId);
    }

    // The table numbers messages by insertion and not by createdAt, so within a channel they
    // should be written in the order they are meant to appear. The returned id serves replies,
    // edits and notifications.
    QString messageAt(const QString& channelId, const QString& authorId, const QString& content,
                      const QString& createdAt, const QString& replyToId = {})
    {
        const QString id = newId();
        m_db.exec(QStringLiteral("INSERT INTO messages (id, channel_id, author_id, content, reply_to_id, "
                                 "created_at) VALUES (?, ?, ?, ?, ?, ?)"),
                  {id, channelId, authorId, content, orNull(replyToId), createdAt});
        return id;
    }

    // A notification for `userId` about a channel message, made `minutes` into the demo.
    void notification(const QString& userId, const QString& type, const QString& actorId,
                      const QString& serverId, const QString& channelId, const QString& messageId,
                      const QString& body, int minutes)
    {
        // is_read isn't set, so the table's default leaves the notification unread. The body is a
        // copy of the text, so a later edit to the message doesn't change it.
        m_db.exec(
            QStringLiteral("INSERT INTO notifications (id, user_id, type, actor_id, server_id, channel_id, "
                           "message_id, body, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {newId(), userId, type, actorId, serverId, channelId, messageId, body, at(minutes)});
    }

    // A notification for `userId` about a conversation message, made `minutes` into the demo.
    void conversationNotification(const QString& userId, const QString& actorId,
                                  const QString& conversationId, const QString& messageId,
                                  const QString& body, int minutes)
    {
        // The type is fixed in the statement, and the server and channel columns stay NULL.
        m_db.exec(QStringLiteral("INSERT INTO notifications (id, user_id, type, actor_id, conversation_id, "
                                 "conversation_message_id, body, created_at) VALUES (?, ?, "
                                 "'conversation_message_received', ?, ?, ?, ?, ?)"),
                  {newId(), userId, actorId, conversationId, messageId, body, at(minutes)});
    }

    // An edit made `minutes` into the demo: the old text becomes a revision.
    void edit(const QString& messageId, const QString& newContent, int minutes)
    {
        // Must run before the update below, since it copies the content the message still has. If
        // no message has this id, nothing is selected and no revision is written.
        m_db.exec(QStringLiteral("INSERT INTO message_revisions (id, message_id, content, captured_at) "
                                 "SELECT ?, id, content, ? FROM messages WHERE id = ?"),
                  {newId(), at(minutes), messageId});
        // Uses the same minute as the revision, so captured_at is the time the old text was
        // replaced, not when it was written.
        m_db.exec(QStringLiteral("UPDATE messages SET content = ?, edited_at = ? WHERE id = ?"),
                  {newContent, at(minutes), messageId});
    }

    // A conversation made `minutes` into the demo; a group's owner is its first member.
    QString conversation(const QStringList& members, int minutes, const QString& groupName = {},
                         bool isGroup = false)
    {
        // A group needs at least one member, because first() names its owner; a direct
        // conversation needs exactly two, because its key is made from the first two ids.
        const QString id = newId();
        // Sorted in a copy, so the member list keeps its own order for the positions below.
        QStringList pair = members.mid(0, 2);
        // Sorting makes the key independent of who comes first: {"b9", "a1"} and {"a1", "b9"} both
        // give "a1:b9", and the UNIQUE column then refuses a second conversation for the pair.
        std::sort(pair.begin(), pair.end());
        // A direct conversation gets a key and no owner, a group an owner and no key. The table's
        // CHECK refuses a direct row without a key and a group with one.
        m_db.exec(
            QStringLiteral("INSERT INTO conversations (id, type, name, owner_id, direct_key, created_at, "
                           "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {id, isGroup ? QStringLiteral("group") : QStringLiteral("direct"), orNull(groupName),
             isGroup ? QVariant(members.first()) : orNull({}),
             isGroup ? orNull({}) : QVariant(pair.join(QLatin1Char(':'))), at(minutes), at(minutes)});
        // The index becomes the position, so members keep the order of the list, starting at 0.
        for (int i = 0; i < members.size(); ++i)
            m_db.exec(QStringLiteral("INSERT INTO conversation_members (conversation_id, user_id, position, "
                                     "joined_at) VALUES (?, ?, ?, ?)"),
                      {id, members[i], i, at(minutes)});
        return id;
    }

    // The conversation counterpart of messageAt, with the time in minutes. Its ids belong to
    // conversation_messages, so they go with editLine and conversationNotification, not with edit
    // or notification.
    QString line(const QString& conversationId, const QString& authorId, const QString& content, int minutes,
                 const QString& replyToId = {})
    {
        const QString id = newId();
        m_db.exec(
            QStringLiteral("INSERT INTO conversation_messages (id, conversation_id, author_id, content, "
                           "reply_to_id, created_at) VALUES (?, ?, ?, ?, ?, ?)"),
            {id, conversationId, authorId, content, orNull(replyToId), at(minutes)});
        return id;
    }

    // Does for a conversation message what edit does for a channel message, with the same order:
    // first save the old text, then replace it.
    void editLine(const QString& messageId, const QString& newContent, int minutes)
    {
        m_db.exec(QStringLiteral(
                      "INSERT INTO conversation_message_revisions (id, message_id, content, captured_at) "
                      "SELECT ?, id, content, ? FROM conversation_messages WHERE id = ?"),
                  {newId(), at(minutes), messageId});
        m_db.exec(QStringLiteral("UPDATE conversation_messages SET content = ?, edited_at = ? WHERE id = ?"),
                  {newContent, at(minutes), messageId});
    }

    // Options are a JSON array of names with a required flag. The name is what users type, while
    // the behaviour is a fixed keyword, so "zar" and "roll" can share "dice".
    void command(const QString& serverId, const QString& botId, const QString& name,
                 const QString& description, const QString& options, const QString& behaviour)
    {
        m_db.exec(
            QStringLiteral("INSERT INTO server_commands (id, server_id, bot_user_id, name, description, "
                           "options, behaviour) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {newId(), serverId, botId, name, description, options, behaviour});
    }

    // Lets the archive calculate times in seconds, which at() can't express.
    [[nodiscard]] QDateTime start() const { return m_start; }

    // A friendship between two users: "accepted", or a "pending" request from `requesterId`.
    void friendship(const QString& requesterId, const QString& addresseeId, const QString& status,
                    int minutes)
    {
        // The smaller id goes first, so the key is the same whichever side asked.
        const QString pair = requesterId < addresseeId ? requesterId + QLatin1Char(':') + addresseeId
                                                       : addresseeId + QLatin1Char(':') + requesterId;
        // The key is unique, so OR IGNORE keeps the first row for a pair and drops later ones.
        // This matters when the picks in seedFriendships wrap around a short list of people and
        // meet the same person twice: the accepted friendship, written first, stays. A pending
        // request has no response time; any other status gets one 30 minutes after the request.
        m_db.exec(
            QStringLiteral("INSERT OR IGNORE INTO friendships (id, requester_id, addressee_id, pair_key, "
                           "status, created_at, responded_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {newId(), requesterId, addresseeId, pair, status, at(minutes),
             status == QLatin1String("pending") ? QVariant(QMetaType::fromType<QString>())
                                                : QVariant(at(minutes + 30))});
    }

    // A block has a direction: the reverse pair would be a separate row. Repeating the same block
    // has no effect.
    void block(const QString& blockerId, const QString& blockedId, int minutes)
    {
        m_db.exec(
            QStringLiteral("INSERT OR IGNORE INTO user_blocks (blocker_id, blocked_id, created_at) VALUES "
                           "(?, ?, ?)"),
            {blockerId, blockedId, at(minutes)});
    }

private:
    // The null has the string type and is bound as SQL NULL. In an id column an empty string would
    // count as a reference to a missing row; in a text column it would look like a value that was
    // set.
    static QVariant orNull(const QString& text)
    {
        return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
    }

    // Not owned. The writer never begins or commits a transaction; its caller does both around the
    // calls.
    Database& m_db;
    QDateTime m_start;
    QString m_passwordHash;
    // Counts the rules written so far by this writer and numbers the next one.
    int m_rulePosition = 0;
};

// Direct conversations and a group among the demo accounts, so the inbox has life in it: the
// demo runs three days back, so minute 4320 is now and these fall within the last day.
void seedConversations(SeedWriter& seed, const QStringList& demo)
{
    // `demo` holds ids in the order of kAccounts, and all five must be present.
    const QString& ayse = demo[0];
    const QString& mert = demo[1];
    const QString& deniz = demo[2];
    const QString& elif = demo[3];
    const QString& can = demo[4];

    const QString ayseMert = seed.conversation({ayse, mert}, 2900);
    seed.line(ayseMert, mert, QStringLiteral("Selam Ayşe, akşamki oyun gecesi hâlâ geçerli mi?"), 2900);
    seed.line(ayseMert, ayse, QStringLiteral("Evet! Saat 21:00'de Lobi'de buluşuyoruz."), 2904);
    // The id is kept so that the next line can be a reply to it.
    const QString question =
        seed.line(ayseMert, mert, QStringLiteral("Kanalları kim hazırlayacak, sen mi ben mi?"), 2910);
    const QString answer =
        seed.line(ayseMert, ayse, QStringLiteral("Ben hallederim, sen davetleri at"), 2913, question);
    // Leaves one revision with the text before the emoji, so this conversation has an edited
    // message with a history.
    seed.editLine(answer, QStringLiteral("Ben hallederim, sen davetleri at 🙌"), 2914);
    const QString bye = seed.line(ayseMert, mert, QStringLiteral("Tamamdır, görüşürüz 👋"), 4245);
    // Tells the receiving side about the last line. The body repeats the text by hand, so change
    // both together.
    seed.conversationNotification(ayse, mert, ayseMert, bye, QStringLiteral("Tamamdır, görüşürüz 👋"), 4245);

    // The account listed first gets position 0; the direct key would be the same the other way
    // round.
    const QString ayseDeniz = seed.conversation({deniz, ayse}, 3300);
    seed.line(ayseDeniz, deniz,
              QStringLiteral("Hi Ayşe! Could you review my theme PR when you have a minute?"), 3300);
    seed.line(ayseDeniz, ayse, QStringLiteral("Sure, sending notes tonight. The dark variant looks great."),
              3340);
    seed.line(ayseDeniz, deniz, QStringLiteral("Thanks! No rush 🙂"), 3342);

    const QString ayseElif = seed.conversation({elif, ayse}, 3900);
    seed.line(ayseElif, elif, QStringLiteral("Bu ayın kitabını bitirdin mi?"), 3900);
    seed.line(ayseElif, ayse, QStringLiteral("Yarısına geldim, spoiler verme lütfen 😄"), 3925);

    const QString mertCan = seed.conversation({can, mert}, 3600);
    seed.line(mertCan, can, QStringLiteral("Mert, the bot commands are live in Code Club."), 3600);
    seed.line(mertCan, mert, QStringLiteral("Harika, /roll ile deneyeceğim."), 3610);

    // The first member becomes the owner, and the others take positions 1 to 4.
    const QString group =
        seed.conversation({ayse, mert, deniz, elif, can}, 3000, QStringLiteral("Hafta Sonu Planı"), true);
    seed.line(group, ayse, QStringLiteral("Cumartesi kahvaltıya ne dersiniz? ☕"), 3000);
    seed.line(group, can, QStringLiteral("I'm in! Somewhere near the sea?"), 3012);
    // Kept because the next line answers this one rather than the latest message.
    const QString place = seed.line(group, elif, QStringLiteral("Moda'da güzel bir yer biliyorum."), 3020);
    seed.line(group, deniz, QStringLiteral("Moda olur, saat 10 gibi?"), 3031, place);
    seed.line(group, mert, QStringLiteral("10 biraz erken değil mi? 11 diyelim 😅"), 3040);
    seed.line(group, ayse, QStringLiteral("Tamam, 11'de Moda. Rezervasyonu ben yapıyorum."), 4200);
}

// The demo accounts are all friends with each other and with some generated people, with a few
// requests waiting each way and one block, so the friends panel opens with life in it.
void seedFriendships(SeedWriter& seed, const QStringList& demo, const QStringList& people)
{
    // Each pair is visited once, as b starts after a: five accounts make ten friendships,
    // requested between minutes 610 and 670 and accepted 30 minutes later.
    for (int a = 0; a < demo.size(); ++a) {
        for (int b = a + 1; b < demo.size(); ++b)
            seed.friendship(demo[a], demo[b], QStringLiteral("accepted"), 600 + 10 * (a + b));
    }
    // Each account starts 7 people further on, so neighbours share some friends: account 0 takes
    // people 0 to 17 and account 1 takes 7 to 24. With 220 people, requests received use indexes
    // 60 to 82, requests sent 120 to 141 and blocks 180 to 184, so the groups don't meet. A
    // shorter list wraps around through the modulo, which also means `people` must not be empty.
    for (int i = 0; i < demo.size(); ++i) {
        // Friends among the generated people, different ones for each account.
        for (int k = 0; k < 18 && (i * 7 + k) < people.size(); ++k)
            seed.friendship(people[(i * 7 + k) % people.size()], demo[i], QStringLiteral("accepted"),
                            900 + 13 * k);
        // Requests waiting for the account, and ones it sent.
        for (int k = 0; k < 3; ++k)
            seed.friendship(people[(60 + i * 5 + k) % people.size()], demo[i], QStringLiteral("pending"),
                            4000 + 40 * k + i);
        // The account is the requester here, which makes these outgoing; the loop above puts it on
        // the addressee's side.
        for (int k = 0; k < 2; ++k)
            seed.friendship(demo[i], people[(120 + i * 5 + k) % people.size()], QStringLiteral("pending"),
                            3800 + 40 * k + i);
        seed.block(demo[i], people[(180 + i) % people.size()], 2000 + i);
    }
}

// Generated users with realistic names, every third one English. Names are enumerated so that no
// pair repeats; one that equals a demo account's is skipped.
QStringList generateUsers(SeedWriter& seed)
{
    // Names already given out in this run. The demo accounts and the bot needn't be in it, since
    // their user names have no dot and each generated one has.
    QSet<QString> usernames;
    QSet<QString> demoNames;
    for (const DemoAccount& account : kAccounts)
        demoNames.insert(account.displayName);
    QStringList ids;
    // Counts the users made, not the attempts, so a skipped name is made up for by a further
    // round.
    for (int i = 0; ids.size() < kGeneratedUsers; ++i) {
        const bool english = i % 3 == 2;
        // Numbers each language on its own without gaps, which the name formula relies on. Turkish
        // rounds i = 0, 1, 3, 4, 6 give k = 0, 1, 2, 3, 4, and English rounds i = 2, 5, 8 give 0,
        // 1, 2.
        const int k = english ? i / 3 : i - (i + 1) / 3;
        const QStringList& first = english ? kEnglishFirstNames : kTurkishFirstNames;
        const QStringList& last = english ? kEnglishLastNames : kTurkishLastNames;
        const QString& firstName = first.at(k % first.size());
        // Each pass through the first names moves the last names on by 7 more. For Turkish names k
        // = 0 pairs first name 0 with last name 0, and k = 32 pairs first name 0 with (32 + 7) %
        // 24 = 15. Without the extra step, k = 96 would give the same pair as k = 0, and 147 names
        // are needed; with it, repeats start at k = 256.
        const QString& lastName = last.at((k + 7 * (k / first.size())) % last.size());
        const QString displayName = firstName + QLatin1Char(' ') + lastName;
        if (demoNames.contains(displayName))
            continue;
        const QString base = asciiName(firstName) + QLatin1Char('.') + asciiName(lastName);
        QString username = base;
        // Different names can become equal once folded to ASCII, and both user name and email must
        // be unique. The second "x.y" becomes "x.y2", the third "x.y3".
        for (int suffix = 2; usernames.contains(username); ++suffix)
            username = base + QString::number(suffix);
        usernames.insert(username);
        // The list's size before the append is the new user's index, so 220 users fill eleven
        // whole presence cycles of twenty.
        ids << seed.user(username, username + QStringLiteral("@nivola.test"), displayName,
                         presenceFor(int(ids.size())));
    }
    return ids;
}

} // namespace

// Can be called on every start: data already present isn't written again. All paths return the
// same account list, and the password has an effect only when the accounts are created, so a later
// call with another one leaves the stored hashes alone.
QList<DemoAccount> seedDemo(Database& db, const QString& password)
{
    if (db.one(QStringLiteral("SELECT 1 FROM users WHERE username = ?"), {kAccounts.first().username})) {
        // Demo data from before conversations existed gets its inbox once.
        if (!db.one(QStringLiteral("SELECT 1 FROM conversations LIMIT 1"))) {
            // Ids are collected in the order of kAccounts, because seedConversations picks them by
            // position.
            QStringList demo;
            for (const DemoAccount& account : kAccounts) {
                const auto user =
                    db.one(QStringLiteral("SELECT id FROM users WHERE username = ?"), {account.username});
                // With one demo account gone the positions would no longer fit, so nothing is
                // added. This return also passes over the friendships below.
                if (!user)
                    return kAccounts;
                demo << user->value(QStringLiteral("id")).toString();
            }
            // The empty hash is never stored, as no users are written here. The times count from
            // three days before this run, not from the first seeding.
            SeedWriter seed(db, {});
            // One transaction, so an interrupted run leaves the table empty and the next start
            // tries again; with half of the rows kept, the check above would count the work as
            // done.
            db.begin();
            seedConversations(seed, demo);
            db.commit();
        }
        // And its friends once friendships exist.
        if (!db.one(QStringLiteral("SELECT 1 FROM friendships LIMIT 1"))) {
            // Collected again because the check above may have been passed over, and its list ends
            // with its block.
            QStringList demo;
            for (const DemoAccount& account : kAccounts) {
                const auto user =
                    db.one(QStringLiteral("SELECT id FROM users WHERE username = ?"), {account.username});
                if (!user)
                    return kAccounts;
                demo << user->value(QStringLiteral("id")).toString();
            }
            QStringList people;
            // Finds generated people by their email domain, leaving out the bot by its flag.
            // Seeded users share one created_at, so the order here is by user name, and accounts
            // get other friends than in a fresh database.
            for (const Row& row :
                 db.all(QStringLiteral("SELECT id FROM users WHERE email LIKE '%@nivola.test' "
                                       "AND is_bot = 0 ORDER BY created_at, username")))
                people << row.value(QStringLiteral("id")).toString();
            // The demo accounts have the same email domain, and leaving them in could make an
            // account its own friend.
            for (const QString& id : demo)
                people.removeAll(id);
            // seedFriendships takes indexes modulo the number of people, so an empty list would
            // divide by zero.
            if (!people.isEmpty()) {
                SeedWriter seed(db, {});
                db.begin();
                seedFriendships(seed, demo, people);
                db.commit();
            }
        }
        return kAccounts;
    }

    // Argon2id is slow on purpose: one hash serves every seeded account.
    SeedWriter seed(db, crypto::hashPassword(password));
    using P = Permission;
    using Scope = SeedWriter::Scope;

    // Everything up to the commit at the end is one transaction. If the program stops halfway, the
    // first account isn't there on the next start and seeding begins again from nothing. It also
    // spares SQLite a separate commit for each of more than ten thousand inserts.
    db.begin();
    QStringList demo;
    for (const DemoAccount& account : kAccounts)
        demo << seed.user(account.username, account.email, account.displayName, QStringLiteral("online"));
    // The last argument marks the user as a bot, which keeps it out of the search for generated
    // people when an older database is extended.
    const QString bot = seed.user(QStringLiteral("nivolabot"), QStringLiteral("bot@nivola.test"),
                                  QStringLiteral("Nivola Bot"), QStringLiteral("online"), true);
    // 220 ids in the order they were generated. The ranges below depend on that number, as indexes
    // up to 219 are used.
    const QStringList people = generateUsers(seed);

    // The first server: the community every demo account starts in.
    const QString community = seed.server(QStringLiteral("Nivola Topluluğu"), demo[0], 0);
    createDefaultRole(db, community);
    // The five roles take positions 5 down to 1.
    const QString admin = seed.role(community, QStringLiteral("Yönetici"), QStringLiteral("#E74C3C"), 5,
                                    grants({P::Administrator}), true);
    const QString moderator = seed.role(community, QStringLiteral("Moderatör"), QStringLiteral("#2EE6A0"), 4,
                                        grants({P::ManageMessages, P::KickMembers, P::MuteMembers,
                                                P::MoveMembers, P::TimeoutMembers, P::ManageInvites}),
                                        true);
    const QString developer =
        seed.role(community, QStringLiteral("Geliştirici"), QStringLiteral("#3498DB"), 3,
                  grants({P::CreateChannels, P::EditChannels, P::ManageChannelOrder}), true);
    // Grants nothing of its own; the role only gives its members a colour and a separate group in
    // the member list.
    const QString supporter =
        seed.role(community, QStringLiteral("Destekçi"), QStringLiteral("#9B59B6"), 2, 0, true);
    // Not displayed separately, unlike the four roles above.
    const QString events =
        seed.role(community, QStringLiteral("Etkinlik Ekibi"), QStringLiteral("#1ABC9C"), 1, 0, false);

    for (int i = 0; i < demo.size(); ++i)
        seed.member(community, demo[i], i);
    seed.member(community, bot, 5);
    // People join three minutes apart, the last at minute 10 + 219 * 3 = 667. Indexes 4, 21, 38
    // and so on get a nickname, which makes 13 of them.
    for (int i = 0; i < people.size(); ++i)
        seed.member(community, people[i], 10 + i * 3,
                    i % 17 == 4 ? QStringLiteral("Takma Ad %1").arg(i) : QString());
    // These grants rely on the memberships written just above.
    seed.grant(community, demo[1], moderator);
    seed.grant(community, demo[2], developer);
    seed.grant(community, people[0], admin);
    for (int i = 1; i <= 5; ++i)
        seed.grant(community, people[i], moderator);
    for (int i = 6; i <= 12; ++i)
        seed.grant(community, people[i], developer);
    for (int i = 13; i <= 40; ++i)
        seed.grant(community, people[i], supporter);
    // Overlaps the range before it on purpose of variety in the data: people 30 to 40 hold both
    // roles, 13 to 29 only the first and 41 to 55 only this one.
    for (int i = 30; i <= 55; ++i)
        seed.grant(community, people[i], events);

    // Categories take positions 1 to 3, leaving 0 and 4 to the two text channels outside any
    // category. Inside a category the channels count from 0 again.
    const QString chat = seed.category(community, QStringLiteral("Sohbet"), 1);
    const QString voice = seed.category(community, QStringLiteral("Ses"), 2);
    const QString staff = seed.category(community, QStringLiteral("Yetkili"), 3);
    const QString announcements =
        seed.channel(community, {}, QStringLiteral("duyurular"), QStringLiteral("text"), 0,
                     QStringLiteral("Haberler ve sürüm notları"));
    const QString general = seed.channel(community, chat, QStringLiteral("genel"), QStringLiteral("text"), 0,
                                         QStringLiteral("Her şey hakkında"));
    const QString random =
        seed.channel(community, chat, QStringLiteral("rastgele"), QStringLiteral("text"), 1);
    seed.channel(community, chat, QStringLiteral("yardım"), QStringLiteral("text"), 2,
                 QStringLiteral("Sorularınızı buraya yazın"));
    seed.channel(community, chat, QStringLiteral("paylaşımlar"), QStringLiteral("text"), 3);
    seed.channel(community, voice, QStringLiteral("Lobi"), QStringLiteral("voice"), 0);
    seed.channel(community, voice, QStringLiteral("Oyun"), QStringLiteral("voice"), 1);
    seed.channel(community, voice, QStringLiteral("Müzik"), QStringLiteral("voice"), 2);
    const QString staffChat = seed.channel(community, staff, QStringLiteral("yetkili-sohbet"),
                                           QStringLiteral("text"), 0, QStringLiteral("Yalnızca ekip"));
    seed.channel(community, staff, QStringLiteral("Toplantı"), QStringLiteral("voice"), 1);
    seed.channel(community, {}, QStringLiteral("etkinlikler"), QStringLiteral("text"), 4,
                 QStringLiteral("Yaklaşan etkinlikler"));
    // Announcements are read-only for everyone; the staff category is hidden from everyone but
    // the moderators (administrators see everything anyway).
    seed.rule(community, Scope::Channel, announcements, {}, {}, 0, grants({P::SendMessages}));
    // Denied on the category, so one rule covers the text channel and the voice channel in it.
    seed.rule(community, Scope::Category, staff, {}, {}, 0, grants({P::ViewChannel, P::Connect}));
    seed.rule(community, Scope::Category, staff, moderator, {}, grants({P::ViewChannel, P::Connect}), 0);
    // Developers get ViewChannel back but not Connect, so unlike moderators they are given no
    // right to join the voice channel here.
    seed.rule(community, Scope::Category, staff, developer, {}, grants({P::ViewChannel}), 0);

    // Ten texts. The mention is filled in at once with the account's id, in the form <@id>.
    const QStringList lines{
        QStringLiteral("Günaydın herkese!"),
        QStringLiteral("Yeni sürümü deneyen var mı?"),
        QStringLiteral("Evet, ses kalitesi gerçekten iyileşmiş."),
        QStringLiteral("Ekran paylaşımı da artık çok akıcı."),
        QStringLiteral("Akşam oyun gecesi yapalım mı? 🎮"),
        QStringLiteral("Ben varım, saat 21:00 uygun."),
        QStringLiteral("<@%1> sen de gelir misin?").arg(demo[3]),
        QStringLiteral("Gelirim, ama biraz geç katılabilirim."),
        QStringLiteral("Kanal sıralamasını biraz düzenledim, bir bakın."),
        QStringLiteral("Çok daha derli toplu olmuş 👍"),
    };
    int minute = 60;
    for (int i = 0; i < 40; ++i) {
        // Gaps vary between 7 and 56 minutes without a random source, so each seeding looks alike:
        // the first messages fall on minutes 67, 87 and 120, and the fortieth on 1280.
        minute += 7 + (i * 13) % 50;
        // Ten texts and five authors: as 10 is a multiple of 5, a given text always comes from the
        // same account, and the dialogue keeps its speakers through all four rounds.
        seed.message(general, demo[i % demo.size()], lines[i % lines.size()], minute);
    }
    // A thread with replies, a mention of a role and an edited message with its history.
    const QString question = seed.message(
        general, demo[2], QStringLiteral("Yeni tema için geri bildirim toplayan var mı?"), minute + 2);
    // A role mention has the form <@&id>, a user mention <@id>.
    seed.message(general, demo[0], QStringLiteral("Ben topluyorum, <@&%1> da bakıyor.").arg(developer),
                 minute + 3, question);
    const QString edited =
        seed.message(general, demo[1], QStringLiteral("Gunisigi teması çok hoş"), minute + 4);
    // Two edits in a row leave two revisions, the first with the original spelling and the second
    // with the text of the first edit.
    seed.edit(edited, QStringLiteral("Günışığı teması çok hoş!"), minute + 5);
    seed.edit(edited, QStringLiteral("Günışığı teması çok hoş! Kontrast da yerinde."), minute + 6);
    // The link contains an underscore and ends in a closing bracket, so it exercises finding where
    // a link ends. The message also replies to one that was edited.
    seed.message(general, demo[3],
                 QStringLiteral("Katılıyorum 👍 Ayrıntılar: https://nivola.test/notlar/tema_(taslak)"),
                 minute + 7, edited);
    // Moves past the thread above, whose last message is at minute + 7.
    minute += 8;

    // The id wasn't kept when the channel was created. The lookup sees the row although the
    // transaction is still open, because it uses the same connection.
    const QString help = channelNamed(db, community, QStringLiteral("yardım"));
    const QString ask = seed.message(help, people[20],
                                     QStringLiteral("Mikrofonum algılanmıyor, ne yapmalıyım?"), minute - 40);
    seed.message(help, demo[1], QStringLiteral("Ayarlar → Ses bölümünden giriş aygıtını seçebilirsin."),
                 minute - 38, ask);
    seed.message(help, people[20], QStringLiteral("Oldu, teşekkürler!"), minute - 35);
    seed.message(help, people[7], QStringLiteral("/zar komutunu denediniz mi? 🎲"), minute - 20);

    // A long archive for measuring how the timeline copes with a deep history.
    const QString archive = seed.channel(community, chat, QStringLiteral("arşiv"), QStringLiteral("text"), 4,
                                         QStringLiteral("Uzun geçmiş"));
    // Starts at minute 2. Ten thousand messages 20 seconds apart span 199,980 seconds, about 3,333
    // minutes, so the last falls near minute 3335, well before now at 4320.
    const QDateTime archiveStart = seed.start().addSecs(120);
    for (int i = 0; i < kArchiveMessages; ++i) {
        // Every seventh message comes from a demo account. For the rest, 13 shares no factor with
        // 220, so the index moves through all the people before it repeats.
        const QString author = i % 7 == 0 ? demo[i % demo.size()] : people[(i * 13) % people.size()];
        // The number in front runs from 1 to 10000, so a gap or a wrong order in the timeline is
        // easy to spot.
        seed.messageAt(archive, author, QStringLiteral("#%1 %2").arg(i + 1).arg(lines[i % lines.size()]),
                       archiveStart.addSecs(i * 20LL).toString(Qt::ISODateWithMs));
    }

    // Both options may be left out. The bot joined this server above, as it does in the other
    // server that gets commands.
    seed.command(community, bot, QStringLiteral("zar"), QStringLiteral("Zar atar"),
                 QStringLiteral(R"([{"name":"adet","required":false},{"name":"yüz","required":false}])"),
                 QStringLiteral("dice"));
    seed.command(community, bot, QStringLiteral("yankı"), QStringLiteral("Yazdığını tekrarlar"),
                 QStringLiteral(R"([{"name":"metin","required":true}])"), QStringLiteral("echo"));

    seed.message(announcements, demo[0],
                 QStringLiteral("Nivola Topluluğu'na hoş geldiniz! Kuralları okumayı unutmayın."), 30);
    // `minute` is 1288 by now, so this falls on minute 1293.
    seed.message(random, demo[4], QStringLiteral("Bugün hava çok güzel ☀️"), minute + 5);
    seed.message(staffChat, demo[1], QStringLiteral("Bu hafta sonu etkinlik planını konuşalım."), minute + 9);

    // A gaming server with a read-only rules channel and a room only VIPs see.
    const QString gaming = seed.server(QStringLiteral("Oyun Gecesi"), demo[1], 600);
    createDefaultRole(db, gaming);
    const QString founders = seed.role(gaming, QStringLiteral("Kurucu Ekip"), QStringLiteral("#E67E22"), 4,
                                       grants({P::Administrator}), true);
    const QString gamingMods =
        seed.role(gaming, QStringLiteral("Moderatör"), QStringLiteral("#2ECC71"), 3,
                  grants({P::ManageMessages, P::KickMembers, P::MuteMembers, P::MoveMembers,
                          P::TimeoutMembers, P::BanMembers, P::ManageChannelOrder}),
                  true);
    const QString vip = seed.role(gaming, QStringLiteral("VIP"), QStringLiteral("#F1C40F"), 2, 0, true);
    // The only role here that can't be mentioned; the last argument overrides the default.
    const QString players =
        seed.role(gaming, QStringLiteral("Oyuncu"), QStringLiteral("#95A5A6"), 1, 0, false, false);
    for (int i = 0; i < demo.size(); ++i)
        seed.member(gaming, demo[i], 600 + i);
    // Takes the people with even indexes, 110 in all. The role loops below must keep to even
    // indexes too, because a grant needs a membership.
    for (int i = 0; i < people.size(); i += 2)
        seed.member(gaming, people[i], 620 + i);
    seed.grant(gaming, demo[0], founders);
    seed.grant(gaming, demo[3], gamingMods);
    for (int i = 2; i < 12; i += 2)
        seed.grant(gaming, people[i], gamingMods);
    // Even indexes from 12 to 48, which makes 19 people and leaves out the moderators above.
    for (int i = 12; i < 50; i += 2)
        seed.grant(gaming, people[i], vip);
    // Multiples of 4 are even, so all of these are members; some, such as people[4], also hold a
    // role from the loops above.
    for (int i = 0; i < people.size(); i += 4)
        seed.grant(gaming, people[i], players);
    // Position 0 outside any category, ahead of the categories at 1 to 3; the AFK channel below
    // takes 4.
    const QString rules = seed.channel(gaming, {}, QStringLiteral("kurallar"), QStringLiteral("text"), 0,
                                       QStringLiteral("Önce oku"));
    const QString lounge = seed.category(gaming, QStringLiteral("Genel"), 1);
    const QString games = seed.category(gaming, QStringLiteral("Oyunlar"), 2);
    const QString rooms = seed.category(gaming, QStringLiteral("Sesli Odalar"), 3);
    const QString gamingChat =
        seed.channel(gaming, lounge, QStringLiteral("sohbet"), QStringLiteral("text"), 0);
    seed.channel(gaming, lounge, QStringLiteral("ekran-görüntüleri"), QStringLiteral("text"), 1);
    seed.channel(gaming, games, QStringLiteral("valorant"), QStringLiteral("text"), 0);
    seed.channel(gaming, games, QStringLiteral("minecraft"), QStringLiteral("text"), 1);
    seed.channel(gaming, games, QStringLiteral("takım-arıyorum"), QStringLiteral("text"), 2,
                 QStringLiteral("Oyun arkadaşı bul"));
    seed.channel(gaming, rooms, QStringLiteral("Takım 1"), QStringLiteral("voice"), 0);
    seed.channel(gaming, rooms, QStringLiteral("Takım 2"), QStringLiteral("voice"), 1);
    const QString vipRoom =
        seed.channel(gaming, rooms, QStringLiteral("VIP Salonu"), QStringLiteral("voice"), 2);
    seed.channel(gaming, {}, QStringLiteral("AFK"), QStringLiteral("voice"), 4);
    seed.rule(gaming, Scope::Channel, rules, {}, {}, 0, grants({P::SendMessages, P::AddReactions}));
    // The default role loses both permissions here, and the next rule gives them back to the VIP
    // role. The allow rule alone would change nothing for other members, and the denial alone
    // would shut out the VIPs as well.
    seed.rule(gaming, Scope::Channel, vipRoom, {}, {}, 0, grants({P::ViewChannel, P::Connect}));
    seed.rule(gaming, Scope::Channel, vipRoom, vip, {}, grants({P::ViewChannel, P::Connect}), 0);
    seed.message(rules, demo[1], QStringLiteral("1) Saygılı olun. 2) Spam yok. 3) İyi eğlenceler!"), 610);
    seed.message(gamingChat, demo[4], QStringLiteral("Bu akşam kim var?"), 900);

    // An English-speaking club; one mentor channel is shared with a single guest by a member rule.
    const QString club = seed.server(QStringLiteral("Code Club"), demo[2], 1200);
    createDefaultRole(db, club);
    const QString maintainers =
        seed.role(club, QStringLiteral("Maintainer"), QStringLiteral("#3498DB"), 3,
                  grants({P::ManageServerSettings, P::CreateChannels, P::EditChannels, P::DeleteChannels,
                          P::ManageChannelOrder, P::ManageRoles, P::ManageMessages, P::ManageInvites}),
                  true);
    const QString mentors = seed.role(club, QStringLiteral("Mentor"), QStringLiteral("#1ABC9C"), 2, 0, true);
    const QString contributors =
        seed.role(club, QStringLiteral("Contributor"), QStringLiteral("#9B59B6"), 1, 0, false);
    for (int i = 0; i < demo.size(); ++i)
        seed.member(club, demo[i], 1200 + i);
    // Must be a member here as well, as the commands below are offered in this server.
    seed.member(club, bot, 1206);
    // Every third person, 74 in all, so the role ranges below step by 3 to stay within the
    // membership.
    for (int i = 0; i < people.size(); i += 3)
        seed.member(club, people[i], 1220 + i);
    seed.grant(club, demo[4], maintainers);
    for (int i = 3; i < 30; i += 3)
        seed.grant(club, people[i], mentors);
    // Starts where the mentors end, so nobody holds both roles: mentors are 3 to 27, contributors
    // 30 to 87.
    for (int i = 30; i < 90; i += 3)
        seed.grant(club, people[i], contributors);
    // Categories start at 0 here, as no channel outside them comes first; the mentor channel below
    // takes position 3, after them.
    const QString info = seed.category(club, QStringLiteral("Info"), 0);
    const QString dev = seed.category(club, QStringLiteral("Development"), 1);
    const QString clubVoice = seed.category(club, QStringLiteral("Voice"), 2);
    const QString welcome = seed.channel(club, info, QStringLiteral("welcome"), QStringLiteral("text"), 0,
                                         QStringLiteral("Say hello and read the guide"));
    const QString clubNews =
        seed.channel(club, info, QStringLiteral("announcements"), QStringLiteral("text"), 1);
    seed.channel(club, dev, QStringLiteral("help"), QStringLiteral("text"), 0,
                 QStringLiteral("Ask anything"));
    seed.channel(club, dev, QStringLiteral("show-and-tell"), QStringLiteral("text"), 1);
    seed.channel(club, dev, QStringLiteral("qt-cpp"), QStringLiteral("text"), 2);
    seed.channel(club, dev, QStringLiteral("rust"), QStringLiteral("text"), 3);
    seed.channel(club, dev, QStringLiteral("code-review"), QStringLiteral("text"), 4);
    const QString mentorRoom = seed.channel(club, {}, QStringLiteral("mentors-only"), QStringLiteral("text"),
                                            3, QStringLiteral("Mentors"));
    seed.channel(club, clubVoice, QStringLiteral("Pair Programming"), QStringLiteral("voice"), 0);
    seed.channel(club, clubVoice, QStringLiteral("Office Hours"), QStringLiteral("voice"), 1);
    seed.rule(club, Scope::Channel, clubNews, {}, {}, 0, grants({P::SendMessages}));
    seed.rule(club, Scope::Channel, mentorRoom, {}, {}, 0, grants({P::ViewChannel}));
    seed.rule(club, Scope::Channel, mentorRoom, mentors, {}, grants({P::ViewChannel}), 0);
    // The guest must be a member who isn't a mentor, or the rule would have no visible effect. 33
    // is a multiple of 3 and lies in the contributors' range, so both hold.
    seed.rule(club, Scope::Channel, mentorRoom, {}, people[33], grants({P::ViewChannel}), 0);
    seed.message(welcome, demo[2], QStringLiteral("Welcome to Code Club! Introduce yourself in #help."),
                 1210);
    const QString qtChannel = channelNamed(db, club, QStringLiteral("qt-cpp"));
    // people[6] and people[9] are members, having joined at minutes 1226 and 1229, before these
    // messages.
    const QString qtQuestion = seed.message(
        qtChannel, people[6], QStringLiteral("Is QCoro fine with GCC 12, or should I avoid it?"), 1240);
    seed.message(qtChannel, demo[4],
                 QStringLiteral("It works; just copy values before co_return. See https://doc.qt.io/qt-6/"),
                 1242, qtQuestion);
    seed.message(qtChannel, people[9], QStringLiteral("<@%1> thanks, that saved me an hour.").arg(demo[4]),
                 1250);
    // The same two behaviours as in the first server under English names; here the first option of
    // the dice command is required.
    seed.command(club, bot, QStringLiteral("roll"), QStringLiteral("Rolls dice"),
                 QStringLiteral(R"([{"name":"count","required":true},{"name":"sides","required":false}])"),
                 QStringLiteral("dice"));
    seed.command(club, bot, QStringLiteral("echo"), QStringLiteral("Repeats your text"),
                 QStringLiteral(R"([{"name":"text","required":true}])"), QStringLiteral("echo"));

    // A small book club with a spoiler channel only its readers see.
    const QString books = seed.server(QStringLiteral("Kitap Kulübü"), demo[3], 1800);
    createDefaultRole(db, books);
    const QString readers =
        seed.role(books, QStringLiteral("Kitap Kurdu"), QStringLiteral("#E67E22"), 1, 0, true);
    for (int i = 0; i < demo.size(); ++i)
        seed.member(books, demo[i], 1800 + i);
    // Every fifth person, 44 in all.
    for (int i = 0; i < people.size(); i += 5)
        seed.member(books, people[i], 1820 + i);
    // The first twelve of those members; the account below makes thirteen readers.
    for (int i = 0; i < 60; i += 5)
        seed.grant(books, people[i], readers);
    seed.grant(books, demo[0], readers);
    const QString bookChat =
        seed.channel(books, {}, QStringLiteral("genel-sohbet"), QStringLiteral("text"), 0);
    seed.channel(books, {}, QStringLiteral("okuma-listesi"), QStringLiteral("text"), 1,
                 QStringLiteral("Bu ayın kitabı: Tutunamayanlar"));
    const QString spoilers =
        seed.channel(books, {}, QStringLiteral("spoiler-alanı"), QStringLiteral("text"), 2);
    seed.channel(books, {}, QStringLiteral("Okuma Odası"), QStringLiteral("voice"), 3);
    // Hides the channel from the default role; the rule after it opens it again for readers.
    seed.rule(books, Scope::Channel, spoilers, {}, {}, 0, grants({P::ViewChannel}));
    seed.rule(books, Scope::Channel, spoilers, readers, {}, grants({P::ViewChannel}), 0);
    seed.message(bookChat, demo[3], QStringLiteral("Bu ay hangi kitabı okuyalım?"), 1810);

    // Runs before the read marks, but those cover only server channels, so conversations aren't
    // affected by them.
    seedConversations(seed, demo);
    // Here `people` is in the order of generation and has 220 entries, so none of the index ranges
    // wrap around.
    seedFriendships(seed, demo, people);

    // Everyone has read everything so far; what follows is new, so the first demo account opens
    // to a few unread channels and a mention and a reply waiting in its notification centre.
    db.exec(QStringLiteral(
        "INSERT INTO channel_read_states (user_id, channel_id, last_read_seq, last_read_message_id, "
        "last_read_at) SELECT m.user_id, c.id, x.seq, x.id, x.created_at FROM members m "
        "JOIN channels c ON c.server_id = m.server_id AND c.type = 'text' "
        "JOIN messages x ON x.seq = (SELECT MAX(seq) FROM messages WHERE channel_id = c.id)"));
    // Has to come after the read marks above. Those store the highest seq of each text channel
    // that has messages, so everything written from here on gets a higher one and counts as new.
    // Moving a message above that statement would make it read.
    const QString tip =
        seed.message(general, demo[0], QStringLiteral("Bu akşam yeni sürümü yayınlıyoruz."), 4200);
    seed.message(general, demo[3], QStringLiteral("Harika, sabırsızlanıyorum!"), 4230);
    // The id goes into the notification below, which points at this reply; the mention after it is
    // kept for the same reason.
    const QString reply =
        seed.message(general, demo[2], QStringLiteral("Sürüm notlarını da paylaşır mısın?"), 4240, tip);
    const QString mention = seed.message(
        general, demo[1], QStringLiteral("<@%1> duyuru metnine bir göz atabilir misin?").arg(demo[0]), 4250);
    seed.message(random, demo[4], QStringLiteral("Akşam kahve molası var mı? ☕"), 4260);
    seed.message(random, people[3], QStringLiteral("Ben varım!"), 4262);
    // The first demo account is a member of this server too, so it gets an unread channel outside
    // the first server as well.
    seed.message(welcome, people[12], QStringLiteral("Hi all, happy to be here 👋"), 4270);
    seed.notification(demo[0], QStringLiteral("reply_received"), demo[2], community, general, reply,
                      QStringLiteral("Sürüm notlarını da paylaşır mısın?"), 4240);
    // The body is plain text: it spells out the display name where the message has the <@id> form,
    // so it must follow the name in kAccounts if that changes.
    seed.notification(demo[0], QStringLiteral("user_tagged"), demo[1], community, general, mention,
                      QStringLiteral("@Ayşe Yılmaz duyuru metnine bir göz atabilir misin?"), 4250);

    // Only now does the data become lasting, with the accounts that later starts look for.
    db.commit();
    return kAccounts;
}

} // namespace nivola::devservice
