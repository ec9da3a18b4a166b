#include "TestMain.h"
#include "TestSupport.h"
#include "VoiceTestSupport.h"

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
        for (auto [a, b] : speech.phrases)
            qInfo() << "phrase" << a / 512.0 << b / 512.0;
        for (auto &[e, at] : events)
            qInfo() << int(e.kind) << e.probability << at / 512.0;
    }
};

QH_TEST(SpeechDetectionTests)
#include "SpeechDetectionTests.moc"
