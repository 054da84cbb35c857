#pragma once

#include <QString>

#include <functional>

namespace nivola::signalr {
class HubConnection;
}

namespace nivola::client {

class ConversationStore;
class HubStatusStore;

// What the conversation events act on.
struct ConversationHubTargets
{
    ConversationStore& conversations;
    HubStatusStore& hubStatus;
    // Reads one conversation's summary again; a failed reading keeps what is there.
    std::function<void(const QString& conversationId)> refreshConversation;
};

// Attaches the handlers of the conversation events (summaries, messages, reactions, typing, and
// the members' presence) to a new connection before it starts, beside the other handlers.
void registerConversationHubHandlers(signalr::HubConnection& connection, ConversationHubTargets targets);

} // namespace nivola::client
