#pragma once

#include <chrono>

namespace nivola::voice {

// The beat of an audio thread that paces itself (no sound server to block on): one 10 ms frame
// after another. After a short stall it makes up the frames it missed; after a longer one (the
// thread was not scheduled, the machine suspended) it starts over from now, instead of pulling
// every missed frame at once.
class FrameClock
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kFrame = std::chrono::milliseconds(10);
    static constexpr int kMaxCatchUpFrames = 4;

    explicit FrameClock(Clock::time_point start = Clock::now()) : m_next(start) {}

    // When the next frame is due.
    [[nodiscard]] Clock::time_point next(Clock::time_point now)
    {
        m_next += kFrame;
        if (now - m_next >= kFrame * kMaxCatchUpFrames)
            m_next = now;
        return m_next;
    }
    // Starts counting from now (the sound server stopped pacing us).
    void restart(Clock::time_point now) { m_next = now; }

private:
    Clock::time_point m_next;
};

} // namespace nivola::voice
