/*
 * Cuts captured samples into numbered frames and plays them back strictly in number order,
 * denoised or raw. process() plays and captures sample by sample, queueFrame() hands out the
 * number and the route of a full frame, and receive() files the denoiser's replies.
 * loadNextFrame() picks the next frame from the two maps those fill.
 */
#include "client/voice/audio/NoiseSuppressionWorklet.h"

#include <algorithm>

namespace nivola::voice {

NoiseSuppressionWorklet::NoiseSuppressionWorklet(Post post) : m_post(std::move(post)), m_input(kFrameSize) {}

void NoiseSuppressionWorklet::process(std::span<const float> input, std::span<float> output)
{
    if (input.empty() || output.empty())
        return;
    // Each output sample is written before the input sample at the same index is read, so the two
    // spans must not overlap.
    for (std::size_t i = 0; i < output.size(); ++i) {
        loadNextFrame();
        output[i] = m_readIndex < m_playing.size() ? m_playing[m_readIndex++] : 0.0f;
        if (i < input.size()) {
            m_input[std::size_t(m_fill++)] = input[i];
            if (m_fill == kFrameSize) {
                queueFrame();
                m_fill = 0;
            }
        }
    }
}

void NoiseSuppressionWorklet::queueFrame()
{
    const std::uint64_t id = m_nextInput++;
    if (!m_enabled || m_pending >= kMaxPendingFrames) {
        m_ready[id] = m_input;
        return;
    }
    m_fallback[id] = m_input;
    m_post(AudioFrameMessage{id, m_input});
    ++m_pending;
}

void NoiseSuppressionWorklet::loadNextFrame()
{
    if (m_readIndex < m_playing.size())
        return;
    const std::uint64_t n = m_nextOutput;
    std::vector<float> frame;
    // Frame 0 is played raw once m_nextInput reaches 3, that is when frames 1 and 2 are queued
    // too.
    if (auto ready = m_ready.find(n); ready != m_ready.end()) {
        frame = std::move(ready->second);
    } else if (auto raw = m_fallback.find(n);
               raw != m_fallback.end() && m_nextInput - n > kTargetDelayFrames) {
        frame = std::move(raw->second);
    } else {
        return; // nothing to play yet: silence, and another try at the next sample
    }
    m_ready.erase(n);
    m_fallback.erase(n);
    m_playing = std::move(frame);
    m_readIndex = 0;
    ++m_nextOutput;
}

void NoiseSuppressionWorklet::receive(AudioFrameMessage&& message)
{
    // A reply without an id still frees a slot.
    m_pending = std::max(0, m_pending - 1);
    if (!message.id || *message.id < m_nextOutput)
        return; // its raw frame has been played already
    m_ready[*message.id] = std::move(message.buffer);
    m_fallback.erase(*message.id);
}

} // namespace nivola::voice
