#include "TestMain.h"
#include "TestSessions.h"
#include "TestSupport.h"

#include "FakeCloud.h"
#include "cloud/CloudClient.h"
#include "account/AppConfig.h"
#include "runtime/Completion.h"
#include "runtime/Tasks.h"
#include "voice/VoiceEndpoints.h"
#include "voice/VoiceError.h"
#include "voice/VoiceLLM.h"
#include "voice/VoiceSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

struct Fixture {
    Fixture()
    {
        if (!fake.start())
            qFatal("the stand-in did not start");
        sessions->current = Session{fake.token(), fake.userId()};
        cloud = std::make_unique<CloudClient>(fake.baseUrl(), sessions);
    }
    // Gives the message of the error the task ends with, or an empty string if it succeeds, so an
    // unexpected success fails the comparison. An exception not derived from Error passes through
    // to the test.
    QString failure(QCoro::Task<VoiceSession> task)
    {
        try {
            await(std::move(task));
        } catch (const Error &e) {
            return e.message();
        }
        return {};
    }
    FakeCloud fake;
    std::shared_ptr<TestSessions> sessions = std::make_shared<TestSessions>();
    std::unique_ptr<CloudClient> cloud;
};

// One line of the event stream with a piece of answer text. The prefix is six characters long,
// which a test below relies on to cut it off.
QByteArray content(const QString &piece)
{
    return "data: "
        + QJsonDocument(QJsonObject{{QStringLiteral("choices"),
                                     QJsonArray{QJsonObject{{QStringLiteral("delta"),
                                                             QJsonObject{{QStringLiteral("content"), piece}}}}}}})
              .toJson(QJsonDocument::Compact);
}

const QJsonArray hello{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), QStringLiteral("hello")}}};

} // namespace

