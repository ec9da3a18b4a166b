#include "TestMain.h"
#include "VoiceAgentFixture.h"

#include <QSignalSpy>

using Step = VoiceFakes::Replies::Step;
using VoiceFakes::call;

namespace {

QJsonObject askingForTools(const QJsonValue &content, const QList<VoiceLLM::ToolCall> &calls)
{
    QJsonArray array;
    for (const VoiceLLM::ToolCall &c : calls)
        array.append(QJsonObject{{"id", c.id},
                                 {"type", "function"},
                                 {"function", QJsonObject{{"name", c.name}, {"arguments", c.arguments}}}});
    return QJsonObject{{"role", "assistant"}, {"content", content}, {"tool_calls", array}};
}

QJsonObject toolResult(const QString &id, const QByteArray &json)
{
    return QJsonObject{{"role", "tool"}, {"tool_call_id", id}, {"content", QString::fromUtf8(json)}};
}

} // namespace

// The reply loop: requests, tools, what the history keeps, what the user
// sees and hears when a request fails.
class VoiceAgentReplyTests : public QObject {
    Q_OBJECT

private slots:
    // Tool passes without text record null content; each tool's result
    // follows in call order; arguments that are not an object reach the
    // tool as an empty one; without a handler the model is told so.
    void historyShapes_data()
    {
        QTest::addColumn<bool>("withHandler");
        QTest::newRow("tools run") << true;
        QTest::newRow("no tool handler") << false;
    }
    void historyShapes()
    {
        QFETCH(bool, withHandler);
        AgentFixture f;
        const VoiceLLM::ToolCall archive = call("c1", "archive_thread", "{\"thread_id\":\"t1\"}");
        const VoiceLLM::ToolCall empty = call("c2", "list_inbox", "");
        const VoiceLLM::ToolCall array = call("c3", "read_thread", "[1]");
        const VoiceLLM::ToolCall broken = call("c4", "read_thread", "{\"thread_id\":");
        f.parts->script = {Step{{}, {archive, empty}, {}, {}}, Step{{}, {array, broken}, {}, {}}, Step{}};
        QList<QPair<QString, QJsonObject>> ran;
        if (withHandler) {
            f.agent->setToolHandler([&ran](QString name, QJsonObject arguments) -> QCoro::Task<QJsonObject> {
                ran.append({name, arguments});
                co_return QJsonObject{{"ok", true}, {"name", name}};
            });
        }
        QVERIFY(f.connect());
        f.say(QStringLiteral("Archive it"));
        QCOMPARE(f.replies().requests.size(), 3);

        auto result = [&](const VoiceLLM::ToolCall &c) {
            return toolResult(c.id, withHandler ? QByteArray("{\"name\":\"") + c.name.toUtf8() + "\",\"ok\":true}"
                                                : QByteArray("{\"error\":\"Tools are not available.\"}"));
        };
        const QJsonArray expected{message("user", "Archive it"),
                                  askingForTools(QJsonValue::Null, {archive, empty}),
                                  result(archive),
                                  result(empty),
                                  askingForTools(QJsonValue::Null, {array, broken}),
                                  result(array),
                                  result(broken),
                                  message("assistant", "")};
        QCOMPARE(VoiceFakes::compact(f.agent->history()), VoiceFakes::compact(expected));
        QJsonArray second;
        for (int i = 0; i < 4; ++i)
            second.append(expected[i]);
        QCOMPARE(VoiceFakes::compact(f.replies().requests[1]), VoiceFakes::compact(second));
        if (withHandler) {
            QCOMPARE(ran.size(), 4);
            QCOMPARE(ran[0].second, (QJsonObject{{"thread_id", "t1"}}));
            QCOMPARE(ran[1].second, QJsonObject());
            QCOMPARE(ran[2].second, QJsonObject());
            QCOMPARE(ran[3].second, QJsonObject());
        }
        QVERIFY(!f.agent->isWorking());
    }

    // A model that keeps asking for tools is asked exactly eight times; the
    // eighth pass's tools run and are recorded. The working state ends, and
    // the reply lasts until its speech has played, so a key press still
    // silences it.
    void eightPassesAtMost()
    {
        AgentFixture f;
        int runs = 0;
        f.agent->setToolHandler([&runs](QString, QJsonObject) -> QCoro::Task<QJsonObject> {
            ++runs;
            co_return QJsonObject{};
        });
        for (int i = 0; i < 9; ++i)
            f.parts->script.push_back(
                Step{{QStringLiteral("Step %1. ").arg(i + 1)}, {call(QString::number(i), "list_inbox", "{}")}, {}, {}});
        QVERIFY(f.connect());
        f.say(QStringLiteral("Clean up"));
        QCOMPARE(f.replies().requests.size(), 8);
        QCOMPARE(runs, 8);
        QCOMPARE(f.agent->history().size(), 1 + 8 * 2);
        QVERIFY(!f.agent->isWorking());
        QCOMPARE(f.tts().requests.size(), 8);

        f.agent->startTalking();
        f.settle();
        QVERIFY(f.tts().cancelled.contains(f.tts().context(7)));
        QCOMPARE(f.agent->history().size(), 1 + 8 * 2);
        QCOMPARE(f.replies().requests.size(), 8);
    }

