/*
 * Turns the chat hub's events into changes of the client's stores. registerHubHandlers() binds the
 * handlers to event names on a connection; most unpack the first argument as a JSON object, check
 * the ids they need and pass the values to a store or a callback. New messages and notifications
 * take more deciding, since what the user wrote or is already looking at must not count as unread.
 * Callbacks in the targets may be unset and are tested before they are called.
 */
#include "HubHandlers.h"

#include "client/core/records/ChannelMessage.h"
#include "client/core/records/NotificationItem.h"
#include "client/core/session/SessionStore.h"
#include "client/core/session/UserPresence.h"
#include "client/core/stores/ChannelMessageStore.h"
#include "client/core/stores/HubStatusStore.h"
#include "client/core/stores/NotificationCenterStore.h"
#include "client/core/stores/ReadStateStore.h"
#include "client/core/stores/ServerStore.h"
#include "client/realtime/signalr/HubConnection.h"

#include <QJsonObject>

namespace nivola::client {

// Leaves the count alone when the channel id is missing, the user wrote the message, or the user
// is reading at the bottom of that channel. While the own id is unknown the author test is
// skipped, so the message can count.
void countNewMessage(ReadStateStore& readStates, const QString& ownUserId, const ChannelMessage& message)
{
    if (message.channelId.isEmpty() || (!ownUserId.isEmpty() && message.authorId == ownUserId) ||
        readStates.isReadingAtBottom(message.channelId))
        return;
    readStates.incrementFromMessage(message.channelId, message.id, message.createdAt);
}

// A notification ends in one of four ways: dropped, marked read for the active channel, marked
// read for the open conversation, or listed and announced. The first case that fits wins, so the
// user's own actions are dropped before anything is marked or reported.
void takeNotification(const HubEventTargets& targets, const QJsonObject& raw)
{
    if (!targets.notifications)
        return;
    const NotificationItem item = NotificationItem::fromRaw(raw);
    if (item.id.isEmpty())
        return;
    const QString me = targets.presence.ownUserId();
    // A notification without an actor passes, and so does any while the own id is unknown.
    if (item.actorId && !me.isEmpty() && *item.actorId == me)
        return;
    // Captures by reference, so it may only be called before this function returns.
    const auto tellService = [&targets, &item] {
        if (targets.reportNotificationsRead)
            targets.reportNotificationsRead({item.id});
    };
    const QString activeChannel = targets.servers.activeTextChannelId();
    // An item that arrives already read skips this case and the next and goes to the list, as
    // there is nothing to report. The empty test keeps an empty channel id from matching when no
    // channel is active.
    if (!item.isRead && item.channelId && !activeChannel.isEmpty() && *item.channelId == activeChannel) {
        // Not listed yet, so nothing changes locally; the service learns it was seen.
        targets.notifications->markNotificationAsRead(item.id);
        tellService();
        return;
    }
    const QString openConversation = targets.openConversationId ? targets.openConversationId() : QString();
    if (!item.isRead && item.conversationId && !openConversation.isEmpty() &&
        *item.conversationId == openConversation) {
        // The store is given the whole conversation, while the service is told of this one item.
        targets.notifications->markConversationNotificationsAsRead(openConversation);
        tellService();
        return;
    }
    // Listed first and announced after, so whoever hears of the item can find it in the store.
    targets.notifications->upsertNotification(item);
    if (targets.notificationArrived)
        targets.notificationArrived(item);
}

// The handlers outlive this call, so each keeps its own copy of the targets.
void registerHubHandlers(signalr::HubConnection& connection, HubEventTargets targets)
{
    // A missing argument or one that is not an object gives an empty object. Its fields then read
    // as empty strings or false, and the id checks in the handlers drop such an event.
    const auto payload = [](const QJsonArray& arguments) {
        return arguments.isEmpty() ? QJsonObject() : arguments.first().toObject();
    };
    const auto serverId = [payload](const QJsonArray& arguments) {
        return payload(arguments).value(QLatin1StringView("serverId")).toString();
    };

    // Of these four events only the server id is used: the snapshot is fetched again as a whole
    // instead of being patched field by field.
    for (const char* event :
         {"ChannelLayoutChanged", "ServerRolesChanged", "ServerMembersChanged", "ServerUpdated"}) {
        connection.on(QString::fromLatin1(event), [targets, serverId](const QJsonArray& arguments) {
            const QString id = serverId(arguments);
            if (!id.isEmpty() && targets.refreshServerSnapshot)
                targets.refreshServerSnapshot(id);
        });
    }
    connection.on(QStringLiteral("ServerRemoved"), [targets, serverId](const QJsonArray& arguments) {
        const QString id = serverId(arguments);
        if (!id.isEmpty() && targets.dropServer)
            targets.dropServer(id);
    });
    connection.on(QStringLiteral("ServerBanStateChanged"), [targets, payload](const QJsonArray& arguments) {
        const QJsonObject ban = payload(arguments);
        const QString id = ban.value(QLatin1StringView("serverId")).toString();
        // Acts only on an active ban of the signed-in user; a lifted ban or one of another member
        // changes nothing here.
        if (!id.isEmpty() && ban.value(QLatin1StringView("isActive")).toBool() &&
            ban.value(QLatin1StringView("userId")).toString() == targets.presence.ownUserId() &&
            targets.dropServer)
            targets.dropServer(id);
    });
    // Sanctions of the signed-in user: mutes name no user, they are the user's own.
    connection.on(QStringLiteral("ServerMuteStateChanged"), [targets, payload](const QJsonArray& arguments) {
        const QJsonObject change = payload(arguments);
        const QString id = change.value(QLatin1StringView("serverId")).toString();
        // Read when the event arrives, not at registration, so it follows whoever is signed in by
        // then.
        const QString me = targets.presence.ownUserId();
        if (!id.isEmpty() && !me.isEmpty())
            targets.servers.updateMemberMute(id, me, change.value(QLatin1StringView("isMuted")).toBool());
        // The voice session follows the server mute once voice sessions exist.
    });
    connection.on(QStringLiteral("ServerTextMuteStateChanged"),
                  [targets, payload](const QJsonArray& arguments) {
                      const QJsonObject change = payload(arguments);
                      const QString id = change.value(QLatin1StringView("serverId")).toString();
                      const QString me = targets.presence.ownUserId();
                      if (!id.isEmpty() && !me.isEmpty())
                          targets.servers.updateMemberTextMute(
                              id, me, change.value(QLatin1StringView("isTextMuted")).toBool());
                  });
    connection.on(QStringLiteral("ServerTimeoutStateChanged"),
                  [targets, payload](const QJsonArray& arguments) {
                      const QJsonObject change = payload(arguments);
                      const QString id = change.value(QLatin1StringView("serverId")).toString();
                      const QString userId = change.value(QLatin1StringView("userId")).toString();
                      // Anything but a string, such as null, is passed on as no end time. Unlike
                      // the mutes, this event names its user, so other members are updated too.
                      const QJsonValue until = change.value(QLatin1StringView("timedOutUntil"));
                      if (!id.isEmpty() && !userId.isEmpty())
                          targets.servers.updateMemberTimeout(
                              id, userId, until.isString() ? std::optional(until.toString()) : std::nullopt);
                  });
    // The account was locked across the platform: the ordinary sign-out, without a reload.
    connection.on(QStringLiteral("PlatformAccessRevoked"),
                  [targets](const QJsonArray&) { targets.session.logout(); });
    connection.on(QStringLiteral("PresenceChanged"), [targets, payload](const QJsonArray& arguments) {
        const QJsonObject change = payload(arguments);
        const QString userId = change.value(QLatin1StringView("userId")).toString();
        if (!userId.isEmpty())
            targets.servers.updateMemberStatus(userId, change.value(QLatin1StringView("status")).toString());
    });

    // Messages. A record without its ids cannot be placed and is dropped.
    connection.on(QStringLiteral("NewMessage"), [targets, payload](const QJsonArray& arguments) {
        const ChannelMessage message = ChannelMessage::fromJson(payload(arguments));
        if (message.id.isEmpty() || message.channelId.isEmpty())
            return;
        // A copy already in the list was counted when it first came.
        const bool known = targets.messages.contains(message.channelId, message.id);
        // A message of a channel that is not followed stays out of the list but can still be
        // counted below. With no followsChannel set, messages of all channels are listed.
        if (!targets.followsChannel || targets.followsChannel(message.channelId))
            targets.messages.appendMessage(message);
        if (!known && targets.readStates)
            countNewMessage(*targets.readStates, targets.presence.ownUserId(), message);
    });
    connection.on(QStringLiteral("NotificationCreated"), [targets, payload](const QJsonArray& arguments) {
        takeNotification(targets, payload(arguments));
    });
    connection.on(QStringLiteral("NotificationCountsUpdated"),
                  [targets, payload](const QJsonArray& arguments) {
                      if (!targets.notifications)
                          return;
                      const QJsonObject counts = payload(arguments);
                      // A missing or non-numeric count is taken as 0.
                      const QJsonValue unread = counts.value(QLatin1StringView("unreadCount"));
                      targets.notifications->applyCountsSnapshot(
                          unread.isDouble() ? unread.toInt() : 0,
                          normaliseTagCounts(counts.value(QLatin1StringView("channelTagCounts"))));
                  });
    connection.on(QStringLiteral("MessageUpdated"), [targets, payload](const QJsonArray& arguments) {
        const ChannelMessage message = ChannelMessage::fromJson(payload(arguments));
        if (!message.id.isEmpty() && !message.channelId.isEmpty())
            targets.messages.updateMessage(message);
    });
    connection.on(QStringLiteral("MessageReactionUpdated"), [targets, payload](const QJsonArray& arguments) {
        const QJsonObject update = payload(arguments);
        targets.messages.mergeMessageReactions(update.value(QLatin1StringView("channelId")).toString(),
                                               update.value(QLatin1StringView("messageId")).toString(),
                                               update.value(QLatin1StringView("reactions")).toArray());
    });
    connection.on(QStringLiteral("MessageDeleted"), [targets, payload](const QJsonArray& arguments) {
        const QJsonObject deletion = payload(arguments);
        const QString channelId = deletion.value(QLatin1StringView("channelId")).toString();
        const QString messageId = deletion.value(QLatin1StringView("messageId")).toString();
        if (!channelId.isEmpty() && !messageId.isEmpty())
            targets.messages.deleteMessage(channelId, messageId);
    });
    connection.on(QStringLiteral("TypingStarted"), [targets, payload](const QJsonArray& arguments) {
        const QJsonObject typing = payload(arguments);
        const QString channelId = typing.value(QLatin1StringView("channelId")).toString();
        // The channel id goes in twice: as the key under which the signal is kept and as part of
        // the record itself.
        targets.hubStatus.noteTyping(channelId,
                                     {channelId, typing.value(QLatin1StringView("userId")).toString(),
                                      typing.value(QLatin1StringView("username")).toString(),
                                      typing.value(QLatin1StringView("displayName")).toString()});
    });

    connection.on(QStringLiteral("UserProfileUpdated"), [targets, payload](const QJsonArray& arguments) {
        // Handed over whole, without an id check here; what to take from it is left to the
        // presence object.
        targets.presence.applyUserProfileUpdate(payload(arguments));
    });
}

} // namespace nivola::client
