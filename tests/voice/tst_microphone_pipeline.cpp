#include "client/voice/audio/CoalescedLoop.h"
#include "client/voice/audio/LevelMeter.h"
#include "client/voice/audio/MicrophonePipeline.h"
#include "client/voice/audio/MicrophoneProcessingChain.h"
#include "client/voice/audio/NoiseSuppressionWorklet.h"
#include "tests/support/Waits.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <deque>
#include <limits>
#include <utility>
#include <vector>

using namespace nivola::voice;

namespace {

constexpr int kFrame = NoiseSuppressionWorklet::kFrameSize;

// Frame k of the scheduler's input holds the value v(k) in every sample; the fake denoiser answers
// with -v(k), so every output sample tells which frame it came from and whether it was denoised.
float frameValue(std::uint64_t k)
{
    return float(k % 900 + 1) / 1000.0f;
}

struct Played
{
    std::int64_t frame; // -1: silence
    bool denoised;
    std::size_t start;
    std::size_t length;
};

// The output cut into runs: silence, or one frame, raw or denoised.
std::vector<Played> decode(const std::vector<float>& output)
{
    std::vector<Played> runs;
    for (std::size_t i = 0; i < output.size(); ++i) {
        const float v = output[i];
        const std::int64_t frame = v == 0 ? -1 : std::int64_t(std::lround(std::abs(v) * 1000)) - 1;
        const bool denoised = v < 0;
        if (!runs.empty() && runs.back().frame == frame && runs.back().denoised == denoised &&
            (frame < 0 || runs.back().length < std::size_t(kFrame)))
            ++runs.back().length;
        else
            runs.push_back({frame, denoised, i, 1});
    }
    return runs;
}

// "_960 0d 1r": silence of 960 samples, frame 0 denoised, frame 1 raw.
QString describe(const std::vector<Played>& runs)
{
    QStringList parts;
    for (const Played& run : runs)
        parts << (run.frame < 0 ? QStringLiteral("_%1").arg(run.length)
                                : QStringLiteral("%1%2").arg(run.frame).arg(run.denoised ? 'd' : 'r'));
    return parts.join(' ');
}

// Drives the scheduler alone, with a denoiser that answers only when told to.
struct SchedulerRig
{
    std::deque<AudioFrameMessage> atDenoiser;
    NoiseSuppressionWorklet worklet{[this](AudioFrameMessage&& m) { atDenoiser.push_back(std::move(m)); }};
    std::vector<float> output;
    std::size_t captured = 0;

    void quantum(std::size_t size)
    {
        std::vector<float> in(size);
        for (std::size_t i = 0; i < size; ++i)
            in[i] = frameValue((captured + i) / kFrame);
        captured += size;
        std::vector<float> out(size, std::numeric_limits<float>::quiet_NaN());
        worklet.process(in, out);
        output.insert(output.end(), out.begin(), out.end());
    }
    void answer(std::uint64_t id)
    {
        for (auto it = atDenoiser.begin(); it != atDenoiser.end(); ++it) {
            if (it->id == id) {
                AudioFrameMessage m = std::move(*it);
                atDenoiser.erase(it);
                for (float& s : m.buffer)
                    s = -s;
                worklet.receive(std::move(m));
                return;
            }
        }
        QFAIL("no such frame at the denoiser");
    }
    void answerAll()
    {
        while (!atDenoiser.empty())
            answer(*atDenoiser.front().id);
    }
};

} // namespace

