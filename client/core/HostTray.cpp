/*
 * Links the client and the host's tray in both directions: state goes out as one command, choices
 * come back as events.
 */
#include "HostTray.h"

#include "HostBridge.h"

namespace nivola::client {

QCoro::Task<HostReply> syncTrayMenu(HostBridge& host, bool isAuthenticated, QString presencePreference)
{
    // An absent bridge answers invoke with a failure, so success is returned without asking it.
    if (!host.isPresent())
        co_return HostReply::success();
    const QJsonObject arguments{{QStringLiteral("isAuthenticated"), isAuthenticated},
                                {QStringLiteral("presencePreference"), presencePreference}};
    co_return co_await host.invoke(QStringLiteral("sync_tray_menu_state"), arguments);
}

Subscription subscribeTrayActions(HostBridge& host, std::function<void(const QJsonObject&)> handler)
{
    if (!host.isPresent())
        return {};
    return host.subscribe(QStringLiteral("nivola://tray-action"),
                          [handler = std::move(handler)](const QJsonValue& payload) {
                              // Payloads that are not JSON objects are dropped before the handler
                              // sees them.
                              if (payload.isObject())
                                  handler(payload.toObject());
                          });
}

} // namespace nivola::client
