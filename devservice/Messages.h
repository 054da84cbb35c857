#pragma once

#include "Community.h"
#include "Database.h"
#include "Http.h"

#include <QDateTime>
#include <QJsonObject>

#include <optional>

namespace nivola::devservice {

class Service;

// Messages as the client reads them, wherever they live, and the rules every way of posting,
// reading, editing or deleting one shares.

constexpr int kMaxMessageLength = 4000; // in characters (code points) of the trimmed text

// Where messages live: a text channel or a conversation. Both keep the same record and rules; they
// differ in their tables, in the field that names the place, and in their hub group and events.
struct MessageLine
{
    enum class Kind { Channel, Conversation };
    Kind kind = Kind::Channel;
    QString id;

    [[nodiscard]] static MessageLine channel(const QString& id) { return {Kind::Channel, id}; }
    [[nodiscard]] static MessageLine conversation(const QString& id) { return {Kind::Conversation, id}; }

    // Names of the line's tables and column: constants chosen by the kind, never input.
    [[nodiscard]] QString table() const;
    [[nodiscard]] QString column() const;
    [[nodiscard]] QString revisionsTable() const;
    // The record field that names the place ("channelId", "conversationId").
    [[nodiscard]] QString field() const;
    [[nodiscard]] QString group() const;
    [[nodiscard]] QString createdEvent() const;
    [[nodiscard]] QString updatedEvent() const;
    [[nodiscard]] QString deletedEvent() const;
};

// "SELECT … FROM <line's table> m …" with the author and the replied-to message joined; callers
// add their WHERE, ORDER and LIMIT.
[[nodiscard]] QString messageSelect(const MessageLine& line);
[[nodiscard]] QJsonObject messageJson(const Row& row, const MessageLine& line);
// A message of the line that is not deleted.
[[nodiscard]] std::optional<Row> findMessage(Database& db, const MessageLine& line, const QString& messageId);

// Checks a message text: a string, no control characters but tab and line breaks, at most
// kMaxMessageLength characters once trimmed. Fills `trimmed`; a blank text is left to the caller.
[[nodiscard]] std::optional<Response> takeContent(const QJsonValue& value, QString& trimmed);

// Refuses a member who may not post now: text-muted or timed out in the channel's server.
[[nodiscard]] std::optional<Response> sendBlocked(Service& service, const ChannelScope& scope);

// What a send request asks to post, checked: text, the replied-to message of the same line and
// the sender's link preview.
struct NewMessage
{
    QString content;
    QString replyToId;
    QString linkPreview; // the JSON record, empty without one
};
[[nodiscard]] std::optional<Response> takeNewMessage(Database& db, const MessageLine& line,
                                                     const QJsonObject& body, NewMessage& message);

// The limit every author has everywhere, channels and conversations alike.
[[nodiscard]] std::optional<Response> checkBurst(Service& service, const QString& userId);
// 429 with `retryAfterSeconds` and Retry-After until `readyAt`.
[[nodiscard]] Response tooFast(const QString& code, const QString& message, const QDateTime& now,
                               const QDateTime& readyAt);

// Stores a new message and sends the line's created event to its group, the author's own
// connections included. Answers the stored record.
QJsonObject postMessage(Service& service, const MessageLine& line, const QString& authorId,
                        const QString& content, const QString& replyToId = {},
                        const QString& linkPreviewJson = {});

// The bodies of the message routes every line shares, after the route checked the caller's
// access to the line. A page towards older messages (or newer ones with `after`); the window
// around one message; an edit by the author; a deletion by the author or, with
// `mayDeleteOthers`, by anyone who got this far.
[[nodiscard]] Response messagePage(Service& service, const Request& request, const MessageLine& line);
[[nodiscard]] Response messageWindow(Service& service, const Request& request, const MessageLine& line);
[[nodiscard]] Response editMessage(Service& service, const Request& request, const MessageLine& line);
[[nodiscard]] Response deleteMessage(Service& service, const Request& request, const MessageLine& line,
                                     bool mayDeleteOthers);

// The id of the line's newest message that is not deleted, empty when there is none.
[[nodiscard]] QString newestMessageId(Database& db, const MessageLine& line);

// Sends one event with one payload to the channel's group.
void notifyChannel(Service& service, const QString& channelId, const QString& event,
                   const QJsonObject& payload);

[[nodiscard]] Response messageNotFound();
[[nodiscard]] Response messageError(int status, const QString& code, const QString& message,
                                    const QJsonObject& metadata = {});
[[nodiscard]] Response messageRequestInvalid(const QString& message);

} // namespace nivola::devservice
