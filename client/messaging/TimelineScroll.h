#pragma once

#include "MessageTimeline.h"
#include "TimelineScrollRules.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

namespace nivola::client {

// The scroll decisions of the open channel's message list (see ScrollRules). The view reports
// its events (the content moved, a movement ended, its size or row count changed) and applies
// what comes back: go to the end, centre a row, put a row back where it was, ask for the page
// before. The list's geometry is read from `view` as each event comes, the paging and jump state
// from `timeline`, whose model's insertions at the top keep the reader's place.
class TimelineScroll : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The ListView: contentY, originY, contentHeight, height and count are read from it.
    Q_PROPERTY(QQuickItem* view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(MessageTimeline* timeline READ timeline WRITE setTimeline NOTIFY timelineChanged)
    // Whether new messages and rows settling their heights keep the list at its end.
    Q_PROPERTY(bool followsEnd READ followsEnd NOTIFY stateChanged)
    // The first positioning of the open channel is done; paging waits for it.
    Q_PROPERTY(bool settled READ settled NOTIFY stateChanged)
public:
    explicit TimelineScroll(QObject* parent = nullptr);

    [[nodiscard]] QQuickItem* view() const { return m_view; }
    void setView(QQuickItem* view);
    [[nodiscard]] MessageTimeline* timeline() const { return m_timeline; }
    void setTimeline(MessageTimeline* timeline);
    [[nodiscard]] bool followsEnd() const { return m_rules.followsEnd(); }
    [[nodiscard]] bool settled() const { return m_rules.settled(); }

    // The view's events. `byReader`: the reader's own scrolling moved the content.
    Q_INVOKABLE void contentMoved(bool byReader);
    Q_INVOKABLE void movementEnded();
    Q_INVOKABLE void viewportResized();
    Q_INVOKABLE void contentResized();
    Q_INVOKABLE void rowsCounted();
    // The answer to anchorWanted: the row found (empty id when none) and its top.
    Q_INVOKABLE void setAnchor(const QString& messageId, qreal rowY);
    // The contentY that shows the anchor row, its top now at `rowY`, where the reader saw it.
    Q_INVOKABLE qreal anchoredContentY(qreal rowY) const { return m_rules.anchoredContentY(rowY); }

signals:
    void viewChanged();
    void timelineChanged();
    void stateChanged();
    // Decisions for the view to apply at once.
    void endWanted();
    void centreWanted(int row);
    // Cancel a flick still running (it would carry the list on through the rows just inserted),
    // bring `row` to the top, then set contentY to anchoredContentY(its top).
    void placeWanted(int row);
    // Report the row at `probeY` (content coordinates) with setAnchor().
    void anchorWanted(qreal probeY);
    void olderWanted();

private:
    [[nodiscard]] timeline::ScrollGeometry geometry() const;
    [[nodiscard]] timeline::PagingState paging() const;
    [[nodiscard]] MessageListModel* model() const;
    void onTimelineState();
    void onChannelChanged();
    void onRowsAboutToBeInserted(const QModelIndex& parent, int first, int last);
    void onFirstMessageChanged();
    void askForOlder(bool now);
    void defer(const timeline::DeferredScroll& work);
    void runDeferred();
    void publish();

    QPointer<QQuickItem> m_view;
    QPointer<MessageTimeline> m_timeline;
    QList<QMetaObject::Connection> m_timelineConnections;
    timeline::ScrollRules m_rules;
    timeline::DeferredScroll m_pending;
    bool m_runPosted = false;
    bool m_publishedFollow = true;
    bool m_publishedSettled = false;
};

} // namespace nivola::client
