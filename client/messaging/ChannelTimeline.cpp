/*
 * Keeps the open channel's timeline in step with the active text channel and reports to the
 * service how far the user has read. A change of place resets the reading state and rebuilds the
 * unread context that the list model draws from. Acknowledging needs the view to report the bottom
 * first; after that, each report or list change schedules one acknowledgement for the next frame.
 * Each finished acknowledgement of the open channel schedules another check, which ends once the
 * newest message is the confirmed one.
 */
#include "ChannelTimeline.h"

#include "ChannelTimelineSource.h"
#include "client/core/EngineServices.h"
#include "client/core/Scheduler.h"
#include "client/core/api/ApiClient.h"
#include "client/core/api/NotificationApi.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/ChannelMessageStore.h"
#include "client/core/stores/ReadStateStore.h"
#include "client/core/stores/ServerStore.h"

namespace nivola::client {

// Static because it runs while the base class is being constructed, before m_deps exists. The
// source fills two of the parts, once as pointer and once as reference.
MessageTimeline::Parts ChannelTimeline::parts(const Dependencies& deps)
{
    auto* source =
        new ChannelTimelineSource({deps.api, deps.messages, deps.servers, deps.hub, deps.localizer});
    auto* editor = new MentionEditor({&deps.servers, &deps.session, &deps.localizer});
    return {source, editor, *source, deps.hubStatus, deps.toasts, deps.localizer, deps.scheduler};
}

ChannelTimeline::ChannelTimeline(Dependencies dependencies, QObject* parent)
    : MessageTimeline(parts(dependencies), parent), m_deps(dependencies)
{
    connect(&m_deps.servers, &ServerStore::activeTextChannelIdChanged, this, [this] {
        // While detached, a change of the active channel opens nothing; setAttached reads the
        // current one later.
        if (m_attached)
            open(m_deps.servers.activeTextChannelId());
    });
    connect(&m_deps.servers, &ServerStore::membersChanged, this, &ChannelTimeline::updateUnreadContext);
    connect(&m_deps.session, &SessionStore::changed, this, &ChannelTimeline::updateUnreadContext);
    connect(this, &MessageTimeline::placeIdChanged, this, &ChannelTimeline::updateUnreadContext);
    connect(this, &MessageTimeline::placeIdChanged, this, &ChannelTimeline::channelIdChanged);
    connect(this, &MessageTimeline::placeIdChanged, this, &ChannelTimeline::placeChanged);
    connect(&m_deps.readStates, &ReadStateStore::channelChanged, this, [this](const QString& channelId) {
        if (channelId == placeId())
            updateUnreadContext();
    });
    // Every change of the list may bring a newer message to acknowledge.
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(listModel(), signal, this, &ChannelTimeline::scheduleAcknowledgement);
    // Connected apart from the loop because modelReset has another signature, and the loop's list
    // needs signals of one type.
    connect(listModel(), &QAbstractItemModel::modelReset, this, &ChannelTimeline::scheduleAcknowledgement);
    updateUnreadContext();
}

ChannelTimeline::~ChannelTimeline()
{
    *m_alive = false;
}

void ChannelTimeline::placeChanged()
{
    const QString channelId = placeId();
    // The position belonged to the previous channel. Left true, the first rows of the new one
    // would be acknowledged before the view had reported.
    m_atBottom = false;
    // Starting from the stored position spares a request when the newest message is already read.
    m_acknowledged = m_deps.readStates.lastReadMessageId(channelId).value_or(QString());
    // Opening the list reads the channel; where it stands is known once the view reports.
    m_deps.readStates.clearCount(channelId);
    m_deps.readStates.setViewportState(channelId, false);
    // Must be emptied before the update below, which replaces the divider only when the read state
    // has markers and would otherwise carry over the old channel's.
    m_divider = {};
    updateUnreadContext();
}

void ChannelTimeline::reportViewport(bool atBottom)
{
    if (placeId().isEmpty())
        return;
    m_atBottom = atBottom;
    m_deps.readStates.setViewportState(placeId(), atBottom);
    if (atBottom)
        scheduleAcknowledgement();
}

void ChannelTimeline::scheduleAcknowledgement()
{
    // With five rows inserted within one frame, the first sets the flag and the other four return
    // here.
    if (m_ackScheduled || !m_atBottom || placeId().isEmpty())
        return;
    m_ackScheduled = true;
    m_deps.scheduler.runAfter(kFrameMs, this, [this] {
        m_ackScheduled = false;
        acknowledge();
    });
}

QCoro::Task<> ChannelTimeline::acknowledge()
{
    const QString channelId = placeId();
    // Tested again because the place or the position may have changed during the frame's wait.
    if (!m_atBottom || channelId.isEmpty() || m_acknowledging.contains(channelId))
        co_return;
    const QList<ChannelMessage>& list = m_deps.messages.messages(channelId);
    const QString newest = list.isEmpty() ? QString() : list.last().id;
    if (newest.isEmpty() || newest == m_acknowledged)
        co_return;
    const auto alive = m_alive;
    // Say message 5 is on its way when 6 arrives: the call for 6 returns early at the check above.
    // When 5 is confirmed, the schedule at the end finds that 6 differs from it and sends 6.
    m_acknowledging.insert(channelId);
    const ApiResult result = co_await messageApi::updateReadState(m_deps.api, channelId, newest);
    // Nothing of the timeline may be touched before this check, since it can be destroyed during
    // the wait.
    if (!*alive)
        co_return;
    m_acknowledging.remove(channelId);
    // A refusal is not shown and not repeated now; the next change or scroll tries again.
    if (!result.ok)
        co_return;
    ChannelReadState state = ChannelReadState::fromJson(result.value.toObject());
    state.channelId = channelId;
    m_deps.readStates.applySnapshot(state);
    // The snapshot is worth storing for a channel that was left, but m_acknowledged describes the
    // open one.
    if (channelId != placeId())
        co_return;
    m_acknowledged = state.lastReadMessageId.value_or(newest);
    scheduleAcknowledgement();
}

ChannelTimeline* ChannelTimeline::create(QQmlEngine* engine, QJSEngine*)
{
    return registeredService<ChannelTimeline>(engine);
}

void ChannelTimeline::setAttached(bool attached)
{
    if (m_attached == attached)
        return;
    m_attached = attached;
    emit attachedChanged();
    // Opening an empty id closes the channel. m_attached is already set by then, so handlers that
    // run during the call see the new value.
    open(attached ? m_deps.servers.activeTextChannelId() : QString());
    if (!attached)
        m_deps.readStates.setViewportState({}, false);
}

void ChannelTimeline::updateUnreadContext()
{
    timeline::UnreadContext context;
    context.currentUserId = m_deps.session.user() ? m_deps.session.user()->id : QString();
    for (const MemberInfo& member : m_deps.servers.members(m_deps.servers.activeServerId())) {
        if (member.userId == context.currentUserId) {
            context.joinedAtMs = timeline::parseTime(member.joinedAt);
            break;
        }
    }
    // Reading at the bottom acknowledges at once, and the acknowledgement clears the channel's
    // markers; the divider stays where it was until the channel is left or new markers come.
    const auto firstId = m_deps.readStates.firstUnreadMessageId(placeId());
    const auto firstAt = m_deps.readStates.firstUnreadAt(placeId());
    // The two fields are replaced together, so a new id is never paired with the time of an older
    // marker.
    if (firstId || firstAt) {
        m_divider.messageId = firstId.value_or(QString());
        m_divider.atMs = firstAt ? timeline::parseTime(*firstAt) : std::nullopt;
    }
    context.firstUnreadMessageId = m_divider.messageId;
    context.firstUnreadAtMs = m_divider.atMs;
    if (m_context && *m_context == context)
        return;
    m_context = context;
    listModel()->setUnreadContext(context);
}

} // namespace nivola::client
