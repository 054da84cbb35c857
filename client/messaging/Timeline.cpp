#include "Timeline.h"

#include <QDateTime>

namespace nivola::client::timeline {

namespace {
constexpr qint64 kGroupGapMs = 300'000;
}

std::optional<qint64> parseTime(const QString& isoText)
{
    const QDateTime time = QDateTime::fromString(isoText, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time.toMSecsSinceEpoch();
}

bool startsGroup(const QString& previousAuthorId, std::optional<qint64> previousCreatedMs,
                 const QString& authorId, std::optional<qint64> createdMs)
{
    if (previousAuthorId != authorId)
        return true;
    // Without both times there is no gap to measure; the author alone decides.
    if (!previousCreatedMs || !createdMs)
        return false;
    return *createdMs - *previousCreatedMs > kGroupGapMs;
}

bool isUnreadRecent(const QString& messageId, const QString& authorId, std::optional<qint64> createdMs,
                    const UnreadContext& context)
{
    if (authorId == context.currentUserId || !createdMs)
        return false;
    if (context.joinedAtMs && *createdMs <= *context.joinedAtMs)
        return false;
    if (!context.firstUnreadMessageId.isEmpty() && messageId == context.firstUnreadMessageId)
        return true;
    return context.firstUnreadAtMs && *createdMs > *context.firstUnreadAtMs;
}

QList<RowMarks> rowMarks(const QList<ChannelMessage>& messages, const UnreadContext& context)
{
    QList<RowMarks> marks;
    marks.reserve(messages.size());
    std::optional<qint64> previousTime;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const ChannelMessage& message = messages.at(i);
        const std::optional<qint64> time = parseTime(message.createdAt);
        RowMarks row;
        row.header = i == 0 || startsGroup(messages.at(i - 1).authorId, previousTime, message.authorId, time);
        row.unreadRecent = isUnreadRecent(message.id, message.authorId, time, context);
        row.unreadDivider = row.unreadRecent && (i == 0 || !marks.last().unreadRecent);
        marks.append(row);
        previousTime = time;
    }
    return marks;
}

} // namespace nivola::client::timeline
