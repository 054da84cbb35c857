// The microphone's processing: what one 10 ms frame costs (input gain + RNNoise, as the denoiser
// thread does it), what the capture thread pays per quantum, the share of a core the pipeline takes
// in real time with noise suppression on, and how much noise RNNoise removes from a fixed noisy
// signal while keeping the voice.
//
//   bench_microphone [--frames N] [--realtime S]     (defaults 3000 frames, 10 s)
//
// The test signal is made here, the same every run: a voice-like sound (a pitch gliding around
// 140 Hz with harmonics and formant-like emphasis, in syllables and words, with pauses) mixed with
// white noise at 5 dB signal-to-noise ratio.
#include "client/voice/audio/DenoiseState.h"
#include "client/voice/audio/MicrophonePipeline.h"
#include "client/voice/audio/MicrophoneProcessingChain.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSignalSpy>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace nivola::voice;

namespace {

constexpr int kRate = 48000;
constexpr int kFrame = 480;

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Figures
{
    double median, p99, max;
};

Figures figures(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values[std::min(values.size() - 1, values.size() * 99 / 100)],
            values.back()};
}

struct TestSignal
{
    std::vector<float> clean;
    std::vector<float> noisy;
};

// 12 s: 1.5 s pause, then words of 2–4 syllables with short gaps, longer pauses between phrases.
TestSignal makeSignal()
{
    const std::size_t length = 12 * kRate;
    TestSignal s{std::vector<float>(length), std::vector<float>(length)};
    std::uint32_t seed = 2024;
    const auto random = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1 << 24);
    };
    double phase = 0;
    std::size_t at = std::size_t(1.5 * kRate);
    while (at < length - kRate) {
        const int syllables = 2 + int(random() * 3);
        for (int k = 0; k < syllables && at < length - kRate; ++k) {
            const std::size_t duration = std::size_t((0.12 + random() * 0.15) * kRate);
            const double pitch0 = 110 + random() * 60;
            const double pitch1 = pitch0 * (0.85 + random() * 0.3);
            const double formant = 500 + random() * 1500;
            for (std::size_t i = 0; i < duration; ++i) {
                const double x = double(i) / double(duration);
                const double pitch = pitch0 + (pitch1 - pitch0) * x;
                phase += 2 * M_PI * pitch / kRate;
                double v = 0;
                for (int h = 1; h <= 20; ++h) {
                    const double f = pitch * h;
                    const double emphasis = 1.0 / (1.0 + std::pow((f - formant) / 400.0, 2)) + 0.3 / h;
                    v += emphasis * std::sin(h * phase);
                }
                s.clean[at + i] = float(0.08 * std::sin(M_PI * x) * v);
            }
            at += duration + std::size_t(0.03 * kRate);
        }
        at += std::size_t((random() < 0.4 ? 0.9 : 0.25) * kRate);
    }
    // Noise scaled to 5 dB under the voice's level over its voiced samples.
    double voice = 0;
    std::size_t voiced = 0;
    for (const float v : s.clean)
        if (v != 0) {
            voice += double(v) * v;
            ++voiced;
        }
    const double voiceRms = std::sqrt(voice / double(voiced));
    const double noiseRms = voiceRms / std::pow(10.0, 5.0 / 20.0);
    const double uniformRms = 1.0 / std::sqrt(3.0);
    for (std::size_t i = 0; i < length; ++i)
        s.noisy[i] = s.clean[i] + float((random() * 2 - 1) / uniformRms * noiseRms);
    return s;
}

double dbfs(double rms)
{
    return 20 * std::log10(std::max(rms, 1e-10));
}

