#pragma once

#include "client/voice/audio/CoalescedLoop.h"
#include "client/voice/audio/LevelMeter.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace nivola::voice {

class MicrophoneProcessingChain;

// The microphone between capture and what is published: the raw capture when noise suppression is
// off and the input gain is 100 %, otherwise a MicrophoneProcessingChain. It lives on the event
// loop, which decides and rebuilds; the capture thread pushes every quantum through
// processCaptured(). Chains are built on a pool thread (RNNoise's state takes milliseconds) and
// swapped in whole, so the capture thread never waits for a build and the old chain runs until
// the new one takes over.
//
// Rebuilds are single-flight: a request while one runs only marks one as wanted, and the running
// loop goes round again until the chain in use matches the current noise suppression setting and
// nothing more is wanted, so any burst of setting changes ends in at most two builds.
class MicrophonePipeline : public QObject
{
    Q_OBJECT
public:
    static constexpr int kSampleRate = 48000;

    explicit MicrophonePipeline(QObject* parent = nullptr);
    ~MicrophonePipeline() override;

    // Capture thread: one quantum in place (floats in [-1, 1], or 16-bit samples). Also feeds the
    // level meter with what goes out.
    void processCaptured(std::span<float> samples, int sampleRate = kSampleRate);
    void processCaptured(std::span<std::int16_t> samples, int sampleRate = kSampleRate);

    // Event loop. The settings the pipeline is built from; they may change at any time.
    void setNoiseSuppressionEnabled(bool enabled);
    // Moves the gain of a chain in use (no rebuild); a gain other than 100 with no chain in use
    // asks for a rebuild, so that a chain with a gain comes into being. Back to 100 keeps the chain.
    void setInputGain(double percent);
    // Starts processing the capture (the microphone was captured and published): builds the chain
    // the settings call for. A rebuild asked for before start waits for it.
    void start();
    // Stops processing and tears the chain down; the capture then passes raw.
    void stop();
    // Builds again when one is wanted or the chain in use was built with another noise suppression
    // setting; coalesced as above.
    void refresh();

    [[nodiscard]] bool started() const { return m_started; }
    // A chain is in use (what is published is the processed audio).
    [[nodiscard]] bool processing() const;
    // The noise suppression setting the audio in use was built with; nothing before start.
    [[nodiscard]] std::optional<bool> publishedNoiseSuppression() const
    {
        return m_publishedNoiseSuppression;
    }
    [[nodiscard]] bool rebuildRunning() const { return m_rebuild.running(); }
    [[nodiscard]] int builds() const { return m_rebuild.passes(); }
    // Any thread: the level of the last 512 samples sent out.
    [[nodiscard]] float level() const { return m_meter.level(); }

Q_SIGNALS:
    // A build finished and its audio is in use.
    void built();
    // The rebuild loop ended with nothing more wanted.
    void settled();

private:
    void build(std::function<void(bool)> done);
    void install(std::shared_ptr<MicrophoneProcessingChain> chain, bool noiseSuppression);

    bool m_noiseSuppression = true;
    double m_inputGain = 100;
    bool m_started = false;
    CoalescedLoop m_rebuild;
    std::optional<bool> m_publishedNoiseSuppression;
    std::uint64_t m_generation = 0; // a build finishing after stop() is thrown away

    mutable std::mutex m_chainMutex; // the capture thread holds it for one quantum
    std::shared_ptr<MicrophoneProcessingChain> m_chain;
    LevelMeter m_meter;
    std::vector<float> m_captureScratch; // capture thread only
};

} // namespace nivola::voice