class TestMicrophonePipeline : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The scheduler's script: "q480" one quantum of 480 samples, "q480+" the same and then every
    // frame at the denoiser answered, "a3" frame 3 answered, "A" all answered, "off"/"on" the
    // toggle, "x" a reply without a frame number. `played` is the expected output ("" = only the
    // rules every row obeys: frames in order, each exactly once and whole; lag within bounds).
    void scheduler_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("played");
        QTest::addColumn<int>("maxLag");
        QTest::addColumn<int>("pendingAfter");

        QTest::newRow("in order, answered at once") << "q480+ q480+ q480+ q480+"
                                                    << "_480 0d 1d 2d" << kFrame << 0;
        QTest::newRow("answers out of order are played in order") << "q480 q480 a1 a0 q480 q480"
                                                                  << "_960 0d 1d" << 2 * kFrame << 2;
        // Frame 0 is played raw once three frames have been captured after it; its late
        // answer is dropped, frame 2's on-time answer is played.
        QTest::newRow("a late frame is played raw, its answer dropped")
            << "q480 q480 q480 q480 a0 q480 a2 q480"
            << "_1440 0r 1r 2d" << 3 * kFrame << 4;
        QTest::newRow("toggled off and on mid-stream") << "q480+ q480+ off q480+ q480+ on q480+ q480+"
                                                       << "_480 0d 1d 2r 3r 4d" << kFrame << 0;
        // 100 ms without answers: raw frames keep flowing, at most six frames wait at the
        // denoiser, the answers that come too late are dropped and the lag built up is kept.
        QTest::newRow("denoiser silent for 100 ms")
            << "q480+ q480 q480 q480 q480 q480 q480 q480 q480 q480 q480 A q480+ q480+ q480+ q480+"
            << "_480 0d _960 1r 2r 3r 4r 5r 6r 7r 8r 9r 10r 11d" << 3 * kFrame << 0;
        // The capture stops for 100 ms while a frame is at the denoiser and its answer comes
        // meanwhile: the audio goes on from where it stopped, with no lag added.
        QTest::newRow("capture gap of 100 ms") << "q480+ q480 A q480+ q480+"
                                               << "_480 0d 1d 2d" << kFrame << 0;
        QTest::newRow("render quanta of 128")
            << QString("q128+ ").repeated(60).trimmed() << "" << kFrame + 128 << 0;
        QTest::newRow("10 ms of a 44.1 kHz device (441)")
            << QString("q441+ ").repeated(40).trimmed() << "" << kFrame + 441 << 0;
        QTest::newRow("odd sizes") << "q1+ q479+ q960+ q7+ q1000+ q3+ q2000+ q13+ q480+"
                                   << "" << 3 * kFrame << 0;
        QTest::newRow("a reply without a number is dropped") << "q480 x q480 q480 q480 q480"
                                                             << "_1440 0r 1r" << 3 * kFrame << 4;
    }

    void scheduler()
    {
        QFETCH(QString, script);
        QFETCH(QString, played);
        QFETCH(int, maxLag);
        QFETCH(int, pendingAfter);

        SchedulerRig rig;
        for (const QString& step : script.split(' ', Qt::SkipEmptyParts)) {
            if (step.startsWith('q')) {
                const bool answer = step.endsWith('+');
                rig.quantum(step.mid(1, step.size() - (answer ? 2 : 1)).toULong());
                if (answer)
                    rig.answerAll();
            } else if (step.startsWith('a')) {
                rig.answer(step.mid(1).toULongLong());
            } else if (step == "A") {
                rig.answerAll();
            } else if (step == "on" || step == "off") {
                rig.worklet.toggle(step == "on");
            } else if (step == "x") {
                rig.worklet.receive(AudioFrameMessage{std::nullopt, std::vector<float>(kFrame, 0.5f)});
            }
            QVERIFY(rig.worklet.pendingFrames() <= NoiseSuppressionWorklet::kMaxPendingFrames);
            // Nothing is kept for a frame already played (a late answer is dropped, not stored).
            QVERIFY(rig.worklet.heldFrames() <= rig.worklet.nextInputFrame() - rig.worklet.nextOutputFrame());
        }

        const std::vector<Played> runs = decode(rig.output);
        if (!played.isEmpty())
            QCOMPARE(describe(runs), played);
        std::int64_t expected = 0;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const Played& run = runs[i];
            if (run.frame < 0)
                continue;
            QCOMPARE(run.frame, expected++); // in order, none twice, none skipped
            if (i + 1 < runs.size())
                QCOMPARE(run.length, std::size_t(kFrame));
            QVERIFY2(run.start - std::size_t(run.frame) * kFrame <= std::size_t(maxLag),
                     qPrintable(QStringLiteral("frame %1 played %2 samples late")
                                    .arg(run.frame)
                                    .arg(run.start - std::size_t(run.frame) * kFrame)));
        }
        QVERIFY(expected > 0);
        QCOMPARE(rig.worklet.pendingFrames(), pendingAfter);
    }

    void gainFactor_data()
    {
        QTest::addColumn<double>("percent");
        QTest::addColumn<float>("factor");
        QTest::newRow("100") << 100.0 << 1.0f;
        QTest::newRow("150") << 150.0 << 1.5f;
        QTest::newRow("250 is limited to 2") << 250.0 << 2.0f;
        QTest::newRow("below 0 is 0") << -20.0 << 0.0f;
        QTest::newRow("not a number is 1") << std::nan("") << 1.0f;
        QTest::newRow("infinity is 1") << std::numeric_limits<double>::infinity() << 1.0f;
    }
    void gainFactor()
    {
        QFETCH(double, percent);
        QFETCH(float, factor);
        QCOMPARE(nivola::voice::gainFactor(percent), factor);
    }

    // Bad input through the whole chain with the real denoiser (answering before each next
    // quantum, as a denoiser keeping up does): nothing but finite samples in [-1, 1] come out, the
    // lag never passes three frames, and the denoiser keeps answering.
    void badInput_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<int>("quantum");
        QTest::newRow("silence") << "silence" << kFrame;
        QTest::newRow("clipping") << "clipping" << kFrame;
        QTest::newRow("DC offset") << "dc" << 441;
        QTest::newRow("not a number and infinity") << "nan" << 128;
        QTest::newRow("full-scale noise in odd quanta") << "noise" << 333;
    }
    void badInput()
    {
        QFETCH(QString, signal);
        QFETCH(int, quantum);
        std::string error;
        auto chain = MicrophoneProcessingChain::create(true, 2.0f, &error);
        QVERIFY2(chain, error.c_str());
        std::uint32_t seed = 7;
        std::size_t n = 0;
        for (int round = 0; round < 150; ++round) {
            std::vector<float> samples(std::size_t(quantum), 0.0f);
            for (float& s : samples) {
                seed = seed * 1664525u + 1013904223u;
                ++n;
                if (signal == "clipping")
                    s = (n / 48) % 2 ? 1.0f : -1.0f;
                else if (signal == "dc")
                    s = 0.6f + 0.01f * std::sin(float(n) * 0.05f);
                else if (signal == "nan")
                    s = n % 3 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                   : (n % 3 == 1 ? std::numeric_limits<float>::infinity() : 0.3f);
                else if (signal == "noise")
                    s = float(int(seed >> 16) - 32768) / 32768.0f;
            }
            QVERIFY(chain->process(samples));
            for (const float s : samples)
                QVERIFY2(std::isfinite(s) && s >= -1.0f && s <= 1.0f, "a sample out of range came out");
            const NoiseSuppressionWorklet* worklet = chain->worklet();
            QVERIFY(worklet->nextInputFrame() - worklet->nextOutputFrame() <= 3);
            QVERIFY(QTest::qWaitFor([&] { return chain->framesDenoised() == worklet->nextInputFrame(); },
                                    nivola::test::scaledTimeout(5000)));
        }
        QVERIFY(chain->worklet()->nextOutputFrame() > 0);
    }

    // The chain works at 48 kHz only: a quantum at another rate is left alone.
    void otherRatesAreRefused()
    {
        auto chain = MicrophoneProcessingChain::create(true, 1.5f);
        QVERIFY(chain);
        std::vector<float> samples(441, 0.25f);
        QVERIFY(!chain->process(samples, 44100));
        for (const float s : samples)
            QCOMPARE(s, 0.25f);
        QCOMPARE(chain->worklet()->nextInputFrame(), std::uint64_t(0));
    }

    // The pipeline chooses raw or processed audio from the settings, applies the gain, and
    // rebuilds once per burst of changes.
    void pipelineFollowsTheSettings()
    {
        MicrophonePipeline pipeline;
        QSignalSpy settled(&pipeline, &MicrophonePipeline::settled);
        pipeline.setNoiseSuppressionEnabled(false);
        pipeline.setInputGain(100);
        QCOMPARE(pipeline.builds(), 0); // nothing is built before the microphone is there
        pipeline.start();
        QVERIFY(settled.wait(nivola::test::scaledTimeout(5000)));
        QCOMPARE(pipeline.builds(), 1);
        QVERIFY(!pipeline.processing());
        QCOMPARE(pipeline.publishedNoiseSuppression(), std::optional<bool>(false));
        // Raw: exactly what was captured.
        std::vector<std::int16_t> pcm(kFrame);
        for (int i = 0; i < kFrame; ++i)
            pcm[std::size_t(i)] = std::int16_t(i * 61 - 15000);
        const std::vector<std::int16_t> captured = pcm;
        pipeline.processCaptured(std::span<std::int16_t>(pcm));
        QVERIFY(pcm == captured);

        // A gain other than 100 makes a chain with only a gain.
        settled.clear();
        pipeline.setInputGain(150);
        QVERIFY(settled.wait(nivola::test::scaledTimeout(5000)));
        QCOMPARE(pipeline.builds(), 2);
        QVERIFY(pipeline.processing());
        std::vector<float> samples(2 * kFrame, 0.2f); // more than the meter's window
        pipeline.processCaptured(std::span<float>(samples));
        QCOMPARE(samples.back(), 0.2f * 1.5f);
        QVERIFY(std::abs(pipeline.level() - 0.3f) < 1e-4f); // the meter reads what goes out
        // Back to 100 keeps the chain and moves its gain (50 ms time constant: after 0.5 s it is
        // there to within e^-10).
        pipeline.setInputGain(100);
        QVERIFY(pipeline.processing());
        std::vector<float> half(24000, 0.2f);
        pipeline.processCaptured(std::span<float>(half));
        QVERIFY(std::abs(half.back() - 0.2f) < 1e-5f);

        // Noise suppression switched three times quickly: the last setting wins, in at most two
        // more builds.
        settled.clear();
        pipeline.setNoiseSuppressionEnabled(true);
        pipeline.setNoiseSuppressionEnabled(false);
        pipeline.setNoiseSuppressionEnabled(true);
        QVERIFY(settled.wait(nivola::test::scaledTimeout(5000)));
        QVERIFY2(pipeline.builds() <= 4, qPrintable(QString::number(pipeline.builds())));
        QCOMPARE(pipeline.publishedNoiseSuppression(), std::optional<bool>(true));
        QVERIFY(pipeline.processing());
        QVERIFY(!pipeline.rebuildRunning());

        // Off with gain 100 again: back to the raw capture.
        settled.clear();
        pipeline.setNoiseSuppressionEnabled(false);
        QVERIFY(settled.wait(nivola::test::scaledTimeout(5000)));
        QVERIFY(!pipeline.processing());
        // A gain that is not a number acts as 1: a rebuild is asked for, and it stays raw.
        settled.clear();
        pipeline.setInputGain(std::nan(""));
        QVERIFY(settled.wait(nivola::test::scaledTimeout(5000)));
        QVERIFY(!pipeline.processing());

        pipeline.stop();
        QVERIFY(!pipeline.publishedNoiseSuppression());
        QCOMPARE(pipeline.level(), 0.0f);
    }

    // Single flight: requests while a pass runs make one more pass, not one each; the loop also
    // goes round while `again` holds, and a pass can end it at once.
    void coalescedLoop()
    {
        std::function<void(bool)> finishPass;
        int target = 0;
        int applied = 0;
        CoalescedLoop loop([&](std::function<void(bool)> done) { finishPass = std::move(done); },
                           [&] { return applied != target; });
        QSignalSpy finished(&loop, &CoalescedLoop::finished);

        loop.request();
        QVERIFY(loop.running());
        QCOMPARE(loop.passes(), 1);
        loop.request();
        loop.request();
        loop.request();
        QCOMPARE(loop.passes(), 1); // still the first pass
        std::exchange(finishPass, nullptr)(true);
        QCOMPARE(loop.passes(), 2); // one more for the three requests
        QVERIFY(!loop.wanted());
        std::exchange(finishPass, nullptr)(true);
        QVERIFY(!loop.running());
        QCOMPARE(finished.count(), 1);

        // The condition alone keeps it going until it is met.
        target = 1;
        loop.request();
        std::exchange(finishPass, nullptr)(true); // the pass did not reach the target
        QCOMPARE(loop.passes(), 4);
        applied = 1;
        std::exchange(finishPass, nullptr)(true);
        QVERIFY(!loop.running());
        QCOMPARE(finished.count(), 2);

        // A pass that finds nothing to work on (no room) ends the loop with requests left.
        loop.request();
        loop.request();
        std::exchange(finishPass, nullptr)(false);
        QVERIFY(!loop.running());
        QCOMPARE(finished.count(), 3);
        QCOMPARE(loop.passes(), 5);
    }

    void speakingDetector()
    {
        SpeakingDetector detector;
        QVERIFY(!detector.update(0.01f, 1000, false));
        QVERIFY(detector.update(0.05f, 1016, false));
        QVERIFY(detector.update(0.0f, 1195, false));  // 179 ms after the last loud moment
        QVERIFY(!detector.update(0.0f, 1196, false)); // 180 ms
        QVERIFY(!detector.update(0.5f, 1200, true));  // muted is never speaking
    }
};

QTEST_GUILESS_MAIN(TestMicrophonePipeline)
#include "tst_microphone_pipeline.moc"
