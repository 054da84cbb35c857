#pragma once

#include "Community.h"
#include "Database.h"
#include "Http.h"

#include <QJsonObject>

#include <optional>

namespace nivola::devservice {

class Service;

// Channel messages as the client reads them, and the rules every way of posting one shares.

constexpr int kMaxMessageLength = 4000; // in characters (code points) of the trimmed text

// "SELECT … FROM messages m …" with the author and the replied-to message joined; callers add
// their WHERE, ORDER and LIMIT.
[[nodiscard]] QString messageSelect();
[[nodiscard]] QJsonObject messageJson(const Row& row);
// A message of the channel that is not deleted.
[[nodiscard]] std::optional<Row> findMessage(Database& db, const QString& channelId,
                                             const QString& messageId);

// Checks a message text: a string, no control characters but tab and line breaks, at most
// kMaxMessageLength characters once trimmed. Fills `trimmed`; a blank text is left to the caller.
[[nodiscard]] std::optional<Response> takeContent(const QJsonValue& value, QString& trimmed);

// Refuses a member who may not post now: text-muted or timed out in the channel's server.
[[nodiscard]] std::optional<Response> sendBlocked(Service& service, const ChannelScope& scope);

// Stores a new message and sends NewMessage to the channel's group, the author's own connections
// included. Answers the stored record.
QJsonObject postMessage(Service& service, const QString& channelId, const QString& authorId,
                        const QString& content, const QString& replyToId = {},
                        const QString& linkPreviewJson = {});

// Sends one event with one payload to the channel's group.
void notifyChannel(Service& service, const QString& channelId, const QString& event,
                   const QJsonObject& payload);

[[nodiscard]] Response messageNotFound();
[[nodiscard]] Response messageError(int status, const QString& code, const QString& message,
                                    const QJsonObject& metadata = {});

} // namespace nivola::devservice
