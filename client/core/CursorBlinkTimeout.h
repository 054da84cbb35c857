#pragma once

#include "Scheduler.h"

#include <QDateTime>
#include <QObject>

namespace nivola::client {

// Text cursors stop blinking a while after the last key, click or focus change, and blink again
// on the next one, as desktop toolkits do: a blinking cursor redraws the window twice a second
// for as long as a field has focus, which is most of the time the window is open.
class CursorBlinkTimeout final : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultTimeoutMs = 10'000;

    // Watches the application's input from now on; the flash time in use now is the one restored.
    explicit CursorBlinkTimeout(Scheduler& scheduler, int timeoutMs = kDefaultTimeoutMs,
                                QObject* parent = nullptr);
    ~CursorBlinkTimeout() override;

    [[nodiscard]] bool blinking() const { return !m_stopped; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void wake();
    void check();
    void setFlashTime(int ms);

    Scheduler& m_scheduler;
    const int m_timeoutMs;
    const int m_flashTime;
    QDateTime m_lastInput;
    bool m_pending = false;
    bool m_stopped = false;
};

} // namespace nivola::client
