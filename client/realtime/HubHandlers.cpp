#include "HubHandlers.h"

#include "client/realtime/signalr/HubConnection.h"

namespace nivola::client {

void registerHubHandlers(signalr::HubConnection& connection, HubEventTargets targets)
{
    // The message, structure, member and presence events attach here as their stores arrive.
    Q_UNUSED(connection);
    Q_UNUSED(targets);
}

} // namespace nivola::client
