#include "TestMain.h"
#include "VoiceAgentFixture.h"
#include "VoiceToolsFixture.h"

#include <QTest>

using VoiceFakes::call;
using Step = VoiceFakes::Replies::Step;

namespace {

// The result the agent put into its history for one tool call.
QJsonObject resultOf(const VoiceAgent &agent, const QString &callId)
{
    for (const QJsonValue &message : agent.history()) {
        const QJsonObject m = message.toObject();
        if (m.value("role") == "tool" && m.value("tool_call_id") == callId)
            return QJsonDocument::fromJson(m.value("content").toString().toUtf8()).object();
    }
    return {};
}

} // namespace

// The tools installed on the agent: the model's calls act on the store, and
// each user turn the agent takes is what a send counts as confirmed.
class VoiceToolsAgentTests : public QObject {
    Q_OBJECT

private slots:
    void aSendWaitsForTheUsersNextTurn()
    {
        VoiceToolsFixture f;
        FormStandIn form(*f.store);
        AgentFixture a;
        VoiceTools::install(*a.agent, f.shared());
        a.parts->script.push_back(
            Step{{QStringLiteral("Written. ")},
                 {call("c1", "compose_email", R"({"to":"bob@example.com","subject":"Lunch","body":"Noon?"})"),
                  call("c2", "send_draft", "{}")},
                 {},
                 {}});
        a.parts->script.push_back(Step{{QStringLiteral("Shall I send it?")}, {}, {}, {}});
        QVERIFY(a.connect());
        a.say(QStringLiteral("Ask Bob to lunch and send it."));
        QVERIFY(spinUntil([&] { return !a.agent->isWorking(); }));
        QCOMPARE(resultOf(*a.agent, "c1").value("draft").toObject().value("to").toString(), "bob@example.com");
        QCOMPARE(f.store->compose()->subject, "Lunch");
        QVERIFY(errorOf(resultOf(*a.agent, "c2")).startsWith("The user has not confirmed this message"));
        QCOMPARE(f.store->composeState().kind, ComposeState::Editing);

        // The user heard it and answered: now it goes.
        a.parts->script.push_back(Step{{QStringLiteral("Sending.")}, {}, {}, {}});
        a.say(QStringLiteral("Yes, send it."));
        const QJsonObject sent = f.stepped("send_draft", {}, [&](int step) {
            if (step == 0)
                QVERIFY(spinUntil([&] { return f.store->composeState().kind == ComposeState::Closed; }));
            if (step == 1) {
                const QString id = f.store->composeState().end->draftId;
                f.sql("DELETE FROM drafts WHERE id = ?", id);
                f.store->handle(DraftEvent{DraftEvent::Kind::sent, id, std::nullopt, {}});
            }
        });
        QCOMPARE(sent, (QJsonObject{{"sent", "To bob@example.com: Lunch"}}));
    }
};

QH_TEST(VoiceToolsAgentTests)

#include "VoiceToolsAgentTests.moc"
