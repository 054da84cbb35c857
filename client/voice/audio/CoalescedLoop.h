#pragma once

#include <QObject>

#include <functional>

namespace nivola::voice {

// Work that may be asked for again while it runs, done single-flight on the event loop: a request
// while a pass runs only marks another pass as wanted, and the running loop goes round until
// nothing is wanted (and, when given, `again` no longer holds). Used for the microphone pipeline's
// rebuilds and the microphone's enabled-state syncs, whose callers wait for the running loop
// (finished) instead of starting their own.
class CoalescedLoop : public QObject
{
    Q_OBJECT
public:
    // One pass. It may finish later (a build on a pool thread); it calls `done` exactly once, with
    // false to end the loop at once (no room any more).
    using Pass = std::function<void(std::function<void(bool keepGoing)> done)>;

    explicit CoalescedLoop(Pass pass, std::function<bool()> again = {}, QObject* parent = nullptr);

    // Marks a pass as wanted and starts the loop unless it runs.
    void request();
    // Marks a pass as wanted without starting (the loop's preconditions do not hold yet).
    void markWanted() { m_wanted = true; }
    void clearWanted() { m_wanted = false; }

    [[nodiscard]] bool wanted() const { return m_wanted; }
    [[nodiscard]] bool running() const { return m_running; }
    [[nodiscard]] int passes() const { return m_passes; }

Q_SIGNALS:
    // The loop ended: what every caller of request() during the run was waiting for.
    void finished();

private:
    void next();

    Pass m_pass;
    std::function<bool()> m_again;
    bool m_wanted = false;
    bool m_running = false;
    int m_passes = 0;
};

} // namespace nivola::voice
