/*
 * Exercises the parts of the voice meter that need no sound hardware: the ring of recent samples,
 * the spectrum analyser, the list of buffer callbacks, and a meter that was never started. The
 * inputs are generated ramps and sines, so expected values can be worked out by hand. The one case
 * about a missing microphone skips itself where one is present. Ring and analyser keep state
 * between calls, so the order of steps within a case matters.
 */
#include "TestMain.h"

#include "VoiceGlowKit/BufferHandlers.h"
#include "VoiceGlowKit/SampleRing.h"
#include "VoiceGlowKit/SpectrumAnalyser.h"
#include "VoiceGlowKit/VoiceMeter.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <numbers>

namespace {

// Each value tells its own position, which makes a shifted or reordered read visible. The numbers
// used here stay below 2^24, up to which a float holds whole numbers exactly, so they can be
// compared for equality.
std::vector<float> ramp(size_t count, float from = 0)
{
    std::vector<float> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = from + float(i);
    return out;
}

// Starts at phase zero on every call, so repeated calls with the same arguments give the same
// block.
std::vector<float> sine(size_t count, double hz, double rate, double amplitude = 1)
{
    std::vector<float> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = float(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    return out;
}

} // namespace

// The meter's sample ring, its spectrum analyser on synthetic sines, its
// buffer callbacks, and the meter without a run.
class VoiceMeterTests : public QObject {
    Q_OBJECT
private slots:
    void ringKeepsTheNewestSamplesOldestFirst()
    {
        SampleRing ring(VoiceMeter::ringCapacity);
        const std::vector<float> four = ramp(4, 1);
        ring.write(four.data(), four.size());
        // Asking for more than the ring holds returns what is there, without padding.
        QCOMPARE(ring.latest(size_t(10)).samples, four);

        // A single write larger than the ring keeps only its end: the first sample left is number
        // 300000 - 262144 = 37856.
        const std::vector<float> many = ramp(300000);
        ring.write(many.data(), many.size());
        QCOMPARE(ring.filled(), size_t(262144));
        const auto all = ring.latest(size_t(1) << 20).samples;
        QCOMPARE(all.size(), size_t(262144));
        QCOMPARE(all.front(), float(300000 - 262144));
        QCOMPARE(all.back(), 299999.0f);
        // The index moves by the samples kept, not by the samples offered; counting all 300000
        // would have left it at 37860.
        QCOMPARE(ring.writeIndex(), size_t(4)); // 4 + 262144 wraps back to 4

        // Across the end of the buffer.
        const std::vector<float> tail = ramp(10, 5e6f);
        ring.write(tail.data(), tail.size());
        // Twelve samples are the ten just written plus the last two of the long ramp, 299998 and
        // 299999, so the new values begin at index 2.
        const auto newest = ring.latest(size_t(12)).samples;
        QCOMPARE(newest.front(), 299998.0f);
        QCOMPARE(newest[2], 5e6f);
        QCOMPARE(newest.back(), 5e6f + 9);
    }

    void ringServesDurationsAtItsRate()
    {
        SampleRing ring(1000);
        // No rate has been set yet, so a duration cannot be turned into a number of samples and
        // the answer is empty.
        const auto none = ring.latest(1.0);
        QVERIFY(none.samples.empty());
        QCOMPARE(none.sampleRate, 0.0);
        ring.restart(48000);
        const std::vector<float> some = ramp(600);
        ring.write(some.data(), some.size());
        auto latest = ring.latest(0.001); // 48 samples
        QCOMPARE(latest.samples.size(), size_t(48));
        QCOMPARE(latest.samples.back(), 599.0f);
        QCOMPARE(latest.sampleRate, 48000.0);
        // Ten seconds would be 480000 samples; the 600 that were written are all that come back.
        QCOMPARE(ring.latest(10.0).samples.size(), size_t(600));
        ring.clear();
        QCOMPARE(ring.filled(), size_t(0));
        QCOMPARE(ring.rate(), 48000.0); // the rate outlives a run
    }

    // At 48 kHz a bin is 46.875 Hz wide: low covers bins 1-7, mid 6-43 and
    // high 42-128, so bins 6, 7, 42 and 43 are smoothed twice per analysis.
    void binsOnBandEdgesAreSmoothedTwice()
    {
        SpectrumAnalyser analyser(1024);
        const double width = 48000.0 / 1024;
        // A sine centred on a bin: |X(k)| / n = amplitude x 0.42 / 2 (the
        // window's mean), so one smoothing step gives half of that and two
        // give three quarters.
        std::vector<float> block = sine(1024, 6 * width, 48000, 0.5);
        // Bin 20 lies in the mid band alone, so it is smoothed once and serves as the contrast to
        // bin 6, which low and mid share.
        const std::vector<float> other = sine(1024, 20 * width, 48000, 0.5);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] += other[i];
        analyser.analyse(block, 48000);
        const std::vector<float> smoothed = analyser.smoothed();
        // The peak is 0.105, so bin 6 should read 0.07875 after two smoothing steps and bin 20
        // should read 0.0525 after one.
        const double peak = 0.5 * 0.42 / 2;
        QVERIFY2(std::abs(smoothed[6] - 0.75 * peak) < 1e-4, qPrintable(QString::number(smoothed[6])));
        QVERIFY2(std::abs(smoothed[20] - 0.5 * peak) < 1e-4, qPrintable(QString::number(smoothed[20])));
        QCOMPARE(smoothed[0], 0.0f);   // outside every band: never smoothed
        QCOMPARE(smoothed[200], 0.0f); // above the high band
    }

