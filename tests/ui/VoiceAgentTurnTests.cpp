#include "LogCapture.h"
#include "TestMain.h"
#include "VoiceAgentFixture.h"

#include <QSignalSpy>

using Phase = VoiceAgent::Phase;

// Turn taking: what ends a turn, what it is taken as, and what cuts into a
// running answer.
class VoiceAgentTurnTests : public QObject {
    Q_OBJECT

    // A connected agent in the middle of speaking an answer: one sentence
    // sent to speech, the request held open.
    static void answering(AgentFixture &f, std::shared_ptr<Completion<void>> gate)
    {
        f.parts->script.push_back({{QStringLiteral("You have two new messages. ")}, {}, {}, std::move(gate)});
        QVERIFY(f.connect());
        f.say(QStringLiteral("Read my mail"));
        QCOMPARE(f.tts().requests.size(), 1);
    }

private slots:
    // The third word of the user's turn silences the answer; one or two
    // don't. Final and provisional words of the turn count together.
    void wordsInterrupt_data()
    {
        QTest::addColumn<QString>("finalWords");
        QTest::addColumn<QString>("provisional");
        QTest::addColumn<bool>("interrupts");
        QTest::newRow("one word") << ""
                                  << "Stop" << false;
        QTest::newRow("two words") << ""
                                   << "Stop  it" << false;
        QTest::newRow("three words") << ""
                                     << "Stop it now" << true;
        QTest::newRow("two final, one provisional") << "Stop it"
                                                    << " now" << true;
        QTest::newRow("spaces only around two") << ""
                                                << "  Stop\nit  " << false;
    }
    void wordsInterrupt()
    {
        QFETCH(QString, finalWords);
        QFETCH(QString, provisional);
        QFETCH(bool, interrupts);
        AgentFixture f;
        auto gate = std::make_shared<Completion<void>>();
        answering(f, gate);
        f.agent->startTalking(); // silences the answer; a new one starts below
        f.settle();
        f.replies().steps.push_back({{QStringLiteral("Here it is. ")}, {}, {}, gate});
        f.agent->stopTalking();
        f.clock.advance(0.3);
        f.stt().finalized(QStringLiteral("Go on"));
        f.settle();
        QCOMPARE(f.replies().requests.size(), 2);
        const int flushes = f.audio().flushes;
        const qsizetype cancels = f.tts().cancelled.size();

        // Hands-free style speech while the key is up: the service still hears.
        if (!finalWords.isEmpty())
            f.stt().finalized(finalWords);
        f.stt().words(provisional);
        f.settle();
        QCOMPARE(f.audio().flushes > flushes, interrupts);
        QCOMPARE(f.tts().cancelled.size() > cancels, interrupts);
        QCOMPARE(f.agent->transcript(), finalWords + provisional);
    }

    // A key press silences a running answer: every live speech context gets
    // its cancel, the player is flushed, audio still arriving is dropped.
    void keyPressBargesIn()
    {
        AgentFixture f;
        auto gate = std::make_shared<Completion<void>>();
        answering(f, gate);
        f.tts().audio(0, 0.3, 'a');
        f.settle();
        const QString live = f.tts().context(0);
        f.agent->startTalking();
        f.settle();
        QCOMPARE(f.tts().cancelled, QStringList{live});
        QVERIFY(f.audio().flushes >= 1);
        QCOMPARE(f.audio().queued(), 0);
        const qsizetype scheduled = f.audio().scheduled.size();
        f.tts().audio(0, 0.3, 'a');
        f.settle();
        QCOMPARE(f.audio().scheduled.size(), scheduled);
        // Without a running answer a press cancels nothing.
        f.agent->startTalking();
        QCOMPARE(f.tts().cancelled.size(), 1);
    }

    // Hands-free, the detector ends the turn; the turn is taken when its
    // words are final, whichever comes first.
    void detectorEndsTheTurn_data()
    {
        QTest::addColumn<bool>("endBeforeFinal");
        QTest::newRow("turn end after the final words") << false;
        QTest::newRow("turn end before the final words") << true;
    }
    void detectorEndsTheTurn()
    {
        QFETCH(bool, endBeforeFinal);
        AgentFixture f(true);
        QVERIFY(f.connect());
        QSignalSpy turns(f.agent.get(), &VoiceAgent::userTurnTaken);
        f.stt().words(QStringLiteral("Archive it"));
        f.turns().channel.push(TurnEvent::speechStopped(0.9f));
        f.settle();
        QCOMPARE(f.stt().finalizes, 1);
        QCOMPARE(f.replies().requests.size(), 0);
        if (endBeforeFinal) {
            f.turns().channel.push(TurnEvent::turnEnded());
            f.settle();
            QCOMPARE(f.replies().requests.size(), 0);
        }
        f.stt().finalized(QStringLiteral("Archive it"));
        f.settle();
        if (!endBeforeFinal) {
            QCOMPARE(f.replies().requests.size(), 0);
            f.turns().channel.push(TurnEvent::turnEnded());
            f.settle();
        }
        QCOMPARE(f.replies().requests.size(), 1);
        QCOMPARE(f.replies().requests[0].last().toObject(),
                 message(QStringLiteral("user"), QStringLiteral("Archive it")));
        QCOMPARE(turns.count(), 1);
        QCOMPARE(turns.at(0).at(0).toInt(), 1);
        QCOMPARE(f.audio().cues(), (QList<VoiceCue>{VoiceCue::wake, VoiceCue::heard}));
        QCOMPARE(f.agent->transcript(), QStringLiteral("Archive it"));
    }

