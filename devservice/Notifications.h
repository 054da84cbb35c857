#pragma once

#include "Database.h"

#include <QJsonArray>
#include <QJsonObject>

namespace nivola::devservice {

class Service;

// Read states of text channels and the notifications the service records for a user.

// A user's read state of one text channel as the client reads it: the unread count and where the
// unread part begins (messages of others after the last one read, or after the user joined the
// server when nothing was read yet), and the last message read.
[[nodiscard]] QJsonObject channelReadStateJson(Database& db, const QString& userId, const QString& channelId,
                                               const QString& joinedAt);
// Moves the user's read marker of the channel to `messageSeq` unless it is already there or
// further: acknowledgements may arrive out of order.
void advanceReadState(Database& db, const QString& userId, const QString& channelId, qint64 messageSeq,
                      const QString& messageId, const QString& now);

// The record of GET "/notifications" and of `NotificationCreated`.
[[nodiscard]] QJsonObject notificationJson(Database& db, const Row& row);
[[nodiscard]] QJsonArray notificationsOf(Database& db, const QString& userId);
[[nodiscard]] int unreadNotificationCount(Database& db, const QString& userId);
// Unread mentions and replies per channel, as a list of {channelId, count}.
[[nodiscard]] QJsonArray channelTagCounts(Database& db, const QString& userId);
// A friend request or its acceptance, recorded for `userId` and sent to their connections.
void notifyFriendship(Service& service, const QString& userId, const QString& type, const QString& actorId,
                      const QString& friendshipId);
// `NotificationCountsUpdated` to the user's own connections.
void sendNotificationCounts(Service& service, const QString& userId);

// `NewMessage` to the channel's group and the server's group, once per connection, to those who
// may view the channel: readers elsewhere in the server see their unread counters move.
void deliverChannelMessage(Service& service, const QString& channelId, const QString& serverId,
                           const QJsonObject& record);
// What follows a new channel message: the author has read the channel up to it, and the people it
// mentions or replies to are notified.
void afterChannelMessage(Service& service, const QString& channelId, const QJsonObject& record);
// Every other member of the conversation is notified of a new message in it.
void afterConversationMessage(Service& service, const QString& conversationId, const QJsonObject& record);
// The people added to a group are notified, by the member who added them.
void notifyConversationMembersAdded(Service& service, const QString& conversationId, const QString& actorId,
                                    const QStringList& added);

} // namespace nivola::devservice
