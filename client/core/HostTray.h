#pragma once

#include "HostReply.h"
#include "Subscription.h"

#include <QJsonObject>
#include <qcoro/qcorotask.h>

#include <functional>

namespace nivola::client {

class HostBridge;

// Tells the host's tray whether someone is signed in and which presence is chosen, so it can
// enable its sign-out item and presence submenu and check the presence. Without the host it
// does nothing and succeeds.
[[nodiscard]] QCoro::Task<HostReply> syncTrayMenu(HostBridge& host, bool isAuthenticated,
                                                  QString presencePreference);

// Passes each choice made in the tray ({kind, presence}) to `handler`, until the subscription
// ends. Without the host the subscription is inert.
[[nodiscard]] Subscription subscribeTrayActions(HostBridge& host,
                                                std::function<void(const QJsonObject&)> handler);

} // namespace nivola::client
