/*
 * Passes captured audio through a processing chain when there is one, measures what comes out, and
 * replaces the chain as settings change. Setters and start() mark a rebuild as wanted and call
 * refresh(), which starts the coalesced loop; build() creates a chain on a pool thread and
 * install() swaps it in back on the event loop. The chain pointer is shared with the capture
 * thread and guarded by m_chainMutex, while the settings and the generation counter belong to the
 * event loop.
 */
#include "client/voice/audio/MicrophonePipeline.h"

#include "client/voice/audio/MicrophoneProcessingChain.h"

#include <QDebug>
#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace nivola::voice {

namespace {

struct BuildResult
{
    std::shared_ptr<MicrophoneProcessingChain> chain;
    std::string error;
};

// The chain, if any, is released on a pool thread: its destructor joins the denoiser's thread.
void releaseOffThread(std::shared_ptr<MicrophoneProcessingChain> chain)
{
    if (chain)
        (void)QtConcurrent::run([chain = std::move(chain)]() mutable { chain.reset(); });
}

} // namespace

MicrophonePipeline::MicrophonePipeline(QObject* parent)
    : QObject(parent),
      m_rebuild([this](std::function<void(bool)> done) { build(std::move(done)); },
                // The loop goes round until the audio in use matches the setting.
                [this] { return m_started && m_publishedNoiseSuppression != m_noiseSuppression; })
{
    connect(&m_rebuild, &CoalescedLoop::finished, this, &MicrophonePipeline::settled);
}

MicrophonePipeline::~MicrophonePipeline()
{
    const std::lock_guard lock(m_chainMutex);
    m_chain.reset();
}

void MicrophonePipeline::processCaptured(std::span<float> samples, int sampleRate)
{
    {
        // Held for the whole quantum, so a swap cannot take the chain away while it is processing.
        // With no chain the samples stay as captured, and the meter is fed either way.
        const std::lock_guard lock(m_chainMutex);
        if (m_chain)
            m_chain->process(samples, sampleRate);
    }
    m_meter.feed(samples);
}

void MicrophonePipeline::processCaptured(std::span<std::int16_t> samples, int sampleRate)
{
    m_captureScratch.resize(samples.size());
    std::transform(samples.begin(), samples.end(), m_captureScratch.begin(),
                   [](std::int16_t sample) { return float(sample) / 32768.0f; });
    processCaptured(std::span<float>(m_captureScratch), sampleRate);
    std::transform(m_captureScratch.begin(), m_captureScratch.end(), samples.begin(), [](float sample) {
        // A sample of 1.0 scales to 32768, one more than 16 bits hold, and is limited to 32767.
        return std::int16_t(std::clamp(std::lround(sample * 32768.0f), -32768L, 32767L));
    });
}

bool MicrophonePipeline::processing() const
{
    const std::lock_guard lock(m_chainMutex);
    return m_chain != nullptr;
}

void MicrophonePipeline::setNoiseSuppressionEnabled(bool enabled)
{
    m_noiseSuppression = enabled;
    m_rebuild.markWanted();
    refresh();
}

void MicrophonePipeline::setInputGain(double percent)
{
    m_inputGain = percent;
    {
        const std::lock_guard lock(m_chainMutex);
        if (m_chain)
            m_chain->setGain(gainFactor(percent));
    }
    // Raw audio already equals a gain of 100, so only another value needs a chain. At 150 with
    // none in use, a rebuild is requested.
    if (percent != 100 && !processing()) {
        m_rebuild.markWanted();
        refresh();
    }
}

void MicrophonePipeline::start()
{
    if (m_started)
        return;
    m_started = true;
    m_rebuild.markWanted();
    refresh();
}

void MicrophonePipeline::stop()
{
    m_started = false;
    m_rebuild.clearWanted();
    // Emptied so that it differs from either setting, and a later start() builds again.
    m_publishedNoiseSuppression.reset();
    // A build begun under generation 4 finds 5 when it finishes and discards its chain, even if
    // start() has been called again by then.
    ++m_generation;
    std::shared_ptr<MicrophoneProcessingChain> old;
    {
        const std::lock_guard lock(m_chainMutex);
        old.swap(m_chain);
    }
    releaseOffThread(std::move(old));
    m_meter.reset();
}

void MicrophonePipeline::refresh()
{
    if (!m_started) {
        m_rebuild.markWanted();
        return;
    }
    if (!m_rebuild.wanted() && m_publishedNoiseSuppression == m_noiseSuppression)
        return;
    m_rebuild.request();
}

void MicrophonePipeline::build(std::function<void(bool)> done)
{
    if (!m_started) {
        done(false);
        return;
    }
    // Copied here because the pool thread must not read members that the event loop may change
    // meanwhile.
    const bool noiseSuppression = m_noiseSuppression;
    const double inputGain = m_inputGain;
    const std::uint64_t generation = m_generation;
    auto* watcher = new QFutureWatcher<BuildResult>(this);
    connect(watcher, &QFutureWatcher<BuildResult>::finished, this,
            [this, watcher, noiseSuppression, generation, done = std::move(done)] {
                watcher->deleteLater();
                BuildResult result = watcher->result();
                if (generation != m_generation) {
                    releaseOffThread(std::move(result.chain)); // stopped meanwhile
                } else {
                    if (!result.error.empty())
                        qWarning().noquote() << "[voice] mikrofon işleme zinciri başlatılamadı, bypass:"
                                             << QString::fromStdString(result.error);
                    // After a failure the chain is null and capture goes raw. The setting is still
                    // recorded as published, otherwise the loop would see a mismatch and retry
                    // without end.
                    install(std::move(result.chain), noiseSuppression);
                }
                done(m_started);
            });
    // Raw capture when there is nothing to do (no suppression, a gain of 1); otherwise a chain, or
    // raw again if it cannot be made.
    watcher->setFuture(QtConcurrent::run([noiseSuppression, inputGain] {
        BuildResult result;
        if (!noiseSuppression && gainFactor(inputGain) == 1.0f)
            return result;
        result.chain =
            MicrophoneProcessingChain::create(noiseSuppression, gainFactor(inputGain), &result.error);
        return result;
    }));
}

void MicrophonePipeline::install(std::shared_ptr<MicrophoneProcessingChain> chain, bool noiseSuppression)
{
    // The gain may have moved while the chain was being built.
    if (chain)
        chain->setGain(gainFactor(m_inputGain));
    {
        // The lock covers just the pointer swap; the old chain is released after it, so the
        // capture thread does not wait for that chain's thread to be joined.
        const std::lock_guard lock(m_chainMutex);
        chain.swap(m_chain);
    }
    releaseOffThread(std::move(chain));
    m_publishedNoiseSuppression = noiseSuppression;
    Q_EMIT built();
}

} // namespace nivola::voice
