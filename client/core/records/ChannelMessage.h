#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace nivola::client {

// The message a reply quotes, as the service resolved it when the reply was read.
struct MessageReplyRef
{
    QString id; // absent from older answers; empty then
    QString authorId;
    QString authorDisplayName;
    std::optional<QString> authorAvatarUrl;
    QString content;
    bool isDeleted = false;

    [[nodiscard]] static MessageReplyRef fromJson(const QJsonObject& object);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const MessageReplyRef&) const = default;
};

// One message of a text channel. The parts that belong to attachments, reactions, polls, link
// previews and forwarding are kept as the service sent them until their areas read them.
struct ChannelMessage
{
    QString id;
    QString channelId; // or the conversation id, for a conversation's message
    QString authorId;
    QString authorDisplayName;
    std::optional<QString> authorAvatarUrl;
    QString authorUsername;
    QString content; // mention tokens inside; may be empty
    QString createdAt;
    std::optional<QString> editedAt;
    bool isDeleted = false;
    std::optional<QString> pinnedAt;
    std::optional<MessageReplyRef> replyTo;
    QJsonValue forwardedFrom = QJsonValue::Null;
    QJsonValue linkPreview = QJsonValue::Null;
    QJsonValue poll = QJsonValue::Null;
    QJsonArray attachments;
    QJsonArray reactions;

    [[nodiscard]] static ChannelMessage fromJson(const QJsonObject& object);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const ChannelMessage&) const = default;
};

// A page towards older messages, oldest first.
struct MessagePage
{
    QList<ChannelMessage> messages;
    bool hasMore = false;
    std::optional<QString> oldestId;

    [[nodiscard]] static MessagePage fromJson(const QJsonObject& object);
};

// The window around one message, oldest first.
struct MessageContextPage
{
    QList<ChannelMessage> messages;
    bool hasOlder = false;
    QString messageId;

    [[nodiscard]] static MessageContextPage fromJson(const QJsonObject& object);
};

// The text a message had before one of its edits.
struct MessageRevision
{
    QString id;
    QString content;
    QString capturedAt;

    [[nodiscard]] static MessageRevision fromJson(const QJsonObject& object);

    bool operator==(const MessageRevision&) const = default;
};

} // namespace nivola::client
