#pragma once

#include "Clock.h"

#include <QDateTime>
#include <QHash>
#include <QString>

namespace nivola::devservice {

// Slows down the guessing of passwords. After a few failed sign-ins for one account, or from one
// address, further attempts there are refused for a pause that doubles with every failure after
// that, up to a ceiling. Refused attempts check no password and count for nothing. A successful
// sign-in clears its account's failures; failures are forgotten after a quiet hour. Reads the
// service clock, so tests move time instead of waiting.
class LoginThrottle
{
public:
    struct Limits
    {
        int freeFailures;
        qint64 firstPauseMs;
        qint64 maxPauseMs;
    };
    // One account, whether named by user name or e-mail; unknown names are counted by the name, so
    // a refusal tells nothing about which accounts exist.
    static constexpr Limits kAccount{5, 30'000, 15 * 60'000};
    // One client address, across accounts.
    static constexpr Limits kAddress{20, 30'000, 15 * 60'000};
    static constexpr qint64 kForgetAfterMs = 60 * 60'000;

    explicit LoginThrottle(const Clock& clock) : m_clock(clock) {}

    // Milliseconds until `key` may try again; 0 when it may now.
    [[nodiscard]] qint64 waitMs(const QString& key) const;
    void failed(const QString& key, const Limits& limits);
    void succeeded(const QString& key) { m_entries.remove(key); }

private:
    struct Entry
    {
        int failures = 0;
        QDateTime lastFailure;
        QDateTime blockedUntil;
    };

    void forgetQuietEntries(const QDateTime& now);

    const Clock& m_clock;
    QHash<QString, Entry> m_entries;
};

} // namespace nivola::devservice
