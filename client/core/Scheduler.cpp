/*
 * Provides real time through a Qt timer, and a manual clock whose callbacks wait in a map sorted
 * by due time.
 */
#include "Scheduler.h"

#include <QTimer>

namespace nivola::client {

void SystemScheduler::runAfter(int delayMs, QObject* context, std::function<void()> callback)
{
    QTimer::singleShot(delayMs, context, std::move(callback));
}

void ManualScheduler::runAfter(int delayMs, QObject* context, std::function<void()> callback)
{
    // The sequence number makes callbacks due at the same millisecond run in the order they were
    // added.
    m_pending.emplace(std::make_pair(m_now.toMSecsSinceEpoch() + delayMs, m_sequence++),
                      Pending{context, std::move(callback)});
}

void ManualScheduler::advance(int ms)
{
    const qint64 target = m_now.toMSecsSinceEpoch() + ms;
    while (!m_pending.empty() && m_pending.begin()->first.first <= target) {
        // Taken out before it runs, so the callback may schedule more. In advance(100), one due at
        // 30 that asks for 50 more sees the clock at 30, and its follow-up runs at 80 in the same
        // loop.
        auto node = m_pending.extract(m_pending.begin());
        m_now = QDateTime::fromMSecsSinceEpoch(node.key().first, Qt::UTC);
        if (node.mapped().context)
            node.mapped().callback();
    }
    m_now = QDateTime::fromMSecsSinceEpoch(target, Qt::UTC);
}

} // namespace nivola::client
