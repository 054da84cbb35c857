/*
 * Holds the rules for ordering, naming, shortening, selecting and merging conversations as free
 * functions without shared state. The results depend on the arguments alone, so callers pass in
 * the own user id, the fallback texts and the present selection. activityAt supplies the sort key
 * for ordered, and title builds on counterpart for direct conversations.
 */
#include "ConversationList.h"

#include <algorithm>

namespace nivola::client::conversationlist {

namespace {

constexpr int kTitleMembers = 3;
constexpr int kPreviewLength = 56;
constexpr int kQuoteLength = 72;

QString memberName(const ConversationMember& member)
{
    const QString display = member.displayName.trimmed();
    return display.isEmpty() ? member.username.trimmed() : display;
}

} // namespace

QDateTime activityAt(const ConversationSummary& summary)
{
    // Without a last message the update time stands in. Unparsable text gives an invalid time,
    // which ordered places last.
    const QString& at = summary.lastMessageAt ? *summary.lastMessageAt : summary.updatedAt;
    return QDateTime::fromString(at, Qt::ISODateWithMs);
}

QList<ConversationSummary> ordered(QList<ConversationSummary> summaries)
{
    // Read each time once: parsing inside the comparison would repeat it n log n times.
    QList<std::pair<QDateTime, ConversationSummary>> keyed;
    keyed.reserve(summaries.size());
    for (ConversationSummary& summary : summaries) {
        QDateTime at = activityAt(summary);
        keyed.append({std::move(at), std::move(summary)});
    }
    // Valid times come first, then newer before older. The id breaks ties, because std::sort does
    // not keep the order of equal elements and rows could otherwise swap between rebuilds.
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first.isValid() != b.first.isValid())
            return a.first.isValid();
        if (a.first != b.first)
            return a.first > b.first;
        return a.second.id < b.second.id;
    });
    QList<ConversationSummary> result;
    result.reserve(keyed.size());
    for (auto& [at, summary] : keyed)
        result.append(std::move(summary));
    return result;
}

std::optional<ConversationMember> counterpart(const ConversationSummary& summary, const QString& ownUserId)
{
    if (summary.isGroup() || summary.members.isEmpty())
        return std::nullopt;
    for (const ConversationMember& member : summary.members) {
        if (member.userId != ownUserId)
            return member;
    }
    // All members carry the own id, so the first stands in.
    return summary.members.first();
}

QString title(const ConversationSummary& summary, const QString& ownUserId, const TitleFallbacks& fallbacks)
{
    const QString name = summary.name.value_or(QString()).trimmed();
    if (!name.isEmpty())
        return name;
    if (!summary.isGroup()) {
        const std::optional<ConversationMember> other = counterpart(summary, ownUserId);
        const QString named = other ? memberName(*other) : QString();
        return named.isEmpty() ? fallbacks.direct : named;
    }
    // Only the first few members are read, however large the group.
    QStringList names;
    // Blank names among the first three are dropped without a replacement: "Ada", "", "Can", "Eve"
    // gives "Ada, Can".
    for (int i = 0; i < std::min(kTitleMembers, int(summary.members.size())); ++i) {
        const QString named = memberName(summary.members.at(i));
        if (!named.isEmpty())
            names.append(named);
    }
    return names.isEmpty() ? fallbacks.group : names.join(QStringLiteral(", "));
}

// No value means that the selection stays; a change without an id clears it. A draft contact is
// looked at first and gives way once its direct conversation is known. Otherwise a selection
// missing from the list is replaced by the first id.
std::optional<SelectionChange> defaultSelection(const QStringList& orderedIds, const Selection& selection)
{
    if (selection.draftContact) {
        const QString known =
            selection.draftContact->value(QLatin1StringView("directConversationId")).toString();
        if (known.isEmpty())
            return std::nullopt;
        return SelectionChange{known};
    }
    // A friend picked in the friends panel is a selection of its own.
    if (selection.friendId)
        return std::nullopt;
    if (orderedIds.isEmpty())
        return selection.conversationId ? std::optional(SelectionChange{}) : std::nullopt;
    if (selection.conversationId && orderedIds.contains(*selection.conversationId))
        return std::nullopt;
    return SelectionChange{orderedIds.first()};
}

QString previewContent(const QString& content)
{
    const QString collapsed = content.simplified();
    if (collapsed.size() <= kPreviewLength)
        return collapsed;
    // One place is kept for the ellipsis: 60 characters become 55 plus the sign, 56 in all.
    // Trailing space is dropped so that the sign follows a word directly.
    QString cut = collapsed.left(kPreviewLength - 1);
    while (!cut.isEmpty() && cut.back().isSpace())
        cut.chop(1);
    return cut + QChar(0x2026);
}

QString quotedContent(const QString& content)
{
    return content.simplified().left(kQuoteLength);
}

// Combines a list answer with summaries refreshed while it was under way. With A and B listed and
// B and C refreshed, A comes from the answer, and B and C from the present ones.
QList<ConversationSummary> mergeListAnswer(const QList<ConversationSummary>& listed,
                                           const QHash<QString, ConversationSummary>& present,
                                           const QSet<QString>& refreshedIds)
{
    QList<ConversationSummary> merged;
    merged.reserve(listed.size());
    QSet<QString> seen;
    for (const ConversationSummary& summary : listed) {
        seen.insert(summary.id);
        const auto newer = present.constFind(summary.id);
        // A refreshed id no longer present falls back to the listed summary.
        merged.append(refreshedIds.contains(summary.id) && newer != present.constEnd() ? *newer : summary);
    }
    // A conversation that appeared after the list was asked for (a new group, a first message) is
    // not in the answer yet.
    for (const QString& id : refreshedIds) {
        // QSet has no fixed order, so neither do the conversations appended here.
        const auto newer = present.constFind(id);
        if (!seen.contains(id) && newer != present.constEnd())
            merged.append(*newer);
    }
    return merged;
}

} // namespace nivola::client::conversationlist
