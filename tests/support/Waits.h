#pragma once

#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <memory>

namespace nivola::test {

// How much longer than usual a wait may take: NIVOLA_TEST_TIMEOUT_FACTOR from the environment
// (ctest sets it; the sanitizer build runs several times slower), 1 when unset or invalid.
inline int timeoutFactor()
{
    static const int factor = [] {
        bool ok = false;
        const int value = qEnvironmentVariableIntValue("NIVOLA_TEST_TIMEOUT_FACTOR", &ok);
        return ok && value > 0 ? value : 1;
    }();
    return factor;
}

// A time-out in milliseconds stretched by the factor above.
inline int scaledTimeout(int timeoutMs)
{
    return timeoutMs * timeoutFactor();
}

// Returns once every event posted to this thread before the call has been delivered (queued
// signals, deferred calls, Qt.callLater): a marker posted now is queued behind them. False when
// it does not come in time.
inline bool postedEventsDelivered(int timeoutMs = 5000)
{
    QObject receiver;
    const auto delivered = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        &receiver, [delivered] { *delivered = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&delivered] { return *delivered; }, timeoutMs);
}

// Records the log messages written while it lives, passing each on as before, so that a test can
// wait for the one that marks a step no state shows (a reload that failed and changed nothing).
class LogWatch
{
public:
    LogWatch()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogWatch::handle);
    }
    ~LogWatch()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    LogWatch(const LogWatch&) = delete;
    LogWatch& operator=(const LogWatch&) = delete;

    // True once a message containing `part` has been written.
    bool waitFor(const QString& part, int timeoutMs = 10000)
    {
        return QTest::qWaitFor(
            [this, &part] {
                const QMutexLocker lock(&m_mutex);
                return std::any_of(m_messages.cbegin(), m_messages.cend(),
                                   [&part](const QString& message) { return message.contains(part); });
            },
            timeoutMs);
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        LogWatch* watch = s_current;
        if (!watch)
            return;
        {
            const QMutexLocker lock(&watch->m_mutex);
            watch->m_messages.append(message);
        }
        if (watch->m_previous)
            watch->m_previous(type, context, message);
    }

    inline static LogWatch* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QMutex m_mutex;
    QStringList m_messages;
};

} // namespace nivola::test
