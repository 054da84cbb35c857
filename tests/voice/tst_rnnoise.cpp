#include "client/voice/audio/DenoiseState.h"
#include "client/voice/audio/Rnnoise.h"
#include "tests/support/Waits.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdint>
#include <vector>

namespace voice = nivola::voice;

namespace {

constexpr int kFrame = 480;

// Two seconds at 48 kHz in the 16-bit range, made the same way every run: a voiced stretch
// (a 180 Hz tone with harmonics, its loudness moving) over white noise, then noise alone, then
// silence, then a clipped square wave with a DC offset.
std::vector<float> fixture()
{
    std::vector<float> samples(200 * kFrame);
    std::uint32_t seed = 12345;
    const auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(int(seed >> 16) - 32768) / 32768.0f;
    };
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / 48000.0;
        float value = 0;
        if (i < 80 * kFrame) {
            const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 3 * t);
            value =
                float(envelope * (6000 * std::sin(2 * M_PI * 180 * t) + 3000 * std::sin(2 * M_PI * 360 * t) +
                                  1500 * std::sin(2 * M_PI * 540 * t))) +
                1500 * noise();
        } else if (i < 140 * kFrame) {
            value = 1500 * noise();
        } else if (i < 170 * kFrame) {
            value = 0;
        } else {
            value = (std::sin(2 * M_PI * 440 * t) > 0 ? 32767.0f : -32768.0f) * 1.2f + 4000;
        }
        samples[i] = value;
    }
    return samples;
}

QByteArray bytes(const std::vector<float>& values)
{
    return QByteArray(reinterpret_cast<const char*>(values.data()), qsizetype(values.size() * sizeof(float)));
}

double rms(const float* samples, std::size_t count)
{
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(count));
}

} // namespace

class TestRnnoise : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The translated module against the original WebAssembly under Node.js: same samples and same
    // voice probabilities, bit for bit.
    void matchesTheWebAssemblyOriginal()
    {
        const std::vector<float> input = fixture();
        const std::size_t frames = input.size() / kFrame;

        std::vector<float> native(input.size());
        std::vector<float> nativeVad(frames);
        DenoiseState* state = rnnoise_create(nullptr);
        QVERIFY(state);
        QCOMPARE(rnnoise_get_frame_size(), kFrame);
        for (std::size_t f = 0; f < frames; ++f)
            nativeVad[f] =
                rnnoise_process_frame(state, native.data() + f * kFrame, input.data() + f * kFrame);
        rnnoise_destroy(state);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile in(dir.filePath("in.f32"));
        QVERIFY(in.open(QIODevice::WriteOnly));
        in.write(bytes(input));
        in.close();
        QProcess node;
        node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        node.start(NIVOLA_NODE, {NIVOLA_RNNOISE_REFERENCE, NIVOLA_RNNOISE_BUNDLE, in.fileName(),
                                 dir.filePath("out.f32"), dir.filePath("vad.f32")});
        QVERIFY(node.waitForFinished(nivola::test::scaledTimeout(60000)));
        QCOMPARE(node.exitStatus(), QProcess::NormalExit);
        QCOMPARE(node.exitCode(), 0);
        QFile out(dir.filePath("out.f32"));
        QFile vad(dir.filePath("vad.f32"));
        QVERIFY(out.open(QIODevice::ReadOnly));
        QVERIFY(vad.open(QIODevice::ReadOnly));
        const QByteArray reference = out.readAll();
        const QByteArray referenceVad = vad.readAll();
        QCOMPARE(reference.size(), qsizetype(native.size() * sizeof(float)));
        // The first differing frame is named rather than dumping two megabytes.
        for (std::size_t f = 0; f < frames; ++f) {
            const auto offset = qsizetype(f * kFrame * sizeof(float));
            if (reference.mid(offset, kFrame * sizeof(float)) !=
                QByteArray(reinterpret_cast<const char*>(native.data() + f * kFrame), kFrame * sizeof(float)))
                QFAIL(qPrintable(QStringLiteral("frame %1 differs from the WebAssembly original").arg(f)));
        }
        QCOMPARE(referenceVad, bytes(nativeVad));

        // And it does its job on this input: the noise-only stretch comes out far quieter, the
        // voiced one keeps its level.
        const double noiseIn = rms(input.data() + 100 * kFrame, 40 * kFrame);
        const double noiseOut = rms(native.data() + 100 * kFrame, 40 * kFrame);
        QVERIFY2(20 * std::log10(noiseIn / std::max(noiseOut, 1e-9)) >= 10,
                 "less than 10 dB of noise removed");
        const double voiceIn = rms(input.data() + 20 * kFrame, 60 * kFrame);
        const double voiceOut = rms(native.data() + 20 * kFrame, 60 * kFrame);
        QVERIFY2(std::abs(20 * std::log10(voiceOut / voiceIn)) < 6, "the voiced stretch lost its level");
    }

    // The wrapper's refusals, with their texts, and the scaling of the denoiser's side.
    void denoiseStateRefusesWhatItCannotProcess()
    {
        std::string error;
        auto state = voice::DenoiseState::create(&error);
        QVERIFY2(state, error.c_str());
        QCOMPARE(state->frameSize(), kFrame);

        std::vector<float> shortFrame(479, 0.25f);
        QVERIFY(!nivola::voice::denoiseFrame(*state, shortFrame, &error));
        QCOMPARE(error, std::string("Expected frame size 480, but got 479"));
        QCOMPARE(shortFrame.front(), 0.25f); // a refused frame is left alone

        // Out-of-range input is limited on the way in, and the result is back in [-1, 1].
        std::vector<float> loud(kFrame);
        for (int i = 0; i < kFrame; ++i)
            loud[std::size_t(i)] = i % 2 ? 3.0f : -3.0f;
        for (int round = 0; round < 20; ++round) {
            std::vector<float> frame = loud;
            QVERIFY(nivola::voice::denoiseFrame(*state, frame, &error));
            for (const float sample : frame)
                QVERIFY(std::isfinite(sample) && sample >= -1.0f && sample <= 1.0f);
        }

        state->destroy();
        std::vector<float> frame(kFrame, 0.0f);
        QVERIFY(!state->processFrame(frame, &error));
        QCOMPARE(error, std::string("This denoise state has already been destroyed."));
    }
};

QTEST_GUILESS_MAIN(TestRnnoise)
#include "tst_rnnoise.moc"
