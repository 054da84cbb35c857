/*
 * Resolves an invite code to a server, describes it, lets a signed-in user join through it, and
 * lets a server set its own vanity code. Preview and join both start from findInvite, so they
 * agree on what a code means. Invite codes and vanity codes share one namespace: lookup tries the
 * invites first, and setVanity refuses a code that an invite already uses. Changes are written
 * before the server's members are notified, so a client that reloads on the event finds the new
 * state.
 */
#include "Community.h"
#include "Database.h"
#include "Router.h"
#include "Routes.h"
#include "Service.h"
#include "Users.h"

#include <QDateTime>
#include <QRegularExpression>

// Joining by code: the preview of an invite and accepting it. A server's vanity code works as a
// permanent invite without a usage limit.
namespace nivola::devservice {

namespace {

// One shape for both kinds of code. A vanity code leaves the id empty and both limits null, so it
// neither expires nor runs out.
struct Invite
{
    QString id; // empty for a vanity code
    QString serverId;
    QVariant expiresAt;
    QVariant maxUses;
    int useCount = 0;

    [[nodiscard]] bool expired() const
    {
        // A null expiry means the invite stays valid for good. The comparison includes equality,
        // so an invite is already expired at the very moment it names.
        return !expiresAt.isNull() && QDateTime::fromString(expiresAt.toString(), Qt::ISODateWithMs) <=
                                          QDateTime::currentDateTimeUtc();
    }
    // A null or zero limit reads as 0 and means unlimited. With a limit of 5, a count of 4 still
    // lets one more user in, and a count of 5 refuses.
    [[nodiscard]] bool usedUp() const { return maxUses.toInt() > 0 && useCount >= maxUses.toInt(); }
};

std::optional<Invite> findInvite(Database& db, const QString& code)
{
    if (code.isEmpty())
        return std::nullopt;
    // An invite code is looked up as it was typed and takes precedence over a vanity code.
    if (const auto row = db.one(QStringLiteral("SELECT * FROM invites WHERE code = ?"), {code}))
        return Invite{row->value(QStringLiteral("id")).toString(),
                      row->value(QStringLiteral("server_id")).toString(),
                      row->value(QStringLiteral("expires_at")), row->value(QStringLiteral("max_uses")),
                      row->value(QStringLiteral("use_count")).toInt()};
    // Vanity codes are stored in lower case by setVanity, so the input is lowered to match:
    // "My-Guild" finds "my-guild".
    if (const auto row =
            db.one(QStringLiteral("SELECT id FROM servers WHERE vanity_code = ?"), {code.toLower()}))
        return Invite{{}, row->value(QStringLiteral("id")).toString(), QVariant(), QVariant(), 0};
    return std::nullopt;
}

Response inviteNotFound()
{
    return Response::error(404, QStringLiteral("invites.not_found"), QStringLiteral("Invite not found."));
}

Response preview(Service& service, Request& request)
{
    Database& db = service.db();
    const auto invite = findInvite(db, request.param(QStringLiteral("code")));
    if (!invite)
        return inviteNotFound();
    // The member count is taken by a subquery, so a server without members still gives a row, with
    // a count of 0.
    const auto server =
        db.one(QStringLiteral("SELECT s.name, s.icon_url, (SELECT COUNT(*) FROM members m WHERE "
                              "m.server_id = s.id) AS member_count FROM servers s WHERE s.id = ?"),
               {invite->serverId});
    if (!server)
        return Response::error(404, QStringLiteral("invites.server_not_found"),
                               QStringLiteral("The server behind this invite could not be found."));
    // Expired and used-up invites are still described, so a card can say why it cannot be used.
    return Response::json(QJsonObject{
        {"serverId", invite->serverId},
        {"serverName", server->value(QStringLiteral("name")).toString()},
        {"serverIconUrl", textOrNull(server->value(QStringLiteral("icon_url")))},
        {"memberCount", server->value(QStringLiteral("member_count")).toInt()},
        {"expiresAt", textOrNull(invite->expiresAt)},
        {"maxUses",
         invite->maxUses.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(invite->maxUses.toInt())},
        {"useCount", invite->useCount},
    });
}

Response join(Service& service, Request& request)
{
    Database& db = service.db();
    const auto invite = findInvite(db, request.param(QStringLiteral("code")));
    if (!invite)
        return inviteNotFound();
    if (!db.one(QStringLiteral("SELECT 1 FROM servers WHERE id = ?"), {invite->serverId}))
        return Response::error(404, QStringLiteral("invites.server_not_found"),
                               QStringLiteral("The server behind this invite could not be found."));
    // Membership is tested before the limits, so a member who opens an expired or used-up invite
    // is told they already belong rather than that the invite is dead. It also keeps a repeated
    // join from raising the use count.
    if (db.one(QStringLiteral("SELECT 1 FROM members WHERE server_id = ? AND user_id = ?"),
               {invite->serverId, request.userId}))
        return Response::error(409, QStringLiteral("invites.already_member"),
                               QStringLiteral("You are already a member of this server."));
    if (invite->expired())
        return Response::error(410, QStringLiteral("invites.expired"),
                               QStringLiteral("This invite has expired."));
    if (invite->usedUp())
        return Response::error(410, QStringLiteral("invites.max_uses_exceeded"),
                               QStringLiteral("This invite can no longer be used."));

    // The new member and the raised use count are committed together, so a counted use always has
    // its member row.
    db.begin();
    db.exec(QStringLiteral("INSERT INTO members (server_id, user_id, joined_at) VALUES (?, ?, ?)"),
            {invite->serverId, request.userId, nowIso()});
    // A vanity code has no invite row and therefore nothing to count.
    if (!invite->id.isEmpty())
        db.exec(QStringLiteral("UPDATE invites SET use_count = use_count + 1 WHERE id = ?"), {invite->id});
    db.commit();
    // The joiner's connections enter the server's group when the client asks (JoinServer).
    notifyServer(service, invite->serverId, QStringLiteral("ServerMembersChanged"));
    // Access is loaded after the commit, so the summary is built from the membership just added.
    const auto server = db.one(QStringLiteral("SELECT * FROM servers WHERE id = ?"), {invite->serverId});
    return Response::json(
        serverSummaryJson(db, *server, ServerAccess::load(db, invite->serverId, request.userId)));
}

// Codes that would read as the service's own.
bool reservedVanityCode(const QString& code)
{
    static const QStringList reserved{QStringLiteral("nivola"), QStringLiteral("admin"), QStringLiteral("support"),
                                      QStringLiteral("help"),   QStringLiteral("api"),   QStringLiteral("invite"),
                                      QStringLiteral("staff"),  QStringLiteral("official")};
    // Only whole codes are matched, in lower case: "admin" is reserved but "admin-club" is not.
    // Callers must lower the text first.
    return reserved.contains(code);
}

Response setVanity(Service& service, Request& request)
{
    ServerScope scope;
    // openServer fills the scope or returns the refusal to send, so the scope may be read only
    // after this check.
    if (auto refused = openServer(service, request, scope))
        return *refused;
    if (!scope.access.can(Permission::ManageServerSettings))
        return forbidden();
    const QJsonValue value = request.json.value(QLatin1StringView("code"));
    QVariant code; // null removes the code
    // A missing field counts like an explicit null and removes the code. An empty string does not;
    // it fails the length check below.
    if (!value.isNull() && !value.isUndefined()) {
        // Normalizing comes before every check, so " My-Guild " is tested and stored as
        // "my-guild", 8 characters. A value that is not a string reads as empty and is refused for
        // its length.
        const QString text = value.toString().trimmed().toLower();
        if (text.size() < 3 || text.size() > 32)
            return Response::error(400, QStringLiteral("server.vanity_invalid_length"),
                                   QStringLiteral("Vanity code must be 3-32 characters."));
        static const QRegularExpression format(QStringLiteral("^[a-z0-9_-]+$"));
        if (!format.match(text).hasMatch())
            return Response::error(
                400, QStringLiteral("server.vanity_invalid_format"),
                QStringLiteral("Vanity code can only contain letters, numbers, dashes and underscores."));
        if (reservedVanityCode(text))
            return Response::error(400, QStringLiteral("server.vanity_reserved"),
                                   QStringLiteral("That vanity code is reserved."));
        Database& db = service.db();
        // The server's own row is left out, so sending its current code again succeeds. The
        // invites are checked too, since an invite with the same code would hide the vanity code
        // in findInvite.
        if (db.one(QStringLiteral("SELECT 1 FROM servers WHERE vanity_code = ? AND id <> ?"), {text, scope.id}) ||
            db.one(QStringLiteral("SELECT 1 FROM invites WHERE code = ?"), {text}))
            return Response::error(409, QStringLiteral("server.vanity_taken"),
                                   QStringLiteral("That vanity code is already taken."));
        code = text;
    }
    // A code still unset at this point is bound as SQL NULL, which clears the column.
    service.db().exec(QStringLiteral("UPDATE servers SET vanity_code = ? WHERE id = ?"), {code, scope.id});
    notifyServer(service, scope.id, QStringLiteral("ServerUpdated"));
    const auto server = service.db().one(QStringLiteral("SELECT * FROM servers WHERE id = ?"), {scope.id});
    return Response::json(serverSummaryJson(service.db(), *server, scope.access));
}

} // namespace

void registerInviteRoutes(Router& router, Service& service)
{
    // The handlers take the service as well as the request; this ties the service in, leaving the
    // form the router calls. The {code} placeholder must keep its name, because preview and join
    // read the parameter by it.
    const auto bind = [&service](auto handler) { return bound(service, handler); };
    router.add("GET", QStringLiteral("/api/invites/{code}"), Access::User, bind(preview));
    router.add("POST", QStringLiteral("/api/invites/{code}/join"), Access::User, bind(join));
    // The same, under the name some callers use.
    router.add("POST", QStringLiteral("/api/invites/{code}/accept"), Access::User, bind(join));
    router.add("PUT", QStringLiteral("/api/servers/{serverId}/vanity"), Access::User, bind(setVanity));
}

} // namespace nivola::devservice
