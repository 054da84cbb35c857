/*
 * Wraps an RNNoise state and its two buffers, and converts captured audio to the sample range it
 * works in and back. denoiseFrame() scales, hands the frame to processFrame(), which works through
 * the buffers, and scales the result back.
 */
#include "client/voice/audio/DenoiseState.h"

#include "client/voice/audio/Rnnoise.h"

#include <algorithm>
#include <new>

namespace nivola::voice {

std::unique_ptr<DenoiseState> DenoiseState::create(std::string* error)
{
    std::unique_ptr<DenoiseState> state(new DenoiseState);
    state->m_frameSize = rnnoise_get_frame_size();
    state->m_state = rnnoise_create(nullptr);
    state->m_in.reset(new (std::nothrow) float[size_t(state->m_frameSize)]());
    state->m_out.reset(new (std::nothrow) float[size_t(state->m_frameSize)]());
    // On a partial failure the destructor frees whichever pieces were made.
    if (!state->m_state || !state->m_in || !state->m_out) {
        if (error)
            *error = "Failed to allocate DenoiseState or PCM buffers.";
        return nullptr;
    }
    return state;
}

DenoiseState::~DenoiseState()
{
    destroy();
}

void DenoiseState::destroy()
{
    if (m_state)
        rnnoise_destroy(m_state);
    m_state = nullptr;
    m_in.reset();
    m_out.reset();
}

std::optional<float> DenoiseState::processFrame(std::span<float> frame, std::string* error)
{
    if (!m_state) {
        if (error)
            *error = "This denoise state has already been destroyed.";
        return std::nullopt;
    }
    if (frame.size() != size_t(m_frameSize)) {
        if (error)
            *error = "Expected frame size " + std::to_string(m_frameSize) + ", but got " +
                     std::to_string(frame.size());
        return std::nullopt;
    }
    std::copy(frame.begin(), frame.end(), m_in.get());
    const float vad = rnnoise_process_frame(m_state, m_out.get(), m_in.get());
    std::copy(m_out.get(), m_out.get() + m_frameSize, frame.begin());
    return vad;
}

bool denoiseFrame(DenoiseState& state, std::span<float> frame, std::string* error)
{
    // Checked before scaling, so a refused frame keeps its [-1, 1] samples.
    if (state.destroyed() || frame.size() != size_t(state.frameSize()))
        return state.processFrame(frame, error).has_value(); // refused, with its reason
    // 0.5 becomes 16384; 1.0 would become 32768 and is limited to 32767.
    for (float& sample : frame)
        sample = std::clamp(sample * 32768.0f, -32768.0f, 32767.0f);
    // Tests whether there is an answer, not its size: a voice probability of 0 is still success.
    if (!state.processFrame(frame, error))
        return false;
    for (float& sample : frame)
        sample = std::clamp(sample / 32768.0f, -1.0f, 1.0f);
    return true;
}

} // namespace nivola::voice
