#include "ReadStateStore.h"

#include "client/core/EngineServices.h"

#include <algorithm>
#include <numeric>

namespace nivola::client {

ReadStateStore* ReadStateStore::create(QQmlEngine* engine, QJSEngine*)
{
    return engineService<ReadStateStore>(engine);
}

int ReadStateStore::totalCount() const
{
    return std::accumulate(m_counts.cbegin(), m_counts.cend(), 0);
}

std::optional<QString> ReadStateStore::firstUnreadAt(const QString& channelId) const
{
    return m_markers.value(channelId).firstUnreadAt;
}

std::optional<QString> ReadStateStore::firstUnreadMessageId(const QString& channelId) const
{
    return m_markers.value(channelId).firstUnreadMessageId;
}

std::optional<QString> ReadStateStore::lastReadAt(const QString& channelId) const
{
    return m_markers.value(channelId).lastReadAt;
}

std::optional<QString> ReadStateStore::lastReadMessageId(const QString& channelId) const
{
    return m_markers.value(channelId).lastReadMessageId;
}

bool ReadStateStore::apply(const QString& channelId, int count, const Markers& markers)
{
    if (channelId.isEmpty())
        return false;
    const int kept = std::max(0, count);
    const bool hasMarkers = markers != Markers{};
    if (m_counts.value(channelId) == kept && m_counts.contains(channelId) &&
        m_markers.value(channelId) == markers && m_markers.contains(channelId) == hasMarkers)
        return false;
    m_counts.insert(channelId, kept);
    if (hasMarkers)
        m_markers.insert(channelId, markers);
    else
        m_markers.remove(channelId);
    return true;
}

void ReadStateStore::setServerSnapshots(const QStringList& textChannelIds,
                                        const QList<ChannelReadState>& readStates)
{
    QHash<QString, ChannelReadState> byChannel;
    for (const ChannelReadState& state : readStates)
        byChannel.insert(state.channelId, state);
    QStringList changed;
    for (const QString& channelId : textChannelIds) {
        const ChannelReadState state = byChannel.value(channelId);
        if (apply(
                channelId, state.unreadCount,
                {state.firstUnreadAt, state.firstUnreadMessageId, state.lastReadAt, state.lastReadMessageId}))
            changed.append(channelId);
    }
    for (const QString& channelId : changed)
        emit channelChanged(channelId);
    if (!changed.isEmpty())
        emit countsChanged();
}

void ReadStateStore::applySnapshot(const ChannelReadState& state)
{
    if (!apply(state.channelId, state.unreadCount,
               {state.firstUnreadAt, state.firstUnreadMessageId, state.lastReadAt, state.lastReadMessageId}))
        return;
    emit channelChanged(state.channelId);
    emit countsChanged();
}

void ReadStateStore::incrementFromMessage(const QString& channelId, const QString& messageId,
                                          const QString& createdAt)
{
    if (channelId.isEmpty())
        return;
    Markers markers = m_markers.value(channelId);
    if (!markers.firstUnreadAt && !markers.firstUnreadMessageId) {
        markers.firstUnreadAt = createdAt.isEmpty() ? std::nullopt : std::optional(createdAt);
        markers.firstUnreadMessageId = messageId.isEmpty() ? std::nullopt : std::optional(messageId);
    }
    apply(channelId, m_counts.value(channelId) + 1, markers);
    emit channelChanged(channelId);
    emit countsChanged();
}

void ReadStateStore::clearCount(const QString& channelId)
{
    if (m_counts.value(channelId) == 0)
        return;
    m_counts.insert(channelId, 0);
    emit channelChanged(channelId);
    emit countsChanged();
}

void ReadStateStore::setViewportState(const QString& channelId, bool atBottom)
{
    if (m_viewportChannelId == channelId && m_viewportAtBottom == atBottom)
        return;
    m_viewportChannelId = channelId;
    m_viewportAtBottom = atBottom;
    emit viewportChanged();
}

void ReadStateStore::reset()
{
    const bool hadCounts = !m_counts.isEmpty() || !m_markers.isEmpty();
    const QStringList channels = m_counts.keys();
    m_counts.clear();
    m_markers.clear();
    setViewportState({}, false);
    for (const QString& channelId : channels)
        emit channelChanged(channelId);
    if (hadCounts)
        emit countsChanged();
}

} // namespace nivola::client
