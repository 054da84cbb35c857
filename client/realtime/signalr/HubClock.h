#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

namespace nivola::signalr {

// Time for the connection's keep-alive, time-out and reconnect delays, so tests can drive it.
class HubClock
{
public:
    virtual ~HubClock() = default;
    // Monotonic milliseconds.
    [[nodiscard]] virtual qint64 nowMs() const = 0;
    // Runs `callback` after `delayMs` unless `context` is gone by then.
    virtual void runAfter(int delayMs, QObject* context, std::function<void()> callback) = 0;
};

class SystemHubClock final : public HubClock
{
public:
    SystemHubClock() { m_elapsed.start(); }
    [[nodiscard]] qint64 nowMs() const override { return m_elapsed.elapsed(); }
    void runAfter(int delayMs, QObject* context, std::function<void()> callback) override
    {
        QTimer::singleShot(delayMs, context, std::move(callback));
    }

private:
    QElapsedTimer m_elapsed;
};

} // namespace nivola::signalr
