#include "HubHandlers.h"

#include "client/core/session/UserPresence.h"
#include "client/core/stores/ServerStore.h"
#include "client/realtime/signalr/HubConnection.h"

#include <QJsonObject>

namespace nivola::client {

void registerHubHandlers(signalr::HubConnection& connection, HubEventTargets targets)
{
    const auto payload = [](const QJsonArray& arguments) { return arguments.first().toObject(); };
    const auto serverId = [payload](const QJsonArray& arguments) {
        return payload(arguments).value(QLatin1StringView("serverId")).toString();
    };

    for (const char* event :
         {"ChannelLayoutChanged", "ServerRolesChanged", "ServerMembersChanged", "ServerUpdated"}) {
        connection.on(QString::fromLatin1(event), [targets, serverId](const QJsonArray& arguments) {
            const QString id = serverId(arguments);
            if (!id.isEmpty() && targets.refreshServerSnapshot)
                targets.refreshServerSnapshot(id);
        });
    }
    connection.on(QStringLiteral("ServerRemoved"), [targets, serverId](const QJsonArray& arguments) {
        const QString id = serverId(arguments);
        if (!id.isEmpty() && targets.dropServer)
            targets.dropServer(id);
    });
    connection.on(QStringLiteral("ServerBanStateChanged"), [targets, payload](const QJsonArray& arguments) {
        const QJsonObject ban = payload(arguments);
        const QString id = ban.value(QLatin1StringView("serverId")).toString();
        if (!id.isEmpty() && ban.value(QLatin1StringView("isActive")).toBool() &&
            ban.value(QLatin1StringView("userId")).toString() == targets.presence.ownUserId() &&
            targets.dropServer)
            targets.dropServer(id);
    });
    connection.on(QStringLiteral("PresenceChanged"), [targets, payload](const QJsonArray& arguments) {
        const QJsonObject change = payload(arguments);
        const QString userId = change.value(QLatin1StringView("userId")).toString();
        if (!userId.isEmpty())
            targets.servers.updateMemberStatus(userId, change.value(QLatin1StringView("status")).toString());
    });
}

} // namespace nivola::client
