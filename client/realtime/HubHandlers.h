#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace nivola::signalr {
class HubConnection;
}

namespace nivola::client {

class ChannelMessageStore;
class HubStatusStore;
class NotificationCenterStore;
class ReadStateStore;
struct ChannelMessage;
struct NotificationItem;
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
    // Whether the client is in the channel's hub group. A message of another channel reaches the
    // client through the server's group for its unread count only: that channel's list is read
    // afresh when it opens. Unset: every message goes into its list.
    std::function<bool(const QString& channelId)> followsChannel;
    ReadStateStore* readStates = nullptr;
    NotificationCenterStore* notifications = nullptr;
    // The conversation open on screen, empty when none.
    std::function<QString()> openConversationId;
    // Tells the service that these notifications were read; errors are ignored.
    std::function<void(const QStringList& notificationIds)> reportNotificationsRead;
    // A notification entered the centre (the desktop notification and the friends list follow).
    std::function<void(const NotificationItem& item)> notificationArrived;
};

// A new channel message raises its channel's unread count unless I wrote it or I am reading that
// channel at the bottom of its list.
void countNewMessage(ReadStateStore& readStates, const QString& ownUserId, const ChannelMessage& message);
// `NotificationCreated`: mine are dropped; one about the channel or conversation I am looking at is
// read at once (and the service told); anything else enters the centre.
void takeNotification(const HubEventTargets& targets, const QJsonObject& raw);

// Attaches the client's handler of every hub event to a new connection before it starts.
// Events without a handler are ignored.
void registerHubHandlers(signalr::HubConnection& connection, HubEventTargets targets);

} // namespace nivola::client
