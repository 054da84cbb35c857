#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

namespace nivola::voice {

// The level of the latest 512 samples (root mean square), kept by the audio thread and read by
// any thread: what the speaking indicator polls on every display frame.
class LevelMeter
{
public:
    static constexpr int kWindow = 512;

    // Audio thread: the samples just produced.
    void feed(std::span<const float> samples);
    // Any thread: the level of the last 512 samples fed.
    [[nodiscard]] float level() const { return m_level.load(std::memory_order_relaxed); }
    // Any thread: reads 0 at once; the audio thread forgets its window before its next samples.
    void reset();

private:
    std::array<float, kWindow> m_window{};
    int m_next = 0;
    std::atomic<float> m_level = 0.0f;
    std::atomic<bool> m_resetWanted = false;
};

// Speaking from a level polled once per display frame: loud above 0.018, speaking while the last
// loud poll is less than 180 ms old and the participant is not muted.
class SpeakingDetector
{
public:
    static constexpr float kThreshold = 0.018f;
    static constexpr std::int64_t kHoldMs = 180;

    bool update(float level, std::int64_t nowMs, bool muted);
    [[nodiscard]] bool speaking() const { return m_speaking; }

private:
    std::int64_t m_lastLoudMs = 0;
    bool m_everLoud = false;
    bool m_speaking = false;
};

} // namespace nivola::voice
