/*
 * Keeps the notification list, the unread count and the tag counts in step as snapshots, single
 * items and read marks come in. Snapshots replace the counts with the given ones, clamped to valid
 * values; later changes adjust them by what changed in the loaded list. The markers share
 * markWhere, which edits items but leaves counts and signals to its caller. Unread counts never go
 * below zero, and the tag map holds only positive entries.
 */
#include "NotificationCenterStore.h"

#include "client/core/EngineServices.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <limits>

namespace nivola::client {

namespace {

// Instants compare as instants; an unreadable time sorts as the oldest.
qint64 instant(const QString& iso)
{
    // Offsets count: 12:00+02:00 is 10:00 UTC and so older than 11:00Z, though its text would sort
    // as later.
    const QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs);
    return time.isValid() ? time.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

QString nowIso()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

} // namespace

NotificationCenterStore* NotificationCenterStore::create(QQmlEngine* engine, QJSEngine*)
{
    return engineService<NotificationCenterStore>(engine);
}

int NotificationCenterStore::conversationUnreadCount(const QString& conversationId) const
{
    // An empty id names no conversation and must not match items by accident.
    if (conversationId.isEmpty())
        return 0;
    // Counted from the loaded list, unlike m_unreadCount, which starts from a snapshot's number.
    return static_cast<int>(std::count_if(m_notifications.cbegin(), m_notifications.cend(),
                                          [&conversationId](const NotificationItem& item) {
                                              return !item.isRead && item.conversationId == conversationId;
                                          }));
}

std::optional<NotificationItem> NotificationCenterStore::find(const QString& id) const
{
    for (const NotificationItem& item : m_notifications) {
        if (item.id == id)
            return item;
    }
    return std::nullopt;
}

void NotificationCenterStore::sort()
{
    // Stable, so items of one instant keep the order they came in.
    std::stable_sort(m_notifications.begin(), m_notifications.end(),
                     [](const NotificationItem& a, const NotificationItem& b) {
                         return instant(a.createdAt) > instant(b.createdAt);
                     });
}

QHash<QString, int> NotificationCenterStore::positive(const QHash<QString, int>& counts)
{
    QHash<QString, int> kept;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // Keeping zeros out makes equal counts compare equal in applyCountsSnapshot and lets
        // isEmpty mean that no tags are left.
        if (it.value() > 0 && !it.key().isEmpty())
            kept.insert(it.key(), it.value());
    }
    return kept;
}

void NotificationCenterStore::applyCenterSnapshot(const CenterSnapshot& snapshot)
{
    m_notifications.clear();
    QSet<QString> seen;
    for (const NotificationItem& item : snapshot.notifications) {
        // Items without an id are dropped and the first of a repeated id wins, so find and the
        // upsert have one match at most.
        if (!item.id.isEmpty() && !seen.contains(item.id)) {
            seen.insert(item.id);
            m_notifications.append(item);
        }
    }
    sort();
    m_tagCounts = positive(snapshot.channelTagCounts);
    // Taken from the snapshot rather than counted, so it may differ from the number of unread
    // items in the list.
    m_unreadCount = std::max(0, snapshot.unreadCount);
    m_hydrated = true;
    emit notificationsChanged();
    emit countsChanged();
}

void NotificationCenterStore::applyCountsSnapshot(int unreadCount,
                                                  const QHash<QString, int>& channelTagCounts)
{
    const QHash<QString, int> tags = positive(channelTagCounts);
    const int unread = std::max(0, unreadCount);
    // The m_hydrated test lets the first snapshot signal even when all its counts are zero,
    // because `hydrated` is announced through countsChanged too.
    if (tags == m_tagCounts && unread == m_unreadCount && m_hydrated)
        return;
    m_tagCounts = tags;
    m_unreadCount = unread;
    m_hydrated = true;
    emit countsChanged();
}

