// The voice pipeline's speech path on loopback:
//  1. text to first audible sample: from speak() until the audio engine's
//     output carries the first sample of the answer, through the stand-in
//     speech service and the text-to-speech client, less the time the
//     stand-in spent synthesising (the service's share, not the client's);
//     the output is pulled every 10 ms as a sound card would. Median of runs.
//  2. the audio callbacks' work (capture with the in-process echo canceller
//     at 48 kHz stereo, and playback) as a share of the audio time they
//     handled.
//
// Usage: speech_bench [RUNS]   (default 30)

#include "FakeTextToSpeech.h"
#include "runtime/Tasks.h"
#include "voice/AudioDevices.h"
#include "voice/CartesiaTTS.h"
#include "voice/VoiceAudio.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 30;

    FakeTextToSpeech standIn;
    if (!standIn.start()) {
        std::fprintf(stderr, "the stand-in did not start\n");
        return 1;
    }
    auto driven = std::make_unique<DrivenAudioDevices>(AudioDevices::Format{48000, 2});
    DrivenAudioDevices *devices = driven.get();
    VoiceAudio audio(std::move(driven), EchoCanceller::make(QStringLiteral("webrtc")));
    audio.start();
    CartesiaTTS tts(QStringLiteral("stand-in-tts-token"), QStringLiteral("2026-03-01"), QStringLiteral("sonic-3.6"),
                    QStringLiteral("voice"), standIn.url());

    // The "sound card": pulls 10 ms every 10 ms and notes the first audible sample.
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> firstAudible{-1};
    std::atomic<bool> stop{false};
    std::thread card([&] {
        std::vector<float> out(240);
        auto next = std::chrono::steady_clock::now();
        while (!stop) {
            devices->render(out.data(), int(out.size()));
            if (firstAudible.load() < 0 && std::any_of(out.begin(), out.end(), [](float s) { return s != 0.0f; }))
                firstAudible = clock.nsecsElapsed();
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
    });

    std::vector<double> latencies;
    for (int run = 0; run < runs + 1; ++run) {
        audio.flush();
        firstAudible = -1;
        const QString context = QStringLiteral("ctx-%1").arg(run);
        const qint64 began = clock.nsecsElapsed();
        tts.speak(QStringLiteral("Here is the answer to your question, number %1.").arg(run), context, true);
        bool done = false;
        while (!done) {
            const std::optional<CartesiaTTS::Event> event = blockOn(tts.events().next(), 30000);
            if (!event || event->kind == CartesiaTTS::Event::Kind::failed || event->kind == CartesiaTTS::Event::Kind::contextFailed) {
                std::fprintf(stderr, "speech failed: %s\n", event ? qPrintable(event->text) : "stream ended");
                stop = true;
                card.join();
                return 1;
            }
            if (event->kind == CartesiaTTS::Event::Kind::audio)
                audio.enqueue(event->samples);
            done = event->kind == CartesiaTTS::Event::Kind::done;
        }
        while (firstAudible.load() < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double total = double(firstAudible.load() - began) / 1e6;
        const double synthesis = standIn.lastSynthesisSeconds() * 1000.0;
        if (run > 0) // the first run warms the connection and the synthesiser
            latencies.push_back(total - synthesis);
    }
    stop = true;
    card.join();
    audio.flush();

    // The callbacks' work over 20 s of audio in 20 ms periods.
    const VoiceAudio::Load before = audio.callbackLoad();
    std::vector<float> speech = FakeTextToSpeech::synthesize(
        QStringLiteral("A long stretch of speech keeps the player busy while the microphone is captured."), 24000, nullptr);
    std::vector<float> mic(960 * 2);
    std::vector<float> out(480);
    for (int period = 0; period < 1000; ++period) {
        if (audio.queued() < 2)
            audio.enqueue(QByteArray(reinterpret_cast<const char *>(speech.data()), qsizetype(speech.size() * 4)));
        devices->render(out.data(), 480);
        for (int i = 0; i < 960; ++i)
            mic[size_t(2 * i)] = mic[size_t(2 * i + 1)] = 0.3f * out[size_t(i / 2)] + 0.01f * float(std::sin(i * 0.3));
        devices->capture(mic.data(), 960);
    }
    const VoiceAudio::Load after = audio.callbackLoad();
    audio.stop();
    const double busy = double(after.nanoseconds - before.nanoseconds) / 1e9;
    const double handled = after.seconds - before.seconds;

    std::printf("text to first audible sample (client's share, median of %d): %.1f ms (limit 150 ms)\n", runs,
                median(latencies));
    std::printf("audio callbacks' work: %.2f%% of their period (limit 10%%)\n", 100.0 * busy / handled);
    return 0;
}
