#pragma once

#include "client/voice/audio/NoiseSuppressionWorklet.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace nivola::voice {

class DenoiseState;

// The input gain setting (percent) as a factor: 0…2, and 1 for anything that is not a number.
float gainFactor(double inputGainPercent);

// What the microphone goes through before it is published: an input gain and, when noise
// suppression is on, the frame scheduler with an RNNoise denoiser on a thread of its own.
//
// process() runs on the audio (capture) thread; the denoiser answers on its own thread and the
// replies are handed to the scheduler at the start of the next quantum, so the capture thread
// never waits for RNNoise and nothing of this runs on the GUI thread. setGain() and toggle() may
// be called from any thread.
class MicrophoneProcessingChain
{
public:
    static constexpr int kSampleRate = 48000;
    static constexpr double kGainTimeConstantSeconds = 0.05;

    // A chain for the given settings, or null with `error` set (the caller then publishes the
    // raw microphone). Making the RNNoise state takes milliseconds: call it off the audio thread.
    static std::unique_ptr<MicrophoneProcessingChain> create(bool noiseSuppression, float gainFactor,
                                                             std::string* error = nullptr);
    ~MicrophoneProcessingChain();
    MicrophoneProcessingChain(const MicrophoneProcessingChain&) = delete;
    MicrophoneProcessingChain& operator=(const MicrophoneProcessingChain&) = delete;

    // Audio thread: one quantum, processed in place. Audio at another rate than 48 kHz is refused
    // (left as it is, false): the capture stream is opened at 48 kHz and the sound server
    // resamples a device running at another rate before it reaches us.
    bool process(std::span<float> samples, int sampleRate = kSampleRate);

    // The gain moves to `factor` with a time constant of 50 ms.
    void setGain(float factor) { m_targetGain.store(factor, std::memory_order_relaxed); }
    // The "toggle" message: frames to the denoiser (true) or straight through (false).
    void toggle(bool enabled) { m_toggle.store(enabled ? 1 : 0, std::memory_order_relaxed); }

    [[nodiscard]] bool noiseSuppression() const { return m_worklet != nullptr; }
    // Frames the denoiser has answered, from its thread (tests wait on it).
    [[nodiscard]] std::uint64_t framesDenoised() const { return m_framesDenoised.load(); }
    // Audio thread only: the scheduler, null without noise suppression.
    [[nodiscard]] const NoiseSuppressionWorklet* worklet() const { return m_worklet.get(); }

private:
    MicrophoneProcessingChain(float gain);
    void denoiseLoop();
    void takeReplies();

    double m_gain; // in double: a float would stall short of the target
    std::atomic<float> m_targetGain;
    double m_gainStep;
    std::atomic<int> m_toggle = -1; // -1: no toggle pending
    std::unique_ptr<NoiseSuppressionWorklet> m_worklet;
    std::vector<float> m_scratch;

    // The denoiser's side: its state, its queue of frames and the replies waiting for the
    // audio thread.
    std::unique_ptr<DenoiseState> m_state;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<AudioFrameMessage> m_queue;
    std::vector<AudioFrameMessage> m_replies;
    bool m_stop = false;
    std::atomic<std::uint64_t> m_framesDenoised = 0;
    std::thread m_thread;
};

} // namespace nivola::voice
