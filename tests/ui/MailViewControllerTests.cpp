/*
 * Sends Space and Escape through MailViewModel to a MailViewController and its voice agent, over a
 * real store with fake voice parts. Time is the fixture's virtual clock, so the limits for
 * holding, ending a turn and hiding a toast are crossed exactly by advance. A press arms a hold,
 * enough time turns it into a conversation, and the release ends the spoken turn. Work that comes
 * through the event loop is awaited with spinUntil, as in connected().
 */
#include "AppTestSupport.h"
#include "StoreTestSupport.h"
#include "TestMain.h"
#include "VoiceAgentFakes.h"

#include "ui/kit/AppSettings.h"
#include "ui/mainwindow/MailViewController.h"
#include "ui/mainwindow/MailViewModel.h"

namespace {

using Phase = VoiceAgent::Phase;

// One mail view's keys over a real store, with its voice conversation made
// of fake parts on the store's virtual clock.
struct ViewFixture {
    // The hands-free setting is written before any conversation starts, since it decides how Space
    // behaves in one. Controller and model must be given the same store, because keys are decided
    // on the model's side and the hold is kept by the controller.
    explicit ViewFixture(bool handsFree = false)
    {
        store.addThread("A", {SystemLabel::inbox}, 1);
        MailStore &s = store.launched();
        AppSettings::shared().setVoiceHandsFree(handsFree);
        // The factory stays shared with the fixture, so tests can script the replies and look at
        // the parts after the agent has moved into the controller.
        auto made = std::make_unique<VoiceAgent>(parts, store.clock);
        made->setSessionProvider(sessions.provider());
        controller = std::make_unique<MailViewController>(std::move(made), store.clock);
        controller->setStore(&s);
        model.setStore(&s);
        model.setVoice(controller.get());
    }
    // The model has only a plain pointer to the controller, so it must let go before the
    // controller is destroyed. The store is still alive at that point.
    ~ViewFixture()
    {
        model.setVoice(nullptr);
        controller.reset();
    }

    // The controller owns the agent, so the reference is good only as long as the controller
    // lives.
    VoiceAgent &agent() { return *controller->voice(); }
    bool key(int key, bool press = true)
    {
        KeyMap::Input in;
        in.isPress = press;
        in.key = key;
        // Escape is sent without text here and is known by its key code.
        in.text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
        return model.handleKey(in);
    }
    bool space(bool press = true) { return key(Qt::Key_Space, press); }
    // Space held for `seconds`, then let go.
    void holdSpace(double seconds)
    {
        space();
        store.clock.advance(seconds);
        space(false);
    }
    bool connected()
    {
        return spinUntil([&] {
            // Advancing by 0 gives due work a chance to run without moving time, so waiting for
            // the connection does not use up any of the limits under test.
            store.clock.advance(0);
            return agent().phase() == Phase::Connected;
        });
    }

    // Declared first because the members below use its clock and store, and members are destroyed
    // in reverse order.
    StoreFixture store;
    std::shared_ptr<VoiceFakes::Factory> parts = std::make_shared<VoiceFakes::Factory>();
    VoiceFakes::Sessions sessions;
    std::unique_ptr<MailViewController> controller;
    MailViewModel model;
};

} // namespace

// Holding Space starts the view's conversation; Space and Escape steer it.
class MailViewControllerTests : public QObject {
    Q_OBJECT

private slots:
    // The settings are shared by the whole process, so a hands-free value from one row would leak
    // into the next.
    void init() { AppTestSupport::clearSettings(); }

