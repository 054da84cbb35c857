#include "Database.h"
#include "Router.h"
#include "Routes.h"
#include "Service.h"
#include "Users.h"

#include <QDateTime>
#include <QJsonArray>

// Test surface for communities: a server with chosen members and text channels in one call, so
// tests of other areas need not walk the whole creation flow.
namespace nivola::devservice {

namespace {

Response createServer(Service& service, Request& request)
{
    const QJsonObject& body = request.json;
    const QString ownerId = body.value("ownerId").toString();
    if (!findUser(service.db(), ownerId))
        return Response::error(404, QStringLiteral("test.user_not_found"), QStringLiteral("No such user."));
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    const QString serverId = newId();
    Database& db = service.db();
    db.exec(QStringLiteral("INSERT INTO servers (id, name, owner_id, created_at) VALUES (?, ?, ?, ?)"),
            {serverId, body.value("name").toString(QStringLiteral("Test server")), ownerId, now});
    QStringList members{ownerId};
    for (const QJsonValue& id : body.value("memberIds").toArray()) {
        if (!members.contains(id.toString()) && findUser(db, id.toString()))
            members << id.toString();
    }
    for (const QString& userId : members)
        db.exec(QStringLiteral("INSERT INTO members (server_id, user_id, joined_at) VALUES (?, ?, ?)"),
                {serverId, userId, now});
    QJsonArray channelIds;
    const int textChannels = body.value("textChannels").toInt(1);
    for (int i = 0; i < textChannels; ++i) {
        const QString channelId = newId();
        db.exec(QStringLiteral(
                    "INSERT INTO channels (id, server_id, name, type, position) VALUES (?, ?, ?, 'text', ?)"),
                {channelId, serverId, QStringLiteral("kanal-%1").arg(i + 1), i});
        channelIds.append(channelId);
    }
    return Response::json(QJsonObject{{"serverId", serverId}, {"channelIds", channelIds}});
}

} // namespace

void registerCommunityTestHookRoutes(Router& router, Service& service)
{
    router.add("POST", QStringLiteral("/__test/servers"), Access::Anonymous, bound(service, createServer));
}

} // namespace nivola::devservice
