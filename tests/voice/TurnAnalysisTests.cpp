/*
 * Drives the turn analysis with scripted speech probabilities and checks when speech starts, stops
 * and ends a turn, and which audio is kept for the end-of-turn model. The fixture queues one
 * probability for each window of sine it feeds, and the analysis calls back with events that are
 * stored beside the current window count. Tests first feed loud non-speech so that the smoothed
 * volume does not hold speech back, then count windows exactly. Positions such as speechStart()
 * are sample offsets into the kept audio, so they shift when old audio is dropped and begin again
 * after a turn ends.
 */
#include "TestMain.h"
#include "TestSupport.h"
#include "VoiceTestSupport.h"

#include "voice/SmartTurn.h"
#include "voice/TurnAnalysis.h"

#include <QRegularExpression>

using namespace VoiceTest;
using Kind = TurnEvent::Kind;

namespace {

// 512 samples, which at 16 kHz is 32 ms.
constexpr size_t window = TurnAnalysis::window;

// Kept outside the tests because a Qt message handler is a plain function and cannot capture
// anything. Each test that uses it clears it first.
QStringList logged;
void captureLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    logged << message;
}

// A turn analysis over a scripted speech model and, when named, a stand-in
// end-of-turn model. Audio is a loud sine throughout, so the model's script
// alone decides speech; events are kept with the window count at which they
// came.
struct Fixture {
    // Shared with the scripted model, so a test can go on adding probabilities, inject a failure
    // and read the call count after the model has been handed over.
    std::shared_ptr<ScriptedModel::Script> script = std::make_shared<ScriptedModel::Script>();
    std::vector<std::pair<TurnEvent, size_t>> events;
    // Everything passed in by feed(), never trimmed, so tests can compare the kept audio with the
    // original. Its length also gives the next sine its offset, which keeps the wave continuous
    // across windows.
    std::vector<int16_t> fed;
    size_t windows = 0;
    std::unique_ptr<TurnAnalysis> analysis;

    // An empty name leaves the end-of-turn model null. The callback holds this fixture's address,
    // so the fixture must not be moved once built.
    explicit Fixture(const QString &endOfTurnModel)
    {
        ModelFolders folders({standins()});
        std::unique_ptr<SmartTurn> smartTurn;
        if (!endOfTurnModel.isEmpty())
            smartTurn = std::make_unique<SmartTurn>(endOfTurnModel, OnnxRuntime::shared());
        analysis = std::make_unique<TurnAnalysis>(std::make_unique<VoiceActivity>(std::make_unique<ScriptedModel>(script)),
                                                  std::move(smartTurn),
                                                  [this](const TurnEvent &e) { events.emplace_back(e, windows); });
    }

    void feed(int count, float probability, double amplitude = 0.3)
    {
        for (int i = 0; i < count; ++i) {
            {
                // The lock covers only the push and is released before add() runs the model that
                // reads the same script.
                std::lock_guard lock(script->mutex);
                script->next.push_back(probability);
            }
            const std::vector<int16_t> samples = sine(window, amplitude, fed.size());
            fed.insert(fed.end(), samples.begin(), samples.end());
            // Counted before add(), so an event raised during that call carries the 1-based number
            // of the window that caused it.
            ++windows;
            analysis->add(samples);
        }
    }
    void speech(int count) { feed(count, 0.9f); }
    void pause(int count) { feed(count, 0.0f); }
    // Loud non-speech until the smoothed volume is high.
    void prime() { pause(30); }

    std::vector<Kind> kinds() const
    {
        std::vector<Kind> out;
        for (const auto &[event, at] : events)
            out.push_back(event.kind);
        return out;
    }
};

} // namespace

class TurnAnalysisTests : public QObject {
    Q_OBJECT
private slots:
    // Two pieces of 320 samples make 640: one window of 512 is analysed and 128 samples wait for
    // more.
    void wholeWindowsAreAnalysedAndTheRestWaits()
    {
        Fixture f({});
        f.analysis->add(sine(320, 0.3));
        QCOMPARE(f.analysis->pending(), size_t(320));
        QCOMPARE(f.script->calls.load(), 0);
        f.analysis->add(sine(320, 0.3, 320));
        QCOMPARE(f.analysis->pending(), size_t(128));
        QCOMPARE(f.script->calls.load(), 1);
        QCOMPARE(f.analysis->turnAudio().size(), size_t(512));
    }

    void speechStartsOnceOnTheSixthSpeechWindow()
    {
        Fixture f(QStringLiteral("constant-0.3"));
        f.prime();
        f.speech(5);
        QVERIFY(f.events.empty());
        f.speech(1);
        QCOMPARE(f.kinds(), std::vector<Kind>{Kind::speechStarted});
        // 30 priming windows and 6 of speech. The start marker below equals 36 x 512 = 18,432, the
        // end of the confirming window and not the first window of speech.
        QCOMPARE(f.events[0].second, size_t(36));
        f.speech(1);
        QCOMPARE(f.events.size(), size_t(1));
        QVERIFY(f.analysis->userSpeaking());
        QCOMPARE(f.analysis->speechStart(), std::optional<size_t>(36 * window));
    }

