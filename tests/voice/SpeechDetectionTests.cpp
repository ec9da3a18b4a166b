#include "TestMain.h"
#include "TestSupport.h"
#include "VoiceTestSupport.h"

#include "voice/Loudness.h"
#include "voice/SmartTurn.h"
#include "voice/TurnAnalysis.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

using namespace VoiceTest;
using Kind = TurnEvent::Kind;

namespace {

constexpr size_t window = TurnAnalysis::window;

struct Speech {
    std::vector<int16_t> samples;
    std::vector<std::pair<size_t, size_t>> phrases; // first and last sample
};

// espeak-ng's speech, brought to 16 kHz, with silences of the given seconds
// around and between the phrases.
Speech synthesise(const QStringList &silencesAndPhrases)
{
    Speech speech;
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("speech.wav"));
    QProcess python;
    python.start(QStringLiteral(QH_DEBIAN_PYTHON),
                 QStringList{QStringLiteral(QH_TEST_DATA_DIR "/speech_fixture.py"), wav} + silencesAndPhrases);
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        qFatal("speech_fixture.py failed: %s", python.readAllStandardError().constData());
    QFile json(wav + QStringLiteral(".json"));
    json.open(QIODevice::ReadOnly);
    for (const QJsonValue &segment :
         QJsonDocument::fromJson(json.readAll()).object().value(QStringLiteral("segments")).toArray())
        speech.phrases.emplace_back(segment.toArray().at(0).toInteger(), segment.toArray().at(1).toInteger());
    QFile file(wav);
    file.open(QIODevice::ReadOnly);
    const QByteArray data = file.readAll().mid(44); // the fixture writes a plain 44-byte header
    speech.samples.resize(size_t(data.size() / 2));
    for (size_t i = 0; i < speech.samples.size(); ++i)
        speech.samples[i] = qFromLittleEndian<qint16>(data.constData() + 2 * i);
    return speech;
}

} // namespace

class SpeechDetectionTests : public QObject {
    Q_OBJECT
private slots:
    void synthesisedSpeechGivesEventsAtTheExpectedTimes()
    {
        const Speech speech = synthesise({QStringLiteral("1.0"), QStringLiteral("please archive the newsletter from yesterday"),
                                          QStringLiteral("0.8"), QStringLiteral("and then read me the latest message"),
                                          QStringLiteral("4.0")});
        QCOMPARE(speech.phrases.size(), size_t(2));

        ModelFolders folders({resourceModels(), standins()});
        size_t position = 0;
        std::vector<std::pair<TurnEvent, size_t>> events;
        TurnAnalysis analysis(std::make_unique<VoiceActivity>(),
                              std::make_unique<SmartTurn>(QStringLiteral("constant-0.3"), OnnxRuntime::shared()),
                              [&](const TurnEvent &e) { events.emplace_back(e, position); });
        for (; position + window <= speech.samples.size();) {
            const std::span<const int16_t> chunk(speech.samples.data() + position, window);
            position += window;
            analysis.add(chunk);
        }
        // Expected, window by window (1-based, an event belongs to the window
        // that yielded it): speech is heard from the phrase's first window
        // once the smoothed loudness has reached 0.6 (the meter is checked on
        // its own elsewhere), and is confirmed five windows later; it stops
        // on the sixth window after the phrase's last; the turn ends 94
        // windows after the last stop.
        Loudness meter;
        double volume = 0;
        std::vector<double> volumes{0};
        for (size_t at = 0; at + window <= speech.samples.size(); at += window) {
            std::vector<float> samples(window);
            for (size_t i = 0; i < window; ++i)
                samples[i] = speech.samples[at + i] / 32768.0f;
            meter.add(samples);
            volume += 0.2 * (meter.volume() - volume);
            volumes.push_back(volume);
        }
        std::vector<std::pair<Kind, size_t>> expected;
        for (const auto &[first, last] : speech.phrases) {
            size_t heard = first / window + 1;
            while (volumes[heard] < 0.6)
                ++heard;
            expected.emplace_back(Kind::speechStarted, heard + 5);
            expected.emplace_back(Kind::speechStopped, (last + window - 1) / window + 6);
        }
        expected.emplace_back(Kind::turnEnded, expected.back().second + 94);

        QCOMPARE(events.size(), expected.size());
        for (size_t i = 0; i < events.size(); ++i) {
            const auto &[event, at] = events[i];
            QCOMPARE(event.kind, expected[i].first);
            if (event.kind == Kind::speechStopped)
                QCOMPARE(event.probability, 0.3f);
            const long windowAt = long(at / window);
            QVERIFY2(std::abs(windowAt - long(expected[i].second)) <= 1,
                     qPrintable(QStringLiteral("event %1 at window %2, expected %3").arg(i).arg(windowAt).arg(expected[i].second)));
        }
        // The turn's end is exact: 48,000 samples after the stop.
        QCOMPARE(events[4].second - events[3].second, 94 * window);
    }
};

QH_TEST(SpeechDetectionTests)
#include "SpeechDetectionTests.moc"
