#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace nivola::voice {

// A captured frame on its way to the denoiser ("process") or back from it ("processed"). The
// buffer moves with the message; nobody copies it on the way.
struct AudioFrameMessage
{
    std::optional<std::uint64_t> id; // the frame's number; a reply without one is dropped
    std::vector<float> buffer;
};

// The audio thread's side of noise suppression: cuts the captured samples into 480-sample frames
// (10 ms at 48 kHz), sends each to the denoiser and plays the denoised frames back in order.
// A frame whose denoised copy is not back once more than two later frames have been captured is
// played raw and its late copy dropped, so the output lags the input by one frame plus at most
// about two; every frame number is played exactly once. With six frames at the denoiser, new
// frames go straight to the output until some return.
//
// Not thread-safe: process(), receive() and toggle() all run on the audio thread (replies from
// the denoiser are handed over between render quanta).
class NoiseSuppressionWorklet
{
public:
    static constexpr int kFrameSize = 480;
    static constexpr int kTargetDelayFrames = 2;
    static constexpr int kMaxPendingFrames = 6;

    using Post = std::function<void(AudioFrameMessage&&)>;
    // `post` sends a "process" message to the denoiser.
    explicit NoiseSuppressionWorklet(Post post);

    // One render quantum of any length. An empty input or output (a missing channel) skips the
    // quantum; an output longer than the input gets the extra samples played, none captured.
    void process(std::span<const float> input, std::span<float> output);
    // A "processed" reply.
    void receive(AudioFrameMessage&& message);
    // Frames go to the denoiser (true, the initial state) or straight to the output (false).
    void toggle(bool enabled) { m_enabled = enabled; }

    [[nodiscard]] bool enabled() const { return m_enabled; }
    [[nodiscard]] int pendingFrames() const { return m_pending; }
    [[nodiscard]] std::uint64_t nextInputFrame() const { return m_nextInput; }
    [[nodiscard]] std::uint64_t nextOutputFrame() const { return m_nextOutput; }
    // Frames kept for playing (denoised or raw); never more than those captured and not yet played.
    [[nodiscard]] std::size_t heldFrames() const { return m_ready.size() + m_fallback.size(); }

private:
    void queueFrame();
    void loadNextFrame();

    Post m_post;
    std::vector<float> m_input;
    int m_fill = 0;
    std::vector<float> m_playing;
    std::size_t m_readIndex = 0;
    bool m_enabled = true;
    int m_pending = 0;
    std::uint64_t m_nextInput = 0;
    std::uint64_t m_nextOutput = 0;
    std::map<std::uint64_t, std::vector<float>> m_fallback;
    std::map<std::uint64_t, std::vector<float>> m_ready;
};

} // namespace nivola::voice