    // What a barge-in leaves in the history, by the phase it cuts into; the
    // new turn always comes after it.
    void bargeInRecords_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QJsonArray>("before");
        QTest::newRow("while words are heard") << "speaking" << QJsonArray{message("assistant", "You have")};
        QTest::newRow("before a word was heard") << "silent" << QJsonArray{};
        QTest::newRow("while tools run") << "tools"
                                         << QJsonArray{askingForTools("Looking.", {call("c1", "list_inbox", "{}")}),
                                                       toolResult("c1", "{\"count\":2}")};
    }
    void bargeInRecords()
    {
        QFETCH(QString, phase);
        QFETCH(QJsonArray, before);
        AgentFixture f;
        auto gate = std::make_shared<Completion<void>>();
        auto toolGate = std::make_shared<Completion<void>>();
        if (phase == u"tools") {
            f.parts->script.push_back(Step{{QStringLiteral("Looking.")}, {call("c1", "list_inbox", "{}")}, {}, {}});
            f.agent->setToolHandler([toolGate](QString, QJsonObject) -> QCoro::Task<QJsonObject> {
                co_await toolGate->wait();
                co_return QJsonObject{{"count", 2}};
            });
        } else {
            f.parts->script.push_back(Step{{QStringLiteral("You have two new messages. ")}, {}, {}, gate});
        }
        f.parts->script.push_back(Step{{QStringLiteral("Stopped.")}, {}, {}, {}});
        QVERIFY(f.connect());
        f.say(QStringLiteral("Read my mail"));
        if (phase != u"tools") {
            f.tts().audio(0, 1.0, 'a');
            f.tts().words(0, {{"You", 0.0}, {"have", 0.2}, {"two", 0.45}, {"new", 0.6}});
            f.settle();
            if (phase == u"speaking")
                f.audio().playOut(4); // 0.4 s
            f.settle();
        }

        f.agent->startTalking();
        f.stt().words(QStringLiteral("Stop"));
        f.settle();
        f.agent->stopTalking();
        f.clock.advance(0.3);
        f.stt().finalized(QStringLiteral("Stop"));
        f.settle();
        if (phase == u"tools") {
            QCOMPARE(f.replies().requests.size(), 1); // waits for the tools
            toolGate->set();
            f.settle();
        }
        QCOMPARE(f.replies().requests.size(), 2);
        QJsonArray expected{message("user", "Read my mail")};
        for (const QJsonValue &m : before)
            expected.append(m);
        expected.append(message("user", "Stop"));
        QCOMPARE(VoiceFakes::compact(f.replies().requests[1]), VoiceFakes::compact(expected));
    }

    // A failed request shows the apology, with a space when text was shown
    // before, speaks it, writes nothing for the failed pass, and leaves the
    // conversation running.
    void failedRequest_data()
    {
        QTest::addColumn<QString>("shownBefore");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing shown yet") << ""
                                           << "Sorry, that didn't work.";
        QTest::newRow("text shown before") << "Let me look."
                                           << "Let me look. Sorry, that didn't work.";
    }
    void failedRequest()
    {
        QFETCH(QString, shownBefore);
        QFETCH(QString, shown);
        AgentFixture f;
        QStringList pieces;
        if (!shownBefore.isEmpty())
            pieces << shownBefore;
        f.parts->script.push_back(Step{pieces, {}, QStringLiteral("The reply service failed."), {}});
        QVERIFY(f.connect());
        f.say(QStringLiteral("Read my mail"));
        QCOMPARE(f.agent->replyText(), shown);
        QVERIFY(!f.agent->isWorking());
        QVERIFY(f.tts().texts().contains(QStringLiteral("Sorry, that didn't work.")));
        QCOMPARE(VoiceFakes::compact(f.agent->history()), VoiceFakes::compact({message("user", "Read my mail")}));
        QCOMPARE(f.agent->phase(), VoiceAgent::Phase::Connected);
    }

    // Shown text loses markup characters, and text after a tool pass is set
    // off by one space.
    void shownText()
    {
        AgentFixture f;
        f.parts->script = {Step{{QStringLiteral("**Done**")}, {call("c1", "archive_thread", "{}")}, {}, {}},
                           Step{{QStringLiteral("C# **and** `ok`")}, {}, {}, {}}};
        QVERIFY(f.connect());
        QSignalSpy working(f.agent.get(), &VoiceAgent::isWorkingChanged);
        f.say(QStringLiteral("Archive it"));
        QCOMPARE(f.agent->replyText(), QStringLiteral("Done C and ok"));
        // Taken, first text, tools asked for, text again.
        QCOMPARE(working.count(), 4);
    }

    // Sentences said before a tool call keep their place: audio of the next
    // pass waits behind them, and none of theirs is lost.
    void speechOrderAcrossToolPasses()
    {
        AgentFixture f;
        f.agent->setToolHandler([](QString, QJsonObject) -> QCoro::Task<QJsonObject> { co_return QJsonObject{}; });
        f.parts->script = {Step{{QStringLiteral("First. Second. ")}, {call("c1", "list_inbox", "{}")}, {}, {}},
                           Step{{QStringLiteral("Third. ")}, {}, {}, std::make_shared<Completion<void>>()}};
        QVERIFY(f.connect());
        f.say(QStringLiteral("What's new"));
        QCOMPARE(f.replies().requests.size(), 2);
        QCOMPARE(f.tts().texts(), (QStringList{"First.", "Second.", "Third."}));
        f.tts().audio(0, 0.1, 'a');
        f.tts().audio(2, 0.1, 'c');
        f.tts().audio(1, 0.1, 'b');
        f.settle();
        f.tts().done(0);
        f.settle();
        f.tts().done(1);
        f.tts().done(2);
        f.settle();
        QCOMPARE(f.audio().speechOrder(), QByteArray("abc"));
    }
};

QH_TEST(VoiceAgentReplyTests)
#include "VoiceAgentReplyTests.moc"
