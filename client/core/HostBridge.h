#pragma once

#include "HostReply.h"
#include "Subscription.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>

namespace nivola::client {

class WindowControl;

// The client's only door to the desktop host: host commands by name, and host events.
// Without a host (development mode, most tests) the client gets an absent bridge and every
// host-only feature reports itself unavailable.
class HostBridge
{
public:
    using EventHandler = std::function<void(const QJsonValue& payload)>;

    virtual ~HostBridge() = default;

    [[nodiscard]] virtual bool isPresent() const = 0;
    [[nodiscard]] virtual QCoro::Task<HostReply> invoke(QString name, QJsonObject arguments) = 0;
    [[nodiscard]] virtual Subscription subscribe(const QString& eventName, EventHandler handler) = 0;
    // The main window's operations; none without the host.
    [[nodiscard]] virtual WindowControl* window() const { return nullptr; }
    // The "nivola:" links the process was started with.
    [[nodiscard]] virtual QStringList currentLinks() const { return {}; }
};

// The bridge of a client running without the host.
class AbsentHostBridge final : public HostBridge
{
public:
    [[nodiscard]] bool isPresent() const override { return false; }
    [[nodiscard]] QCoro::Task<HostReply> invoke(QString name, QJsonObject arguments) override;
    [[nodiscard]] Subscription subscribe(const QString& eventName, EventHandler handler) override;
};

} // namespace nivola::client