    void sinesLightTheirBand_data()
    {
        QTest::addColumn<double>("hz");
        QTest::addColumn<int>("band");
        QTest::newRow("150 Hz: low") << 150.0 << 0;
        QTest::newRow("1 kHz: mid") << 1000.0 << 1;
        QTest::newRow("4 kHz: high") << 4000.0 << 2;
    }

    void sinesLightTheirBand()
    {
        QFETCH(double, hz);
        QFETCH(int, band);
        SpectrumAnalyser analyser;
        SpectrumAnalyser::Reading reading;
        // A single block would show only the first smoothing step; eight equal ones bring the
        // levels close to where they settle.
        for (int i = 0; i < 8; ++i)
            reading = analyser.analyse(sine(1024, hz, 48000), 48000);
        // A sine of amplitude 1 has a root mean square of 0.7071.
        QVERIFY(std::abs(reading.rms - std::sqrt(0.5)) < 0.01);
        for (int other = 0; other < 3; ++other) {
            QVERIFY(reading.bands[size_t(other)] >= 0 && reading.bands[size_t(other)] <= 1);
            // The margin of 0.1 asks for a clear winner, so a band that leads by rounding alone
            // fails.
            if (other != band)
                QVERIFY2(reading.bands[size_t(band)] > reading.bands[size_t(other)] + 0.1,
                         qPrintable(QStringLiteral("%1 vs %2").arg(reading.bands[size_t(band)])
                                        .arg(reading.bands[size_t(other)])));
        }
    }

    void silenceReadsNothingOnceTheSmoothingHasDecayed()
    {
        SpectrumAnalyser analyser;
        const std::vector<float> silence(1024, 0.0f);
        SpectrumAnalyser::Reading reading = analyser.analyse(silence, 48000);
        QCOMPARE(reading.rms, 0.0);
        QCOMPARE(reading.bands, (std::array<double, 3>{0, 0, 0}));
        analyser.analyse(sine(1024, 1000, 48000), 48000);
        // The level reading belongs to the block, but the bands carry over: one silent block after
        // the sine must still show it.
        reading = analyser.analyse(silence, 48000);
        const double ringing = reading.bands[1];
        QVERIFY2(ringing > 0.05, qPrintable(QString::number(ringing))); // the smoothing still holds the sine
        for (int i = 0; i < 40; ++i)
            reading = analyser.analyse(silence, 48000);
        // Exact zeros are required here, not merely small numbers, so a remainder that keeps
        // halving must not show in the reading.
        QCOMPARE(reading.bands, (std::array<double, 3>{0, 0, 0}));
    }

    void handlersReceiveEveryBufferUntilRemoved()
    {
        BufferHandlers handlers;
        int first = 0;
        int second = 0;
        // Declared before its callback because the callback captures it by reference and reads it
        // only when called, after add() has returned the id.
        QUuid secondId;
        const QUuid firstId = handlers.add([&](const QAudioBuffer &) { ++first; });
        // A callback may remove itself while it is being called.
        secondId = handlers.add([&](const QAudioBuffer &) {
            ++second;
            handlers.remove(secondId);
        });
        QAudioFormat format;
        format.setSampleRate(16000);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Float);
        const QAudioBuffer buffer(QByteArray(64, 0), format);
        handlers.dispatch(buffer);
        handlers.dispatch(buffer);
        // The second callback removes itself during the first dispatch, which must neither skip
        // the first callback nor call the second again.
        QCOMPARE(first, 2);
        QCOMPARE(second, 1);
        handlers.remove(QUuid::createUuid()); // names nothing
        handlers.remove(firstId);
        handlers.dispatch(buffer);
        QCOMPARE(first, 2);
    }

    void aMeterWithoutARunReadsNothing()
    {
        VoiceMeter meter;
        // Stopping a meter that is not running must not announce a change, which the count of zero
        // confirms.
        QSignalSpy changes(&meter, &VoiceMeter::isRunningChanged);
        QVERIFY(!meter.read());
        QCOMPARE(meter.currentRMS(), 0.0);
        const auto recent = meter.recentSamples(1);
        QVERIFY(recent.samples.empty());
        QCOMPARE(recent.sampleRate, 0.0);
        meter.stop();
        QVERIFY(!meter.isRunning());
        QCOMPARE(changes.count(), 0);

        bool thrown = false;
        try {
            // The missing file must be reported by an exception, and the failed start must not
            // leave the meter marked as running.
            meter.start(QUrl::fromLocalFile(QStringLiteral("/nonexistent/voice.wav")), false);
        } catch (const VoiceMeter::PlatformError &) {
            thrown = true;
        }
        QVERIFY(thrown);
        QVERIFY(!meter.isRunning());
    }

    void startWithoutAMicrophoneFailsWithNoInput()
    {
        // The failure under test can only occur on a machine without an input device.
        if (!QMediaDevices::defaultAudioInput().isNull())
            QSKIP("this machine has a microphone");
        VoiceMeter meter;
        // Stays empty when nothing is thrown, so a start that succeeds fails the comparison below
        // just as a wrong error does.
        std::optional<VoiceMeter::MeterError> error;
        try {
            meter.start();
        } catch (VoiceMeter::MeterError e) {
            error = e;
        }
        QCOMPARE(error, std::optional(VoiceMeter::MeterError::noInput));
        QVERIFY(!meter.isRunning());
    }
};

QH_TEST(VoiceMeterTests)
#include "VoiceMeterTests.moc"
