/*
 * Joins a list view to the decisions of ScrollRules: view events and timeline signals come in,
 * geometry and paging state are read afresh for them, and the answers leave as signals that the
 * view carries out. Moves that depend on row heights wait for one queued run; requests for an
 * older page and for the anchor go out at once. When rows go in at the top, the order is
 * anchorWanted, setAnchor(), the insertion, placeWanted, then anchoredContentY().
 */
#include "TimelineScroll.h"

#include "MessageListModel.h"

#include <utility>

namespace nivola::client {

using timeline::DeferredScroll;
using timeline::ScrollRules;

TimelineScroll::TimelineScroll(QObject* parent) : QObject(parent) {}

void TimelineScroll::setView(QQuickItem* view)
{
    if (m_view == view)
        return;
    m_view = view;
    emit viewChanged();
}

void TimelineScroll::setTimeline(MessageTimeline* timeline)
{
    if (m_timeline == timeline)
        return;
    // A replaced timeline may live on, and its signals would otherwise keep driving the rules with
    // the new timeline's state.
    for (const QMetaObject::Connection& connection : std::as_const(m_timelineConnections))
        disconnect(connection);
    m_timelineConnections.clear();
    m_timeline = timeline;
    if (m_timeline) {
        m_timelineConnections = {
            connect(m_timeline, &MessageTimeline::stateChanged, this, &TimelineScroll::onTimelineState),
            connect(m_timeline, &MessageTimeline::placeIdChanged, this, &TimelineScroll::onChannelChanged),
            connect(m_timeline->listModel(), &QAbstractItemModel::rowsAboutToBeInserted, this,
                    &TimelineScroll::onRowsAboutToBeInserted),
            connect(m_timeline->listModel(), &MessageListModel::firstMessageIdChanged, this,
                    &TimelineScroll::onFirstMessageChanged),
        };
    }
    emit timelineChanged();
}

timeline::ScrollGeometry TimelineScroll::geometry() const
{
    // The blank geometry has a count of 0, so without a view the list neither settles nor takes an
    // anchor.
    if (!m_view)
        return {};
    return {
        .contentY = m_view->property("contentY").toReal(),
        .originY = m_view->property("originY").toReal(),
        .contentHeight = m_view->property("contentHeight").toReal(),
        .height = m_view->height(),
        .count = m_view->property("count").toInt(),
    };
}

timeline::PagingState TimelineScroll::paging() const
{
    if (!m_timeline)
        return {};
    return {
        .loading = m_timeline->loading(),
        .hasMore = m_timeline->hasMore(),
        .highlighted = !m_timeline->highlightedMessageId().isEmpty(),
        .lastRunWasJump = m_timeline->lastRunWasJump(),
    };
}

MessageListModel* TimelineScroll::model() const
{
    return m_timeline ? m_timeline->listModel() : nullptr;
}

void TimelineScroll::contentMoved(bool byReader)
{
    askForOlder(m_rules.scrolled(geometry(), paging(), byReader));
    publish();
}

void TimelineScroll::movementEnded()
{
    m_rules.movementEnded(geometry());
    publish();
}

void TimelineScroll::viewportResized()
{
    defer(m_rules.viewportResized());
}

void TimelineScroll::contentResized()
{
    defer(m_rules.contentResized(paging()));
}

void TimelineScroll::rowsCounted()
{
    defer(m_rules.countChanged(geometry(), paging()));
}

void TimelineScroll::onTimelineState()
{
    const ScrollRules::TimelineDecision decision = m_rules.timelineChanged(geometry(), paging());
    defer(decision.later);
    askForOlder(decision.olderNow);
}

void TimelineScroll::onChannelChanged()
{
    m_rules.reset();
    publish();
}

void TimelineScroll::onRowsAboutToBeInserted(const QModelIndex& /*parent*/, int first, int /*last*/)
{
    const timeline::ScrollGeometry now = geometry();
    if (!m_rules.takesAnchor(first, now))
        return;
    // Nothing found at the probe leaves no anchor.
    m_rules.setAnchor({}, 0, now);
    // Emitted after the reset above, because a directly connected view answers through setAnchor()
    // during the emit and a later reset would wipe that answer.
    emit anchorWanted(ScrollRules::anchorProbeY(now));
}

void TimelineScroll::setAnchor(const QString& messageId, qreal rowY)
{
    m_rules.setAnchor(messageId, rowY, geometry());
}

void TimelineScroll::onFirstMessageChanged()
{
    // Taking the anchor forgets it, so a further change of the first message moves nothing until
    // another insertion at the top sets a new one.
    const QString anchor = m_rules.takeAnchor();
    if (anchor.isEmpty() || !model())
        return;
    const int row = model()->indexOfMessage(anchor);
    if (row >= 0)
        emit placeWanted(row);
}

void TimelineScroll::askForOlder(bool now)
{
    if (now)
        emit olderWanted();
}

void TimelineScroll::defer(const DeferredScroll& work)
{
    // Requests merge into one set of flags; three row events in one turn still post a single run.
    m_pending |= work;
    if (!m_pending.any() || m_runPosted)
        return;
    m_runPosted = true;
    QMetaObject::invokeMethod(this, &TimelineScroll::runDeferred, Qt::QueuedConnection);
}

void TimelineScroll::runDeferred()
{
    // Both are cleared before any signal goes out, so work that a handler defers during this run
    // is kept and posts a run of its own.
    m_runPosted = false;
    const DeferredScroll work = std::exchange(m_pending, {});
    if (work.settle && m_rules.needsSettling(geometry())) {
        emit endWanted();
        // Marked only after the move: scroll events raised by endWanted still find the list
        // unsettled and ask for no page. The check that follows covers a list that already stands
        // near its top once settled.
        m_rules.settledAtEnd();
        askForOlder(m_rules.wantsOlder(geometry(), paging()));
    } else if (work.toEnd && m_rules.followsEnd()) {
        emit endWanted();
        m_rules.wentToEnd();
    }
    // Last, so that a highlighted message wins over the end.
    if (work.centreHighlight && m_timeline && model()) {
        const int row = model()->indexOfMessage(m_timeline->highlightedMessageId());
        if (row >= 0) {
            emit centreWanted(row);
            // The geometry is read again here because the view has just moved in answer to
            // centreWanted.
            m_rules.centred(geometry());
        }
    }
    publish();
}

void TimelineScroll::publish()
{
    // Scrolling calls this constantly, so bindings are notified only when one of the two values
    // differs from what was last announced.
    if (m_publishedFollow == m_rules.followsEnd() && m_publishedSettled == m_rules.settled())
        return;
    m_publishedFollow = m_rules.followsEnd();
    m_publishedSettled = m_rules.settled();
    emit stateChanged();
}

} // namespace nivola::client
