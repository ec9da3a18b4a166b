/*
 * Takes a voice agent from start to its end against a test fixture whose services, audio and clock
 * are driven by hand. QtTest fills a table from each "_data" slot and runs the slot of the same
 * name once per row, with a new fixture each time. A test breaks or holds back one part, starts
 * the agent, lets pending work run with spinUntil or settle, then checks phase, cues, bytes sent
 * and what was closed. Timed behaviour moves only by clock.advance, so limits are tested from both
 * sides without real waiting. A gate left unset holds a step open, which is how the tests act in
 * the middle of connecting or answering.
 */
#include "LogCapture.h"
#include "TestMain.h"
#include "VoiceAgentFixture.h"

#include <QSignalSpy>

using Phase = VoiceAgent::Phase;

// Lets a QTest data column carry a cue list, as the expected cues in startFailures do.
Q_DECLARE_METATYPE(QList<VoiceCue>)

namespace {
// Compared whole with the failed state, so a change to the agent's wording has to be repeated
// here.
const QString microphoneText =
    QStringLiteral("Quernhold can't use the microphone. Allow it in system settings, Privacy, Microphone.");
}

// A conversation's life: starting, connecting, failing, the idle close.
class VoiceAgentTests : public QObject {
    Q_OBJECT

private slots:
    // Each way a start can fail ends in its text; only a push-to-talk start
    // whose microphone already ran answers with the error cue, on an engine
    // that stops 0.45 s later.
    void startFailures_data()
    {
        QTest::addColumn<bool>("handsFree");
        QTest::addColumn<QString>("broken");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QList<VoiceCue>>("cues");
        const QList<VoiceCue> none;
        // The wake cue comes from the microphone starting, before the later failure adds the error
        // cue; a start that fails earlier has neither.
        const QList<VoiceCue> wakeThenError{VoiceCue::wake, VoiceCue::error};
        QTest::newRow("no session provider") << false << "provider"
                                             << "Voice is not set up." << none;
        QTest::newRow("microphone refused") << false << "microphone" << microphoneText << none;
        QTest::newRow("engine does not start") << false << "engine"
                                               << "No sound device." << none;
        QTest::newRow("credentials, push-to-talk") << false << "session"
                                                   << "Voice is off." << wakeThenError;
        // Hands-free, no wake cue has played by the time the credentials fail, so the same fault
        // as in the row above stays silent.
        QTest::newRow("credentials, hands-free") << true << "session"
                                                 << "Voice is off." << none;
        QTest::newRow("detector, push-to-talk") << false << "detector"
                                                << "Model missing." << wakeThenError;
        QTest::newRow("speech-to-text, push-to-talk") << false << "stt"
                                                      << "Bad key." << wakeThenError;
        QTest::newRow("engine, hands-free") << true << "engine"
                                            << "No sound device." << none;
    }
    void startFailures()
    {
        QFETCH(bool, handsFree);
        QFETCH(QString, broken);
        QFETCH(QString, message);
        QFETCH(QList<VoiceCue>, cues);
        AgentFixture f(handsFree);
        // One part is broken per row. With the provider or the microphone the message is the
        // agent's own text; in the other cases the test plants the message and expects it back
        // unchanged.
        if (broken == u"provider")
            f.agent->setSessionProvider({});
        if (broken == u"microphone")
            f.parts->microphone = false;
        if (broken == u"engine")
            f.parts->audioStartError = message;
        if (broken == u"session")
            f.sessions.error = message;
        if (broken == u"detector")
            f.parts->turnsError = message;
        if (broken == u"stt")
            f.parts->sttError = message;
        // Must exist before the start, or the failure line would be logged before anyone captures
        // it.
        LogCapture log(QStringLiteral("voice"));

        f.agent->start();
        // The press comes straight after the start, while connecting is still under way, so the
        // failure meets a held key and must also end the talking state.
        if (!handsFree)
            f.agent->startTalking();
        QVERIFY(spinUntil([&] { return f.agent->phase() == Phase::Failed; }));
        QCOMPARE(f.agent->state(), VoiceAgent::State::failed(message));
        QVERIFY(log.lines().join(u'\n').contains(QStringLiteral("Voice failed: ") + message));
        QVERIFY(!f.agent->isTalking());
        // A start can fail before any audio object is made; that counts as no cues, and f.audio()
        // is asked only when there is one.
        const QList<VoiceCue> played = f.parts->audios.isEmpty() ? QList<VoiceCue>() : f.audio().cues();
        QCOMPARE(played, cues);
        if (cues.contains(VoiceCue::error)) {
            QVERIFY(f.audio().running);
            // The two steps bracket the 0.45 s stop: at 0.44 s the engine still runs so the error
            // cue can be heard, at 0.46 s it has stopped.
            f.clock.advance(0.44);
            QVERIFY(f.audio().running);
            f.clock.advance(0.02);
            QVERIFY(!f.audio().running);
        } else if (!f.parts->audios.isEmpty()) {
            // With no error cue to play out, the engine must already be stopped without the clock
            // moving.
            QVERIFY(!f.audio().running);
        }
    }

