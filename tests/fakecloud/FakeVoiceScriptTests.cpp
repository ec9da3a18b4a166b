/*
 * Tests the two fakes behind a spoken conversation: a transcriber reached over a WebSocket, and a
 * function that turns a JSON script into the lines of a streamed model answer. The transcriber
 * test works through Listener, which sends audio and control messages and keeps each reply as one
 * flat string. The script tests fold the lines back together with assemble() and compare the text,
 * call names and arguments with the row's values. The transcriber must be started before a
 * Listener is built, because the constructor connects at once.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "FakeSpeechToText.h"
#include "FakeVoiceReply.h"

#include <QJsonDocument>
#include <QWebSocket>

namespace {

// A client of the speech-to-text stand-in: what it sent and the words back.
struct Listener {
    // A constructor cannot return a result, so success is left in `opened`, which a test checks
    // before it sends audio.
    explicit Listener(FakeSpeechToText &stt)
    {
        // Connected before open(), so that no early message is missed. The lambda captures `this`,
        // so the Listener has to stay where it was built while the socket lives.
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &text) {
            const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
            QStringList tokens;
            // Each token becomes its text, with "~" in front while it is not final. Two final
            // tokens and the end marker are kept as "Archive| it.|<fin>".
            for (const QJsonValue &token : message.value(QStringLiteral("tokens")).toArray()) {
                const QJsonObject t = token.toObject();
                tokens << (t.value(QStringLiteral("is_final")).toBool() ? QString() : QStringLiteral("~"))
                              + t.value(QStringLiteral("text")).toString();
            }
            // A message without tokens still adds an empty string, so the size of the list counts
            // messages, not words.
            messages << tokens.join(u'|');
        });
        socket.open(stt.url());
        // open() returns before the connection is made, so the event loop has to run until the
        // state changes.
        opened = spinUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; });
        // The key goes out as a text message ahead of any audio, which travels as binary messages
        // on the same socket.
        socket.sendTextMessage(QStringLiteral(R"({"api_key":"stand-in-stt-key"})"));
    }
    // `seconds` of 16 kHz audio, voiced or silent, in 20 ms chunks.
    void audio(double seconds, bool voiced)
    {
        // Adding 0.5 rounds to the nearest chunk, so a quotient just under a whole number loses
        // nothing: 0.3 s gives 15 chunks and 1.0 s gives 50.
        for (int i = 0; i < int(seconds / 0.02 + 0.5); ++i) {
            // 20 ms at 16 kHz is 320 samples, and at two bytes each that makes 640 bytes.
            QByteArray chunk(640, '\0');
            // The step of 4 bytes sets the high byte of every other little-endian sample, so the
            // values alternate between 8192 and 0.
            if (voiced)
                for (qsizetype at = 0; at < chunk.size(); at += 4)
                    chunk[at + 1] = 0x20; // samples of 8192
            socket.sendBinaryMessage(chunk);
        }
    }
    // `count` is the total since the connection opened, not the number of new messages, so a test
    // passes 1, 2, 3 and so on as it goes.
    bool answered(qsizetype count)
    {
        return spinUntil([&] { return messages.size() >= count; });
    }

    QWebSocket socket;
    bool opened = false;
    QStringList messages;
};

// The text and the tool calls a stream's lines add up to.
struct Assembled {
    // names[i] and arguments[i] describe the same call, and both lists are in the order of the
    // stream's call index.
    QString text;
    QStringList names;
    QList<QJsonObject> arguments;
};

// A call's arguments arrive as pieces of JSON text that may not parse alone. They are joined per
// index first and parsed only after the last line.
Assembled assemble(const QList<QByteArray> &lines)
{
    Assembled out;
    QStringList argumentTexts;
    for (const QByteArray &line : lines) {
        // The end marker is not JSON, so reading stops before the parser sees it.
        if (line == "data: [DONE]")
            break;
        // mid(6) cuts off "data: ". A missing key or an empty array yields an empty object further
        // down the chain, so a line without a delta adds nothing.
        const QJsonObject delta = QJsonDocument::fromJson(line.mid(6))
                                      .object()
                                      .value(QStringLiteral("choices"))
                                      .toArray()
                                      .at(0)
                                      .toObject()
                                      .value(QStringLiteral("delta"))
                                      .toObject();
        out.text += delta.value(QStringLiteral("content")).toString();
        for (const QJsonValue &value : delta.value(QStringLiteral("tool_calls")).toArray()) {
            const QJsonObject fragment = value.toObject();
            const int index = fragment.value(QStringLiteral("index")).toInt();
            // Both lists grow together up to the index, so a call may open at any index and the
            // lists stay the same length.
            while (argumentTexts.size() <= index) {
                argumentTexts << QString();
                out.names << QString();
            }
            const QJsonObject function = fragment.value(QStringLiteral("function")).toObject();
            // A fragment that carries only arguments has no name and must not wipe the one set
            // earlier.
            if (function.contains(QStringLiteral("name")))
                out.names[index] = function.value(QStringLiteral("name")).toString();
            argumentTexts[index] += function.value(QStringLiteral("arguments")).toString();
        }
    }
    // Text that does not parse gives an empty object, which keeps the arguments in step with the
    // names.
    for (const QString &text : argumentTexts)
        out.arguments << QJsonDocument::fromJson(text.toUtf8()).object();
    return out;
}

// An assistant message gets a tool_calls array with one empty object even when it also has
// content, as in message("assistant", "done").
QJsonObject message(const QString &role, const QString &content = {})
{
    QJsonObject m{{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
    if (role == u"assistant")
        m.insert(QStringLiteral("tool_calls"), QJsonArray{QJsonObject{}});
    return m;
}

} // namespace

// The stand-in's spoken conversation: the words it hears and the model's
// scripted answers.
class FakeVoiceScriptTests : public QObject {
    Q_OBJECT

private slots:
    // One connection serves the whole test, so the steps depend on their order: each one builds on
    // the utterance and the message count left by the one before.
    void hearsVoicedAudioOnly()
    {
        FakeSpeechToText stt;
        QVERIFY(stt.start());
        // Each inner list is one utterance and each string in it one token.
        stt.queueUtterances({{"Archive", " it."}, {"Thanks."}});
        Listener l(stt);
        QVERIFY(l.opened);
        // Silence, such as the zeros after the key is let go, hears nothing.
        l.audio(1.0, false);
        l.audio(0.3, true);
        QVERIFY(l.answered(1));
        QCOMPARE(l.messages.last(), QStringLiteral("~Archive"));
        // A finalize answers the rest of the utterance and ends it.
        l.socket.sendTextMessage(QStringLiteral(R"({"type":"finalize"})"));
        QVERIFY(l.answered(2));
        QCOMPARE(l.messages.last(), QStringLiteral("Archive| it.|<fin>"));
        // Nothing heard since: the finalize answers the marker alone.
        l.audio(0.5, false);
        l.socket.sendTextMessage(QStringLiteral(R"({"type":"finalize"})"));
        QVERIFY(l.answered(3));
        QCOMPARE(l.messages.last(), QStringLiteral("<fin>"));
        // The next voiced audio starts the next utterance.
        l.audio(0.3, true);
        QVERIFY(l.answered(4));
        QCOMPARE(l.messages.last(), QStringLiteral("~Thanks."));
        // The second utterance has not been finalized yet, so an utterance leaves the queue when
        // it starts, not when it ends.
        QCOMPARE(stt.utterancesLeft(), 0);
        // Told not to answer, a finalize gets nothing.
        stt.setAnswersFinalize(false);
        l.socket.sendTextMessage(QStringLiteral(R"({"type":"finalize"})"));
        // There is no event to wait for when nothing should come. qWait keeps the event loop
        // running, so an answer within 300 ms would raise the count above 4.
        QTest::qWait(300);
        QCOMPARE(l.messages.size(), 4);
    }

    void scriptedPasses_data()
    {
        QTest::addColumn<QJsonArray>("messages");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("firstArguments");
        // The tool result holds its JSON as a string, so the id can only be reached by parsing the
        // content a second time.
        const QJsonObject found{{QStringLiteral("role"), QStringLiteral("tool")},
                                {QStringLiteral("content"), QStringLiteral(R"({"threads":[{"id":"t42"}]})")}};
        // A lone user message expects the first pass of the first turn. With an assistant message
        // and a tool result after it, the next row expects the second pass.
        QTest::newRow("first turn, first pass")
            << QJsonArray{message("user", "Archive the budget thread.")} << "Let me look for it in your mail."
            << QStringList{"search_mail", "get_app_state"} << R"({"query":"budget"})";
        QTest::newRow("first turn, second pass takes the found id")
            << QJsonArray{message("user", "Archive the budget thread."), message("assistant"), found} << ""
            << QStringList{"mark_done"} << R"({"thread_ids":["t42"]})";
        // Two user messages expect the second turn. firstArguments stays blank because it is
        // compared only when a call is expected.
        QTest::newRow("second turn") << QJsonArray{message("user", "a"), message("assistant", "done"),
                                                   message("user", "b")}
                                     << "Bye." << QStringList{} << "";
    }
    void scriptedPasses()
    {
        QFETCH(QJsonArray, messages);
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        QFETCH(QString, firstArguments);
        // The outer array holds turns, the next one the passes of a turn, and each pass has text,
        // calls or both. The placeholder is a path into the tool result: /threads/0/id has to come
        // out as t42.
        const QJsonArray script = QJsonDocument::fromJson(R"([
            [{"text": "Let me look for it in your mail.",
              "toolCalls": [{"name": "search_mail", "arguments": {"query": "budget"}},
                            {"name": "get_app_state", "arguments": {}}]},
             {"toolCalls": [{"name": "mark_done", "arguments": {"thread_ids": ["{{/threads/0/id}}"]}}]}],
            [{"text": "Bye."}]
        ])")
                                      .array();
        const auto lines = FakeVoiceReply::lines(script, {{QStringLiteral("messages"), messages}});
        QVERIFY(lines);
        // assemble() would also accept a list without the end marker, so the marker is checked
        // here.
        QCOMPARE(lines->last(), QByteArray("data: [DONE]"));
        const Assembled got = assemble(*lines);
        QCOMPARE(got.text, text);
        QCOMPARE(got.names, names);
        // first() must not be called on an empty list. Comparing parsed objects makes spacing and
        // key order irrelevant.
        if (!names.isEmpty())
            QCOMPARE(got.arguments.first(), QJsonDocument::fromJson(firstArguments.toUtf8()).object());
        // Two calls arrive interleaved: the second opens before the first's
        // arguments are complete.
        if (names.size() == 2) {
            const auto second = std::find_if(lines->begin(), lines->end(),
                                             [](const QByteArray &l) { return l.contains("get_app_state"); });
            const auto lastOfFirst = std::find_if(lines->rbegin(), lines->rend(),
                                                  [](const QByteArray &l) { return l.contains(R"("index":0)"); });
            // base() points one past the line found from the back. With the second call opening at
            // position 2 and the first call's last line at 1, base() is 2 and the check fails;
            // with that last line at 3, base() is 4 and it passes.
            QVERIFY(second < lastOfFirst.base());
        }
    }

    // The result must be empty in three cases: a pass beyond the turn's last, a request without
    // messages, and an empty script.
    void unscriptedPassesAreLeftToTheDefault()
    {
        const QJsonArray script = QJsonDocument::fromJson(R"([[{"text": "One."}]])").array();
        const QJsonArray pastTheScript{message("user", "a"), message("assistant"), message("tool", "{}")};
        QVERIFY(!FakeVoiceReply::lines(script, {{QStringLiteral("messages"), pastTheScript}}));
        QVERIFY(!FakeVoiceReply::lines(script, {{QStringLiteral("messages"), QJsonArray{}}}));
        QVERIFY(!FakeVoiceReply::lines({}, {{QStringLiteral("messages"), QJsonArray{message("user", "a")}}}));
    }
};

QH_TEST(FakeVoiceScriptTests)
#include "FakeVoiceScriptTests.moc"
