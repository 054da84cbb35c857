/*
 * Declares the adapter through which the client reaches the host: besides passing on commands and
 * events, it hands out the window control and launch links that the host has set on it.
 */
#pragma once

#include "client/core/HostBridge.h"

namespace nivola::host {

class CommandDispatcher;
class EventHub;

// The bridge the host hands to the client: commands through the dispatcher, events from the hub.
class DesktopHostBridge final : public client::HostBridge
{
public:
    DesktopHostBridge(CommandDispatcher& dispatcher, EventHub& events);

    // Not owned, and null until set; Host sets it back to null before destroying the control, so
    // window() doesn't return a dangling pointer.
    void setWindow(client::WindowControl* window) { m_window = window; }
    [[nodiscard]] client::WindowControl* window() const override { return m_window; }
    void setLaunchLinks(QStringList links) { m_launchLinks = std::move(links); }
    [[nodiscard]] QStringList currentLinks() const override { return m_launchLinks; }

    [[nodiscard]] bool isPresent() const override { return true; }
    [[nodiscard]] QCoro::Task<client::HostReply> invoke(QString name, QJsonObject arguments) override;
    [[nodiscard]] client::Subscription subscribe(const QString& eventName, EventHandler handler) override;

private:
    CommandDispatcher& m_dispatcher;
    EventHub& m_events;
    client::WindowControl* m_window = nullptr;
    QStringList m_launchLinks;
};

} // namespace nivola::host
