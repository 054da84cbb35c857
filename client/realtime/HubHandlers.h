#pragma once

namespace nivola::signalr {
class HubConnection;
}

namespace nivola::client {

class ServerStore;
class UserPresence;

// What the hub's events act on.
struct HubEventTargets
{
    ServerStore& servers;
    UserPresence& presence;
};

// Attaches the client's handler of every hub event to a new connection before it starts.
// Events without a handler are ignored.
void registerHubHandlers(signalr::HubConnection& connection, HubEventTargets targets);

} // namespace nivola::client