    // Push-to-talk: the wake cue plays as soon as the microphone runs; what
    // is said while the services connect reaches speech-to-text; a release
    // while connecting ends the turn once connected with 0.2 s of silence
    // and the finalize.
    void pushToTalkWhileConnecting_data()
    {
        QTest::addColumn<bool>("releasedEarly");
        QTest::newRow("key held") << false;
        QTest::newRow("key released while connecting") << true;
    }
    void pushToTalkWhileConnecting()
    {
        QFETCH(bool, releasedEarly);
        AgentFixture f;
        // Holds the credentials back, so the agent stays in Connecting until the gate is set
        // below.
        f.sessions.gate = std::make_shared<Completion<void>>();
        // Created before the start so that it counts the change to connecting as well as the one
        // to connected.
        QSignalSpy states(f.agent.get(), &VoiceAgent::stateChanged);
        f.agent->start();
        f.agent->startTalking();
        QVERIFY(spinUntil([&] { return !f.parts->audios.isEmpty() && f.audio().running; }));
        QCOMPARE(f.agent->phase(), Phase::Connecting);
        QCOMPARE(f.audio().cues(), QList<VoiceCue>{VoiceCue::wake});
        QVERIFY(f.agent->isTalking());

        // The 0.2 s of silence expected below is 6400 bytes, or 32000 bytes a second, so each of
        // these chunks is 0.1 s of speech. The agent has to keep them, in order, until there is a
        // speech-to-text service to send them to.
        const QByteArray spoken(3200, '\x11');
        f.audio().hear(spoken);
        f.audio().hear(spoken);
        if (releasedEarly) {
            f.agent->stopTalking();
            // A release counts only after 0.3 s, since a new press within that time would continue
            // the turn.
            f.clock.advance(0.3);
            QVERIFY(!f.agent->isTalking());
            f.audio().hear(QByteArray(3200, '\x22')); // key up: not held
        }
        f.sessions.gate->set();
        QVERIFY(spinUntil([&] { return f.agent->phase() == Phase::Connected; }));
        QCOMPARE(states.count(), 2); // connecting, connected
        QByteArray expected = spoken + spoken;
        if (releasedEarly)
            expected += QByteArray(6400, '\0');
        // Compares every byte: the 0x22 chunk heard after the release would show up as extra data,
        // and the silence has to follow the speech, not precede it.
        QCOMPARE(f.stt().sentBytes(), expected);
        QCOMPARE(f.stt().finalizes, releasedEarly ? 1 : 0);

        if (releasedEarly) {
            // The turn released during connecting is still waiting for its final words; their
            // arrival turns it into a single request.
            f.stt().finalized(QStringLiteral("Read my mail"));
            f.settle();
            QCOMPARE(f.replies().requests.size(), 1);
            QCOMPARE(f.replies().requests[0].last().toObject(),
                     message(QStringLiteral("user"), QStringLiteral("Read my mail")));
        }
    }

