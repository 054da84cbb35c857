/*
 * Measures loudness over a ring of recent samples and turns polled levels into a speaking flag
 * that outlasts short pauses.
 */
#include "client/voice/audio/LevelMeter.h"

#include <cmath>

namespace nivola::voice {

void LevelMeter::feed(std::span<const float> samples)
{
    if (samples.empty())
        return;
    // Only feed() touches the window, so reset() leaves a flag instead of writing to it from
    // another thread.
    if (m_resetWanted.exchange(false, std::memory_order_relaxed)) {
        m_window.fill(0.0f);
        m_next = 0;
    }
    for (const float sample : samples) {
        m_window[std::size_t(m_next)] = sample;
        m_next = (m_next + 1) % kWindow;
    }
    // Summed afresh each time rather than kept running, so rounding never drifts.
    double sum = 0;
    for (const float sample : m_window)
        sum += double(sample) * sample;
    m_level.store(float(std::sqrt(sum / kWindow)), std::memory_order_relaxed);
}

void LevelMeter::reset()
{
    m_resetWanted.store(true, std::memory_order_relaxed);
    m_level.store(0.0f, std::memory_order_relaxed);
}

bool SpeakingDetector::update(float level, std::int64_t nowMs, bool muted)
{
    if (level > kThreshold) {
        m_lastLoudMs = nowMs;
        m_everLoud = true;
    }
    // Loud at 1000 ms means speaking at 1179 but not at 1180. Without m_everLoud, a clock starting
    // near 0 would count as recently loud.
    m_speaking = !muted && m_everLoud && nowMs - m_lastLoudMs < kHoldMs;
    return m_speaking;
}

} // namespace nivola::voice