    void spaceHeld_data()
    {
        QTest::addColumn<bool>("handsFree");
        QTest::addColumn<double>("heldFor");
        QTest::addColumn<bool>("starts");
        QTest::addColumn<bool>("talking");
        // 0.34 and 0.36 stand just below and just above the hold limit.
        QTest::newRow("tap") << false << 0.34 << false << false;
        QTest::newRow("hold, push to talk") << false << 0.36 << true << true;
        // Hands-free starts the conversation too, but isTalking stays false, since it tells of
        // push to talk only.
        QTest::newRow("hold, hands-free") << true << 0.36 << true << false;
    }
    void spaceHeld()
    {
        QFETCH(bool, handsFree);
        QFETCH(double, heldFor);
        QFETCH(bool, starts);
        QFETCH(bool, talking);
        ViewFixture f(handsFree);
        // The press is used up at once, before it is known whether it will be a tap or a hold.
        QVERIFY(f.space());
        QVERIFY(f.controller->isHoldPending());
        f.store.clock.advance(heldFor);
        if (starts) {
            QVERIFY(!f.controller->isHoldPending());
            // Active comes before connected: the conversation starts when the limit passes, while
            // the connection needs the event loop.
            QVERIFY(f.agent().isActive());
            QCOMPARE(f.agent().pushesToTalk(), !handsFree);
            // The microphone opens while Space is still down.
            QCOMPARE(f.agent().isTalking(), talking);
            QVERIFY(f.connected());
        }
        // The release is seen, never used up.
        QVERIFY(!f.space(false));
        QVERIFY(!f.controller->isHoldPending());
        // Leaves time for the spoken turn to end, and for a tap's hold to start wrongly if the
        // release had not dropped it.
        f.store.clock.advance(1);
        QCOMPARE(f.agent().phase(), starts ? Phase::Connected : Phase::Idle);
        // A tap must not even ask for credentials.
        QCOMPARE(f.sessions.asked, starts ? 1 : 0);
        if (starts && !handsFree) {
            // The release ended the spoken turn 0.3 s later.
            QVERIFY(!f.agent().isTalking());
        }
    }

    // The model's tool calls reach the view's own mail, not the agent's
    // "not available" answer.
    void theModelsToolsReadTheViewsMail()
    {
        ViewFixture f;
        // Two scripted replies: the first calls list_threads under the id c1, the second is the
        // closing sentence once the result is in.
        f.parts->script.push_back(
            VoiceFakes::Replies::Step{{}, {VoiceLLM::ToolCall{"c1", "list_threads", "{}"}}, {}, {}});
        f.parts->script.push_back(VoiceFakes::Replies::Step{{QStringLiteral("One thread.")}, {}, {}, {}});
        QVERIFY(f.space());
        f.store.clock.advance(0.36);
        QVERIFY(f.connected());
        // The words come while Space is down and the final text 0.3 seconds after the release, so
        // the turn ends in the order a real one would.
        f.parts->stts.last()->words(QStringLiteral("What is in my inbox?"));
        QVERIFY(!f.space(false));
        f.store.clock.advance(0.3);
        f.parts->stts.last()->finalized(QStringLiteral("What is in my inbox?"));
        // The first request brings the tool call and the second carries its result, so two
        // requests mean that the tool has answered.
        QVERIFY(spinUntil([&] {
            f.store.clock.advance(0);
            return f.parts->repliesMade.size() == 1 && f.parts->repliesMade.last()->requests.size() == 2;
        }));
        QString answer;
        for (const QJsonValue &message : f.agent().history())
            if (message.toObject().value("tool_call_id") == "c1")
                answer = message.toObject().value("content").toString();
        const QJsonObject result = QJsonDocument::fromJson(answer.toUtf8()).object();
        QVERIFY2(!result.contains("error"), qPrintable(answer));
        // The quotes are part of the search, so a capital A inside some other text does not count.
        QVERIFY2(answer.contains("\"A\""), qPrintable(answer));
    }

    void repeatedPressesArmOneHold()
    {
        ViewFixture f;
        QVERIFY(f.space());
        // Together with the 0.2 below this makes 0.4 seconds from the first press. If the second
        // press restarted the wait, only 0.2 would have passed and the agent would not be active.
        f.store.clock.advance(0.2);
        // A second press before the release (a key repeat the monitor let
        // through, or a second keyboard) is used up and arms nothing new.
        QVERIFY(f.space());
        KeyMap::Input repeat;
        repeat.key = Qt::Key_Space;
        repeat.isRepeat = true;
        QVERIFY(f.model.handleKey(repeat));
        f.store.clock.advance(0.2);
        QVERIFY(f.agent().isActive());
        QVERIFY(f.connected());
        QCOMPARE(f.sessions.asked, 1);
        // One set of credentials and one audio part show that no second conversation was begun
        // beside the first.
        QCOMPARE(f.parts->audios.size(), 1);
    }

