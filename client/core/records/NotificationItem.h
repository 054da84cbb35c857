#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace nivola::client {

// A channel's read state as the service answers it (server snapshots and acknowledgements).
struct ChannelReadState
{
    QString channelId;
    int unreadCount = 0;
    std::optional<QString> firstUnreadAt;
    std::optional<QString> firstUnreadMessageId;
    std::optional<QString> lastReadAt;
    std::optional<QString> lastReadMessageId;

    [[nodiscard]] static ChannelReadState fromJson(const QJsonObject& object);
    bool operator==(const ChannelReadState&) const = default;
};

// A notification as the client keeps it, normalised from the service's record.
struct NotificationItem
{
    QString id;
    QString type;    // the client's kind: "channelTag", "reply", "reaction", "friendRequest", …
    QString rawType; // the service's kind
    std::optional<QString> friendshipId;
    std::optional<QString> serverId;
    std::optional<QString> serverName;
    std::optional<QString> channelId;
    std::optional<QString> channelName;
    std::optional<QString> messageId;
    std::optional<QString> conversationId;
    std::optional<QString> conversationName;
    std::optional<QString> conversationMessageId;
    std::optional<QString> actorId;
    std::optional<QString> actorDisplayName;
    std::optional<QString> actorAvatarUrl;
    std::optional<QString> title;
    std::optional<QString> body;
    std::optional<QString> preview; // the body
    bool isRead = false;
    QString createdAt;
    std::optional<QString> readAt;

    [[nodiscard]] static NotificationItem fromRaw(const QJsonObject& raw);
    // The service's kind as the client names it; unknown kinds are "system".
    [[nodiscard]] static QString clientKind(const QString& rawType);
    bool operator==(const NotificationItem&) const = default;
};

// Channel id → unread mention count from any of the shapes the service may send: a list of
// {channelId, count}, an object with a `channelTagCounts` member, or a plain map. Entries that are
// not so, and counts not above 0, are dropped; anything else is empty.
[[nodiscard]] QHash<QString, int> normaliseTagCounts(const QJsonValue& value);

// A badge's text: the count, "99+" above 99.
[[nodiscard]] QString badgeText(int count);

} // namespace nivola::client
