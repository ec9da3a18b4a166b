/*
 * Drives a VoiceAgent built on fake sessions, speech and replies, and checks what the panel and
 * the glow make of its state. The tests of live state attach the widget with setAgent, push the
 * agent into a phase, let pending work run with settle or spinUntil, and then read the widget. A
 * Completion gate put into the sessions or a scripted step holds the agent at one point until
 * set() is called, so the states in between can be inspected. Functions ending in _data supply
 * rows, and Qt Test runs the matching function once per row.
 */
#include "TestMain.h"
#include "VoiceAgentFixture.h"

#include "ui/voice/VoiceAgentGlow.h"
#include "ui/voice/VoiceReplyPanel.h"

#include <QSignalSpy>
#include <QTextLayout>

namespace {

using Step = VoiceFakes::Replies::Step;

// Counts the lines the text fills at this width, laid out apart from the panel so that tail() is
// held against an independent measure. Words stay whole where they can, and one wider than the
// line breaks anywhere, which the long-word row depends on.
int linesAt(const QString &text, const QFont &font, qreal width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    // createLine() returns an invalid line once the text is used up. The width has to be set
    // before the next line is made, because it decides where that one starts.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

} // namespace

// The voice panel and the window's glow, over an agent of fake parts.
class VoiceReplyPanelTests : public QObject {
    Q_OBJECT

private slots:
    void visibility_data()
    {
        QTest::addColumn<bool>("handsFree");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("visible");
        QTest::newRow("idle") << false << "idle" << false;
        QTest::newRow("connecting, push to talk") << false << "connecting" << true;
        QTest::newRow("connecting, hands-free") << true << "connecting" << false;
        QTest::newRow("connected, push to talk") << false << "connected" << true;
        QTest::newRow("connected, hands-free, nothing heard") << true << "connected" << false;
        QTest::newRow("hands-free, a word heard") << true << "heard" << true;
        // White space counts as something heard, so the text must not be trimmed before it is
        // tested.
        QTest::newRow("hands-free, white space heard") << true << "space" << true;
        QTest::newRow("failed with words left") << false << "failed" << false;
    }
    void visibility()
    {
        QFETCH(bool, handsFree);
        QFETCH(QString, state);
        QFETCH(bool, visible);
        AgentFixture f(handsFree);
        VoiceReplyPanel panel;
        panel.setAgent(f.agent.get());
        // The unset gate keeps start() from reaching connected. The other states, idle aside, go
        // through a full connect first.
        if (state == u"connecting") {
            f.sessions.gate = std::make_shared<Completion<void>>();
            f.agent->start();
        } else if (state != u"idle") {
            QVERIFY(f.connect());
        }
        // The failing row gets its words before the failure, so that text is left over when the
        // phase turns to Failed.
        if (state == u"heard" || state == u"failed")
            f.stt().words(QStringLiteral("Hello"));
        if (state == u"space")
            f.stt().words(QStringLiteral(" "));
        f.settle();
        if (state == u"failed") {
            f.stt().failed(QStringLiteral("The speech service closed the connection."));
            f.settle();
            QCOMPARE(f.agent->phase(), VoiceAgent::Phase::Failed);
        }
        // The rule is asked directly of the agent, then the panel is asked as well; the second
        // comparison fails if the panel missed a change in its agent.
        QCOMPARE(VoiceReplyPanel::isVisible(*f.agent), visible);
        QCOMPARE(panel.isVisible(), visible);
        if (f.sessions.gate)
            f.sessions.gate->set();
    }

    // The talk bar says what Space does now; holding it while still
    // connecting already listens.
    void talkBar()
    {
        AgentFixture f;
        VoiceReplyPanel panel;
        panel.setAgent(f.agent.get());
        // The gate has to be in place before start(), or nothing would hold the agent in
        // Connecting.
        f.sessions.gate = std::make_shared<Completion<void>>();
        f.agent->start();
        QCOMPARE(panel.talkState(), VoiceReplyPanel::TalkState::Connecting);
        QCOMPARE(panel.talkText(), QStringLiteral("Connecting…"));
        f.agent->startTalking();
        QCOMPARE(panel.talkState(), VoiceReplyPanel::TalkState::Listening);
        QCOMPARE(panel.talkText(), QStringLiteral("Listening — let go to send"));
        f.sessions.gate->set();
        QVERIFY(spinUntil([&] {
            f.settle();
            return f.agent->phase() == VoiceAgent::Phase::Connected;
        }));
        // The release is looked at only after 0.3 has passed on the fixture's clock; the test says
        // nothing about the state in between.
        f.agent->stopTalking();
        f.clock.advance(0.3);
        QCOMPARE(panel.talkState(), VoiceReplyPanel::TalkState::Ready);
        QCOMPARE(panel.talkText(), QStringLiteral("Hold to talk"));
        QVERIFY(panel.showsTalkBar());
        QVERIFY(!panel.hasWords());
    }

