#pragma once

#include "client/core/stores/ChannelMessageStore.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nivola::client {

class HubStatusStore;
class MessageListModel;
class Scheduler;
class TimelineSource;

// Which messages of the open place are in the list: its newest page, or the window around a
// pending jump target (highlighted for a while), and older pages before them. A newest page that
// failed is asked for again when the hub connects.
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
        HubStatusStore& hubStatus;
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

private:
    void onJumpChanged();
    void scheduleHighlightEnd();

    Dependencies m_deps;
    QString m_placeId;
    bool m_lastRunWasJump = false;
    // The open place's newest page failed; it is asked for again when the hub connects.
    bool m_reloadWhenConnected = false;
    bool m_hubConnected = false;
    // Counts the loads that replace the list; an older page asked for before one of them began
    // belongs to a list that is gone.
    quint64 m_listRuns = 0;
    std::optional<JumpTarget> m_seenJump;
    QString m_seenHighlight;
    quint64 m_highlightGeneration = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace nivola::client
