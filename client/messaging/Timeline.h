#pragma once

#include "client/core/records/ChannelMessage.h"

#include <QList>
#include <QString>

#include <optional>

// The timeline's marks: where groups start and which messages are new to the reader.
namespace nivola::client::timeline {

// A message shows its header when it is first, by another author, or more than 300 s after the
// previous one (exactly 300 s still continues the group). Times are milliseconds since the
// epoch, none when unparsable.
[[nodiscard]] bool startsGroup(const QString& previousAuthorId, std::optional<qint64> previousCreatedMs,
                               const QString& authorId, std::optional<qint64> createdMs);
[[nodiscard]] std::optional<qint64> parseTime(const QString& isoText);

// The reader's position in a channel (from its read state) and what decides "new".
struct UnreadContext
{
    QString currentUserId;
    QString firstUnreadMessageId;
    std::optional<qint64> firstUnreadAtMs;
    std::optional<qint64> joinedAtMs; // the reader's join time in the server

    bool operator==(const UnreadContext&) const = default;
};

[[nodiscard]] bool isUnreadRecent(const QString& messageId, const QString& authorId,
                                  std::optional<qint64> createdMs, const UnreadContext& context);

struct RowMarks
{
    bool header = false;
    bool unreadRecent = false;
    bool unreadDivider = false; // drawn above the row

    bool operator==(const RowMarks&) const = default;
};

// The marks of every row of a list, oldest first.
[[nodiscard]] QList<RowMarks> rowMarks(const QList<ChannelMessage>& messages, const UnreadContext& context);

} // namespace nivola::client::timeline
