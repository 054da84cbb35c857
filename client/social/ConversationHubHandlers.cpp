/*
 * Connects the server's conversation events to the stores that hold them. A handler takes the
 * first argument as a JSON object, reads the ids it needs and, when they are present, passes the
 * data to the message store, the conversation store, the typing status or the refresh callback.
 * The handlers keep no state of their own and do not depend on one another.
 */
#include "ConversationHubHandlers.h"

#include "client/core/records/ChannelMessage.h"
#include "client/core/stores/ChannelMessageStore.h"
#include "client/core/stores/ConversationStore.h"
#include "client/core/stores/HubStatusStore.h"
#include "client/realtime/signalr/HubConnection.h"

#include <QJsonArray>
#include <QJsonObject>

namespace nivola::client {

// The targets are captured by value, but the struct holds references, so both stores must still
// exist whenever the connection delivers an event. The callback is copied along with them and may
// be empty, which is why it is tested before the call.
void registerConversationHubHandlers(signalr::HubConnection& connection, ConversationHubTargets targets)
{
    // A missing or non-object first argument becomes an empty object. The ids read from it are
    // then empty strings, so a malformed event falls out at the id checks below instead of needing
    // its own handling.
    const auto payload = [](const QJsonArray& arguments) {
        return arguments.isEmpty() ? QJsonObject() : arguments.first().toObject();
    };
    const auto text = [](const QJsonObject& object, const char* key) {
        return object.value(QLatin1StringView(key)).toString();
    };

    // Every member hears of a new conversation, new members, a rename or a new newest message
    // here, whether or not the conversation is in the list yet.
    connection.on(QStringLiteral("ConversationUpdated"),
                  [targets, payload, text](const QJsonArray& arguments) {
                      // The event serves as a notice: apart from the id its content is ignored,
                      // and the summary is read again.
                      const QString id = text(payload(arguments), "conversationId");
                      if (!id.isEmpty() && targets.refreshConversation)
                          targets.refreshConversation(id);
                  });

    // Messages, keyed by conversation id; one for a conversation not loaded yet starts its list.
    // A record without its ids cannot be placed and is dropped.
    connection.on(QStringLiteral("ConversationMessageCreated"),
                  [targets, payload](const QJsonArray& arguments) {
                      const ChannelMessage message = ChannelMessage::fromJson(payload(arguments));
                      if (!message.id.isEmpty() && !message.channelId.isEmpty())
                          targets.conversations.messages().appendMessage(message);
                  });
    connection.on(QStringLiteral("ConversationMessageUpdated"),
                  [targets, payload](const QJsonArray& arguments) {
                      const ChannelMessage message = ChannelMessage::fromJson(payload(arguments));
                      if (!message.id.isEmpty() && !message.channelId.isEmpty())
                          targets.conversations.messages().updateMessage(message);
                  });
    connection.on(QStringLiteral("ConversationMessageReactionUpdated"),
                  [targets, payload, text](const QJsonArray& arguments) {
                      const QJsonObject update = payload(arguments);
                      const QString id = text(update, "conversationId");
                      const QString messageId = text(update, "messageId");
                      // Both ids are needed to find the message. A missing "reactions" value reads
                      // as an empty array and is still passed on.
                      if (!id.isEmpty() && !messageId.isEmpty())
                          targets.conversations.messages().mergeMessageReactions(
                              id, messageId, update.value(QLatin1StringView("reactions")).toArray());
                  });
    connection.on(QStringLiteral("ConversationMessageDeleted"),
                  [targets, payload, text](const QJsonArray& arguments) {
                      const QJsonObject deletion = payload(arguments);
                      const QString id = text(deletion, "conversationId");
                      const QString messageId = text(deletion, "messageId");
                      if (!id.isEmpty() && !messageId.isEmpty())
                          targets.conversations.messages().deleteMessage(id, messageId);
                  });

    // Typing lives under the conversation id, beside the channels' entries.
    connection.on(QStringLiteral("ConversationTypingStarted"),
                  [targets, payload, text](const QJsonArray& arguments) {
                      const QJsonObject typing = payload(arguments);
                      const QString id = text(typing, "conversationId");
                      const QString userId = text(typing, "userId");
                      // The names are passed on even when empty; the conversation and user ids
                      // alone decide whether the entry can be placed.
                      if (!id.isEmpty() && !userId.isEmpty())
                          targets.hubStatus.noteTyping(
                              id, {id, userId, text(typing, "username"), text(typing, "displayName")});
                  });

    // The inbox shows its members' presence too.
    for (const char* event : {"PresenceChanged", "FriendPresenceChanged"}) {
        // Both event names get the same handler, since it reads the same two fields. The status
        // goes to the store as received, and readRow in the inbox normalizes it when a row is
        // built.
        connection.on(QString::fromLatin1(event), [targets, payload, text](const QJsonArray& arguments) {
            const QJsonObject change = payload(arguments);
            const QString userId = text(change, "userId");
            if (!userId.isEmpty())
                targets.conversations.updateMemberStatus(userId, text(change, "status"));
        });
    }
}

} // namespace nivola::client