    // Speech stops on the sixth non-speech window and carries the model's
    // probability; only a probability above 0.5 ends the turn at once.
    void theModelJudgesWhenSpeechStops_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<float>("probability");
        QTest::addColumn<bool>("endsAtOnce");
        // The threshold is exclusive, so exactly 0.5 leaves the turn open.
        QTest::newRow("0.5 does not end") << "constant-0.5" << 0.5f << false;
        QTest::newRow("0.51 ends") << "constant-0.51" << 0.51f << true;
        QTest::newRow("0.9 ends") << "constant-0.9" << 0.9f << true;
        QTest::newRow("no model: 0, silence decides") << "" << 0.0f << false;
    }

    void theModelJudgesWhenSpeechStops()
    {
        QFETCH(QString, model);
        QFETCH(float, probability);
        QFETCH(bool, endsAtOnce);
        Fixture f(model);
        f.prime();
        f.speech(20);
        f.pause(5);
        QCOMPARE(f.events.size(), size_t(1));
        f.pause(1);
        QCOMPARE(f.events.size(), endsAtOnce ? size_t(3) : size_t(2));
        QCOMPARE(f.events[1].first, TurnEvent::speechStopped(probability));
        // 30 + 20 + 6 = 56: the stop is reported in the window that confirms it. When the turn
        // ends at once, both events come from this same window.
        QCOMPARE(f.events[1].second, size_t(56));
        if (endsAtOnce) {
            QCOMPARE(f.events[2].first, TurnEvent::turnEnded());
            // Ending the turn clears the marker and the audio together, so what comes next is
            // measured from zero.
            QVERIFY(!f.analysis->speechStart());
            QVERIFY(f.analysis->turnAudio().empty());
        } else {
            QVERIFY(f.analysis->speechStart());
        }
    }

    // Not judged finished, the turn ends when 48,000 samples have come after
    // the stop: on the 94th window (94 x 512 = 48,128).
    void silenceEndsAnUnfinishedTurn()
    {
        Fixture f(QStringLiteral("constant-0.3"));
        f.prime();
        f.speech(20);
        f.pause(6);
        QCOMPARE(f.kinds(), (std::vector<Kind>{Kind::speechStarted, Kind::speechStopped}));
        f.pause(93);
        QCOMPARE(f.events.size(), size_t(2));
        // 93 x 512 = 47,616 is still short of 48,000. The count begins after the stop is
        // confirmed, so the six windows that led to it are not included.
        QCOMPARE(f.analysis->silence(), size_t(93 * window));
        f.pause(1);
        QCOMPARE(f.kinds(), (std::vector<Kind>{Kind::speechStarted, Kind::speechStopped, Kind::turnEnded}));
        QCOMPARE(f.analysis->silence(), size_t(0));
    }

    void speechResumingKeepsTheTurnOpen()
    {
        Fixture f(QStringLiteral("constant-0.3"));
        f.prime();
        f.speech(20);
        // Six windows confirm the stop and 50 more build up silence, well short of the 94 that
        // would end the turn.
        f.pause(6 + 50);
        const std::optional<size_t> start = f.analysis->speechStart();
        f.speech(6);
        QCOMPARE(f.kinds(), (std::vector<Kind>{Kind::speechStarted, Kind::speechStopped, Kind::speechStarted}));
        // The turn keeps its first start marker, so the model later hears the whole turn and not
        // just the resumed part. The silence starts again from zero, and a full 94 windows are
        // needed after the next stop.
        QCOMPARE(f.analysis->speechStart(), start);
        QCOMPARE(f.analysis->silence(), size_t(0));
        f.pause(6 + 93);
        QCOMPARE(f.events.back().first, TurnEvent::speechStopped(0.3f));
        f.pause(1);
        QCOMPARE(f.events.back().first, TurnEvent::turnEnded());
    }

    // Before any speech only the last 11.5 s are kept; the model is given the
    // turn from 0.7 s before the window in which speech was confirmed.
    void audioBeforeSpeechIsBounded()
    {
        Fixture f(QStringLiteral("constant-0.3"));
        // 400 x 512 = 204,800 samples, more than is kept, so the oldest are dropped and the newest
        // remain.
        f.pause(400); // 12.8 s
        QCOMPARE(f.analysis->turnAudio().size(), TurnAnalysis::keptBeforeSpeech);
        QCOMPARE(f.analysis->turnAudio().back(), f.fed.back() / 32768.0f);
        f.speech(6);
        const std::vector<float> audio = f.analysis->audioForModel();
        // Speech has only just been confirmed, so the marker stands at the end of the audio and
        // the model's share is the lead-in alone.
        QCOMPARE(audio.size(), TurnAnalysis::leadIn);
        QCOMPARE(audio.front(), f.fed[f.fed.size() - TurnAnalysis::leadIn] / 32768.0f);
    }

    void shortAudioIsGivenFromItsBeginning()
    {
        Fixture f(QStringLiteral("constant-0.9"));
        f.prime();
        f.speech(20);
        f.pause(6);
        QCOMPARE(f.events.back().first, TurnEvent::turnEnded());
        QVERIFY(f.analysis->turnAudio().empty());
        f.pause(2);
        f.speech(10);
        // The first turn has ended and its audio is gone, so the marker counts from there: 2 + 6 =
        // 8 windows. That is less than the lead-in, so the model gets all 12 windows, with nothing
        // read from before the beginning.
        QCOMPARE(f.analysis->speechStart(), std::optional<size_t>(8 * window));
        QCOMPARE(f.analysis->audioForModel().size(), size_t(12 * window));
    }

    // A long dictation keeps only what the model reads: the last 128,000
    // samples, with the start marker moved back by what was dropped.
    void aLongTurnKeepsOnlyWhatTheModelReads()
    {
        Fixture f(QStringLiteral("constant-0.3"));
        f.prime();
        f.speech(6);
        const size_t startAt = f.fed.size();
        f.speech(600); // 19.2 s more
        f.pause(6);
        const std::vector<float> &kept = f.analysis->turnAudio();
        QVERIFY(kept.size() <= TurnAnalysis::modelLength + TurnAnalysis::leadIn);
        QVERIFY(f.analysis->speechStart());
        // So much has been dropped that the start of speech itself is gone, and the marker stops
        // at zero instead of going below it.
        QCOMPARE(*f.analysis->speechStart(), size_t(0));
        const std::vector<float> audio = f.analysis->audioForModel();
        QVERIFY(audio.size() >= TurnAnalysis::modelLength);
        for (size_t i = 1; i <= TurnAnalysis::modelLength; ++i)
            QCOMPARE(audio[audio.size() - i], f.fed[f.fed.size() - i] / 32768.0f);
        // Confirms that the turn was long enough to force dropping; otherwise the checks above
        // would prove little.
        QVERIFY(f.fed.size() - startAt > TurnAnalysis::modelLength + TurnAnalysis::leadIn);
        QCOMPARE(f.events.back().first, TurnEvent::speechStopped(0.3f));
    }

    void aTurnShorterThanTheModelKeepsItsLeadIn()
    {
        Fixture f(QStringLiteral("constant-0.3"));
        f.pause(100);
        f.speech(100); // 3.2 s
        const size_t start = *f.analysis->speechStart();
        // The sixth of the 100 speech windows sets the marker, leaving 94 after it. Those 48,128
        // samples are fewer than the model reads, so the lead-in is still given in full.
        QCOMPARE(start, f.analysis->turnAudio().size() - 94 * window);
        QCOMPARE(f.analysis->audioForModel().size(), 94 * window + TurnAnalysis::leadIn);
    }

    void failuresAreLoggedAndTheWindowDropped()
    {
        logged.clear();
        auto previous = qInstallMessageHandler(captureLog);
        Fixture f(QStringLiteral("constant-0.3"));
        f.script->throwAtCall = 3;
        f.pause(5);
        // Restored before the comparisons, because a failing QCOMPARE returns at once and would
        // leave the handler installed for later tests.
        qInstallMessageHandler(previous);
        QCOMPARE(logged, QStringList{QStringLiteral("Turn detection failed: scripted failure")});
        // Of five windows the one whose call threw is missing, and the analysis carried on with
        // the rest.
        QCOMPARE(f.analysis->turnAudio().size(), size_t(4 * window));
    }

    void aFailingEndOfTurnModelLeavesTheTurnToSilence()
    {
        logged.clear();
        auto previous = qInstallMessageHandler(captureLog);
        Fixture f(QStringLiteral("wrong-output"));
        f.prime();
        f.speech(20);
        f.pause(6);
        qInstallMessageHandler(previous);
        QCOMPARE(logged, QStringList{QStringLiteral("Turn detection failed: Smart Turn gave no output.")});
        // The failure comes while the stop is being judged, so no speechStopped event is
        // delivered. Silence is counted all the same, and a turn can therefore end without a stop
        // having been reported.
        QCOMPARE(f.kinds(), std::vector<Kind>{Kind::speechStarted});
        f.pause(94);
        QCOMPARE(f.kinds(), (std::vector<Kind>{Kind::speechStarted, Kind::turnEnded}));
    }
};

QH_TEST(TurnAnalysisTests)
#include "TurnAnalysisTests.moc"
