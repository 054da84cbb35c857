/*
 * Keeps conversation summaries in a hash by id, along with the id of the active conversation, and
 * signals a change only when the stored value really differs. Messages live in a
 * ChannelMessageStore that is created here and owned as a child object. A profile update passes
 * through both: members and previews are patched in the summaries, then the same patch goes to the
 * message store, which has its own signals. Presence touches only the members inside summaries.
 */
#include "ConversationStore.h"

#include "ChannelMessageStore.h"

namespace nivola::client {

namespace {

const QLatin1StringView kAuthorDisplayName("authorDisplayName");
const QLatin1StringView kAuthorAvatarUrl("authorAvatarUrl");
const QLatin1StringView kAuthorUsername("authorUsername");

} // namespace

ConversationStore::ConversationStore(QObject* parent)
    : QObject(parent), m_messages(new ChannelMessageStore(this))
{}

std::optional<ConversationSummary> ConversationStore::summary(const QString& conversationId) const
{
    const auto it = m_summaries.constFind(conversationId);
    return it == m_summaries.cend() ? std::nullopt : std::optional(*it);
}

void ConversationStore::setActiveConversation(const std::optional<QString>& conversationId)
{
    // An empty id counts as no conversation, so passing "" while nothing is active compares equal
    // below and emits nothing.
    const std::optional<QString> id =
        conversationId && !conversationId->isEmpty() ? conversationId : std::nullopt;
    if (id == m_activeId)
        return;
    m_activeId = id;
    emit activeConversationChanged();
}

// Replaces the whole set: a conversation absent from the list is dropped, unusable entries are
// skipped, and for a repeated id the last one wins. The active id and the stored messages are left
// alone, so the active id may have no summary afterwards.
void ConversationStore::setConversationSummaries(const QList<ConversationSummary>& summaries)
{
    QHash<QString, ConversationSummary> next;
    for (const ConversationSummary& summary : summaries) {
        if (summary.isUsable())
            next.insert(summary.id, summary);
    }
    if (next == m_summaries)
        return;
    m_summaries = next;
    emit summariesChanged();
}

void ConversationStore::upsertConversationSummary(const ConversationSummary& summary)
{
    if (!summary.isUsable())
        return;
    // An identical summary stops here, so a repeated answer or event does not make views refresh.
    const auto it = m_summaries.constFind(summary.id);
    if (it != m_summaries.cend() && *it == summary)
        return;
    m_summaries.insert(summary.id, summary);
    emit summariesChanged();
}

// Applies one patch under two rules for null. With {authorAvatarUrl: null}, a member keeps the old
// avatar because null is not a string, while a preview by the same user loses its avatar. Missing
// keys change nothing in either.
void ConversationStore::updateUserProfile(const QString& userId, const QJsonObject& patch)
{
    if (userId.isEmpty())
        return;
    bool changed = false;
    for (ConversationSummary& summary : m_summaries) {
        for (ConversationMember& member : summary.members) {
            if (member.userId != userId)
                continue;
            // The copy taken before patching shows whether any field got a new value, so a patch
            // that repeats the current profile emits no signal.
            const ConversationMember before = member;
            if (patch.value(kAuthorDisplayName).isString())
                member.displayName = patch.value(kAuthorDisplayName).toString();
            if (patch.value(kAuthorAvatarUrl).isString())
                member.avatarUrl = patch.value(kAuthorAvatarUrl).toString();
            if (patch.value(kAuthorUsername).isString())
                member.username = patch.value(kAuthorUsername).toString();
            changed = changed || !(member == before);
        }
        if (summary.lastMessage && summary.lastMessage->authorId == userId) {
            ConversationLastMessage& preview = *summary.lastMessage;
            const ConversationLastMessage before = preview;
            if (patch.value(kAuthorDisplayName).isString())
                preview.authorDisplayName = patch.value(kAuthorDisplayName).toString();
            // Tests for the key rather than for a string, since a null given here means the avatar
            // was removed.
            if (patch.contains(kAuthorAvatarUrl)) {
                const QJsonValue avatar = patch.value(kAuthorAvatarUrl);
                preview.authorAvatarUrl = avatar.isString() ? std::optional(avatar.toString()) : std::nullopt;
            }
            if (patch.value(kAuthorUsername).isString())
                preview.authorUsername = patch.value(kAuthorUsername).toString();
            changed = changed || !(preview == before);
        }
    }
    if (changed)
        emit summariesChanged();
    // Runs even when no summary changed, because loaded messages can have an author who is in no
    // member list or preview.
    m_messages->updateAuthorProfile(userId, patch);
}

void ConversationStore::updateMemberStatus(const QString& userId, const QString& status)
{
    // Normalised once up front, so the comparison below is between stored forms and a repeated
    // status stays silent.
    const QString normalized = normalizedPresence(status);
    bool changed = false;
    for (ConversationSummary& summary : m_summaries) {
        for (ConversationMember& member : summary.members) {
            if (member.userId == userId && member.status != normalized) {
                member.status = normalized;
                changed = true;
            }
        }
    }
    if (changed)
        emit summariesChanged();
}

void ConversationStore::reset()
{
    m_messages->reset();
    // Remembered before clearing, so resetting an already empty store emits no summariesChanged.
    const bool hadSummaries = !m_summaries.isEmpty();
    m_summaries.clear();
    if (hadSummaries)
        emit summariesChanged();
    setActiveConversation(std::nullopt);
}

} // namespace nivola::client