void NotificationCenterStore::upsertNotification(const NotificationItem& item)
{
    if (item.id.isEmpty())
        return;
    const auto existing =
        std::find_if(m_notifications.begin(), m_notifications.end(),
                     [&item](const NotificationItem& entry) { return entry.id == item.id; });
    // How the unread count moves: +1 for a new unread item or one turned back to unread, -1 for
    // one that became read, 0 otherwise.
    int delta = 0;
    if (existing == m_notifications.end()) {
        delta = item.isRead ? 0 : 1;
        // Placed first so that, after the stable sort, it precedes older entries of the same
        // instant. The prepend may invalidate `existing`, which is not used afterwards.
        m_notifications.prepend(item);
    } else {
        if (*existing == item)
            return;
        if (existing->isRead && !item.isRead)
            delta = 1;
        else if (!existing->isRead && item.isRead)
            delta = -1;
        *existing = item;
    }
    // A replaced item may carry another creation time, so the order is restored in both cases.
    sort();
    emit notificationsChanged();
    if (delta != 0) {
        m_unreadCount = std::max(0, m_unreadCount + delta);
        emit countsChanged();
    }
}

int NotificationCenterStore::markWhere(const std::function<bool(const NotificationItem&)>& matches)
{
    int changed = 0;
    // Taken once, so all items marked in one call share the same time.
    const QString now = nowIso();
    for (NotificationItem& item : m_notifications) {
        if (item.isRead || !matches(item))
            continue;
        item.isRead = true;
        // A read time the item already carries is kept.
        if (!item.readAt)
            item.readAt = now;
        ++changed;
    }
    return changed;
}

void NotificationCenterStore::markNotificationAsRead(const QString& id)
{
    // A copy, so its channel stays readable after markWhere has changed the stored item.
    const auto item = find(id);
    if (!item || item->isRead)
        return;
    markWhere([&id](const NotificationItem& entry) { return entry.id == id; });
    if (item->channelId) {
        // A count of 3 becomes 2; a count of 1, or a channel without an entry, ends with the entry
        // removed, which keeps the map positive.
        const int left = m_tagCounts.value(*item->channelId) - 1;
        if (left > 0)
            m_tagCounts.insert(*item->channelId, left);
        else
            m_tagCounts.remove(*item->channelId);
    }
    m_unreadCount = std::max(0, m_unreadCount - 1);
    emit notificationsChanged();
    emit countsChanged();
}

void NotificationCenterStore::markChannelNotificationsAsRead(const QString& channelId)
{
    if (channelId.isEmpty())
        return;
    const int changed =
        markWhere([&channelId](const NotificationItem& item) { return item.channelId == channelId; });
    // The whole tag entry goes, even when none of the loaded items belonged to the channel;
    // countsChanged is then emitted without notificationsChanged.
    const bool hadTags = m_tagCounts.remove(channelId) > 0;
    // Lowered only by the loaded items that changed: 5 unread with 2 marked leaves 3. The clamp
    // covers a count smaller than the number marked.
    m_unreadCount = std::max(0, m_unreadCount - changed);
    if (changed > 0)
        emit notificationsChanged();
    if (changed > 0 || hadTags)
        emit countsChanged();
}

void NotificationCenterStore::markConversationNotificationsAsRead(const QString& conversationId)
{
    if (conversationId.isEmpty())
        return;
    const int changed = markWhere(
        [&conversationId](const NotificationItem& item) { return item.conversationId == conversationId; });
    if (changed == 0)
        return;
    m_unreadCount = std::max(0, m_unreadCount - changed);
    emit notificationsChanged();
    emit countsChanged();
}

void NotificationCenterStore::markAllNotificationsAsRead()
{
    const int changed = markWhere([](const NotificationItem&) { return true; });
    // Read before the clearing below, because the counts can be nonzero without any loaded item
    // being unread.
    const bool countsMoved = m_unreadCount != 0 || !m_tagCounts.isEmpty();
    m_tagCounts.clear();
    m_unreadCount = 0;
    if (changed > 0)
        emit notificationsChanged();
    if (countsMoved)
        emit countsChanged();
}

void NotificationCenterStore::reset()
{
    const bool had = !m_notifications.isEmpty();
    // `hydrated` counts here as well: its return to false is signalled through countsChanged even
    // if all counts were zero.
    const bool counted = m_unreadCount != 0 || !m_tagCounts.isEmpty() || m_hydrated;
    m_notifications.clear();
    m_tagCounts.clear();
    m_unreadCount = 0;
    m_hydrated = false;
    if (had)
        emit notificationsChanged();
    if (counted)
        emit countsChanged();
}

} // namespace nivola::client
