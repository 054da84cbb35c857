/*
 * Delivers named events to handlers kept per event in order of subscription. On the hub's own
 * thread emitEvent calls them before it returns; from another thread it queues the delivery.
 */
#include "EventHub.h"

#include <QPointer>
#include <QThread>

namespace nivola::host {

EventHub::~EventHub()
{
    // Needed although the cancel function holds a QPointer: that pointer is still set while this
    // destructor runs, as QObject clears it later.
    m_destroying = true;
    const auto handlers = std::exchange(m_handlers, {});
}

client::Subscription EventHub::subscribe(const QString& eventName, Handler handler)
{
    const quint64 id = m_nextId++;
    m_handlers[eventName].emplace(id, std::move(handler));
    return client::Subscription([hub = QPointer<EventHub>(this), eventName, id] {
        if (hub && !hub->m_destroying)
            hub->m_handlers[eventName].erase(id);
    });
}

void EventHub::emitEvent(const QString& eventName, const QJsonValue& payload)
{
    if (QThread::currentThread() == thread()) {
        deliver(eventName, payload);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, eventName, payload] { deliver(eventName, payload); }, Qt::QueuedConnection);
}

void EventHub::deliver(const QString& eventName, const QJsonValue& payload)
{
    // A handler may unsubscribe itself or others; walk ids and look each one up again so a
    // removed handler never runs.
    std::vector<quint64> ids;
    // Handlers subscribed during this delivery aren't among the ids and first run on the next
    // event.
    for (const auto& [id, handler] : m_handlers.value(eventName))
        ids.push_back(id);
    for (const quint64 id : ids) {
        auto& handlers = m_handlers[eventName];
        const auto it = handlers.find(id);
        if (it == handlers.end())
            continue;
        // The copy keeps the closure alive while it runs, even if it unsubscribes itself.
        const Handler handler = it->second;
        handler(payload);
    }
}

} // namespace nivola::host