    void keysWhileRunning_data()
    {
        QTest::addColumn<bool>("handsFree");
        QTest::addColumn<int>("key");
        QTest::addColumn<Phase>("after");
        QTest::addColumn<bool>("talking");
        QTest::newRow("Escape, push to talk") << false << int(Qt::Key_Escape) << Phase::Idle << false;
        QTest::newRow("Escape, hands-free") << true << int(Qt::Key_Escape) << Phase::Idle << false;
        // Push to talk opens the microphone again in the same conversation, while hands-free uses
        // the same key to close it.
        QTest::newRow("Space, push to talk") << false << int(Qt::Key_Space) << Phase::Connected << true;
        QTest::newRow("Space, hands-free") << true << int(Qt::Key_Space) << Phase::Idle << false;
    }
    void keysWhileRunning()
    {
        QFETCH(bool, handsFree);
        QFETCH(int, key);
        QFETCH(Phase, after);
        QFETCH(bool, talking);
        ViewFixture f(handsFree);
        f.holdSpace(0.4);
        QVERIFY(f.connected());
        // Longer than the 0.3 seconds after which a released turn ends, so the key meets a
        // conversation that is connected and silent.
        f.store.clock.advance(0.5);
        QVERIFY(!f.agent().isTalking());
        QVERIFY(f.key(key));
        QCOMPARE(f.agent().phase(), after);
        QCOMPARE(f.agent().isTalking(), talking);
    }

    void escapeWhileConnectingStaysIdle()
    {
        ViewFixture f;
        // The gate holds the credentials back, which keeps the agent in Connecting until it is
        // set.
        f.sessions.gate = std::make_shared<Completion<void>>();
        QVERIFY(f.space());
        f.store.clock.advance(0.4);
        QCOMPARE(f.agent().phase(), Phase::Connecting);
        QVERIFY(f.key(Qt::Key_Escape));
        QCOMPARE(f.agent().phase(), Phase::Idle);
        // The credentials arrive after the close: nothing connects.
        f.sessions.gate->set();
        // Two seconds of virtual time in small steps, with events handled between them, give the
        // late answer every chance to arrive.
        for (int i = 0; i < 20; ++i) {
            f.store.clock.advance(0.1);
            QCoreApplication::processEvents();
        }
        QCOMPARE(f.agent().phase(), Phase::Idle);
        // No speech part was ever made, so the closed attempt did not go on unseen.
        QVERIFY(f.parts->stts.isEmpty());
    }

    void failedStartsAgain()
    {
        ViewFixture f;
        f.sessions.error = QStringLiteral("Voice isn't available on this server yet.");
        f.holdSpace(0.4);
        QVERIFY(spinUntil([&] {
            f.store.clock.advance(0);
            return f.agent().phase() == Phase::Failed;
        }));
        QCOMPARE(f.agent().failureText(), QStringLiteral("Voice isn't available on this server yet."));
        // Told as the window's toast, which leaves after 6 s.
        QVERIFY(f.store.store->toast());
        QCOMPARE(f.store.store->toast()->message, QStringLiteral("Voice isn't available on this server yet."));
        // With no action title the toast offers no undo.
        QVERIFY(f.store.store->toast()->actionTitle.isEmpty());
        // 5.9 seconds is just short of the limit and the 0.2 below brings it to 6.1, so the toast
        // is seen on both sides of it.
        f.store.clock.advance(5.9);
        QVERIFY(f.store.store->toast());
        f.store.clock.advance(0.2);
        QVERIFY(!f.store.store->toast());
        // The failed agent is kept. With the error gone, a new hold is enough to connect.
        f.sessions.error.reset();
        f.holdSpace(0.4);
        QVERIFY(f.connected());
    }

    // On screen, the view's conversations take their credentials from the
    // account's cloud (here unreachable), no longer from the test's.
    void appearedAsksTheAccountsCloud()
    {
        ViewFixture f;
        f.controller->appeared();
        f.holdSpace(0.4);
        QVERIFY(spinUntil(
            [&] {
                // Whole seconds pass on each try, so waits on the virtual clock run out quickly.
                // The 20000 is the longer real time allowed to spinUntil.
                f.store.clock.advance(1);
                return f.agent().phase() == Phase::Failed;
            },
            20000));
        // The fake provider set by the fixture was never asked, so appeared() has put another in
        // its place.
        QCOMPARE(f.sessions.asked, 0);
        QVERIFY(!f.agent().failureText().isEmpty());
    }

