/*
 * Holds the scroll state of one open list and turns geometry and paging state into decisions,
 * without touching the view. A list starts unsettled and becomes settled through settledAtEnd() or
 * centred(); until then no older page is asked for and no anchor is taken.
 */
#include "TimelineScrollRules.h"

#include <algorithm>
#include <utility>

namespace nivola::client::timeline {

void ScrollRules::reset()
{
    m_followEnd = true;
    m_settled = false;
    m_olderArmed = true;
    m_anchorId.clear();
    m_anchorOffset = 0;
}

bool ScrollRules::scrolled(const ScrollGeometry& geometry, const PagingState& paging, bool byReader)
{
    // With originY 0, contentHeight 2000 and height 600, a reader at contentY 1300 is 100 from the
    // end and keeps following; at 1250 the distance is 150 and following stops.
    if (byReader)
        m_followEnd = geometry.fromBottom() < kFollowBand;
    if (geometry.fromTop() >= kOlderBand)
        m_olderArmed = true;
    return wantsOlder(geometry, paging);
}

void ScrollRules::movementEnded(const ScrollGeometry& geometry)
{
    m_followEnd = geometry.fromBottom() < kFollowBand;
}

DeferredScroll ScrollRules::viewportResized() const
{
    return {.toEnd = m_followEnd};
}

DeferredScroll ScrollRules::contentResized(const PagingState& paging) const
{
    // A highlighted message keeps its place while rows around it settle.
    return {.toEnd = m_settled && m_followEnd && !paging.highlighted};
}

DeferredScroll ScrollRules::countChanged(const ScrollGeometry& geometry, const PagingState& paging) const
{
    if (paging.highlighted)
        return {.centreHighlight = true};
    // A list loaded by a jump is left out here and gets settled by centred() instead.
    if (!m_settled && geometry.count > 0 && !paging.lastRunWasJump)
        return {.settle = true};
    return {.toEnd = m_settled && m_followEnd};
}

ScrollRules::TimelineDecision ScrollRules::timelineChanged(const ScrollGeometry& geometry,
                                                           const PagingState& paging)
{
    if (paging.highlighted)
        return {.later = {.centreHighlight = true}};
    if (paging.loading)
        return {};
    if (!m_settled && geometry.count > 0 && !paging.lastRunWasJump)
        return {.later = {.settle = true}};
    return {.olderNow = wantsOlder(geometry, paging)};
}

bool ScrollRules::wantsOlder(const ScrollGeometry& geometry, const PagingState& paging)
{
    if (!m_settled || !paging.hasMore || paging.loading || geometry.fromTop() >= kOlderBand)
        return false;
    // A list too short to scroll cannot leave the band to arm again, so it may ask page after page
    // until it fills the viewport.
    if (!m_olderArmed && geometry.scrolls())
        return false;
    m_olderArmed = false;
    return true;
}

bool ScrollRules::needsSettling(const ScrollGeometry& geometry) const
{
    return !m_settled && geometry.count > 0;
}

void ScrollRules::settledAtEnd()
{
    m_settled = true;
    m_followEnd = true;
}

void ScrollRules::wentToEnd()
{
    m_followEnd = true;
}

void ScrollRules::centred(const ScrollGeometry& after)
{
    m_settled = true;
    m_followEnd = after.fromBottom() < kFollowBand;
}

bool ScrollRules::takesAnchor(int firstInserted, const ScrollGeometry& geometry) const
{
    return firstInserted == 0 && geometry.count > 0 && m_settled;
}

qreal ScrollRules::anchorProbeY(const ScrollGeometry& geometry)
{
    // One unit inside the row rather than on its edge: contentY -40 probes at 1, contentY 500 at
    // 501.
    return std::max<qreal>(geometry.contentY, 0) + 1;
}

void ScrollRules::setAnchor(const QString& messageId, qreal rowY, const ScrollGeometry& geometry)
{
    m_anchorId = messageId;
    // A row at 480 with contentY 500 gives -20; if it later sits at 3480, anchoredContentY()
    // returns 3500.
    m_anchorOffset = messageId.isEmpty() ? 0 : rowY - geometry.contentY;
}

QString ScrollRules::takeAnchor()
{
    // Only the id is cleared; the offset must stay, as the view still needs it for
    // anchoredContentY() after this.
    return std::exchange(m_anchorId, QString());
}

} // namespace nivola::client::timeline
