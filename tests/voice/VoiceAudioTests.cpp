/*
 * Drives VoiceAudio through devices that the tests step by hand: capture pushes microphone frames
 * in, render pulls loudspeaker samples out. Microphone chunks and playback reports arrive by
 * callback and are recorded under a mutex, so the tests wait for the expected number before they
 * look at them. Playback is 24 kHz mono float, cut into buffers of 2,400 samples or 0.1 s, while
 * the microphone side delivers 16 kHz 16-bit chunks. The echo test joins both sides by feeding the
 * rendered sound back into the microphone.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "FakeTextToSpeech.h"
#include "voice/AudioDevices.h"
#include "voice/VoiceAudio.h"

#include <QMutex>

#include <cmath>

namespace {

// An engine over driven devices, with what it delivers recorded.
struct Rig {
    // The default microphone is 48 kHz stereo with no echo cancelling, so that what is delivered
    // depends on the conversion alone.
    explicit Rig(AudioDevices::Format format = {48000, 2}, const QString &canceller = QStringLiteral("none"))
    {
        auto driven = std::make_unique<DrivenAudioDevices>(format);
        // Taken before the move: VoiceAudio owns the devices from then on, and this pointer is
        // good only as long as audio lives.
        devices = driven.get();
        audio = std::make_unique<VoiceAudio>(std::move(driven), EchoCanceller::make(canceller));
        audio->onMicAudio = [this](const QByteArray &chunk) {
            QMutexLocker lock(&mutex);
            chunks << chunk;
        };
        // The receiver is set before the start, so no captured buffer can come before it.
        audio->start();
    }
    QList<QByteArray> delivered()
    {
        // Returns a copy made under the lock, which the caller can walk through while more chunks
        // arrive.
        QMutexLocker lock(&mutex);
        return chunks;
    }
    QList<double> played()
    {
        QMutexLocker lock(&mutex);
        return reports;
    }
    // The callback refers to this rig, so the rig has to outlive the audio queued with it.
    std::function<void(double)> recorder()
    {
        return [this](double seconds) {
            QMutexLocker lock(&mutex);
            reports << seconds;
        };
    }
    std::vector<float> render(int frames)
    {
        // The filler of -9 lies outside the range of sound. A sample the device leaves unwritten
        // therefore shows up, even where silence is expected.
        std::vector<float> out(size_t(frames), -9.0f);
        devices->render(out.data(), frames);
        return out;
    }
    DrivenAudioDevices *devices = nullptr;
    std::unique_ptr<VoiceAudio> audio;
    QMutex mutex;
    QList<QByteArray> chunks;
    QList<double> reports;
};

// A slow ramp, not a constant: neighbouring samples differ by a millionth, so a lost, repeated or
// misplaced sample breaks an exact comparison.
QByteArray floats(int frames, float first = 0.0f)
{
    QByteArray bytes(qsizetype(frames) * 4, Qt::Uninitialized);
    auto *p = reinterpret_cast<float *>(bytes.data());
    for (int i = 0; i < frames; ++i)
        p[i] = first + float(i) * 1e-6f;
    return bytes;
}

// Root mean square in 16-bit units over the chunks as one stream. The skip is counted in bytes
// across chunk borders, so 3200 leaves out the first 1,600 samples, 0.1 s at 16 kHz. With nothing
// left to measure the answer is 0.
double rms16(const QList<QByteArray> &chunks, qsizetype skipBytes = 0)
{
    double sum = 0;
    qsizetype count = 0;
    qsizetype seen = 0;
    for (const QByteArray &chunk : chunks) {
        const auto *s = reinterpret_cast<const qint16 *>(chunk.constData());
        for (qsizetype i = 0; i < chunk.size() / 2; ++i, seen += 2) {
            if (seen < skipBytes)
                continue;
            sum += double(s[i]) * double(s[i]);
            ++count;
        }
    }
    return count ? std::sqrt(sum / double(count)) : 0;
}

} // namespace

class VoiceAudioTests : public QObject {
    Q_OBJECT
private slots:
    // The microphone's first channel, at its own rate, becomes 16 kHz mono
    // 16-bit chunks of 20 ms, one per captured buffer.
    void microphoneChunks_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("minBytes");
        QTest::addColumn<int>("maxBytes");
        QTest::newRow("48 kHz stereo") << 48000 << 2 << 640 << 640;
        // 882 frames at 44.1 kHz come to 320 samples, 640 bytes, but the resampler may give out up
        // to two samples more or less in one buffer.
        QTest::newRow("44.1 kHz mono") << 44100 << 1 << 636 << 644;
        QTest::newRow("16 kHz mono") << 16000 << 1 << 640 << 640;
    }
    void microphoneChunks()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, minBytes);
        QFETCH(int, maxBytes);
        Rig rig({rate, channels});
        const int frames = rate / 50;
        std::vector<float> buffer(size_t(frames * channels));
        // The time runs on across the buffers, so the sine has no jump at their borders that would
        // add to the measured level.
        qint64 t = 0;
        for (int b = 0; b < 50; ++b) {
            for (int i = 0; i < frames; ++i, ++t) {
                buffer[size_t(i * channels)] = 0.05f * float(std::sin(2 * M_PI * 440.0 * double(t) / rate));
                for (int c = 1; c < channels; ++c)
                    buffer[size_t(i * channels + c)] = 0.9f; // other channels are not heard
            }
            rig.devices->capture(buffer.data(), frames);
        }
        QVERIFY(spinUntil([&] { return rig.delivered().size() == 50; }));
        qsizetype total = 0;
        for (const QByteArray &chunk : rig.delivered()) {
            QVERIFY2(chunk.size() >= minBytes && chunk.size() <= maxBytes, QByteArray::number(chunk.size()));
            total += chunk.size();
        }
        // Single chunks may vary, but the differences must not add up: after one second at most
        // four samples are missing or extra.
        QVERIFY(std::abs(total - 50 * 640) <= 8);
        // A sine of amplitude 0.05 after the resampler has settled: RMS
        // 0.0354 of full scale, -29 dBFS.
        QVERIFY(std::abs(rms16(rig.delivered(), 3200) / 32767.0 - 0.03536) < 0.002);
        // RMS 0.0354 is about -29.0 dBFS, and (-29.0 + 50) / 40 is about 0.524, within the
        // tolerance.
        QVERIFY(std::abs(rig.audio->userLevel() - 0.5233) < 0.005);
    }

    void levels_data()
    {
        // The expected values fit (dBFS + 50) / 40, held between 0 and 1. RMS 0.1 is -20 dBFS and
        // gives 30 / 40 = 0.75; 0.01 is -40 and gives 0.25. Full scale would give 1.25 and 0.001
        // would give -0.25, so both are cut to the ends.
        QTest::addColumn<float>("amplitude"); // of a square wave: its RMS
        QTest::addColumn<double>("expected");
        QTest::newRow("silence") << 0.0f << 0.0;
        QTest::newRow("full scale") << 1.0f << 1.0;
        QTest::newRow("RMS 0.1") << 0.1f << 0.75;
        QTest::newRow("RMS 0.01") << 0.01f << 0.25;
        QTest::newRow("below -50 dBFS") << 0.001f << 0.0;
    }
    void levels()
    {
        QFETCH(float, amplitude);
        QFETCH(double, expected);
        // Both signs have the same size, so the RMS equals the amplitude for any stretch of the
        // wave, whatever length the level is measured over.
        std::vector<float> square(960);
        for (size_t i = 0; i < square.size(); ++i)
            square[i] = i % 2 ? amplitude : -amplitude;
        QVERIFY(std::abs(VoiceAudio::level(square.data(), int(square.size())) - expected) < 1e-4);
        // The agent's level follows what the output actually played.
        Rig rig({16000, 1});
        rig.audio->enqueue(QByteArray(reinterpret_cast<const char *>(square.data()), 960 * 4));
        rig.render(VoiceAudio::levelWindow);
        QVERIFY(std::abs(rig.audio->botLevel() - expected) < 1e-4);
        rig.devices->capture(square.data(), 960);
        QVERIFY(std::abs(rig.audio->userLevel() - expected) < 1e-4);
        rig.audio->stop();
        // Stopping clears both levels, so the last loudness does not stay on display.
        QCOMPARE(rig.audio->userLevel(), 0.0);
        QCOMPARE(rig.audio->botLevel(), 0.0);
    }

    void queuedFollowsWhatIsHeard()
    {
        Rig rig;
        const QByteArray speech = floats(24000, 0.25f);
        rig.audio->enqueue(speech, rig.recorder());
        rig.audio->enqueue(QByteArray(3, 'x'), rig.recorder()); // no whole sample: nothing
        // 24,000 samples in buffers of 2,400 make ten. The three stray bytes add no buffer and no
        // report, or the counts below would be off by one.
        QCOMPARE(rig.audio->queued(), 10);
        std::vector<float> heard;
        for (int step = 1; step <= 20; ++step) {
            const std::vector<float> out = rig.render(1200);
            heard.insert(heard.end(), out.begin(), out.end());
            // Half a buffer played is not yet heard; a whole one is.
            const int reports = step / 2;
            // Reports come a little after the render, hence the wait. Step 1 has played 1,200
            // samples and expects none, step 2 completes the first 2,400 and expects one.
            QVERIFY(spinUntil([&] { return rig.played().size() == reports; }));
            QCOMPARE(rig.audio->queued(), 10 - reports);
        }
        QCOMPARE(rig.played(), QList<double>(10, 0.1));
        // Compared byte for byte: the samples reach the output unscaled, in order and without gaps
        // where buffers meet.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(heard.data()), qsizetype(heard.size() * 4)), speech);
        // Nothing queued: silence.
        QCOMPARE(rig.render(100), std::vector<float>(100, 0.0f));
    }

    void oddLengths()
    {
        Rig rig;
        // The extra byte is cut off and the 2,400 whole samples before it still make one full
        // buffer, reported as 0.1 s.
        rig.audio->enqueue(floats(2400) + "z", rig.recorder()); // 9,601 bytes
        QCOMPARE(rig.audio->queued(), 1);
        rig.render(2400);
        QVERIFY(spinUntil([&] { return rig.played().size() == 1; }));
        QCOMPARE(rig.played().first(), 0.1);
        QCOMPARE(rig.audio->queued(), 0);
    }

    void flushDropsQueuedAudioAtOnce()
    {
        Rig rig;
        rig.audio->enqueue(floats(24000, 0.5f), rig.recorder());
        rig.render(2400);
        QVERIFY(spinUntil([&] { return rig.played().size() == 1; }));
        rig.render(600); // part of the second buffer is playing
        rig.audio->flush();
        QCOMPARE(rig.audio->queued(), 0);
        QCOMPARE(rig.audio->botLevel(), 0.0);
        // The 1,800 samples left of the second buffer must not sound either, so the silence starts
        // with the very first sample.
        QCOMPARE(rig.render(2400), std::vector<float>(2400, 0.0f));
        // New audio plays and is reported; the dropped buffers never are.
        rig.audio->enqueue(floats(4800, -0.5f), [&](double s) { rig.recorder()(-s); });
        // These reports are recorded with a minus sign, which tells them from any late report of
        // the flushed audio.
        QCOMPARE(rig.audio->queued(), 2);
        const std::vector<float> out = rig.render(4800);
        QCOMPARE(out.front(), -0.5f);
        QVERIFY(spinUntil([&] { return rig.played().size() == 3; }));
        // One report from before the flush and two from after it. The buffer that was cut off
        // partway counts as not played.
        QCOMPARE(rig.played(), (QList<double>{0.1, -0.1, -0.1}));
        QCOMPARE(rig.audio->queued(), 0);
    }

    void stopClearsEverything()
    {
        Rig rig;
        rig.audio->enqueue(floats(4800, 0.5f), rig.recorder());
        // Stops in the middle of the first buffer, with a second one still waiting.
        rig.render(1000);
        rig.audio->stop();
        QCOMPARE(rig.audio->queued(), 0);
        QVERIFY(!rig.devices->isRunning());
    }

    // Speech played and captured back through a delayed, quieter echo path
    // loses at least 20 dB with the in-process canceller on.
    void echoIsCancelled()
    {
        std::vector<float> speech = FakeTextToSpeech::synthesize(
            QStringLiteral("This is the assistant speaking through the loudspeaker while the microphone listens. "
                           "Every word it says comes back a little later and a little quieter."),
            24000, nullptr);
        // More than four seconds of speech, so that at least two remain to be measured after the
        // two left out for adapting.
        QVERIFY(speech.size() > 24000 * 4);
        // Plays the speech through one canceller and returns the RMS of what the microphone
        // delivers, or -1 when a chunk fails to arrive. A new rig for each run keeps the two
        // measurements apart.
        auto echoEnergy = [&](const QString &canceller) {
            Rig rig({48000, 2}, canceller);
            rig.audio->enqueue(QByteArray(reinterpret_cast<const char *>(speech.data()), qsizetype(speech.size() * 4)));
            std::vector<float> line(4800, 0.0f); // the echo path: 50 ms of delay at 48 kHz
            std::vector<float> input(960 * 2);
            // A step is 20 ms on both sides: 480 samples played at 24 kHz, 960 frames captured at
            // 48 kHz. A last part shorter than a step is left out.
            const int steps = int(speech.size() / 480);
            for (int step = 0; step < steps; ++step) {
                const std::vector<float> out = rig.render(480);
                for (int i = 0; i < 960; ++i) {
                    // Up to 48 kHz, through the room at a third of the level.
                    const float a = out[size_t(i / 2)];
                    // Odd positions take the middle of two neighbouring samples. The last sample
                    // of a step has no right neighbour here and is repeated.
                    const float b = size_t(i / 2 + 1) < out.size() ? out[size_t(i / 2 + 1)] : a;
                    line.push_back(0.33f * (i % 2 ? (a + b) / 2 : a));
                }
                for (int i = 0; i < 960; ++i)
                    input[size_t(2 * i)] = input[size_t(2 * i + 1)] = line[size_t(i)];
                // Removing as many samples as were added keeps the delay constant: what is pushed
                // in step 0 reaches the microphone in step 5.
                line.erase(line.begin(), line.begin() + 960);
                rig.devices->capture(input.data(), 960);
                // As a sound card would, give the receiver its time.
                if (!spinUntil([&] { return rig.delivered().size() == step + 1; }))
                    return -1.0;
            }
            // After the first two seconds, which the canceller takes to adapt.
            return rms16(rig.delivered(), 2 * 32000);
        };
        const double plain = echoEnergy(QStringLiteral("none"));
        const double cancelled = echoEnergy(QStringLiteral("webrtc"));
        qInfo("echo RMS without cancelling %.1f, with %.1f", plain, cancelled);
        // Without a clear echo in the plain run there would be nothing to cancel and the ratio
        // would mean little.
        QVERIFY(plain > 500);
        // Checked before the ratio, because the -1 of a failed run would be raised to 1 below and
        // pass for excellent cancelling.
        QVERIFY(cancelled >= 0);
        // The lower bound of 1 avoids dividing by zero when the echo is gone completely. 20 dB is
        // a factor of ten, so a plain RMS of 500 has to fall to 50 or less.
        const double attenuation = 20 * std::log10(plain / std::max(cancelled, 1.0));
        QVERIFY2(attenuation >= 20, qPrintable(QStringLiteral("attenuation %1 dB").arg(attenuation)));
    }
};

QH_TEST(VoiceAudioTests)
#include "VoiceAudioTests.moc"