double frameRms(const std::vector<float>& v, std::size_t frame, std::size_t shift = 0)
{
    double sum = 0;
    for (std::size_t i = 0; i < kFrame; ++i) {
        const std::size_t at = frame * kFrame + i + shift;
        const double x = at < v.size() ? v[at] : 0;
        sum += x * x;
    }
    return std::sqrt(sum / kFrame);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"frames", "frames to time", "N", "3000"});
    parser.addOption({"realtime", "seconds of real-time capture", "S", "10"});
    parser.addHelpOption();
    parser.process(app);
    const int frames = std::max(100, parser.value("frames").toInt());
    const int realtimeSeconds = std::max(1, parser.value("realtime").toInt());

    const TestSignal signal = makeSignal();
    const std::size_t signalFrames = signal.noisy.size() / kFrame;

    // 1. One frame as the denoiser thread handles it: gain, scaling, RNNoise, scaling back.
    {
        auto state = nivola::voice::DenoiseState::create();
        const float gain = gainFactor(100);
        std::vector<double> cpu, wall;
        std::vector<float> frame(kFrame);
        for (int f = 0; f < frames; ++f) {
            const std::size_t at = std::size_t(f) % signalFrames * kFrame;
            std::copy_n(signal.noisy.begin() + std::ptrdiff_t(at), kFrame, frame.begin());
            const auto started = std::chrono::steady_clock::now();
            const double cpuStarted = threadCpuMs();
            for (float& v : frame)
                v *= gain;
            denoiseFrame(*state, frame);
            cpu.push_back(threadCpuMs() - cpuStarted);
            wall.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                    .count());
        }
        const Figures c = figures(cpu), w = figures(wall);
        std::printf(
            "gain + RNNoise per 10 ms frame (%d frames): thread CPU median %.3f ms, p99 %.3f ms, max %.3f ms"
            " (goal <= 0.5 ms)\n",
            frames, c.median, c.p99, c.max);
        std::printf("  wall median %.3f ms, p99 %.3f ms, max %.3f ms; real-time factor %.3f\n", w.median,
                    w.p99, w.max, c.median / 10.0);
    }

    // 2. The capture thread's share: gain and scheduling per 10 ms quantum (the denoiser runs on
    //    its own thread and is waited for before the next quantum, as a denoiser keeping up is).
    {
        auto chain = MicrophoneProcessingChain::create(true, 1.0f);
        std::vector<double> cpu;
        std::vector<float> quantum(kFrame);
        for (int f = 0; f < std::min(frames, 1000); ++f) {
            std::copy_n(signal.noisy.begin() + std::ptrdiff_t(std::size_t(f) % signalFrames * kFrame), kFrame,
                        quantum.begin());
            const double started = threadCpuMs();
            chain->process(quantum);
            cpu.push_back(threadCpuMs() - started);
            while (chain->framesDenoised() < chain->worklet()->nextInputFrame())
                std::this_thread::yield();
        }
        const Figures c = figures(cpu);
        std::printf("capture thread per 10 ms quantum (gain + scheduler): median %.4f ms, p99 %.4f ms\n",
                    c.median, c.p99);
    }

    // 3. The pipeline in real time: a capture thread delivering 10 ms every 10 ms for S seconds,
    //    with noise suppression on; the process's CPU over the wall time.
    {
        MicrophonePipeline pipeline;
        QSignalSpy settled(&pipeline, &MicrophonePipeline::settled);
        pipeline.setNoiseSuppressionEnabled(true);
        pipeline.setInputGain(100);
        pipeline.start();
        settled.wait(10000);
        const double cpuStarted = processCpuSeconds();
        const auto started = std::chrono::steady_clock::now();
        std::thread capture([&] {
            std::vector<std::int16_t> pcm(kFrame);
            auto next = std::chrono::steady_clock::now();
            for (int f = 0; f < realtimeSeconds * 100; ++f) {
                for (int i = 0; i < kFrame; ++i)
                    pcm[std::size_t(i)] = std::int16_t(std::clamp(
                        signal.noisy[(std::size_t(f) % signalFrames) * kFrame + std::size_t(i)] * 32768.0f,
                        -32768.0f, 32767.0f));
                pipeline.processCaptured(std::span<std::int16_t>(pcm));
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
            }
        });
        capture.join();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("pipeline in real time with noise suppression (%d s): %.2f %% of one core\n",
                    realtimeSeconds, 100 * (processCpuSeconds() - cpuStarted) / wall);
        pipeline.stop();
    }

    // 4. Noise reduction on the fixed signal, labelled from the clean one: speech-free frames
    //    (the frame and its three neighbours each side silent in the clean signal) and speech
    //    frames (within 30 dB of the loudest clean frame).
    {
        auto state = nivola::voice::DenoiseState::create();
        std::vector<float> out = signal.noisy;
        for (std::size_t f = 0; f < signalFrames; ++f)
            denoiseFrame(*state, std::span<float>(out.data() + f * kFrame, kFrame));
        // The denoiser's delay, by cross-correlation with the clean signal (0 to 40 ms).
        std::size_t delay = 0;
        double best = -1;
        for (std::size_t shift = 0; shift <= 1920; shift += 48) {
            double dot = 0;
            for (std::size_t i = 0; i + shift < out.size(); i += 4)
                dot += double(signal.clean[i]) * out[i + shift];
            if (dot > best) {
                best = dot;
                delay = shift;
            }
        }
        double loudest = 0;
        for (std::size_t f = 0; f < signalFrames; ++f)
            loudest = std::max(loudest, frameRms(signal.clean, f));
        double noiseIn = 0, noiseOut = 0, speechClean = 0, speechNoisy = 0, speechOut = 0;
        int quiet = 0, speech = 0;
        for (std::size_t f = 3; f + 3 < signalFrames; ++f) {
            bool silent = true;
            for (std::size_t g = f - 3; g <= f + 3; ++g)
                silent = silent && frameRms(signal.clean, g) == 0;
            if (silent && f * kFrame >= std::size_t(kRate)) { // the model adapts during the first second
                noiseIn += std::pow(frameRms(signal.noisy, f), 2);
                noiseOut += std::pow(frameRms(out, f, delay), 2);
                ++quiet;
            } else if (dbfs(frameRms(signal.clean, f)) > dbfs(loudest) - 30) {
                speechClean += std::pow(frameRms(signal.clean, f), 2);
                speechNoisy += std::pow(frameRms(signal.noisy, f), 2);
                speechOut += std::pow(frameRms(out, f, delay), 2);
                ++speech;
            }
        }
        const double inDb = dbfs(std::sqrt(noiseIn / quiet)), outDb = dbfs(std::sqrt(noiseOut / quiet));
        std::printf("noise reduction (white noise, 5 dB SNR, %.0f ms delay): speech-free frames %.1f -> %.1f "
                    "dBFS = %.1f dB"
                    " removed (%d frames)\n",
                    double(delay) * 1000 / kRate, inDb, outDb, inDb - outDb, quiet);
        std::printf("  speech frames (%d): clean %.1f, noisy %.1f, denoised %.1f dBFS\n", speech,
                    dbfs(std::sqrt(speechClean / speech)), dbfs(std::sqrt(speechNoisy / speech)),
                    dbfs(std::sqrt(speechOut / speech)));
    }
    return 0;
}
