#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace nivola::client {

// One person in a direct or group conversation.
struct ConversationMember
{
    QString userId;
    QString username;
    QString displayName;
    std::optional<QString> avatarUrl;
    QString status = QStringLiteral("offline"); // one of online, idle, dnd, offline
    bool isOwner = false;                       // the owner of a group

    [[nodiscard]] static ConversationMember fromJson(const QJsonObject& object);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const ConversationMember&) const = default;
};

// The preview of a conversation's newest message.
struct ConversationLastMessage
{
    QString authorId;
    QString authorDisplayName;
    std::optional<QString> authorAvatarUrl;
    QString authorUsername;
    QString content;

    [[nodiscard]] static ConversationLastMessage fromJson(const QJsonObject& object);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const ConversationLastMessage&) const = default;
};

// A direct or group conversation as the inbox knows it.
struct ConversationSummary
{
    QString id;
    QString type; // "direct" or "group"
    std::optional<QString> name;
    QList<ConversationMember> members; // the current user included, in the order they joined
    std::optional<ConversationLastMessage> lastMessage;
    std::optional<QString> lastMessageAt;
    QString updatedAt;

    [[nodiscard]] static ConversationSummary fromJson(const QJsonObject& object);
    [[nodiscard]] QJsonObject toJson() const;
    // A summary without its id cannot be placed.
    [[nodiscard]] bool isUsable() const { return !id.isEmpty(); }
    [[nodiscard]] bool isGroup() const { return type == QLatin1String("group"); }

    bool operator==(const ConversationSummary&) const = default;
};

// The presence words the client knows; anything else reads as "offline".
[[nodiscard]] QString normalizedPresence(const QString& status);

} // namespace nivola::client