class VoiceSessionTests : public QObject {
    Q_OBJECT
private slots:
    void sessionReadsCredentialsAndDefaults_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expected"); // key, stt model, token, tts model, version, voice
        const QStringList defaults{QStringLiteral("stt-rt-v5"), QStringLiteral("sonic-3.6"), QStringLiteral("2026-03-01"),
                                   QStringLiteral("86e30c1d-714b-4074-a1f2-1cb6b552fb49")};
        QTest::newRow("only the secrets") << QByteArray(R"({"soniox":{"apiKey":"k"},"cartesia":{"token":"t"}})")
                                          << QStringList{"k", defaults[0], "t", defaults[1], defaults[2], defaults[3]};
        // Null and 7 are not strings and give way to the defaults. The empty token is a string, so
        // it is accepted as it is and does not count as missing.
        QTest::newRow("wrong types take defaults")
            << QByteArray(R"({"soniox":{"apiKey":"k","model":null},"cartesia":{"token":"","voiceId":7,"model":"m2","version":"v"}})")
            << QStringList{"k", defaults[0], "", "m2", "v", defaults[3]};
        // The unknown field "other" does no harm, so the server may add fields.
        QTest::newRow("everything given")
            << QByteArray(R"({"soniox":{"apiKey":"k","model":"s"},"cartesia":{"token":"t","model":"m","version":"v","voiceId":"x"},"other":1})")
            << QStringList{"k", "s", "t", "m", "v", "x"};
    }
    void sessionReadsCredentialsAndDefaults()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);
        Fixture f;
        f.fake.setVoiceSession(QJsonDocument::fromJson(body).object());
        const VoiceSession s = await(VoiceSession::make(*f.cloud));
        QCOMPARE((QStringList{s.sonioxKey, s.sonioxModel, s.cartesiaToken, s.cartesiaModel, s.cartesiaVersion, s.cartesiaVoice}),
                 expected);
        // Making a session takes a single request, which carries the signed-in user's token.
        QCOMPARE(f.fake.requests(QStringLiteral("api/voice/session")).size(), 1);
        QCOMPARE(f.fake.requests(QStringLiteral("api/voice/session")).first().header("Authorization"),
                 "Bearer " + f.fake.token().toUtf8());
    }

    void sessionWithoutCredentialsFails_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("array") << QByteArray("[1,2]");
        QTest::newRow("empty object") << QByteArray("{}");
        QTest::newRow("soniox a string") << QByteArray(R"({"soniox":"k","cartesia":{"token":"t"}})");
        // Both secrets are required. Having one does not make up for the other, and unlike the
        // model names they have no default.
        QTest::newRow("token, no key") << QByteArray(R"({"soniox":{},"cartesia":{"token":"t"}})");
        QTest::newRow("token a number") << QByteArray(R"({"soniox":{"apiKey":"k"},"cartesia":{"token":5}})");
    }
    void sessionWithoutCredentialsFails()
    {
        QFETCH(QByteArray, body);
        Fixture f;
        f.fake.addFault({QStringLiteral("POST"), QStringLiteral("api/voice/session"), 200, body});
        QCOMPARE(f.failure(VoiceSession::make(*f.cloud)), QStringLiteral("The voice service sent no credentials."));
    }

    void sessionStatusFailures_data()
    {
        QTest::addColumn<int>("status");
        // True where the failure means that the server offers no voice. That becomes a message for
        // the user, while another status stays a CloudError with its number.
        QTest::addColumn<bool>("unavailable");
        QTest::newRow("404") << 404 << true;
        QTest::newRow("503") << 503 << true;
        QTest::newRow("500") << 500 << false;
    }
    void sessionStatusFailures()
    {
        QFETCH(int, status);
        QFETCH(bool, unavailable);
        Fixture f;
        FakeCloud::Fault fault{QStringLiteral("POST"), QStringLiteral("api/voice/session"), status,
                               R"({"error":"x","message":"down"})"};
        fault.times = -1;
        f.fake.addFault(fault);
        // Which handler runs is part of the result: each one first checks that this status was
        // meant to end up there.
        try {
            await(VoiceSession::make(*f.cloud));
            QFAIL("the session did not fail");
        } catch (const VoiceError &e) {
            QVERIFY(unavailable);
            QCOMPARE(e.message(), QStringLiteral("Voice isn't available on this server yet."));
        } catch (const CloudError &e) {
            QVERIFY(!unavailable);
            QCOMPARE(e.status(), status);
        }
    }

    void everyConversationAsksAgain()
    {
        Fixture f;
        const VoiceSession first = await(VoiceSession::make(*f.cloud));
        // Changed after the first session was made. A cached answer would give the old key again
        // and leave the request count at one.
        f.fake.setVoiceSession(QJsonDocument::fromJson(R"({"soniox":{"apiKey":"k2"},"cartesia":{"token":"t2"}})").object());
        const VoiceSession second = await(VoiceSession::make(*f.cloud));
        QCOMPARE(first.sonioxKey, QStringLiteral("stand-in-stt-key"));
        QCOMPARE(second.sonioxKey, QStringLiteral("k2"));
        QCOMPARE(f.fake.requests(QStringLiteral("api/voice/session")).size(), 2);
    }

    // Each request carries the token current when it is made.
    void replyRequestFollowsTheSession()
    {
        Fixture f;
        const VoiceSession s = await(VoiceSession::make(*f.cloud));
        const QString second = f.fake.issueToken();
        // The voice session was made with the old token and is not made anew, so the new one can
        // only come from a look at the current sign-in.
        f.sessions->current = Session{second, f.fake.userId()};
        const CloudClient::PreparedRequest request = await(s.replyRequest());
        QCOMPARE(request.request.rawHeader("Authorization"), "Bearer " + second.toUtf8());
        QVERIFY(request.request.url().toString().endsWith(QLatin1String("/api/voice/reply")));
        // Signing out takes effect on a session that already exists: preparing a request now fails
        // before anything could be sent.
        f.sessions->current.reset();
        try {
            await(s.replyRequest());
            QFAIL("a request without a session");
        } catch (const CloudError &e) {
            QCOMPARE(e.kind(), CloudError::Kind::NotSignedIn);
        }
    }

    void replyStreamsTextAndToolCalls_data()
    {
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("calls"); // "id|name|arguments"
        // The done line ends the reply, so the text written after it is not delivered.
        QTest::newRow("pieces then done")
            << QList<QByteArray>{content("Hel"), content("lo"), "data: [DONE]", content("late")}
            << QStringList{"Hel", "lo"} << "Hello" << QStringList{};
        // Comments, other events, broken JSON and chunks without text are passed over without
        // ending the stream. The line with "ok" has a tab before its JSON and a space after it, so
        // blanks around the data must be tolerated.
        QTest::newRow("skipped lines")
            << QList<QByteArray>{"event: ping", ": comment", "", "data:   not json", R"(data: {"choices":[]})",
                                 R"(data: {"choices":[{"delta":{"content":null}}]})",
                                 R"(data: {"choices":[{"delta":{"content":""}}]})", R"(data:{"choices":[{}]})",
                                 "data:\t" + content("ok").mid(6) + " ", "data: [DONE]"}
            << QStringList{"ok"} << "ok" << QStringList{};
        // Index 1 arrives first, yet the result is in index order. The id and name come with the
        // first fragment, and later ones add only arguments: the fragment without an index joins
        // call 0, where {"q": and "x"} become {"q":"x"}.
        QTest::newRow("calls by index, fragments joined")
            << QList<QByteArray>{
                   R"(data: {"choices":[{"delta":{"tool_calls":[{"index":1,"id":"b","function":{"name":"archive","arguments":""}}]}}]})",
                   R"(data: {"choices":[{"delta":{"tool_calls":[{"index":0,"id":"a","function":{"name":"find","arguments":""}}]}}]})",
                   "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"function\":{\"arguments\":\"{\\\"q\\\":\"}}]}}]}",
                   "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"function\":{\"arguments\":\"\\\"x\\\"}\"}},{\"index\":1,\"function\":{\"arguments\":\"{}\"}}]}}]}",
                   "data: [DONE]"}
            << QStringList{} << "" << QStringList{"a|find|{\"q\":\"x\"}", "b|archive|{}"};
        // A stream the server closes without the done line still counts as a whole reply, unlike
        // one that falls silent.
        QTest::newRow("no done") << QList<QByteArray>{content("cut")} << QStringList{"cut"} << "cut" << QStringList{};
    }
    void replyStreamsTextAndToolCalls()
    {
        QFETCH(QList<QByteArray>, lines);
        QFETCH(QStringList, pieces);
        QFETCH(QString, text);
        QFETCH(QStringList, calls);
        Fixture f;
        f.fake.setVoiceReplyScript(lines);
        VoiceLLM llm(await(VoiceSession::make(*f.cloud)));
        QStringList seen;
        const VoiceLLM::Reply reply = await(llm.reply(hello, true, [&](const QString &piece) { seen << piece; }));
        // The pieces show what was delivered on the way, the text what was returned at the end.
        // The two have to agree.
        QCOMPARE(seen, pieces);
        QCOMPARE(reply.text, text);
        QStringList got;
        for (const auto &call : reply.toolCalls)
            got << call.id + u'|' + call.name + u'|' + call.arguments;
        QCOMPARE(got, calls);
        const auto sent = f.fake.requests(QStringLiteral("api/voice/reply"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().header("Content-Type"), QByteArray("application/json"));
        // Compares the whole object, so a field added to the request fails here as well as a
        // missing one.
        QCOMPARE(QJsonDocument::fromJson(sent.first().body).object(),
                 (QJsonObject{{QStringLiteral("spoken"), true}, {QStringLiteral("messages"), hello}}));
    }

    // Text arrives while the answer is still being written, line by line.
    void replyDeliversPiecesAsTheyArrive()
    {
        Fixture f;
        // The pause of 300 ms between lines gives the first piece time to arrive before the second
        // line is written.
        f.fake.setVoiceReplyScript({content("one"), content(" two"), content(" three"), "data: [DONE]"}, 300);
        VoiceLLM llm(await(VoiceSession::make(*f.cloud)));
        int linesAtFirstPiece = -1;
        const auto reply = await(llm.reply(hello, false, [&](const QString &) {
            // Keeps the count at the first piece only. Had the answer been collected before
            // delivery, more than one line would have been sent by then.
            if (linesAtFirstPiece < 0)
                linesAtFirstPiece = f.fake.voiceReplyLinesSent();
        }));
        QCOMPARE(reply.text, QStringLiteral("one two three"));
        QCOMPARE(linesAtFirstPiece, 1);
    }

    // A stream that stops mid-answer is a failure, not a short answer: the
    // cut text and a half-sent tool call must not pass for the whole reply.
    void replyThatStallsTimesOut_data()
    {
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("after some text") << QList<QByteArray>{content("Half "), content("never")} << QStringList{"Half "};
        // The arguments break off after {"q": and the done line comes too late to complete
        // anything. No text was sent, so no piece is expected.
        QTest::newRow("inside a tool call")
            << QList<QByteArray>{
                   "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"a\",\"function\":"
                   "{\"name\":\"find\",\"arguments\":\"{\\\"q\\\":\"}}]}}]}",
                   "data: [DONE]"}
            << QStringList{};
    }
    void replyThatStallsTimesOut()
    {
        QFETCH(QList<QByteArray>, lines);
        QFETCH(QStringList, pieces);
        Fixture f;
        // Lines come five seconds apart and the reply waits 300 ms, so the first line gets through
        // and the second does not.
        f.fake.setVoiceReplyScript(lines, 5000);
        VoiceLLM llm(await(VoiceSession::make(*f.cloud)), std::chrono::milliseconds(300));
        QStringList seen;
        try {
            const VoiceLLM::Reply reply = await(llm.reply(hello, true, [&](const QString &piece) { seen << piece; }));
            // Returning a reply at all is the failure here, however little text it holds.
            QFAIL(qPrintable("a stalled stream ended as a reply: " + reply.text));
        } catch (const CloudError &e) {
            QCOMPARE(e.kind(), CloudError::Kind::Transport);
        }
        // Text that came before the stall has already been delivered and is not taken back. The
        // error tells the caller that it is incomplete.
        QCOMPARE(seen, pieces);
        QCOMPARE(f.fake.voiceReplyLinesSent(), 1);
    }

    void replyStopsAfterCancellation()
    {
        Fixture f;
        QList<QByteArray> lines;
        for (int i = 0; i < 50; ++i)
            lines << content(QStringLiteral("w%1 ").arg(i));
        // Fifty lines at 20 ms take about a second, so the stream is still running when the second
        // piece cancels it.
        f.fake.setVoiceReplyScript(lines, 20);
        VoiceLLM llm(await(VoiceSession::make(*f.cloud)));
        CancellationSource cancel;
        QStringList seen;
        try {
            await(llm.reply(hello, true,
                            [&](const QString &piece) {
                                seen << piece;
                                // Cancelling from inside the callback is the hardest moment: the
                                // reply is in the middle of delivering and must stop before the
                                // next piece.
                                if (seen.size() == 2)
                                    cancel.cancel();
                            },
                            cancel.token()));
            QFAIL("the reply was not cancelled");
        } catch (const CancelledError &) {
        }
        // Two is exact: a third piece would mean that text already received was still handed out
        // after the cancellation.
        QCOMPARE(seen.size(), 2);
    }

    // The object may go while its reply waits for the request or reads the
    // answer: the reply ends as cancelled, delivers nothing more and touches
    // nothing of the object.
    void replyEndsWithItsOwner_data()
    {
        QTest::addColumn<bool>("streaming");
        QTest::newRow("waiting for the request") << false;
        QTest::newRow("reading the answer") << true;
    }
    void replyEndsWithItsOwner()
    {
        QFETCH(bool, streaming);
        Fixture f;
        QList<QByteArray> lines;
        for (int i = 0; i < 50; ++i)
            lines << content(QStringLiteral("w%1 ").arg(i));
        f.fake.setVoiceReplyScript(lines, 20);
        VoiceSession session = await(VoiceSession::make(*f.cloud));
        // Holds the request until the test lets it go.
        Completion<void> requested;
        // Copied before the member is replaced. Calling the member from inside its own replacement
        // would go round without end.
        const VoiceSession::ReplyRequest ask = session.replyRequest;
        // The wrapper captures the completion by value, and setting it from the test still
        // releases the wait, so the copies share one state.
        session.replyRequest = [ask, requested]() -> QCoro::Task<CloudClient::PreparedRequest> {
            co_await requested.wait();
            CloudClient::PreparedRequest prepared = co_await ask();
            co_return prepared;
        };
        auto llm = std::make_unique<VoiceLLM>(session);
        QStringList seen;
        // The handle keeps the running reply apart from the object that started it, so its end can
        // be observed after that object is gone.
        TaskHandle<VoiceLLM::Reply> reply(llm->reply(hello, true, [&](const QString &piece) { seen << piece; }));
        // In this row the request goes out at once and the first piece proves that reading has
        // begun. Otherwise the reply is still waiting for its request when the object is
        // destroyed.
        if (streaming) {
            requested.set();
            QVERIFY(spinUntil([&] { return !seen.isEmpty(); }));
        }
        llm.reset();
        // Counted straight after the destruction, before the event loop runs again, so any later
        // piece shows up in the last comparison.
        const qsizetype delivered = seen.size();
        // Lets a held request go on, with its owner already gone. In the streaming row it was
        // released earlier.
        requested.set();
        QVERIFY(spinUntil([&] { return reply.isFinished(); }));
        try {
            await(reply.join());
            QFAIL("the reply was not cancelled");
        } catch (const CancelledError &) {
        }
        // Zero in the row that waits for the request, since no answer was being read yet.
        QCOMPARE(seen.size(), delivered);
    }

    void replyStatusFailure_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("short") << QByteArray("oops") << QStringLiteral("The LLM answered HTTP 500: oops");
        QByteArray many;
        for (int i = 0; i < 200; ++i)
            many += "0123456789\n";
        // The lines are joined without their breaks and the last one is kept whole. Fifty lines
        // make 500 characters, the next brings it to 510 and ends the reading, so 149 lines are
        // left out.
        QTest::newRow("many lines, cut after 501 characters")
            << many << QStringLiteral("The LLM answered HTTP 500: ") + QString(QStringLiteral("0123456789")).repeated(51);
    }
    void replyStatusFailure()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        Fixture f;
        // The status is judged before the body is read as a stream, so plain text like "oops" ends
        // up in the message and is not skipped as an unknown line.
        f.fake.addFault({QStringLiteral("POST"), QStringLiteral("api/voice/reply"), 500, body});
        VoiceLLM llm(await(VoiceSession::make(*f.cloud)));
        try {
            // A caller that wants no pieces may pass null for the callback.
            await(llm.reply(hello, true, nullptr));
            QFAIL("no failure");
        } catch (const VoiceError &e) {
            QCOMPARE(e.message(), expected);
        }
    }

    // The addresses carry credentials: only a secure socket, or a plain one
    // to this machine, replaces the public endpoint.
    void endpointsFromBundle_data()
    {
        QTest::addColumn<QJsonValue>("given");
        QTest::addColumn<QString>("expected");
        const QString standard = QStringLiteral("wss://stt-rt.soniox.com/transcribe-websocket");
        QTest::newRow("absent") << QJsonValue() << standard;
        QTest::newRow("secure") << QJsonValue(QStringLiteral("wss://stt.example.test/x")) << "wss://stt.example.test/x";
        QTest::newRow("loopback") << QJsonValue(QStringLiteral("ws://127.0.0.1:9/transcribe-websocket"))
                                  << "ws://127.0.0.1:9/transcribe-websocket";
        // The same plain scheme as the loopback row, but to another host, where the credentials
        // would travel unencrypted.
        QTest::newRow("plain remote") << QJsonValue(QStringLiteral("ws://stt.example.test/x")) << standard;
        QTest::newRow("not a socket") << QJsonValue(QStringLiteral("https://stt.example.test/x")) << standard;
        // The scheme and host would do, but an address that brings its own query is refused as a
        // whole, not trimmed.
        QTest::newRow("with a query") << QJsonValue(QStringLiteral("wss://stt.example.test/x?api_key=1")) << standard;
        QTest::newRow("a number") << QJsonValue(5) << standard;
    }
    void endpointsFromBundle()
    {
        QFETCH(QJsonValue, given);
        QFETCH(QString, expected);
        BundleInfo bundle;
        if (!given.isUndefined())
            bundle.values.insert(QStringLiteral("QuernholdSpeechToTextURL"), given);
        // An unsuitable value raises no error: the public address is used in its place.
        const VoiceEndpoints endpoints = VoiceEndpoints::fromBundle(bundle);
        QCOMPARE(endpoints.speechToText.toString(), expected);
        // The two addresses are settled separately, so replacing one leaves the other at its
        // default.
        QCOMPARE(endpoints.textToSpeech, VoiceEndpoints::defaults().textToSpeech);
    }

    // The stand-in's own answer when nothing is scripted: what the user said.
    void standInAnswersTheUser()
    {
        Fixture f;
        VoiceLLM llm(await(VoiceSession::make(*f.cloud)));
        // Goes the whole way from session to reply with nothing scripted, and shows that the
        // user's message reaches the server.
        QCOMPARE(await(llm.reply(hello, true, nullptr)).text, QStringLiteral("You said: hello"));
    }
};

QH_TEST(VoiceSessionTests)
#include "VoiceSessionTests.moc"