    // A release and a press within 0.3 s keep the microphone open and the
    // same turn going.
    void quickRepressKeepsTheTurn_data()
    {
        QTest::addColumn<double>("gap");
        QTest::addColumn<bool>("turnEnded");
        QTest::newRow("pressed again after 0.29 s") << 0.29 << false;
        QTest::newRow("pressed again after 0.31 s") << 0.31 << true;
    }
    void quickRepressKeepsTheTurn()
    {
        QFETCH(double, gap);
        QFETCH(bool, turnEnded);
        AgentFixture f;
        QVERIFY(f.connect());
        // The fixture's connect leaves the key held in push-to-talk, so these words belong to a
        // turn already open.
        f.stt().words(QStringLiteral("Find the"));
        f.settle();
        f.agent->stopTalking();
        f.clock.advance(gap);
        f.agent->startTalking();
        // Gives a release that was not cancelled time to take effect. After a gap of 0.29 s it
        // would fire 0.01 s into this second and send a finalize; after 0.31 s the finalize has
        // already gone out and the press opens a new turn.
        f.clock.advance(1.0);
        QCOMPARE(f.stt().finalizes, turnEnded ? 1 : 0);
        QCOMPARE(f.agent->isTalking(), true);
        // Checks only the end of the stream, because the ended turn has put its silence in front
        // of this chunk.
        f.audio().hear(QByteArray(640, '\x33'));
        QVERIFY(f.stt().sentBytes().endsWith(QByteArray(640, '\x33')));
    }

    // A conversation closed while connecting stays idle, whatever connecting
    // ends with later.
    void closeWhileConnecting_data()
    {
        QTest::addColumn<bool>("sessionFails");
        QTest::newRow("credentials arrive later") << false;
        QTest::newRow("credentials fail later") << true;
    }
    void closeWhileConnecting()
    {
        QFETCH(bool, sessionFails);
        AgentFixture f;
        f.sessions.gate = std::make_shared<Completion<void>>();
        if (sessionFails)
            f.sessions.error = QStringLiteral("Voice is off.");
        f.agent->start();
        f.agent->startTalking();
        // Waits until the credentials have been asked for, so that the close lands in the middle
        // of connecting.
        QVERIFY(spinUntil([&] { return f.sessions.asked == 1; }));
        f.agent->close();
        QCOMPARE(f.agent->phase(), Phase::Idle);
        QVERIFY(!f.audio().running);
        // Created after the close, so it counts only changes caused by the late credentials.
        QSignalSpy states(f.agent.get(), &VoiceAgent::stateChanged);
        f.sessions.gate->set();
        // Longer than the 0.45 s an error cue keeps the engine running, so a delayed reaction
        // would show as well.
        f.clock.advance(1.0);
        f.settle();
        QCOMPARE(states.count(), 0);
        QCOMPARE(f.agent->phase(), Phase::Idle);
        // Credentials arriving after the close must not open a speech-to-text connection, and the
        // check below shows that their failure plays no error cue.
        QVERIFY(f.parts->stts.isEmpty());
        QCOMPARE(f.audio().cues(), QList<VoiceCue>{VoiceCue::wake});
    }

    // 120 s without a turn close a conversation that has nothing going on;
    // one that is talking, holding words, waiting for final words or
    // answering gets another 120 s.
    void idleClose_data()
    {
        QTest::addColumn<QString>("going");
        QTest::addColumn<bool>("closes");
        QTest::newRow("nothing") << "" << true;
        QTest::newRow("key held") << "talking" << false;
        QTest::newRow("final words of an unfinished turn") << "words" << false;
        QTest::newRow("waiting for final words") << "waiting" << false;
        QTest::newRow("answering") << "answering" << false;
    }
    void idleClose()
    {
        QFETCH(QString, going);
        QFETCH(bool, closes);
        // Hands-free, only the detector ends a turn, so final words can sit in an unfinished turn.
        // In push-to-talk the release below would end it.
        AgentFixture f(going == u"waiting" || going == u"words");
        // Never set, so the answer in the "answering" row stays open past the idle limit. The
        // other rows leave the scripted reply unused.
        auto gate = std::make_shared<Completion<void>>();
        f.parts->script.push_back({{QStringLiteral("Working on it")}, {}, {}, gate});
        QVERIFY(f.connect());
        // Releases the key that connecting left held and lets the 0.3 s pass; otherwise the
        // "nothing" row would count as talking.
        if (f.agent->pushesToTalk()) {
            f.agent->stopTalking();
            f.clock.advance(0.3);
        }
        if (going == u"talking")
            f.agent->startTalking();
        if (going == u"words")
            f.stt().finalized(QStringLiteral("Find"));
        if (going == u"answering") {
            f.say(QStringLiteral("Read my mail"));
            QCOMPARE(f.replies().requests.size(), 1);
        }
        f.settle();
        if (going == u"waiting") {
            // Hands-free, the detector ends the turn just before the close is
            // due; the final words are still awaited when it is.
            f.clock.advance(119.0);
            f.stt().words(QStringLiteral("Find"));
            f.turns().channel.push(TurnEvent::turnEnded());
            f.settle();
            // The close is due at 120 s, and the 2.0 s wait begun at 119 s lasts until 121 s. At
            // 120.5 s the due time has passed while the wait is still open, which the empty
            // request list confirms.
            f.clock.advance(1.5);
            QCOMPARE(f.replies().requests.size(), 0);
        } else {
            // One second past the 120 s limit, but well short of the second 120 s that a busy
            // conversation is given.
            f.clock.advance(121.0);
        }
        QCOMPARE(f.agent->phase(), closes ? Phase::Idle : Phase::Connected);
        if (closes) {
            QVERIFY(f.stt().closed);
            QVERIFY(f.tts().closed);
            QVERIFY(f.turns().closed);
            QVERIFY(!f.audio().running);
        }
    }

