/*
 * Counts failed sign-ins per key and turns them into waiting times. failed() records a failure and
 * sets blockedUntil, waitMs() reads it, and both take the time from the same clock. failed() does
 * not look at a pause that is still running, so the caller has to ask waitMs() first.
 */
#include "LoginThrottle.h"

#include <algorithm>

namespace nivola::devservice {

namespace {
// Keys are made by clients (names, addresses); the table is swept when it grows past this.
constexpr qsizetype kSweepAbove = 10'000;
} // namespace

qint64 LoginThrottle::waitMs(const QString& key) const
{
    const auto entry = m_entries.constFind(key);
    if (entry == m_entries.cend() || !entry->blockedUntil.isValid())
        return 0;
    return std::max<qint64>(0, m_clock.now().msecsTo(entry->blockedUntil));
}

void LoginThrottle::failed(const QString& key, const Limits& limits)
{
    const QDateTime now = m_clock.now();
    if (m_entries.size() > kSweepAbove)
        forgetQuietEntries(now);
    // Taken after the sweep, because removing entries could invalidate the reference.
    Entry& entry = m_entries[key];
    if (entry.lastFailure.isValid() && entry.lastFailure.msecsTo(now) > kForgetAfterMs)
        entry = {};
    ++entry.failures;
    entry.lastFailure = now;
    const int beyond = entry.failures - limits.freeFailures;
    if (beyond < 0)
        return;
    // With kAccount the fifth failure gives 30 s, the sixth 60 s, and the tenth reaches the
    // 15-minute ceiling. The cut at 30 keeps the shift from overflowing.
    const qint64 pause =
        beyond >= 30 ? limits.maxPauseMs : std::min(limits.maxPauseMs, limits.firstPauseMs << beyond);
    entry.blockedUntil = now.addMSecs(pause);
}

void LoginThrottle::forgetQuietEntries(const QDateTime& now)
{
    m_entries.removeIf([&now](const auto& item) {
        const Entry& entry = item.value();
        return entry.lastFailure.msecsTo(now) > kForgetAfterMs &&
               (!entry.blockedUntil.isValid() || entry.blockedUntil <= now);
    });
}

} // namespace nivola::devservice
