/*
 * Applies a smoothed gain to captured audio and, when asked to, has a second thread denoise it.
 * process() runs the gain first and then the worklet, whose outgoing frames go into m_queue;
 * denoiseLoop() takes them in order and puts denoised ones into m_replies, which a later process()
 * call hands back to the worklet. Both lists and the stop flag are guarded by m_mutex.
 */
#include "client/voice/audio/MicrophoneProcessingChain.h"

#include "client/voice/audio/DenoiseState.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <pthread.h>

namespace nivola::voice {

// 100 gives 1.0, 250 is limited to 2.0, a negative value gives 0, and NaN or infinity leaves the
// level unchanged.
float gainFactor(double inputGainPercent)
{
    if (!std::isfinite(inputGainPercent))
        return 1.0f;
    return float(std::clamp(inputGainPercent / 100.0, 0.0, 2.0));
}

MicrophoneProcessingChain::MicrophoneProcessingChain(float gain)
    : m_gain(gain), m_targetGain(gain)
      // One-pole approach to the target: after t seconds the remaining distance is e^(-t/τ).
      ,
      m_gainStep(1.0 - std::exp(-1.0 / (kGainTimeConstantSeconds * kSampleRate)))
{}

std::unique_ptr<MicrophoneProcessingChain> MicrophoneProcessingChain::create(bool noiseSuppression,
                                                                             float gain, std::string* error)
{
    std::unique_ptr<MicrophoneProcessingChain> chain(new MicrophoneProcessingChain(gain));
    if (!noiseSuppression)
        return chain;
    chain->m_state = DenoiseState::create(error);
    if (!chain->m_state)
        return nullptr;
    MicrophoneProcessingChain* self = chain.get();
    chain->m_worklet = std::make_unique<NoiseSuppressionWorklet>([self](AudioFrameMessage&& message) {
        {
            const std::lock_guard lock(self->m_mutex);
            self->m_queue.push_back(std::move(message));
        }
        self->m_wake.notify_one();
    });
    // Started last, because the loop uses m_state without checking it.
    chain->m_thread = std::thread([self] { self->denoiseLoop(); });
    return chain;
}

MicrophoneProcessingChain::~MicrophoneProcessingChain()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    // The thread must be joined before the state is destroyed, since it may be in the middle of a
    // frame. Frames still queued are dropped.
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
    if (m_state)
        m_state->destroy();
}

void MicrophoneProcessingChain::denoiseLoop()
{
    pthread_setname_np(pthread_self(), "voice-denoise");
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop)
            return;
        AudioFrameMessage message = std::move(m_queue.front());
        m_queue.pop_front();
        // Unlocked while denoising, so the audio thread can queue frames and collect replies
        // meanwhile.
        lock.unlock();
        std::string error;
        const bool denoised = message.id && denoiseFrame(*m_state, message.buffer, &error);
        if (!denoised && !error.empty())
            qWarning().noquote() << "[voice]" << QString::fromStdString(error);
        lock.lock();
        // A refused frame is not answered: the scheduler plays it raw when its turn comes.
        if (denoised)
            m_replies.push_back(std::move(message));
        m_framesDenoised.fetch_add(1);
    }
}

void MicrophoneProcessingChain::takeReplies()
{
    std::vector<AudioFrameMessage> replies;
    {
        // The audio thread does not wait for the denoiser: replies missed now come next quantum.
        const std::unique_lock lock(m_mutex, std::try_to_lock);
        if (!lock.owns_lock() || m_replies.empty())
            return;
        replies.swap(m_replies);
    }
    // Delivered after the lock is released, so the denoiser can go on storing replies.
    for (AudioFrameMessage& reply : replies)
        m_worklet->receive(std::move(reply));
}

bool MicrophoneProcessingChain::process(std::span<float> samples, int sampleRate)
{
    // Another rate leaves the samples untouched, without even the gain.
    if (sampleRate != kSampleRate)
        return false;
    const double target = m_targetGain.load(std::memory_order_relaxed);
    for (float& sample : samples) {
        // A broken device's NaN or infinity must not reach RNNoise, whose state it would poison.
        if (!std::isfinite(sample))
            sample = 0.0f;
        // Moves a fixed share of the remaining distance per sample, which avoids clicks: going
        // from 1.0 to 2.0, the gain is near 1.63 after one time constant. The last 1e-9 is jumped,
        // so the gain lands exactly on the target.
        if (m_gain != target)
            m_gain = std::abs(target - m_gain) < 1e-9 ? target : m_gain + (target - m_gain) * m_gainStep;
        sample = float(sample * m_gain);
    }
    if (!m_worklet)
        return true;
    // Swapping in -1 takes a pending request once; -1 means there is none.
    if (const int toggle = m_toggle.exchange(-1, std::memory_order_relaxed); toggle >= 0)
        m_worklet->toggle(toggle == 1);
    takeReplies();
    // The worklet writes into samples, so its input is a copy.
    m_scratch.assign(samples.begin(), samples.end());
    m_worklet->process(m_scratch, samples);
    return true;
}

} // namespace nivola::voice
