/*
 * Feeds generated sine waves to Loudness and checks the volume it derives from them. One test
 * compares levels with the expected scale, the other how samples gather into a sliding block of
 * fixed length.
 */
#include "TestMain.h"
#include "TestSupport.h"
#include "VoiceTestSupport.h"

#include "voice/Loudness.h"

using namespace VoiceTest;

namespace {

// Brings 16-bit samples to the range from -1 up to just under 1, so 16384 becomes 0.5.
std::vector<float> scaled(const std::vector<int16_t> &samples)
{
    std::vector<float> out(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        out[i] = samples[i] / 32768.0f;
    return out;
}

} // namespace

class LoudnessTests : public QObject {
    Q_OBJECT
private slots:
    // The K-weighting is calibrated so that a full-scale 997 Hz sine reads
    // -3.01 LUFS; each 20 dB less amplitude reads 20 LU less.
    void volumeFollowsTheLoudnessScale_data()
    {
        QTest::addColumn<double>("amplitude");
        QTest::addColumn<double>("expected");
        QTest::newRow("full scale, clamped") << 1.0 << 1.0;
        // The volume is (LUFS + 110) / 100, so -23.01 gives about 0.87. Full scale at -3.01 would
        // give 1.07 and is clamped to 1.
        QTest::newRow("-20 dB: -23 LUFS") << 0.1 << (-23.01 + 110) / 100;
        QTest::newRow("-40 dB: -43 LUFS") << 0.01 << (-43.01 + 110) / 100;
        QTest::newRow("-60 dB: -63 LUFS") << 0.001 << (-63.01 + 110) / 100;
        // By the formula alone this would still be about 0.36, but anything below -70 LUFS counts
        // as silence.
        QTest::newRow("-70 dB: below -70 LUFS") << 0.0003 << 0.0;
        QTest::newRow("silence") << 0.0 << 0.0;
    }

    void volumeFollowsTheLoudnessScale()
    {
        QFETCH(double, amplitude);
        QFETCH(double, expected);
        Loudness loudness;
        loudness.add(scaled(sine(Loudness::blockLength, amplitude)));
        QVERIFY2(std::abs(loudness.volume() - expected) < 0.003,
                 qPrintable(QStringLiteral("%1 vs %2").arg(loudness.volume()).arg(expected)));
    }

    void onlyAFullBlockIsMeasuredAndTheLast6400Kept()
    {
        Loudness loudness;
        const std::vector<float> loud = scaled(sine(Loudness::blockLength + 600, 0.5));
        // One sample short of a block still reads 0. The rest then arrives, and the oldest 600
        // samples fall out.
        loudness.add(std::span(loud).first(Loudness::blockLength - 1));
        QCOMPARE(loudness.volume(), 0.0);
        loudness.add(std::span(loud).subspan(Loudness::blockLength - 1));
        QCOMPARE(loudness.block().size(), size_t(Loudness::blockLength));
        QCOMPARE(loudness.block().front(), loud[600]);
        QCOMPARE(loudness.block().back(), loud.back());
        QVERIFY(loudness.volume() > 0.9);
    }
};

QH_TEST(LoudnessTests)
#include "LoudnessTests.moc"
