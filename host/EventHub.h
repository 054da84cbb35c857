#pragma once

#include "client/core/Subscription.h"

#include <QHash>
#include <QJsonValue>
#include <QObject>

#include <functional>
#include <map>

namespace nivola::host {

// Host events ("nivola://…") delivered to every subscriber on the GUI thread.
class EventHub final : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(const QJsonValue& payload)>;

    using QObject::QObject;
    ~EventHub() override;

    [[nodiscard]] client::Subscription subscribe(const QString& eventName, Handler handler);
    // Safe from any thread: delivery always happens on the hub's thread.
    void emitEvent(const QString& eventName, const QJsonValue& payload);

private:
    void deliver(const QString& eventName, const QJsonValue& payload);

    // Set while the hub goes away: handlers being destroyed may own subscriptions that try to
    // cancel themselves.
    bool m_destroying = false;
    quint64 m_nextId = 1;
    QHash<QString, std::map<quint64, Handler>> m_handlers;
};

} // namespace nivola::host
