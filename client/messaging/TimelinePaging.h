#pragma once

#include "client/core/stores/ChannelMessageStore.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nivola::client {

class MessageListModel;
class Scheduler;
class TimelineSource;

// Which messages of the open place are in the list: its newest page, or the window around a
// pending jump target (highlighted for a while), and older pages before them. When the place's
// hub group is (re)joined, a newest page that failed is asked for again, and one read before the
// join took hold is read again and merged, so that nothing written in between is missed.
class TimelinePaging : public QObject
{
    Q_OBJECT
public:
    struct Dependencies
    {
        TimelineSource& source;
        // The open place's rows: they carry the highlight, and a highlight ends only once its row
        // is shown.
        MessageListModel& model;
        Scheduler& scheduler;
    };

    static constexpr int kPageSize = 50;
    static constexpr int kContextSize = 25;
    static constexpr int kHighlightMs = 2600;

    TimelinePaging(Dependencies dependencies, QObject* parent);
    ~TimelinePaging() override;

    [[nodiscard]] QString placeId() const { return m_placeId; }
    // The place whose list this fills; loading it is `reload`.
    void setPlaceId(const QString& placeId);

    [[nodiscard]] bool loading() const;
    [[nodiscard]] bool hasMore() const;
    [[nodiscard]] bool jumpLoading() const;
    [[nodiscard]] QString highlightedMessageId() const;
    // The last run was a jump: the view does not scroll to the bottom for it.
    [[nodiscard]] bool lastRunWasJump() const { return m_lastRunWasJump; }
    // The list holds every message written up to now, as far as the hub tells: its newest page
    // was read after the place's group was joined, or caught up since.
    [[nodiscard]] bool caughtUp() const { return m_caughtUp; }

    // Loads the open place again: the pending jump target's window, else the newest page.
    QCoro::Task<> reload();
    // The page before the oldest message, when there is one and nothing is loading.
    QCoro::Task<> loadOlder();
    // Shows a message with its surroundings: queued, and resolved once its place is open.
    void jumpTo(const QString& placeId, const QString& messageId, const QString& source,
                const QString& serverId = {});

signals:
    // Loading, paging, the jump or the highlight changed.
    void stateChanged();
    // The open place's newest page, or an older page, could not be read.
    void pageFailed(const QString& placeId, bool older);

private:
    void onJoined(const QString& placeId);
    QCoro::Task<> catchUp();
    void setCaughtUp(bool caughtUp);
    void onJumpChanged();
    void scheduleHighlightEnd();

    Dependencies m_deps;
    QString m_placeId;
    bool m_lastRunWasJump = false;
    // The open place's newest page failed; it is asked for again when its group is joined.
    bool m_reloadWhenJoined = false;
    // Counts the loads that replace the list; an older page asked for before one of them began
    // belongs to a list that is gone.
    quint64 m_listRuns = 0;
    // Counts the open place's group joins; a newest page asked for before the latest one may
    // lack what was written meanwhile.
    quint64 m_joins = 0;
    // The list ends with the place's newest messages (not a jump's window).
    bool m_holdsNewest = false;
    bool m_newestInFlight = false;
    bool m_catchUpInFlight = false;
    bool m_catchUpAgain = false;
    bool m_caughtUp = false;
    std::optional<JumpTarget> m_seenJump;
    QString m_seenHighlight;
    quint64 m_highlightGeneration = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace nivola::client
