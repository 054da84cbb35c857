/*
 * Answers the HTTP requests about servers: creating, renaming, deleting and leaving them, their
 * two images, the member lists, nicknames and roles. registerServerRoutes at the end ties paths to
 * handlers. A handler that names a server first calls openServer, which fills a ServerScope or
 * gives a refusal that is returned as it stands. It then checks its input, writes to the store,
 * and only after that tells clients, so that anyone who reads again on hearing the news finds the
 * new state. The handlers keep nothing between requests; the store and the hub hold what lasts.
 */
#include "Community.h"
#include "Crypto.h"
#include "Database.h"
#include "Router.h"
#include "Routes.h"
#include "Service.h"
#include "Storage.h"
#include "Users.h"
#include "VoiceRooms.h"
#include "hub/HubServer.h"

#include <QJsonArray>

// Servers, membership and the member directory.
namespace nivola::devservice {

namespace {

// Counted in QString units after trimming, so a character outside the basic Unicode plane, such as
// most emoji, counts as two.
constexpr int kMaxServerName = 100;
constexpr int kMaxNickname = 32;
constexpr int kDefaultDirectoryLimit = 120;
// A larger limit is cut to this and not refused: a request for 900 members gets pages of 500.
constexpr int kMaxDirectoryLimit = 500;
// 8 << 20 is 8 * 1,048,576 = 8,388,608 bytes. The same number bounds the declared size, goes to
// the upload target and is reported as maxBytes.
constexpr qint64 kMaxImageBytes = 8 << 20;
// Compared exactly, letter case included, so "image/PNG" is refused. The list is used twice: for
// the type the client announces and for the type of the stored object.
const QStringList kImageTypes{QStringLiteral("image/png"), QStringLiteral("image/jpeg"),
                              QStringLiteral("image/webp")};

// A server image: the icon or the background banner.
struct ImageKind
{
    // Must end in a slash, because the server id is appended to it directly.
    QString keyPrefix;
    // This and keyColumn are pasted into the SQL text and cannot be bound as values, so they must
    // stay fixed names from the code.
    QString urlColumn;
    QString keyColumn;
};
// The routes keep a reference to this object and to kBackground, so both must live as long as the
// router does.
const ImageKind kIcon{QStringLiteral("icons/"), QStringLiteral("icon_url"), QStringLiteral("icon_key")};
const ImageKind kBackground{QStringLiteral("backgrounds/"), QStringLiteral("background_url"),
                            QStringLiteral("background_key")};

// Reads the row and the caller's access again, so the answer shows what the handler has just
// written. The server must exist; callers have just created it or opened it.
Response summaryOf(Service& service, const QString& serverId, const QString& userId)
{
    const auto server = service.db().one(QStringLiteral("SELECT * FROM servers WHERE id = ?"), {serverId});
    return Response::json(
        serverSummaryJson(service.db(), *server, ServerAccess::load(service.db(), serverId, userId)));
}

// A trimmed server name, or the refusal.
std::optional<Response> takeServerName(const QJsonObject& body, QString& name)
{
    // toString gives an empty string for a missing or non-text value, so {"name": 5} is refused in
    // the same way as an empty name.
    name = body.value("name").toString().trimmed();
    if (name.isEmpty())
        return Response::error(400, QStringLiteral("moderation.server_name_required"),
                               QStringLiteral("The server name cannot be empty."));
    // A name of exactly 100 passes and one of 101 is refused. The limit also goes out as
    // maxLength, so a client can show it.
    if (name.size() > kMaxServerName)
        return Response::error(
            400, QStringLiteral("moderation.server_name_too_long"),
            QStringLiteral("The server name must be at most %1 characters.").arg(kMaxServerName),
            {{"maxLength", kMaxServerName}});
    // An empty optional means the name was accepted and is in the out parameter; callers return
    // early when it holds a response.
    return std::nullopt;
}

// Group removal needs these ids. A caller that deletes the server has to ask for them before the
// delete.
QStringList channelIdsOf(Database& db, const QString& serverId)
{
    QStringList ids;
    for (const Row& row : db.all(QStringLiteral("SELECT id FROM channels WHERE server_id = ?"), {serverId}))
        ids << row.value(QStringLiteral("id")).toString();
    return ids;
}

// The join on members limits the list to servers the caller belongs to, longest membership first.
// Creation time and then id settle equal join times, so the order stays the same from call to
// call.
Response listServers(Service& service, Request& request)
{
    Database& db = service.db();
    QJsonArray servers;
    for (const Row& server :
         db.all(QStringLiteral("SELECT servers.* FROM servers JOIN members ON "
                               "members.server_id = servers.id WHERE members.user_id = ? "
                               "ORDER BY members.joined_at, servers.created_at, servers.id"),
                {request.userId})) {
        const QString id = server.value(QStringLiteral("id")).toString();
        // Access is loaded per server because roles and ownership differ between them, so the cost
        // grows with the number of memberships.
        servers.append(serverSummaryJson(db, server, ServerAccess::load(db, id, request.userId)));
    }
    return Response::json(servers);
}

Response createServer(Service& service, Request& request)
{
    QString name;
    // Checked before the transaction begins, so a refusal has nothing to roll back.
    if (auto refused = takeServerName(request.json, name))
        return *refused;
    Database& db = service.db();
    const QString serverId = newId();
    // One timestamp serves both the server and its owner's membership, so the two agree exactly.
    const QString now = nowIso();
    // Groups the server, its default role, the owner's membership, the categories and the
    // channels, so that they are stored together at the commit.
    db.begin();
    // The server row goes in first because the rows that follow refer to its id.
    db.exec(QStringLiteral("INSERT INTO servers (id, name, owner_id, created_at) VALUES (?, ?, ?, ?)"),
            {serverId, name, request.userId, now});
    createDefaultRole(db, serverId);
    // The owner needs a member row like everyone else: listServers and the member lists start from
    // this table, and owner_id alone would not make the server show up there.
    db.exec(QStringLiteral("INSERT INTO members (server_id, user_id, joined_at) VALUES (?, ?, ?)"),
            {serverId, request.userId, now});
    // A new server starts with one text and one voice channel, so it is usable at once.
    const QString textCategory = newId();
    // Both category ids are kept in variables because the channel rows below need them; the
    // channel ids are not used again and are made in place.
    const QString voiceCategory = newId();
    db.exec(QStringLiteral("INSERT INTO categories (id, server_id, name, position) VALUES (?, ?, ?, 0)"),
            {textCategory, serverId, QStringLiteral("Metin Kanalları")});
    db.exec(QStringLiteral("INSERT INTO categories (id, server_id, name, position) VALUES (?, ?, ?, 1)"),
            {voiceCategory, serverId, QStringLiteral("Ses Kanalları")});
    db.exec(QStringLiteral("INSERT INTO channels (id, server_id, category_id, name, type, position) "
                           "VALUES (?, ?, ?, 'genel', 'text', 0)"),
            {newId(), serverId, textCategory});
    // Position 0 again does not clash with the text channel, since the two channels sit in
    // different categories.
    db.exec(QStringLiteral("INSERT INTO channels (id, server_id, category_id, name, type, position) "
                           "VALUES (?, ?, ?, 'Genel', 'voice', 0)"),
            {newId(), serverId, voiceCategory});
    db.commit();
    return summaryOf(service, serverId, request.userId);
}

Response getServer(Service& service, Request& request)
{
    ServerScope scope;
    if (auto refused = openServer(service, request, scope))
        return *refused;
    // openServer has already loaded the row and the access, and nothing has changed since, so this
    // answers from the scope without a second read.
    return Response::json(serverSummaryJson(service.db(), scope.server, scope.access));
}

Response updateServer(Service& service, Request& request)
{
    ServerScope scope;
    // Passing a permission makes openServer refuse callers who may see the server but not manage
    // its settings.
    if (auto refused = openServer(service, request, scope, Permission::ManageServerSettings))
        return *refused;
    QString name;
    // The name is required even though the method is PATCH: a body without it is refused and does
    // not count as "no change".
    if (auto refused = takeServerName(request.json, name))
        return *refused;
    service.db().exec(QStringLiteral("UPDATE servers SET name = ? WHERE id = ?"), {name, scope.id});
    notifyServer(service, scope.id, QStringLiteral("ServerUpdated"));
    return summaryOf(service, scope.id, request.userId);
}

Response deleteServer(Service& service, Request& request)
{
    ServerScope scope;
    if (auto refused = openServer(service, request, scope))
        return *refused;
    // Deletion belongs to the owner alone; no role permission is asked for or accepted in its
    // place.
    if (!scope.access.isOwner())
        return forbidden();
    Database& db = service.db();
    // Members and channels are collected while their rows are sure to be there. After the delete
    // nothing would tell whom to notify or which groups to leave.
    QStringList memberIds;
    for (const Row& row :
         db.all(QStringLiteral("SELECT user_id FROM members WHERE server_id = ?"), {scope.id}))
        memberIds << row.value(QStringLiteral("user_id")).toString();
    const QStringList channelIds = channelIdsOf(db, scope.id);
    // When the delete fails the handler stops here, so voice rooms and hub groups stay as they
    // were for a server that still exists.
    if (!db.exec(QStringLiteral("DELETE FROM servers WHERE id = ?"), {scope.id}))
        return Response::error(500, QStringLiteral("moderation.server_delete_failed"),
                               QStringLiteral("The server could not be deleted."));
    dropServerVoice(service, scope.id);
    // Every member hears of it, whether or not they joined the server's group.
    const QJsonArray removed{QJsonObject{{"serverId", scope.id}}};
    for (const QString& userId : memberIds) {
        // Leaving the groups first does not cost the member the news, because the message below is
        // addressed to the user and not to a group.
        removeFromServerGroups(service, scope.id, userId, channelIds);
        service.hub().sendToUser(userId, QStringLiteral("ServerRemoved"), removed);
    }
    return Response::noContent();
}

// The first of two steps: it only hands out a place to upload to. The server's row keeps its old
// image until completeImage is called with the object's key.
Response imageUploadSession(Service& service, Request& request, const ImageKind& kind)
{
    ServerScope scope;
    if (auto refused = openServer(service, request, scope, Permission::ManageServerSettings))
        return *refused;
    const QString fileName = request.json.value("fileName").toString();
    const QString contentType = request.json.value("contentType").toString();
    // JSON numbers are doubles. The fallback of -1 makes a missing or non-numeric size fail the
    // size <= 0 test below, just as 0 does.
    const double size = request.json.value("size").toDouble(-1);
    if (fileName.trimmed().isEmpty() || !kImageTypes.contains(contentType) || size <= 0 ||
        size > kMaxImageBytes)
        return Response::error(400, QStringLiteral("moderation.server_media_invalid"),
                               QStringLiteral("Server images must be PNG, JPEG or WebP of at most 8 MiB."),
                               {{"maxBytes", kMaxImageBytes}});
    // The folder is the prefix plus the server id, such as icons/ab for server ab. completeImage
    // later demands that the key start with that folder and a slash. The byte limit is passed on
    // because the size checked above is only the client's claim.
    const auto target = service.storage().createUploadTarget(request.origin, kind.keyPrefix + scope.id,
                                                             fileName, contentType, kMaxImageBytes);
    return Response::json(target.toJson());
}

// The second step: makes an uploaded object the server's image by storing its public address and
// its key together.
Response completeImage(Service& service, Request& request, const ImageKind& kind)
{
    ServerScope scope;
    if (auto refused = openServer(service, request, scope, Permission::ManageServerSettings))
        return *refused;
    const QString key = request.json.value("objectKey").toString();
    // The slash after the id in the test below keeps ids with a common beginning apart: for server
    // ab the key icons/abc/x fails, since it must start with icons/ab/. An icon key cannot become
    // a background either. The type is tested again on the object itself.
    const auto object = service.storage().find(key);
    // Only an object uploaded for this server's image of this kind may become it.
    if (!object || !key.startsWith(kind.keyPrefix + scope.id + QLatin1Char('/')) ||
        !kImageTypes.contains(object->contentType))
        return Response::error(400, QStringLiteral("moderation.server_media_invalid"),
                               QStringLiteral("The uploaded image could not be used."));
    // Column names come from the fixed image kinds, never from the request.
    service.db().exec(
        QStringLiteral("UPDATE servers SET %1 = ?, %2 = ? WHERE id = ?").arg(kind.urlColumn, kind.keyColumn),
        {service.storage().publicUrl(request.origin, key), key, scope.id});
    notifyServer(service, scope.id, QStringLiteral("ServerUpdated"));
    return summaryOf(service, scope.id, request.userId);
}

// Clears the address and the key in one statement, so neither is left without the other. The
// stored object is not touched here, and a server without an image simply gets the same answer
// again.
Response deleteImage(Service& service, Request& request, const ImageKind& kind)
{
    ServerScope scope;
    if (auto refused = openServer(service, request, scope, Permission::ManageServerSettings))
        return *refused;
    service.db().exec(QStringLiteral("UPDATE servers SET %1 = NULL, %2 = NULL WHERE id = ?")
                          .arg(kind.urlColumn, kind.keyColumn),
                      {scope.id});
    notifyServer(service, scope.id, QStringLiteral("ServerUpdated"));
    return summaryOf(service, scope.id, request.userId);
}

Response leaveServer(Service& service, Request& request)
{
    ServerScope scope;
    if (auto refused = openServer(service, request, scope))
        return *refused;
    // If the owner left, owner_id would name someone outside the members table. The owner can
    // delete the server instead.
    if (scope.access.isOwner())
        return Response::error(400, QStringLiteral("moderation.owner_cannot_leave"),
                               QStringLiteral("The server owner cannot leave the server."));
    Database& db = service.db();
    // The row goes before the notice below, so members who reload their list on
    // ServerMembersChanged no longer find the one who left.
    db.exec(QStringLiteral("DELETE FROM members WHERE server_id = ? AND user_id = ?"),
            {scope.id, request.userId});
    // The channels can still be read at this point because the server itself stays, unlike in
    // deleteServer.
    removeFromServerGroups(service, scope.id, request.userId, channelIdsOf(db, scope.id));
    leaveServerVoice(service, scope.id, request.userId);
    notifyServer(service, scope.id, QStringLiteral("ServerMembersChanged"));
    // The user's other devices drop the server too.
    service.hub().sendToUser(request.userId, QStringLiteral("ServerRemoved"),
                             QJsonArray{QJsonObject{{"serverId", scope.id}}});
    return Response::noContent();
}

// Changes the caller's own membership row only, so it needs no permission beyond opening the
// server.
Response setMentions(Service& service, Request& request)
{
    ServerScope scope;
    if (auto refused = openServer(service, request, scope))
        return *refused;
    const QJsonValue value = request.json.value("mentionsEnabled");
    // No conversion is made: 1, "true", null and a missing field are all refused, so a malformed
    // request cannot switch the setting by accident.
    if (!value.isBool())
        return Response::error(400, QStringLiteral("members.mentions_invalid"),
                               QStringLiteral("mentionsEnabled must be true or false."));
    service.db().exec(
        QStringLiteral("UPDATE members SET mentions_enabled = ? WHERE server_id = ? AND user_id = ?"),
        {value.toBool(), scope.id, request.userId});
    return Response::json(QJsonObject{{"userId", request.userId}, {"mentionsEnabled", value.toBool()}});
}

// Answers all members in one list; memberDirectory gives the same order in pages.
Response listMembers(Service& service, Request& request)
{
    ServerScope scope;
    if (auto refused = openServer(service, request, scope))
        return *refused;
    Database& db = service.db();
    // Fetches the roles of the whole server once and looks each member up in the result, which
    // saves a query per member. A member without an entry gets an empty default.
    const auto roles = memberRoleIds(db, scope.id);
    QJsonArray members;
    for (const Row& row :
         db.all(QStringLiteral("SELECT %1 FROM members JOIN users ON users.id = members.user_id "
                               "WHERE members.server_id = ? ORDER BY members.joined_at, members.user_id")
                    .arg(memberColumns()),
                {scope.id}))
        members.append(memberJson(row, roles.value(row.value(QStringLiteral("user_id")).toString())));
    return Response::json(members);
}

// Directory cursors name the last member of the previous page in the directory's order.
QString encodeCursor(const Row& member)
{
    // Joins the two sort keys with a newline and encodes them, so a member who joined at T with id
    // u7 becomes the encoding of T, newline, u7. The URL form of base64 can stand in a query
    // string without escaping.
    return QString::fromLatin1(
        crypto::base64Url(member.value(QStringLiteral("joined_at")).toString().toUtf8() + '\n' +
                          member.value(QStringLiteral("user_id")).toString().toUtf8()));
}

// The reverse of encodeCursor. An empty result means the text was not a cursor, which the caller
// turns into a 400.
std::optional<QStringList> decodeCursor(const QString& cursor)
{
    const auto bytes = crypto::fromBase64Url(cursor.toLatin1());
    if (!bytes)
        return std::nullopt;
    const QStringList parts = QString::fromUtf8(*bytes).split(QLatin1Char('\n'));
    // Exactly two non-empty parts are accepted: "a", "a\n" and "a\nb\nc" all fail. The member need
    // not exist any more, since the cursor marks a place in the order and not a row to be found.
    if (parts.size() != 2 || parts[0].isEmpty() || parts[1].isEmpty())
        return std::nullopt;
    return parts;
}

// Pages by position in the sort order and not by an offset, so members who join or leave between
// two requests do not shift the later pages.
Response memberDirectory(Service& service, Request& request)
{
    ServerScope scope;
    if (auto refused = openServer(service, request, scope))
        return *refused;
    int limit = kDefaultDirectoryLimit;
    // Asks whether the parameter is present and not whether it is empty: without it the default
    // applies, while "limit=" reaches toInt and is refused.
    if (request.query.hasQueryItem(QStringLiteral("limit"))) {
        bool ok = false;
        limit = request.query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
        // ok is false for text, fractions and numbers too large for an int; the second test
        // catches 0 and negative numbers.
        if (!ok || limit < 1)
            return Response::error(400, QStringLiteral("moderation.member_list_limit_invalid"),
                                   QStringLiteral("limit must be a positive whole number."));
        limit = std::min(limit, kMaxDirectoryLimit);
    }

    // The condition and the value list grow together. Placeholders are filled by position, so the
    // order has to stay server id, cursor values, limit.
    QString where = QStringLiteral("members.server_id = ?");
    QVariantList values{scope.id};
    // Full decoding turns escapes such as %3D back into the characters they stand for. An empty
    // cursor counts as none and gives the first page.
    const QString cursor = request.query.queryItemValue(QStringLiteral("cursor"), QUrl::FullyDecoded);
    if (!cursor.isEmpty()) {
        const auto after = decodeCursor(cursor);
        if (!after)
            return Response::error(400, QStringLiteral("moderation.member_list_cursor_invalid"),
                                   QStringLiteral("The member list pagination cursor is invalid."));
        where +=
            QStringLiteral(" AND (members.joined_at > ? OR (members.joined_at = ? AND members.user_id > ?))");
        // The join time is bound twice, once per placeholder. After a cursor of (T2, u5) the
        // condition skips (T2, u3) and keeps (T2, u7) and (T3, u1), so members with equal join
        // times are neither repeated nor lost.
        values << after->at(0) << after->at(0) << after->at(1);
    }
    // Added after the cursor values because LIMIT is the last placeholder. A default page asks for
    // 121 rows, and the earlier cap keeps the sum at 501 or less.
    values << limit + 1;

    Database& db = service.db();
    const QList<Row> rows =
        db.all(QStringLiteral("SELECT %1 FROM members JOIN users ON users.id = members.user_id "
                              "WHERE %2 ORDER BY members.joined_at, members.user_id LIMIT ?")
                   .arg(memberColumns(), where),
               values);
    const auto roles = memberRoleIds(db, scope.id);
    QJsonArray members;
    // Stops at the limit, so the extra row is never sent. With a limit of 2 and rows A, B, C the
    // page holds A and B, the cursor names B, and the next page starts at C.
    for (qsizetype i = 0; i < std::min<qsizetype>(rows.size(), limit); ++i)
        members.append(memberJson(rows[i], roles.value(rows[i].value(QStringLiteral("user_id")).toString())));
    // One row past the page tells whether another page follows.
    const QJsonValue next =
        rows.size() > limit ? QJsonValue(encodeCursor(rows[limit - 1])) : QJsonValue::Null;
    return Response::json(QJsonObject{{"members", members}, {"nextCursor", next}});
}

Response setNickname(Service& service, Request& request)
{
    ServerScope scope;
    if (auto refused = openServer(service, request, scope))
        return *refused;
    const QJsonValue value = request.json.value("nickname");
    // A missing field is undefined, which is neither null nor text, so it is refused. Clearing the
    // nickname takes an explicit null or a blank text.
    if (!value.isNull() && !value.isString())
        return Response::error(400, QStringLiteral("members.nickname_invalid"),
                               QStringLiteral("nickname must be text or null."));
    // Null becomes an empty string here, so null, "" and "   " all take the same path from now on.
    const QString nickname = value.toString().trimmed();
    if (nickname.size() > kMaxNickname)
        return Response::error(
            400, QStringLiteral("members.nickname_invalid"),
            QStringLiteral("The nickname must be at most %1 characters.").arg(kMaxNickname),
            {{"maxLength", kMaxNickname}});
    Database& db = service.db();
    // An empty nickname is written as SQL NULL through a typed null variant, so the column holds
    // either a real nickname or NULL and not an empty text.
    db.exec(QStringLiteral("UPDATE members SET nickname = ? WHERE server_id = ? AND user_id = ?"),
            {nickname.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(nickname), scope.id,
             request.userId});
    notifyServer(service, scope.id, QStringLiteral("ServerMembersChanged"));
    // Read back after the update so that the answer has the same form as an entry in the member
    // lists.
    const auto row = db.one(QStringLiteral("SELECT %1 FROM members JOIN users ON users.id = members.user_id "
                                           "WHERE members.server_id = ? AND members.user_id = ?")
                                .arg(memberColumns()),
                            {scope.id, request.userId});
    return Response::json(memberJson(*row, memberRoleIds(db, scope.id).value(request.userId)));
}

Response listRoles(Service& service, Request& request)
{
    ServerScope scope;
    if (auto refused = openServer(service, request, scope))
        return *refused;
    QJsonArray roles;
    // Highest position first; roles that share a position are ordered by name and then by id,
    // which keeps the list stable.
    for (const Row& row : service.db().all(
             QStringLiteral("SELECT * FROM roles WHERE server_id = ? ORDER BY position DESC, name, id"),
             {scope.id}))
        roles.append(roleJson(row));
    return Response::json(roles);
}

// Parts of the snapshot whose areas the service does not model yet: answered empty.
Response emptyList(Service& service, Request& request)
{
    // The server is opened even though nothing is read from it, so a caller who may not open it
    // gets the usual refusal and not an empty list.
    ServerScope scope;
    if (auto refused = openServer(service, request, scope))
        return *refused;
    return Response::json(QJsonArray{});
}

} // namespace

// The handlers stored in the router refer to the service, so the service must outlive their use.
void registerServerRoutes(Router& router, Service& service)
{
    const auto bind = [&service](auto handler) { return bound(service, handler); };
    const auto image = [&service](Response (*handler)(Service&, Request&, const ImageKind&),
                                  const ImageKind& kind) {
        // The handler is captured by value but the kind by reference. A temporary ImageKind passed
        // here would be gone by the time a request arrives.
        return [&service, handler, &kind](Request& request) { return handler(service, request, kind); };
    };
    const QString server = QStringLiteral("/api/servers/{serverId}");
    // Access::User makes Service::process check the token before it calls the handler, which is
    // why the handlers can rely on request.userId.
    router.add("GET", QStringLiteral("/api/servers"), Access::User, bind(listServers));
    router.add("POST", QStringLiteral("/api/servers"), Access::User, bind(createServer));
    router.add("GET", server, Access::User, bind(getServer));
    router.add("PATCH", server, Access::User, bind(updateServer));
    router.add("DELETE", server, Access::User, bind(deleteServer));
    router.add("POST", server + QStringLiteral("/icon/upload-session"), Access::User,
               image(imageUploadSession, kIcon));
    router.add("POST", server + QStringLiteral("/icon/complete"), Access::User, image(completeImage, kIcon));
    router.add("DELETE", server + QStringLiteral("/icon"), Access::User, image(deleteImage, kIcon));
    router.add("POST", server + QStringLiteral("/background/upload-session"), Access::User,
               image(imageUploadSession, kBackground));
    router.add("POST", server + QStringLiteral("/background/complete"), Access::User,
               image(completeImage, kBackground));
    router.add("DELETE", server + QStringLiteral("/background"), Access::User,
               image(deleteImage, kBackground));
    router.add("DELETE", server + QStringLiteral("/membership"), Access::User, bind(leaveServer));
    router.add("PUT", server + QStringLiteral("/membership/mentions"), Access::User, bind(setMentions));
    router.add("GET", server + QStringLiteral("/members"), Access::User, bind(listMembers));
    router.add("GET", server + QStringLiteral("/members/directory"), Access::User, bind(memberDirectory));
    router.add("PUT", server + QStringLiteral("/members/me/nickname"), Access::User, bind(setNickname));
    router.add("GET", server + QStringLiteral("/roles"), Access::User, bind(listRoles));
    router.add("GET", server + QStringLiteral("/read-states"), Access::User, bind(emptyList));
}

} // namespace nivola::devservice
