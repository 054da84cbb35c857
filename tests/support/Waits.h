#pragma once

#include <QObject>
#include <QTest>

#include <memory>

namespace nivola::test {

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

} // namespace nivola::test
