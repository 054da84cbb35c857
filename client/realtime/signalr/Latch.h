#pragma once

#include <QObject>
#include <memory>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

namespace nivola::signalr {

// What a latch's waiters listen to. Waiters share it: a signal's waiter is resumed through the
// event loop, and its sender must still exist then, even when the latch itself (often a local of
// the coroutine that releases it) is already gone.
class LatchState : public QObject
{
    Q_OBJECT
public:
    bool released = false;

signals:
    void fired();
};

// A one-shot event a coroutine can wait for; waiting after it was released returns at once.
class Latch : public QObject
{
    Q_OBJECT
public:
    explicit Latch(QObject* parent = nullptr) : QObject(parent), m_state(std::make_shared<LatchState>()) {}

    [[nodiscard]] bool isReleased() const { return m_state->released; }
    void release()
    {
        if (m_state->released)
            return;
        m_state->released = true;
        emit m_state->fired();
    }
    QCoro::Task<> wait()
    {
        const std::shared_ptr<LatchState> state = m_state;
        if (!state->released)
            co_await qCoro(state.get(), &LatchState::fired);
    }

private:
    std::shared_ptr<LatchState> m_state;
};

} // namespace nivola::signalr
