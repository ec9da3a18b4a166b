/*
 * Checks the log-mel features that WhisperFeatures::logMel computes for a fixed-length clip at 16
 * kHz. One test writes a chirp to a temporary file, has a Python script compute the same features
 * from it, and compares the two value by value. The others need no reference: they feed in
 * silence, the chirp, a single click and a short clip, and check the floor, the range, the layout
 * and the length rule. The tests share no state, so their order does not matter.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "voice/WhisperFeatures.h"

#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// 8 s sweeping from 60 Hz to 7.5 kHz, with a slow swell in level.
std::vector<float> chirp()
{
    std::vector<float> out(WhisperFeatures::audioLength);
    const double seconds = 8.0, from = 60.0, to = 7500.0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / 16000.0;
        // Phase is the integral of the frequency from + (to - from) * t / seconds, hence the t * t
        // / (2 * seconds). Using the momentary frequency times t instead would sweep twice as fast
        // and pass the 8 kHz limit of this sample rate.
        const double phase = 2 * std::numbers::pi * (from * t + (to - from) * t * t / (2 * seconds));
        out[i] = float((0.2 + 0.6 * t / seconds) * std::sin(phase));
    }
    return out;
}

} // namespace

class WhisperFeaturesTests : public QObject {
    Q_OBJECT
private slots:
    void matchesAnIndependentReference()
    {
        const std::vector<float> samples = chirp();
        QTemporaryDir dir;
        QFile input(dir.filePath(QStringLiteral("chirp.f32")));
        QVERIFY(input.open(QIODevice::WriteOnly));
        // Raw floats without a header, in this machine's byte order. The file is closed before the
        // script starts so that no samples are still buffered.
        input.write(reinterpret_cast<const char *>(samples.data()), qint64(samples.size() * sizeof(float)));
        input.close();
        const QString output = dir.filePath(QStringLiteral("reference.f32"));
        QProcess python;
        python.start(QStringLiteral(QH_DEBIAN_PYTHON),
                     {QStringLiteral(QH_TEST_DATA_DIR "/logmel_reference.py"), input.fileName(), output});
        QVERIFY(python.waitForFinished(60000));
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
        QFile file(output);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // 80 bands of 800 frames. The size must be checked before the bytes are read as floats,
        // since the loop below indexes all 64000.
        QCOMPARE(bytes.size(), qsizetype(64000 * sizeof(float)));
        const auto *reference = reinterpret_cast<const float *>(bytes.constData());

        const std::vector<float> features = WhisperFeatures::logMel(samples);
        QCOMPARE(features.size(), size_t(64000));
        double worst = 0;
        for (size_t i = 0; i < features.size(); ++i)
            worst = std::max(worst, double(std::abs(features[i] - reference[i])));
        QVERIFY2(worst <= 1e-4, qPrintable(QStringLiteral("largest difference %1").arg(worst)));
        // The chirp's features are not flat: the comparison means something.
        const auto [low, high] = std::minmax_element(features.begin(), features.end());
        QVERIFY(*high - *low > 1.5f);
    }

    void silenceIsFlatAtTheFloor()
    {
        const std::vector<float> features = WhisperFeatures::logMel(std::vector<float>(WhisperFeatures::audioLength, 0.0f));
        QCOMPARE(features.size(), size_t(64000));
        // Whisper's scaling puts the 1e-10 power floor at log10 = -10, and (-10 + 4) / 4 is
        // exactly -1.5.
        QVERIFY(std::all_of(features.begin(), features.end(), [](float v) { return v == -1.5f; }));
    }

    void valuesSpanAtMostEightDecades()
    {
        const std::vector<float> features = WhisperFeatures::logMel(chirp());
        const auto [low, high] = std::minmax_element(features.begin(), features.end());
        // Values lie at most 8 below the peak in log10, and the division by 4 makes that 2; the
        // small extra allows for float rounding.
        QVERIFY(*high - *low <= 2.0f + 1e-6f);
    }

    void framesRunWithinEachBand()
    {
        // A click at 1 s lights frame 100 (and its neighbours) in every band;
        // band major order puts frame t of band b at b * 800 + t.
        std::vector<float> samples(WhisperFeatures::audioLength, 0.0f);
        // Frames are 160 samples apart, so sample 16000 falls on frame 100.
        samples[16000] = 1.0f;
        const std::vector<float> features = WhisperFeatures::logMel(samples);
        for (int band : {0, 40, 79}) {
            const float *row = features.data() + band * 800;
            QVERIFY(row[100] > row[50]);
            QVERIFY(row[100] > row[150]);
        }
    }

    void otherLengthsGiveNothing()
    {
        QVERIFY(WhisperFeatures::logMel(std::vector<float>(1000, 0.1f)).empty());
    }
};

QH_TEST(WhisperFeaturesTests)
#include "WhisperFeaturesTests.moc"
