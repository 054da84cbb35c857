#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace nivola::client {

class Scheduler;

// Typing signals for one place at a time: the first change after a quiet spell signals at once,
// later ones at most every 2 s. Shared by the channel and the conversation composers.
class TypingThrottle
{
public:
    static constexpr int kIntervalMs = 2000;

    TypingThrottle(Scheduler& scheduler, std::function<void(const QString& placeId)> send);

    // The text of `placeId` changed; an empty text or place signals nothing.
    void edited(const QString& placeId, const QString& text);
    // Another place, or a cleared box: the next change signals at once.
    void reset() { m_lastMs.reset(); }

private:
    Scheduler& m_scheduler;
    std::function<void(const QString&)> m_send;
    std::optional<qint64> m_lastMs;
};

} // namespace nivola::client
