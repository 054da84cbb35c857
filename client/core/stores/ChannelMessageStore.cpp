/*
 * Holds the messages of each channel in the order they were written, along with paging, loading,
 * reply and jump state. m_ids mirrors the ids in m_messages so that duplicates are found without a
 * search; code that adds or removes a message must change both. Changes are reported as a kind, a
 * first row and a count, and nearly every setter returns silently when nothing differs. Pages
 * arrive through setMessages, prependMessages and mergeNewest, single events through the append,
 * update and delete methods.
 */
#include "ChannelMessageStore.h"

#include "client/core/records/ImageUrl.h"

#include <QDateTime>
#include <QSet>

namespace nivola::client {

namespace {

// These keys must match the ones UserPresence::applyUserProfileUpdate puts in its author patch; a
// patch under other names would change nothing.
const QString kAuthorDisplayName = QStringLiteral("authorDisplayName");
const QString kAuthorAvatarUrl = QStringLiteral("authorAvatarUrl");
const QString kAuthorUsername = QStringLiteral("authorUsername");

std::optional<QString> avatarOf(const QJsonValue& value)
{
    return json::imageUrl(value);
}

// Merges a profile patch into a record written by the user; answers whether anything changed.
bool applyAuthorPatch(ChannelMessage& message, const QJsonObject& patch)
{
    const ChannelMessage before = message;
    if (patch.value(kAuthorDisplayName).isString())
        message.authorDisplayName = patch.value(kAuthorDisplayName).toString();
    // Tested by presence, not by type, so that a null reaches avatarOf while a missing key leaves
    // the avatar alone.
    if (patch.contains(kAuthorAvatarUrl))
        message.authorAvatarUrl = avatarOf(patch.value(kAuthorAvatarUrl));
    if (patch.value(kAuthorUsername).isString())
        message.authorUsername = patch.value(kAuthorUsername).toString();
    return !(message == before);
}

// The same rules as applyAuthorPatch, for the copy of the author's names and avatar that a reply
// carries about the message it quotes.
bool applyReplyPatch(MessageReplyRef& reply, const QJsonObject& patch)
{
    const MessageReplyRef before = reply;
    if (patch.value(kAuthorDisplayName).isString())
        reply.authorDisplayName = patch.value(kAuthorDisplayName).toString();
    if (patch.contains(kAuthorAvatarUrl))
        reply.authorAvatarUrl = avatarOf(patch.value(kAuthorAvatarUrl));
    return !(reply == before);
}

// Times are compared as instants because the text does not sort reliably: "05.1Z" comes before
// "05Z" as a string, though it is later.
QDateTime writtenAt(const ChannelMessage& message)
{
    return QDateTime::fromString(message.createdAt, Qt::ISODateWithMs);
}

} // namespace

ChannelMessageStore::ChannelMessageStore(QObject* parent) : QObject(parent)
{
    // Lets the change description travel as a signal argument through queued connections.
    qRegisterMetaType<MessageListChange>();
}

const QList<ChannelMessage>& ChannelMessageStore::messages(const QString& channelId) const
{
    // An unknown channel needs something that outlives the call, since a reference is returned.
    static const QList<ChannelMessage> none;
    const auto it = m_messages.constFind(channelId);
    return it == m_messages.cend() ? none : *it;
}

std::optional<ChannelMessage> ChannelMessageStore::message(const QString& channelId,
                                                           const QString& messageId) const
{
    const int index = indexOf(channelId, messageId);
    if (index < 0)
        return std::nullopt;
    return messages(channelId).at(index);
}

int ChannelMessageStore::indexOf(const QString& channelId, const QString& messageId) const
{
    const auto it = m_messages.constFind(channelId);
    if (it == m_messages.cend())
        return -1;
    // Recent messages are the likeliest targets of events: search from the end.
    for (qsizetype i = it->size() - 1; i >= 0; --i) {
        if (it->at(i).id == messageId)
            return int(i);
    }
    return -1;
}

// The index must be valid for the channel's current list, and the new record is expected to have
// the same id, as m_ids is not updated here.
void ChannelMessageStore::replaceAt(const QString& channelId, int index, const ChannelMessage& message)
{
    QList<ChannelMessage>& list = m_messages[channelId];
    if (list.at(index) == message)
        return;
    list[index] = message;
    emit messagesChanged(channelId, {MessageListChange::Updated, index, 1});
}

void ChannelMessageStore::setPaging(const QString& channelId, bool hasMore,
                                    const std::optional<QString>& oldestId)
{
    // The contains test tells a channel never paged from one stored without an oldest id.
    // Otherwise a first call with false and no id would match the defaults and be dropped
    // silently.
    if (m_hasMore.value(channelId) == hasMore && m_oldestId.contains(channelId) &&
        m_oldestId.value(channelId) == oldestId)
        return;
    m_hasMore.insert(channelId, hasMore);
    m_oldestId.insert(channelId, oldestId);
    emit pagingChanged(channelId);
}

void ChannelMessageStore::setMessages(const QString& channelId, const QList<ChannelMessage>& messages,
                                      bool hasMore, const std::optional<QString>& oldestId)
{
    // The service never repeats an id within a page; should it, the first record stays.
    QList<ChannelMessage> list;
    QSet<QString> seen;
    list.reserve(messages.size());
    for (const ChannelMessage& message : messages) {
        if (!seen.contains(message.id)) {
            seen.insert(message.id);
            list.append(message);
        }
    }
    // A channel seen for the first time counts as changed even when its page is empty, so
    // listeners learn that it has been loaded.
    const bool changed = !m_messages.contains(channelId) || this->messages(channelId) != list;
    m_messages.insert(channelId, list);
    m_ids.insert(channelId, seen);
    setPaging(channelId, hasMore, oldestId);
    if (changed)
        emit messagesChanged(channelId, {MessageListChange::Replaced, 0, int(list.size())});
}

void ChannelMessageStore::prependMessages(const QString& channelId, const QList<ChannelMessage>& messages,
                                          bool hasMore, const std::optional<QString>& oldestId)
{
    QSet<QString>& seen = m_ids[channelId];
    QList<ChannelMessage> fresh;
    for (const ChannelMessage& message : messages) {
        if (!seen.contains(message.id)) {
            seen.insert(message.id);
            fresh.append(message);
        }
    }
    // Put in front in place: the list keeps room at its front, so a page costs the page, not
    // a copy of everything already held.
    QList<ChannelMessage>& list = m_messages[channelId];
    // Walks backwards because each prepend goes to the very front: for a fresh page 1, 2, 3 it
    // puts in 3, then 2, then 1, which leaves 1, 2, 3 ahead of the older rows.
    for (auto it = fresh.crbegin(); it != fresh.crend(); ++it)
        list.prepend(*it);
    setPaging(channelId, hasMore, oldestId);
    if (!fresh.isEmpty())
        emit messagesChanged(channelId, {MessageListChange::Inserted, 0, int(fresh.size())});
}

// Refreshes the newest part of a channel without throwing away older rows already loaded. This
// works only if the page's first message is held, so that the two overlap; otherwise there could
// be a gap between them, and the page replaces the list. An empty page empties it.
void ChannelMessageStore::mergeNewest(const QString& channelId, const QList<ChannelMessage>& page,
                                      bool hasMore, const std::optional<QString>& oldestId)
{
    if (page.isEmpty() || indexOf(channelId, page.first().id) < 0) {
        setMessages(channelId, page, hasMore, oldestId);
        return;
    }
    QSet<QString> inPage;
    for (const ChannelMessage& message : page)
        inPage.insert(message.id);
    // What the list holds within the page's span but the page lacks was deleted meanwhile; a
    // message written after the page was read arrived live and stays.
    const QDateTime newest = writtenAt(page.last());
    const int from = indexOf(channelId, page.first().id);
    // Goes from the end so that a removal does not shift rows still to be visited, and stops above
    // from, which therefore stays valid. With 10, 11, 12, 13 held and a page of 10, 12, message 11
    // is deleted, while 13 is newer than the page and stays.
    for (int i = int(messages(channelId).size()) - 1; i > from; --i) {
        const ChannelMessage& held = messages(channelId).at(i);
        // The id is copied because held lies inside the list: deleteMessage removes that row and
        // goes on using the id it was given.
        if (!inPage.contains(held.id) && writtenAt(held) < newest)
            deleteMessage(channelId, QString(held.id));
    }
    // The list is in the order the messages were written, as is the page: walk both together.
    int cursor = from;
    for (const ChannelMessage& message : page) {
        const int at = indexOf(channelId, message.id);
        if (at < 0) {
            m_ids[channelId].insert(message.id);
            m_messages[channelId].insert(cursor, message);
            emit messagesChanged(channelId, {MessageListChange::Inserted, cursor, 1});
            ++cursor;
            continue;
        }
        replaceAt(channelId, at, message);
        cursor = at + 1;
    }
}

// A message already held is ignored, not updated, so the same one arriving twice gives a single
// row. New ones go to the end without comparing times.
void ChannelMessageStore::appendMessage(const ChannelMessage& message)
{
    QSet<QString>& ids = m_ids[message.channelId];
    if (ids.contains(message.id))
        return;
    ids.insert(message.id);
    QList<ChannelMessage>& list = m_messages[message.channelId];
    list.append(message);
    emit messagesChanged(message.channelId, {MessageListChange::Inserted, int(list.size()) - 1, 1});
}

// Never adds the message itself: one that is not held may belong to an older page that has not
// been loaded.
void ChannelMessageStore::updateMessage(const ChannelMessage& message)
{
    m_messages[message.channelId]; // an event for an unknown channel leaves an empty list
    const int index = indexOf(message.channelId, message.id);
    if (index >= 0)
        replaceAt(message.channelId, index, message);
}

void ChannelMessageStore::setMessageReactions(const QString& channelId, const QString& messageId,
                                              const QJsonArray& reactions)
{
    const int index = indexOf(channelId, messageId);
    if (index < 0)
        return;
    ChannelMessage message = messages(channelId).at(index);
    message.reactions = reactions;
    replaceAt(channelId, index, message);
}

// Takes the keys and other fields from the incoming list but keeps the user's own flag from the
// held one. If "a" was marked as the user's and the list brings "a" and "b", "a" stays marked and
// "b" is unmarked, whatever flags came in. A held reaction missing from the list disappears.
void ChannelMessageStore::mergeMessageReactions(const QString& channelId, const QString& messageId,
                                                const QJsonArray& reactions)
{
    const int index = indexOf(channelId, messageId);
    if (index < 0)
        return;
    ChannelMessage message = messages(channelId).at(index);
    QHash<QString, bool> mine;
    for (const QJsonValue& reaction : message.reactions) {
        const QJsonObject object = reaction.toObject();
        mine.insert(object.value(QLatin1StringView("key")).toString(),
                    object.value(QLatin1StringView("reactedByCurrentUser")).toBool());
    }
    QJsonArray merged;
    for (const QJsonValue& reaction : reactions) {
        QJsonObject object = reaction.toObject();
        object.insert(QStringLiteral("reactedByCurrentUser"),
                      mine.value(object.value(QLatin1StringView("key")).toString(), false));
        merged.append(object);
    }
    message.reactions = merged;
    replaceAt(channelId, index, message);
}

void ChannelMessageStore::updateAuthorProfile(const QString& userId, const QJsonObject& patch)
{
    if (userId.isEmpty())
        return;
    // Signals go out once every list is consistent.
    QList<QPair<QString, int>> changedMessages;
    QStringList changedTargets;
    for (auto it = m_messages.begin(); it != m_messages.end(); ++it) {
        QList<ChannelMessage>& list = *it;
        QList<int> changedRows;
        for (int i = 0; i < list.size(); ++i) {
            // Read through as_const so that scanning does not detach a shared list; only a real
            // change writes to it.
            const ChannelMessage& current = std::as_const(list).at(i);
            if (current.authorId != userId && !(current.replyTo && current.replyTo->authorId == userId))
                continue;
            ChannelMessage message = current;
            bool changed = false;
            if (message.authorId == userId)
                changed = applyAuthorPatch(message, patch);
            // The reply patch stands on the left of the || so that it always runs. A user
            // answering their own message needs both parts changed, and the other order would skip
            // the second.
            if (message.replyTo && message.replyTo->authorId == userId)
                changed = applyReplyPatch(*message.replyTo, patch) || changed;
            if (changed) {
                list[i] = message;
                changedRows.append(i);
            }
        }
        for (const int row : changedRows)
            changedMessages.append({it.key(), row});
    }
    for (auto it = m_replyTargets.begin(); it != m_replyTargets.end(); ++it) {
        if (it->authorId == userId && applyAuthorPatch(*it, patch))
            changedTargets.append(it.key());
    }
    for (const auto& [channelId, row] : changedMessages)
        emit messagesChanged(channelId, {MessageListChange::Updated, row, 1});
    for (const QString& channelId : changedTargets)
        emit replyTargetChanged(channelId);
}

// Runs in full even when the message is not held, since replies in the list may quote one from a
// page that was never loaded. Rows that quote it are reported after the removal, with their new
// positions.
void ChannelMessageStore::deleteMessage(const QString& channelId, const QString& messageId)
{
    QList<ChannelMessage>& list = m_messages[channelId];
    const int index = indexOf(channelId, messageId);
    if (index >= 0) {
        list.removeAt(index);
        m_ids[channelId].remove(messageId);
        emit messagesChanged(channelId, {MessageListChange::Removed, index, 1});
    }
    // Replies quoting it now quote a deleted message.
    QList<int> quoting;
    for (int i = 0; i < list.size(); ++i) {
        const std::optional<MessageReplyRef>& reply = std::as_const(list).at(i).replyTo;
        // A quote already marked is passed over, so a repeated delete emits nothing for it.
        if (reply && reply->id == messageId && !reply->isDeleted) {
            MessageReplyRef& quoted = *list[i].replyTo;
            quoted.isDeleted = true;
            quoted.content.clear();
            quoting.append(i);
        }
    }
    if (!quoting.isEmpty()) {
        for (const int row : quoting)
            emit messagesChanged(channelId, {MessageListChange::Updated, row, 1});
    }
    // A reply being written to it stays, marked deleted: sending it is refused with a reason and
    // the text is kept, rather than going out silently as an ordinary message.
    const auto target = m_replyTargets.find(channelId);
    if (target != m_replyTargets.end() && target->id == messageId && !target->isDeleted) {
        target->isDeleted = true;
        target->content.clear();
        emit replyTargetChanged(channelId);
    }
}

void ChannelMessageStore::setLoading(const QString& channelId, bool loading)
{
    if (m_loading.contains(channelId) == loading)
        return;
    if (loading)
        m_loading.insert(channelId);
    else
        m_loading.remove(channelId);
    emit loadingChanged(channelId);
}

void ChannelMessageStore::setReplyTarget(const QString& channelId, const ChannelMessage& message)
{
    // Compares the whole record, not just the id, so choosing the same message after an edit
    // stores the new text.
    if (m_replyTargets.contains(channelId) && m_replyTargets.value(channelId) == message)
        return;
    m_replyTargets.insert(channelId, message);
    emit replyTargetChanged(channelId);
}

void ChannelMessageStore::clearReplyTarget(const QString& channelId)
{
    if (m_replyTargets.remove(channelId) > 0)
        emit replyTargetChanged(channelId);
}

// Queuing a target also marks the jump as loading. The same target is ignored only while that is
// still so; once loading has ended, asking again starts a new jump.
void ChannelMessageStore::queueJumpTarget(const JumpTarget& target)
{
    if (m_pendingJump == target && m_jumpLoading)
        return;
    m_pendingJump = target;
    m_jumpLoading = true;
    emit jumpChanged();
}

// Drops only the target; the loading mark and the highlight have their own setters, though all of
// them report through jumpChanged.
void ChannelMessageStore::clearPendingJumpTarget()
{
    if (!m_pendingJump)
        return;
    m_pendingJump.reset();
    emit jumpChanged();
}

void ChannelMessageStore::setHighlightedMessageId(const QString& messageId)
{
    if (m_highlighted == messageId)
        return;
    m_highlighted = messageId;
    emit jumpChanged();
}

void ChannelMessageStore::setJumpLoading(bool loading)
{
    if (m_jumpLoading == loading)
        return;
    m_jumpLoading = loading;
    emit jumpChanged();
}

void ChannelMessageStore::reset()
{
    // The keys are noted before clearing, because the signals below need them. Everything is
    // emptied first, so a listener that reads back from the store during any of these signals
    // finds no old data.
    const QList<QString> channels = m_messages.keys();
    const QList<QString> replies = m_replyTargets.keys();
    const bool hadJump = m_pendingJump || !m_highlighted.isEmpty() || m_jumpLoading;
    m_messages.clear();
    m_ids.clear();
    m_hasMore.clear();
    m_oldestId.clear();
    m_loading.clear();
    m_replyTargets.clear();
    m_pendingJump.reset();
    m_highlighted.clear();
    m_jumpLoading = false;
    for (const QString& channelId : channels)
        emit messagesChanged(channelId, {MessageListChange::Replaced, 0, 0});
    for (const QString& channelId : replies)
        emit replyTargetChanged(channelId);
    if (hadJump)
        emit jumpChanged();
}

} // namespace nivola::client
