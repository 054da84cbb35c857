/*
 * Passes typing signals on at a limited rate.
 */
#include "TypingThrottle.h"

#include "client/core/Scheduler.h"

namespace nivola::client {

TypingThrottle::TypingThrottle(Scheduler& scheduler, std::function<void(const QString& placeId)> send)
    : m_scheduler(scheduler), m_send(std::move(send))
{}

void TypingThrottle::edited(const QString& placeId, const QString& text)
{
    if (placeId.isEmpty() || text.isEmpty())
        return;
    const qint64 now = m_scheduler.now().toMSecsSinceEpoch();
    if (m_lastMs && now - *m_lastMs < kIntervalMs)
        return;
    // Dropped edits leave this time alone, so edits at 0, 1500 and 2100 ms signal at 0 and 2100.
    m_lastMs = now;
    if (m_send)
        m_send(placeId);
}

} // namespace nivola::client
