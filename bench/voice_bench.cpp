// On-device voice models, on one core: voice activity per 32 ms window (the
// shipped Silero model and the loudness meter), and the end-of-turn judgement
// on 8 s of audio (log-mel features plus the model) with a stand-in model in
// the size class of the real one (about 7.6 million weights, int8 as in a
// model quantised for the CPU: two convolutions and four attention and
// feed-forward blocks over 400 steps).
//
// The program pins itself, and so every thread the runtime starts, to one
// processor. Each figure is the median of its runs.
//
// Usage: voice_bench [WINDOWS [JUDGEMENTS]]   (defaults 3000 and 40)

#include "voice/Onnx.h"
#include "voice/SmartTurn.h"
#include "voice/VoiceActivity.h"
#include "voice/WhisperFeatures.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <sched.h>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Speech-like test audio: bursts of a voiced buzz with noise, and pauses.
std::vector<int16_t> syntheticAudio(size_t count)
{
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 0.05);
    std::vector<int16_t> out(count);
    for (size_t i = 0; i < count; ++i) {
        const double t = double(i) / 16000.0;
        const bool voiced = std::fmod(t, 1.5) < 1.0;
        double v = noise(random) * 0.1;
        if (voiced)
            v += 0.3 * std::sin(2 * std::numbers::pi * 140 * t) + 0.15 * std::sin(2 * std::numbers::pi * 700 * t) +
                 noise(random);
        out[i] = static_cast<int16_t>(std::clamp(v, -1.0, 1.0) * 32767);
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) {
        std::perror("voice_bench: sched_setaffinity");
        return 1;
    }
    const int windows = argc > 1 ? QByteArray(argv[1]).toInt() : 3000;
    const int judgements = argc > 2 ? QByteArray(argv[2]).toInt() : 40;
    if (windows <= 0 || judgements <= 0) {
        std::fprintf(stderr, "usage: voice_bench [WINDOWS [JUDGEMENTS]]\n");
        return 2;
    }

    try {
        VoiceActivity vad;
        const std::vector<int16_t> audio = syntheticAudio(size_t(windows) * 512);
        std::vector<double> vadTimes;
        for (int w = 0; w < windows; ++w) {
            QElapsedTimer timer;
            timer.start();
            vad.analyze(std::span(audio).subspan(size_t(w) * 512, 512));
            vadTimes.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::printf("voice activity: %.3f ms per 32 ms window (median of %d)\n", median(vadTimes), windows);

        Onnx::setModelFolders({QStringLiteral(QH_STANDIN_MODELS "/sized")});
        SmartTurn smartTurn;
        std::vector<float> turn(128000);
        for (size_t i = 0; i < turn.size(); ++i)
            turn[i] = audio[i % audio.size()] / 32768.0f;
        std::vector<double> featureTimes, judgeTimes;
        float probability = 0;
        for (int j = 0; j < judgements; ++j) {
            QElapsedTimer timer;
            timer.start();
            const std::vector<float> features = WhisperFeatures::logMel(turn);
            featureTimes.push_back(timer.nsecsElapsed() / 1e6);
            timer.restart();
            probability = smartTurn.probability(turn);
            judgeTimes.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::printf("end of turn: %.1f ms for 8 s of audio, features and inference (median of %d; features alone "
                    "%.1f ms; stand-in answered %.3f)\n",
                    median(judgeTimes), judgements, median(featureTimes), probability);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "voice_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
