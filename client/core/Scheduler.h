#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>

namespace nivola::client {

// Time as the client sees it: the current moment and callbacks after a delay. Tests use a
// manual scheduler and advance time instead of sleeping.
class Scheduler
{
public:
    virtual ~Scheduler() = default;

    [[nodiscard]] virtual QDateTime now() const = 0;
    // Runs `callback` after `delayMs` unless `context` is gone by then.
    virtual void runAfter(int delayMs, QObject* context, std::function<void()> callback) = 0;
};

class SystemScheduler final : public Scheduler
{
public:
    [[nodiscard]] QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    void runAfter(int delayMs, QObject* context, std::function<void()> callback) override;
};

class ManualScheduler final : public Scheduler
{
public:
    explicit ManualScheduler(QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC))
        : m_now(std::move(start))
    {}

    [[nodiscard]] QDateTime now() const override { return m_now; }
    void runAfter(int delayMs, QObject* context, std::function<void()> callback) override;
    // Moves the clock forward, running what falls due in order.
    void advance(int ms);

private:
    struct Pending
    {
        QPointer<QObject> context;
        std::function<void()> callback;
    };
    QDateTime m_now;
    quint64 m_sequence = 0;
    std::multimap<std::pair<qint64, quint64>, Pending> m_pending;
};

} // namespace nivola::client
