/*
 * Feeds 16-bit samples to a TurnDetector in uneven chunks and checks how they turn into 512-sample
 * windows, turn events and log messages. Where exact answers matter, a scripted model takes the
 * place of the voice model, and its call count tells how many windows have been analysed. The
 * tests wait for that count or for the next event after sending, because the results do not come
 * back from send itself. The script is shared with the detector, so its answers are changed under
 * its mutex.
 */
#include "TestMain.h"
#include "TestSupport.h"
#include "VoiceTestSupport.h"

#include "voice/SmartTurn.h"
#include "voice/TurnDetector.h"

#include <QtEndian>

using namespace VoiceTest;
using Kind = TurnEvent::Kind;

namespace {

// A Qt message handler is a plain function pointer and carries no state, so the messages collect
// outside the test class. The test clears the list before it installs the handler.
QStringList logged;
void captureLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    logged << message;
}

QByteArray bytesOf(const std::vector<int16_t> &samples)
{
    // Two bytes a sample, low byte first whatever the machine's own order. The loop writes the
    // whole array, which starts uninitialized.
    QByteArray bytes(qsizetype(samples.size() * 2), Qt::Uninitialized);
    for (size_t i = 0; i < samples.size(); ++i)
        qToLittleEndian<qint16>(samples[i], bytes.data() + 2 * i);
    return bytes;
}

// An empty result means that the event stream has ended.
std::optional<TurnEvent> nextEvent(TurnDetector &detector)
{
    return await(detector.events().next());
}

} // namespace

class TurnDetectorTests : public QObject {
    Q_OBJECT
private slots:
    void chunksAreJoinedAndAnOddByteIgnored()
    {
        auto script = std::make_shared<ScriptedModel::Script>();
        TurnDetector detector(std::make_unique<VoiceActivity>(std::make_unique<ScriptedModel>(script)), nullptr);
        QByteArray first = bytesOf(std::vector<int16_t>(320, 1000));
        first.append('\x7f'); // 641 bytes: 320 samples
        detector.send(first);
        detector.send(bytesOf(std::vector<int16_t>(192, 1000)));
        QVERIFY(spinUntil([&] { return script->calls.load() == 1; }));
        {
            std::lock_guard lock(script->mutex);
            // 320 + 192 samples fill the first window. Had the odd byte been kept, the second
            // chunk would be read one byte off and its samples would no longer be 1000.
            QCOMPARE(script->lastInput, std::vector<float>(512, 1000 / 32768.0f));
        }
        // The sentinel: one more whole window is the second call, and no third.
        detector.send(bytesOf(std::vector<int16_t>(512, 1000)));
        QVERIFY(spinUntil([&] { return script->calls.load() == 2; }));
        // One sample short of a window, then the missing one: the remainder has to survive from
        // one send to the next.
        detector.send(bytesOf(std::vector<int16_t>(511, 1000)));
        detector.send(bytesOf(std::vector<int16_t>(1, 1000)));
        QVERIFY(spinUntil([&] { return script->calls.load() == 3; }));
    }

    void eventsComeInOrderAndStopAtClose()
    {
        ModelFolders folders({standins()});
        auto script = std::make_shared<ScriptedModel::Script>();
        TurnDetector detector(std::make_unique<VoiceActivity>(std::make_unique<ScriptedModel>(script)),
                              std::make_unique<SmartTurn>(QStringLiteral("constant-0.9"), OnnxRuntime::shared()));
        {
            std::lock_guard lock(script->mutex);
            script->next.assign(30, 0.0f);              // loud, not speech
            script->next.insert(script->next.end(), 20, 0.9f); // speech
            // Windows 31 to 50 are speech and the sixth of them, window 36, enters speaking. From
            // window 51 on this value answers, and the sixth pause, window 56, ends the speech.
            script->otherwise = 0.0f;
        }
        size_t position = 0;
        auto chunk = [&](size_t count) {
            const std::vector<int16_t> samples = sine(count, 0.3, position);
            position += count;
            detector.send(bytesOf(samples));
        };
        // Chunks of 320 samples (20 ms), as the microphone sends them.
        for (int i = 0; i < 50 * 512 / 320 + 20; ++i)
            chunk(320);
        QCOMPARE(nextEvent(detector), std::optional(TurnEvent::speechStarted()));
        QCOMPARE(nextEvent(detector), std::optional(TurnEvent::speechStopped(0.9f)));
        QCOMPARE(nextEvent(detector), std::optional(TurnEvent::turnEnded()));

        // 100 chunks of 320 are 32,000 samples: 62 whole windows, with 256 samples left over for
        // the next part.
        QVERIFY(spinUntil([&] { return script->calls.load() == 62; }));

        // After close, chunks already queued are still analysed but what they
        // report (here speech starting again) is dropped.
        {
            std::lock_guard lock(script->mutex);
            script->next.assign(20, 0.9f);
        }
        {
            std::unique_lock hold(script->gate);
            for (int i = 0; i < 40; ++i)
                chunk(320);
            // Closing while the gate is still held puts the close ahead of the analysis of these
            // chunks.
            detector.close();
        }
        // The 256 samples left over and 40 x 320 new ones make 13,056, which is 25 more windows
        // and half of another.
        QVERIFY(spinUntil([&] { return script->calls.load() == 62 + 25; }));
        QCOMPARE(nextEvent(detector), std::optional<TurnEvent>());
    }

    void aMissingEndOfTurnModelIsLoggedOnceAndVoiceGoesOn()
    {
        ModelFolders folders({resourceModels()});
        logged.clear();
        auto previous = qInstallMessageHandler(captureLog);
        TurnDetector first;
        TurnDetector second;
        qInstallMessageHandler(previous);
        QVERIFY(!first.hasEndOfTurnModel());
        QVERIFY(!second.hasEndOfTurnModel());
        // Two detectors, one message: the memory of having logged it is not kept in the single
        // detector.
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged[0].startsWith(QStringLiteral("smart-turn-v3.2-cpu.onnx is missing from the app; turns end after "
                                                     "3.000000 s of silence.")),
                 qPrintable(logged[0]));
    }

    void aBrokenEndOfTurnModelStillFailsTheDetector()
    {
        // The first folder supplies the voice model but has no end-of-turn model, so the
        // unreadable file in the second one is what makes the constructor throw.
        ModelFolders folders({resourceModels(), standins(QStringLiteral("broken"))});
        QDir().mkpath(standins(QStringLiteral("broken")));
        QFile broken(standins(QStringLiteral("broken")) + QStringLiteral("/smart-turn-v3.2-cpu.onnx"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a model");
        broken.close();
        QVERIFY_THROWS_EXCEPTION(OnnxError, TurnDetector());
    }
};

QH_TEST(TurnDetectorTests)
#include "TurnDetectorTests.moc"
