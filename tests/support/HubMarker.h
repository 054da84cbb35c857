#pragma once

#include "DevService.h"
#include "Http.h"

#include "client/realtime/ChatHubConnection.h"
#include "client/realtime/signalr/HubConnection.h"

#include <QJsonArray>
#include <QTest>
#include <QUuid>

#include <memory>

namespace nivola::test {

// Waits until an event the hub sends `userId` now has reached `hub`'s connection. The hub keeps
// the order of what it sends on one connection and the client handles each event as it arrives,
// so whatever the hub sent this client before the call has been handled by then: a test that
// expects nothing more (a second copy, a stray event) checks after this.
inline bool hubCaughtUp(const DevService& service, client::ChatHubConnection& hub, const QString& userId)
{
    signalr::HubConnection* connection = hub.connection();
    if (!connection)
        return false;
    // A name of its own, so that markers of earlier calls still registered never answer for it.
    const QString target = QStringLiteral("TestMarker") + QUuid::createUuid().toString(QUuid::Id128);
    const auto arrived = std::make_shared<bool>(false);
    connection->on(target, [arrived](const QJsonArray&) { *arrived = true; });
    const HttpResult sent = httpJson("POST", service.url("/__test/hub/send"),
                                     {{"userId", userId}, {"target", target}, {"arguments", QJsonArray{}}});
    if (sent.json().value("delivered").toInt() < 1)
        return false;
    return QTest::qWaitFor([&arrived] { return *arrived; }, 10000);
}

} // namespace nivola::test