    void surfacesAboveTheListStopTheHold_data()
    {
        // The number picks the case of the switch in the test, because each surface is opened by a
        // different setter on the store.
        QTest::addColumn<int>("surface");
        QTest::newRow("command palette") << 0;
        QTest::newRow("pending trash") << 1;
        QTest::newRow("compose") << 2;
        QTest::newRow("reminder picker") << 3;
    }
    void surfacesAboveTheListStopTheHold()
    {
        QFETCH(int, surface);
        ViewFixture f;
        MailStore &s = *f.store.store;
        switch (surface) {
        case 0:
            s.setCommandPaletteVisible(true);
            break;
        case 1:
            s.setPendingTrash(QSet<QString>{"A"});
            break;
        case 2:
            s.replaceCompose(ComposeDraft{});
            break;
        case 3:
            s.setReminderTargets(QSet<QString>{"A"});
            break;
        }
        // The result is not checked, since what counts is that no hold is armed, whether or not
        // the surface lets the key count as used.
        f.space();
        QVERIFY(!f.controller->isHoldPending());
        // Well past the hold limit, so a hold armed in spite of the check above would show as a
        // phase other than Idle.
        f.store.clock.advance(1);
        QCOMPARE(f.agent().phase(), Phase::Idle);
    }

    void escapeEndsTheConversationBeforeThePalette()
    {
        ViewFixture f;
        f.holdSpace(0.4);
        QVERIFY(f.connected());
        f.store.store->setCommandPaletteVisible(true);
        QVERIFY(f.key(Qt::Key_Escape));
        QCOMPARE(f.agent().phase(), Phase::Idle);
        // One press does one thing: the palette is still open after the conversation has ended.
        QVERIFY(f.store.store->isCommandPaletteVisible());
        // The next Escape is the palette's.
        QVERIFY(f.key(Qt::Key_Escape));
        QVERIFY(!f.store.store->isCommandPaletteVisible());
    }

    void capturesOnlyTheVoiceKeysWhileRunning_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("captured");
        QTest::newRow("idle Space") << false << int(Qt::Key_Space) << false;
        QTest::newRow("idle Escape") << false << int(Qt::Key_Escape) << false;
        QTest::newRow("running Space") << true << int(Qt::Key_Space) << true;
        QTest::newRow("running Escape") << true << int(Qt::Key_Escape) << true;
        QTest::newRow("running e") << true << int(Qt::Key_E) << false;
    }
    void capturesOnlyTheVoiceKeysWhileRunning()
    {
        QFETCH(bool, running);
        QFETCH(int, key);
        QFETCH(bool, captured);
        ViewFixture f;
        // Keeps the running rows in Connecting, which shows that the keys are captured before the
        // connection stands.
        f.sessions.gate = std::make_shared<Completion<void>>();
        if (running) {
            f.holdSpace(0.4);
            QCOMPARE(f.agent().phase(), Phase::Connecting);
        }
        // Only the key code is set, so captures has to decide without text or modifiers.
        KeyMonitor::Event event;
        event.key = key;
        QCOMPARE(f.controller->captures(event), captured);
        // Releases the waiting provider before the fixture goes away. In the idle rows nothing
        // waits on it.
        f.sessions.gate->set();
    }

    void leavingTheScreenEndsTheConversation()
    {
        ViewFixture f;
        f.space();
        // Leaving drops the armed hold. Otherwise its time would run out during the second below
        // and start a conversation for a view that is off screen.
        f.controller->disappeared();
        QVERIFY(!f.controller->isHoldPending());
        f.store.clock.advance(1);
        QCOMPARE(f.agent().phase(), Phase::Idle);
        // The controller stays usable after disappeared(), so a new hold connects as before.
        f.holdSpace(0.4);
        QVERIFY(f.connected());
        f.controller->disappeared();
        QCOMPARE(f.agent().phase(), Phase::Idle);
        // Ending the conversation has to stop the audio as well, or the microphone would stay open
        // with no view on screen.
        QCOMPARE(f.parts->audios.last()->running, false);
    }

    void replyPanelPadding_data()
    {
        QTest::addColumn<bool>("hintBar");
        QTest::addColumn<bool>("toast");
        QTest::addColumn<int>("points");
        // The parts add up: 24 with nothing shown, 32 more for the hint bar and 56 more for the
        // toast, so both together give 24 + 32 + 56 = 112.
        QTest::newRow("neither") << false << false << 24;
        QTest::newRow("hint bar") << true << false << 56;
        QTest::newRow("toast") << false << true << 80;
        QTest::newRow("both") << true << true << 112;
    }
    void replyPanelPadding()
    {
        QFETCH(bool, hintBar);
        QFETCH(bool, toast);
        QFETCH(int, points);
        QCOMPARE(MailViewController::replyPanelPadding(hintBar, toast), points);
    }
};

QH_TEST(MailViewControllerTests)
#include "MailViewControllerTests.moc"