    // While the answer is prepared with no text yet the working row shows;
    // text and work together show the text. A finished answer is announced
    // once; work that ends without text, or an answer there before the panel,
    // is not.
    void workingReplyAndAnnouncement()
    {
        AgentFixture f;
        auto silent = std::make_shared<Completion<void>>();
        auto spoken = std::make_shared<Completion<void>>();
        // The second turn shows its text, then works on a tool pass.
        f.parts->script = {Step{{}, {}, {}, silent},
                           Step{{QStringLiteral("Looking.")}, {VoiceFakes::call("c1", "list_threads", "{}")}, {}, {}},
                           Step{{}, {}, {}, spoken}};
        QVERIFY(f.connect());
        VoiceReplyPanel panel;
        panel.setAgent(f.agent.get());
        // In place before the first turn, so the counts below cover both answers.
        QSignalSpy announced(&panel, &VoiceReplyPanel::announced);
        // Opens the gate a step waits on, then keeps settling until the agent has finished the
        // turn.
        auto released = [&](const std::shared_ptr<Completion<void>> &gate) {
            gate->set();
            return spinUntil([&] {
                f.settle();
                return !f.agent->isWorking();
            });
        };

        // Uses up the first scripted step, which has no text and waits on the silent gate.
        f.say(QStringLiteral("Anything new"));
        QVERIFY(f.agent->isWorking());
        QVERIFY(panel.showsWorking());
        QVERIFY(!panel.showsReply());
        QVERIFY(panel.hasWords());
        QVERIFY(released(silent));
        QVERIFY(f.agent->replyText().isEmpty());
        QCOMPARE(announced.count(), 0);

        // Uses up the second step, whose text arrives and whose tool call leads to the third, held
        // by the spoken gate. The agent is therefore still working while text is there, and the
        // announcement has to wait.
        f.say(QStringLiteral("And now"));
        QVERIFY(f.agent->isWorking());
        QVERIFY(panel.showsReply());
        QVERIFY(!panel.showsWorking());
        QCOMPARE(announced.count(), 0);
        QVERIFY(released(spoken));
        QCOMPARE(announced.count(), 1);
        QCOMPARE(announced.first().first().toString(), QStringLiteral("Looking."));

        VoiceReplyPanel later;
        // Made before setAgent, so that an announcement during attaching would be counted too.
        QSignalSpy quiet(&later, &VoiceReplyPanel::announced);
        later.setAgent(f.agent.get());
        QCOMPARE(quiet.count(), 0);
    }

    void transcriptTail_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cut");
        QTest::newRow("one line") << "Archive the budget thread." << false;
        QTest::newRow("many lines")
            << "Find the message from the accountant about the quarterly budget review that was sent last week and "
               "forward it to the finance team with a short note saying that I have read it and agree"
            << true;
        // There is no space to cut at, so the cut has to fall inside the word.
        QTest::newRow("one long word") << QString(400, u'x') << true;
    }
    void transcriptTail()
    {
        QFETCH(QString, text);
        QFETCH(bool, cut);
        QFont font;
        font.setPixelSize(13);
        const qreal width = 200;
        const QString shown = VoiceReplyPanel::tail(text, font, width);
        QVERIFY(linesAt(shown, font, width) <= 2);
        if (!cut) {
            QCOMPARE(shown, text);
            return;
        }
        // The latest words stay; the head gives way to an ellipsis.
        QVERIFY(shown.startsWith(QChar(0x2026)));
        QVERIFY(text.endsWith(shown.mid(1)));
        QVERIFY(shown.size() < text.size());
        // Nothing more than needed goes: with the word before the cut the
        // text no longer fits in two lines.
        if (text.contains(u' ')) {
            // Rebuilds the tail with one more word. For "a b c d" shown as "…c d", three
            // characters were kept, the head is "a b", its last word is "b", and the text tried is
            // "…b c d".
            const QString head = text.left(text.size() - (shown.size() - 1)).trimmed();
            const QString withOneMore = QChar(0x2026) + head.section(u' ', -1) + u' ' + shown.mid(1);
            QVERIFY(linesAt(withOneMore, font, width) > 2);
        }
    }

    void glowLevel_data()
    {
        QTest::addColumn<double>("user");
        QTest::addColumn<double>("bot");
        QTest::addColumn<double>("level");
        // The rows fit the user's level times 1.4 or the agent's level, whichever is larger: 0.8
        // gives 1.12, with no cap at 1, and 0.2 gives 0.28, which loses to 0.9.
        QTest::newRow("user 0.5, agent silent") << 0.5 << 0.0 << 0.7;
        QTest::newRow("user 0.8, agent silent") << 0.8 << 0.0 << 1.12;
        QTest::newRow("agent speaking over a quiet user") << 0.2 << 0.9 << 0.9;
    }
    void glowLevel()
    {
        QFETCH(double, user);
        QFETCH(double, bot);
        QFETCH(double, level);
        QVERIFY(qFuzzyCompare(VoiceAgentGlow::level(user, bot), level));
    }

    // Active while connecting or connected; dimmed in push-to-talk with the
    // key up; no audio engine yet (hands-free, connecting) reads as silence.
    void glowFollowsTheAgent()
    {
        AgentFixture f;
        VoiceAgentGlow glow;
        glow.setAgent(f.agent.get());
        QVERIFY(!glow.active());
        QCOMPARE(glow.level(), 0.0);
        QVERIFY(f.connect());
        QVERIFY(glow.active());
        QCOMPARE(glow.opacity(), 1.0); // the key still held
        // The fake microphone's level is 0.5.
        QVERIFY(qFuzzyCompare(glow.level(), 0.7));
        f.agent->stopTalking();
        f.clock.advance(0.3);
        QCOMPARE(glow.opacity(), 0.45);
        QCOMPARE(glow.level(), 0.0); // the microphone is closed
        f.agent->close();
        QVERIFY(!glow.active());

        AgentFixture handsFree(true);
        // The same glow moves to a second agent. The first is closed by now, so an active glow can
        // only come from the new one.
        glow.setAgent(handsFree.agent.get());
        handsFree.sessions.gate = std::make_shared<Completion<void>>();
        handsFree.agent->start();
        QVERIFY(glow.active());
        QCOMPARE(glow.opacity(), 1.0);
        QCOMPARE(glow.level(), 0.0);
        handsFree.sessions.gate->set();
    }
};

QH_TEST(VoiceReplyPanelTests)
#include "VoiceReplyPanelTests.moc"