    // A service failure ends the conversation with its text and no cue; a
    // speech service whose stream just ends does too.
    void serviceFailures_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("message");
        const QString closedText = QStringLiteral("The speech service closed the connection.");
        QTest::newRow("speech-to-text fails") << "stt failed"
                                              << "Soniox: quota";
        QTest::newRow("text-to-speech fails") << "tts failed"
                                              << "Cartesia ended the stream.";
        QTest::newRow("speech-to-text stream ends") << "stt ends" << closedText;
        QTest::newRow("text-to-speech stream ends") << "tts ends" << closedText;
        // The empty message marks the exception: losing the detector's stream leaves the
        // conversation connected.
        QTest::newRow("detector stream ends") << "turns end"
                                              << "";
    }
    void serviceFailures()
    {
        QFETCH(QString, event);
        QFETCH(QString, message);
        AgentFixture f;
        QVERIFY(f.connect());
        if (event == u"stt failed")
            f.stt().failed(message);
        if (event == u"tts failed")
            f.tts().failed(message);
        if (event == u"stt ends")
            f.stt().channel.finish();
        if (event == u"tts ends")
            f.tts().channel.finish();
        if (event == u"turns end")
            f.turns().channel.finish();
        f.settle();
        if (message.isEmpty()) {
            QCOMPARE(f.agent->phase(), Phase::Connected);
            return;
        }
        QCOMPARE(f.agent->state(), VoiceAgent::State::failed(message));
        // The single cue is the wake cue from connecting. Unlike a failed push-to-talk start, a
        // failure in a running conversation adds no error cue, so the engine stops without the
        // 0.45 s delay.
        QCOMPARE(f.audio().cues(), QList<VoiceCue>{VoiceCue::wake});
        QVERIFY(!f.audio().running);
        QVERIFY(f.stt().closed);
        QVERIFY(f.tts().closed);
        QVERIFY(!f.agent->isTalking());
    }

    // Start does nothing while a conversation runs, and starts afresh after
    // a failure; the mode is read at each start.
    void startRereadsTheMode()
    {
        AgentFixture f;
        QVERIFY(f.connect());
        QVERIFY(f.agent->pushesToTalk());
        // Changes the setting in mid-conversation. The start that follows is ignored, so there is
        // still one speech-to-text client and the mode stays push-to-talk.
        AppSettings::shared().setVoiceHandsFree(true);
        f.agent->start();
        f.settle();
        QCOMPARE(f.parts->stts.size(), 1);
        QVERIFY(f.agent->pushesToTalk());
        f.stt().failed(QStringLiteral("Soniox: gone"));
        f.settle();
        QCOMPARE(f.agent->phase(), Phase::Failed);
        // Watches from the failure on, so the one change it counts comes from the new start
        // reading the changed setting.
        QSignalSpy mode(f.agent.get(), &VoiceAgent::pushesToTalkChanged);
        QVERIFY(f.connect());
        QCOMPARE(f.parts->stts.size(), 2);
        QVERIFY(!f.agent->pushesToTalk());
        QCOMPARE(mode.count(), 1);
        // Hands-free: the microphone feeds both the service and the detector.
        f.audio().hear(QByteArray(640, '\x01'));
        QCOMPARE(f.stt().sentBytes().size(), 640);
        QCOMPARE(f.turns().bytes, 640);
        QCOMPARE(f.audio().cues(), QList<VoiceCue>{VoiceCue::wake});
    }
};

// Q_OBJECT in a .cpp file needs its generated .moc included after the class, as the next line
// does.
QH_TEST(VoiceAgentTests)
#include "VoiceAgentTests.moc"
