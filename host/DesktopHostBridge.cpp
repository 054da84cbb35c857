/*
 * Forwards the client's commands to the dispatcher and its subscriptions to the hub without logic
 * of its own; both are held by reference and must outlive the bridge.
 */
#include "DesktopHostBridge.h"

#include "CommandDispatcher.h"
#include "EventHub.h"

namespace nivola::host {

DesktopHostBridge::DesktopHostBridge(CommandDispatcher& dispatcher, EventHub& events)
    : m_dispatcher(dispatcher), m_events(events)
{}

QCoro::Task<client::HostReply> DesktopHostBridge::invoke(QString name, QJsonObject arguments)
{
    return m_dispatcher.invoke(std::move(name), std::move(arguments));
}

client::Subscription DesktopHostBridge::subscribe(const QString& eventName, EventHandler handler)
{
    return m_events.subscribe(eventName, std::move(handler));
}

} // namespace nivola::host