    // Speech starting again during the wait for final words cancels the
    // wait; the final words stay and the turn grows.
    void speechStartingAgainGrowsTheTurn()
    {
        AgentFixture f(true);
        QVERIFY(f.connect());
        f.stt().words(QStringLiteral("Reply to Anna"));
        f.turns().channel.push(TurnEvent::turnEnded());
        f.settle();
        f.clock.advance(1.0);
        f.turns().channel.push(TurnEvent::speechStarted());
        f.settle();
        f.stt().finalized(QStringLiteral("Reply to Anna"));
        f.settle();
        // Neither the cancelled wait nor the final words alone end the turn.
        f.clock.advance(2.5);
        QCOMPARE(f.replies().requests.size(), 0);
        f.stt().words(QStringLiteral(" and say thanks"));
        f.turns().channel.push(TurnEvent::turnEnded());
        f.stt().finalized(QStringLiteral(" and say thanks"));
        f.settle();
        QCOMPARE(f.replies().requests.size(), 1);
        QCOMPARE(f.replies().requests[0].last().toObject()[u"content"].toString(),
                 QStringLiteral("Reply to Anna and say thanks"));
    }

    // When final words don't come within 2.0 s the turn is taken with the
    // words heard in it; the log names the client's health.
    void finalWordsTimeOut_data()
    {
        QTest::addColumn<QString>("finalWords");
        QTest::addColumn<QString>("provisional");
        QTest::addColumn<QString>("taken");
        QTest::newRow("provisional words only") << ""
                                                << "Mark it read"
                                                << "Mark it read";
        QTest::newRow("final words exist") << "Mark it"
                                           << " read"
                                           << "Mark it";
        QTest::newRow("nothing heard") << ""
                                       << ""
                                       << "";
    }
    void finalWordsTimeOut()
    {
        QFETCH(QString, finalWords);
        QFETCH(QString, provisional);
        QFETCH(QString, taken);
        AgentFixture f;
        QVERIFY(f.connect());
        LogCapture log(QStringLiteral("voice"));
        if (!finalWords.isEmpty())
            f.stt().finalized(finalWords);
        if (!provisional.isEmpty())
            f.stt().words(provisional);
        f.settle();
        f.agent->stopTalking();
        f.clock.advance(0.3);
        QCOMPARE(f.stt().finalizes, 1);
        f.clock.advance(1.9);
        QCOMPARE(f.replies().requests.size(), 0);
        f.clock.advance(0.2);
        QVERIFY(log.lines().join(u'\n').contains(
            QStringLiteral("Soniox did not finalize the turn in time: 3 messages, last 1200 ms ago, 0 failed sends")));
        if (taken.isEmpty()) {
            QCOMPARE(f.replies().requests.size(), 0);
            QCOMPARE(f.audio().cues(), QList<VoiceCue>{VoiceCue::wake});
        } else {
            QCOMPARE(f.replies().requests.size(), 1);
            QCOMPARE(f.replies().requests[0].last().toObject()[u"content"].toString(), taken);
        }
    }

    // A silent press after a taken turn never answers that turn again,
    // though the transcript still shows it: the finalize goes unanswered,
    // and the give-up has no words of this turn.
    void silentPressDoesNotRepeatTheLastTurn()
    {
        AgentFixture f;
        QVERIFY(f.connect());
        f.say(QStringLiteral("Read my mail"));
        QCOMPARE(f.replies().requests.size(), 1);
        QCOMPARE(f.agent->transcript(), QStringLiteral("Read my mail"));

        f.agent->startTalking();
        f.agent->stopTalking();
        f.clock.advance(0.3);
        f.clock.advance(2.5);
        QCOMPARE(f.replies().requests.size(), 1);
        QCOMPARE(f.audio().cues().count(VoiceCue::heard), 1);
    }

    // A release with nothing said, answered by an empty finalization, takes
    // no turn and plays no cue.
    void emptyTurnIsDropped()
    {
        AgentFixture f;
        QVERIFY(f.connect());
        f.agent->stopTalking();
        f.clock.advance(0.3);
        f.stt().finalized(QString());
        f.settle();
        f.clock.advance(3.0);
        QCOMPARE(f.replies().requests.size(), 0);
        QCOMPARE(f.audio().cues(), QList<VoiceCue>{VoiceCue::wake});
        QVERIFY(!f.agent->isWorking());
    }

    // Observers hear of a change only.
    void propertiesNotifyOnChange()
    {
        AgentFixture f;
        QVERIFY(f.connect());
        QSignalSpy transcript(f.agent.get(), &VoiceAgent::transcriptChanged);
        QSignalSpy talking(f.agent.get(), &VoiceAgent::isTalkingChanged);
        f.stt().words(QStringLiteral("Hello"));
        f.stt().words(QStringLiteral("Hello"));
        f.stt().finalized(QStringLiteral("Hello"));
        f.settle();
        QCOMPARE(transcript.count(), 1);
        f.agent->startTalking();
        QCOMPARE(talking.count(), 0);
    }
};

QH_TEST(VoiceAgentTurnTests)
#include "VoiceAgentTurnTests.moc"
