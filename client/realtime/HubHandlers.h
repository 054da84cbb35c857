#pragma once

#include <QString>

#include <functional>

namespace nivola::signalr {
class HubConnection;
}

namespace nivola::client {

class ChannelMessageStore;
class HubStatusStore;
class ServerStore;
class SessionStore;
class UserPresence;

// What the hub's events act on.
struct HubEventTargets
{
    ServerStore& servers;
    UserPresence& presence;
    ChannelMessageStore& messages;
    HubStatusStore& hubStatus;
    SessionStore& session;
    // Reloads everything about a server after a structural change.
    std::function<void(const QString& serverId)> refreshServerSnapshot;
    // Forgets a server the user no longer belongs to.
    std::function<void(const QString& serverId)> dropServer;
};

// Attaches the client's handler of every hub event to a new connection before it starts.
// Events without a handler are ignored.
void registerHubHandlers(signalr::HubConnection& connection, HubEventTargets targets);

} // namespace nivola::client
