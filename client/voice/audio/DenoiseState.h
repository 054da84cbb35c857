#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

struct DenoiseState;

namespace nivola::voice {

// One RNNoise state with its input and output buffers, allocated once together and reused for
// every frame. Frames are 32-bit floats in the 16-bit range. Not thread-safe: one thread at a
// time; different states run on different threads at once.
class DenoiseState
{
public:
    // Null with `error` set when the state or its buffers cannot be made. Takes a few
    // milliseconds: never on the audio thread.
    static std::unique_ptr<DenoiseState> create(std::string* error = nullptr);
    ~DenoiseState();
    DenoiseState(const DenoiseState&) = delete;
    DenoiseState& operator=(const DenoiseState&) = delete;

    [[nodiscard]] int frameSize() const { return m_frameSize; }
    // Denoises `frame` in place; answers the voice probability. Nothing with `error` set when the
    // frame has the wrong length or the state was destroyed (the frame is then left as it was).
    std::optional<float> processFrame(std::span<float> frame, std::string* error = nullptr);
    // Frees the state and its buffers; later frames are refused.
    void destroy();
    [[nodiscard]] bool destroyed() const { return m_state == nullptr; }

private:
    DenoiseState() = default;
    ::DenoiseState* m_state = nullptr;
    int m_frameSize = 0;
    std::unique_ptr<float[]> m_in;
    std::unique_ptr<float[]> m_out;
};

// The denoiser's side of one captured frame in the [-1, 1] range: scaled to the 16-bit range,
// denoised, scaled back, each step limited to its range. False with `error` set when the state
// refuses the frame (then the frame must not be returned to the scheduler).
bool denoiseFrame(DenoiseState& state, std::span<float> frame, std::string* error = nullptr);

} // namespace nivola::voice
