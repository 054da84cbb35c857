#pragma once

#include <QString>
#include <QtGlobal>

// Where the message list stands and what it does next: it follows the end while the reader is
// there, settles at the newest message once a channel opens, asks for the page before when the
// reader comes near the top, keeps the reader's place when that page lands above, and centres a
// jumped-to message. Pure decisions on the geometry the view reports; the view applies them.
namespace nivola::client::timeline {

// The list's geometry in its own content coordinates (a header above the rows makes originY
// negative).
struct ScrollGeometry
{
    qreal contentY = 0;
    qreal originY = 0;
    qreal contentHeight = 0;
    qreal height = 0; // the viewport
    int count = 0;    // rows in the list

    [[nodiscard]] qreal fromTop() const { return contentY - originY; }
    [[nodiscard]] qreal fromBottom() const { return originY + contentHeight - contentY - height; }
    [[nodiscard]] bool scrolls() const { return contentHeight > height; }
};

// What the timeline is doing.
struct PagingState
{
    bool loading = false;
    bool hasMore = false;
    // A jumped-to message is highlighted; the list keeps it in view.
    bool highlighted = false;
    // The list was loaded around a jump target: it does not settle at the newest message.
    bool lastRunWasJump = false;
};

// Work left for once the events of this turn are handled (rows are still being made and settle
// their heights); asked for twice, it runs once.
struct DeferredScroll
{
    bool settle = false;
    bool toEnd = false;
    bool centreHighlight = false;

    [[nodiscard]] bool any() const { return settle || toEnd || centreHighlight; }
    DeferredScroll& operator|=(const DeferredScroll& other)
    {
        settle |= other.settle;
        toEnd |= other.toEnd;
        centreHighlight |= other.centreHighlight;
        return *this;
    }
    bool operator==(const DeferredScroll&) const = default;
};

class ScrollRules
{
public:
    // Within this distance of the end the list follows new messages.
    static constexpr qreal kFollowBand = 120;
    // Within this distance of the top the page before is asked for.
    static constexpr qreal kOlderBand = 100;

    [[nodiscard]] bool followsEnd() const { return m_followEnd; }
    [[nodiscard]] bool settled() const { return m_settled; }
    [[nodiscard]] bool olderArmed() const { return m_olderArmed; }
    [[nodiscard]] QString anchorId() const { return m_anchorId; }
    [[nodiscard]] qreal anchorOffset() const { return m_anchorOffset; }

    // Another channel opened: it starts unsettled, following its end.
    void reset();

    // The content moved; `byReader` when the reader's own scrolling (a drag, a flick, the scroll
    // bar, keys) moved it, since rows settling their heights move it too. True: ask for the page
    // before now.
    [[nodiscard]] bool scrolled(const ScrollGeometry& geometry, const PagingState& paging, bool byReader);
    // A drag or flick came to rest: whether the list follows the end is decided again.
    void movementEnded(const ScrollGeometry& geometry);
    [[nodiscard]] DeferredScroll viewportResized() const;
    [[nodiscard]] DeferredScroll contentResized(const PagingState& paging) const;
    [[nodiscard]] DeferredScroll countChanged(const ScrollGeometry& geometry,
                                              const PagingState& paging) const;
    // The timeline's loading, paging or jump state changed: `olderNow` asks for the page before at once.
    struct TimelineDecision
    {
        DeferredScroll later{};
        bool olderNow = false;
    };
    [[nodiscard]] TimelineDecision timelineChanged(const ScrollGeometry& geometry, const PagingState& paging);

    // Coming within kOlderBand of the top asks for one page; the next takes leaving that band and
    // coming back (or a list too short to scroll), so a page that lands while the reader is still
    // at the top never sets off another on its own. True: ask now (the request is counted).
    [[nodiscard]] bool wantsOlder(const ScrollGeometry& geometry, const PagingState& paging);

    // The deferred work. Settling: true when the list is still to take its first place, at the
    // end; once it has gone there, settledAtEnd(). Paging waits for it, so the positioning itself
    // asks for nothing.
    [[nodiscard]] bool needsSettling(const ScrollGeometry& geometry) const;
    void settledAtEnd();
    // The list went to its end.
    void wentToEnd();
    // The highlighted message was centred; `after` is the geometry it left. The list follows the
    // end again only if that put it there.
    void centred(const ScrollGeometry& after);

    // Keeping the place when an older page comes in above. Taken when the rows are about to be
    // inserted, not when the page was asked for: the reader may have scrolled on meanwhile.
    [[nodiscard]] bool takesAnchor(int firstInserted, const ScrollGeometry& geometry) const;
    // Where the view looks for the row at its top: rows start below the header, which is what the
    // view shows when it stands at the very top.
    [[nodiscard]] static qreal anchorProbeY(const ScrollGeometry& geometry);
    // The row found there (empty when none) and its top.
    void setAnchor(const QString& messageId, qreal rowY, const ScrollGeometry& geometry);
    // The page landed: the anchor to put back (empty when none), forgotten now.
    [[nodiscard]] QString takeAnchor();
    // The contentY that shows the anchor row, now at `rowY`, where it was.
    [[nodiscard]] qreal anchoredContentY(qreal rowY) const { return rowY - m_anchorOffset; }

private:
    bool m_followEnd = true;
    bool m_settled = false;
    bool m_olderArmed = true;
    QString m_anchorId;
    qreal m_anchorOffset = 0;
};

} // namespace nivola::client::timeline
