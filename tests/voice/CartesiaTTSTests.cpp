/*
 * Runs CartesiaTTS against a fake service on a local websocket. Calls to speak() and cancel()
 * become JSON frames that the fake records, and its answers come back through events() as audio,
 * words, done or failures, each tagged with a context id where it belongs to one. The tests
 * collect events until a chosen "done" arrives, or until the stream ends, and then compare both
 * the events and the recorded frames.
 */
#include "SpeechTestSupport.h"
#include "TestMain.h"

#include "FakeTextToSpeech.h"
#include "voice/CartesiaTTS.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

using Event = CartesiaTTS::Event;
using Kind = CartesiaTTS::Event::Kind;

// The fake must be running before the client is built, since the client needs its address and
// connects without waiting for a first speak().
struct Fixture {
    explicit Fixture(FakeTextToSpeech::Options options = {}) : fake(options)
    {
        // A failed QVERIFY would only leave this constructor, and the test would run on with a
        // null tts, so the whole process is stopped instead.
        if (!fake.start())
            qFatal("the stand-in did not start");
        tts = std::make_unique<CartesiaTTS>(QStringLiteral("stand-in-tts-token"), QStringLiteral("2026-03-01"), QStringLiteral("sonic-3.6"),
                                            QStringLiteral("voice-1"), fake.url());
    }
    FakeTextToSpeech fake;
    // Declared after fake, so the client is destroyed first, while the service it is connected to
    // still exists.
    std::unique_ptr<CartesiaTTS> tts;
};

bool isDone(const Event &e, const QString &context)
{
    return e.kind == Kind::done && e.context == context;
}

} // namespace

class CartesiaTTSTests : public QObject {
    Q_OBJECT
private slots:
    // Two sentences in flight on the one socket: each context's events carry
    // its id, their audio interleaves, and each ends with "done".
    void twoContextsInterleave()
    {
        Fixture f;
        // The last argument says whether the context's text is complete. It is sent inverted as
        // "continue": true here gives false in the frame, and false for "b" gives true.
        f.tts->speak(QStringLiteral("Hello there, how are you today?"), QStringLiteral("a"), true);
        f.tts->speak(QStringLiteral("The second sentence is here."), QStringLiteral("b"), false);
        QSet<QString> done;
        // Collecting the ids in a set means that a repeated "done" for one context cannot pass for
        // the end of both.
        QList<Event> seen = eventsUntil<Event>(f.tts->events(), [&](const Event &e) {
            if (e.kind == Kind::done)
                done.insert(e.context);
            return done.size() == 2;
        });
        QMap<QString, qsizetype> bytes;
        QStringList audioOrder;
        QMap<QString, QList<QPair<QString, double>>> words;
        for (const Event &e : seen) {
            QVERIFY(e.kind != Kind::failed && e.kind != Kind::contextFailed);
            if (e.kind == Kind::audio) {
                bytes[e.context] += e.samples.size();
                // Only changes of context are noted, so chunks a, a, b, a give "a,b,a". Two
                // contexts played one after the other would give just two entries, hence the check
                // for more than two.
                if (audioOrder.isEmpty() || audioOrder.last() != e.context)
                    audioOrder << e.context;
            } else if (e.kind == Kind::words) {
                // A later words event replaces an earlier one for the same context, so the checks
                // below see the last event only, and it must hold all six words of the sentence.
                words[e.context] = e.words;
            }
        }
        // Over a second of float samples each, and not one context after the other.
        QVERIFY(bytes.value(QStringLiteral("a")) > 24000 * 4);
        QVERIFY(bytes.value(QStringLiteral("b")) > 24000 * 4);
        // Samples are 32-bit floats, so the total must be a whole number of 4-byte values.
        QCOMPARE(bytes.value(QStringLiteral("a")) % 4, 0);
        QVERIFY2(audioOrder.size() > 2, qPrintable(audioOrder.join(u',')));
        QCOMPARE(words.value(QStringLiteral("a")).first().first, QStringLiteral("Hello"));
        QCOMPARE(words.value(QStringLiteral("a")).size(), 6);

        const auto frames = f.fake.received();
        QCOMPARE(frames.size(), 2);
        // Both sides are parsed first, so key order and spacing do not matter, while a missing,
        // extra or changed field still fails.
        QCOMPARE(QJsonDocument::fromJson(frames[1].data).object(),
                 QJsonDocument::fromJson(R"({"transcript":"The second sentence is here.","continue":true,"context_id":"b",
                     "model_id":"sonic-3.6","voice":{"mode":"id","id":"voice-1"},
                     "output_format":{"container":"raw","encoding":"pcm_f32le","sample_rate":24000},"language":"en",
                     "add_timestamps":true,"use_normalized_timestamps":false,"max_buffer_delay_ms":0})").object());
        QCOMPARE(QJsonDocument::fromJson(frames[0].data).object().value(QLatin1String("continue")), QJsonValue(false));
        // The version and the token travel in the query of the handshake; the model and the voice
        // go into every speak frame instead, as the comparison above shows.
        QCOMPARE(f.fake.handshakes().first(), QByteArray("/tts/websocket?cartesia_version=2026-03-01&access_token=stand-in-tts-token"));
    }

    void failedContextLeavesOthers()
    {
        Fixture f;
        // A blank transcript is refused for its own context only. The connection stays up, and the
        // sentence sent next is spoken as usual.
        f.tts->speak(QStringLiteral(" "), QStringLiteral("bad"), true);
        f.tts->speak(QStringLiteral("Fine."), QStringLiteral("good"), true);
        const QList<Event> seen = eventsUntil<Event>(f.tts->events(), [](const Event &e) { return isDone(e, QStringLiteral("good")); });
        QCOMPARE(seen.first().kind, Kind::contextFailed);
        QCOMPARE(seen.first().context, QStringLiteral("bad"));
        QCOMPARE(seen.first().text, QStringLiteral("Cartesia: The transcript is empty."));
        QVERIFY(std::any_of(seen.begin(), seen.end(), [](const Event &e) { return e.kind == Kind::audio && e.context == u"good"; }));
    }

    void cancelStopsAContext()
    {
        FakeTextToSpeech::Options paced;
        // Spacing the chunks out keeps the sentence unfinished when it is cancelled. Sent all at
        // once, its "done" could already be on the way and the test would prove nothing.
        paced.chunkIntervalMs = 20;
        Fixture f(paced);
        f.tts->speak(QStringLiteral("A long sentence that takes a while to say out loud."), QStringLiteral("a"), true);
        // Waiting for the first audio makes sure that the context is really being spoken before
        // the cancel is sent.
        QCOMPARE(await(f.tts->events().next())->kind, Kind::audio);
        f.tts->cancel(QStringLiteral("a"));
        f.tts->speak(QStringLiteral("Next."), QStringLiteral("b"), true);
        const QList<Event> seen = eventsUntil<Event>(f.tts->events(), [](const Event &e) { return isDone(e, QStringLiteral("b")); });
        // Audio of "a" that was already under way may still arrive and is not checked; what must
        // not come is its "done".
        QVERIFY(std::none_of(seen.begin(), seen.end(), [](const Event &e) { return isDone(e, QStringLiteral("a")); }));
        // The frames are speak, cancel, speak, so index 1 is the cancel. It carries nothing but
        // the context id and the flag.
        QCOMPARE(QJsonDocument::fromJson(f.fake.received()[1].data).object(),
                 (QJsonObject{{QStringLiteral("context_id"), QStringLiteral("a")}, {QStringLiteral("cancel"), true}}));
    }

    void messages_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("kind"); // -1: nothing
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pairs");
        // Words and starts are paired up to the shorter list: three words with two starts give two
        // pairs.
        QTest::newRow("three words, two starts") << QByteArray(R"({"type":"timestamps","context_id":"c","word_timestamps":{"words":["a","b","c"],"start":[0,0.5]}})")
                                                 << int(Kind::words) << "" << 2;
        QTest::newRow("no word times") << QByteArray(R"({"type":"timestamps","context_id":"c"})") << int(Kind::words) << "" << 0;
        // When an error has no text of its own, the whole message is shown after the prefix, so
        // the details are not lost.
        QTest::newRow("error without text")
            << QByteArray(R"({"type":"error","context_id":"c","status_code":500})") << int(Kind::contextFailed)
            << R"(Cartesia: {"type":"error","context_id":"c","status_code":500})" << 0;
        // An error that names no context is dropped; it neither fails a context nor ends the
        // connection.
        QTest::newRow("error without context") << QByteArray(R"({"type":"error","error":"x"})") << -1 << "" << 0;
        QTest::newRow("chunk not base64") << QByteArray(R"({"type":"chunk","context_id":"c","data":"%%%"})") << -1 << "" << 0;
        QTest::newRow("chunk data a number") << QByteArray(R"({"type":"chunk","context_id":"c","data":5})") << -1 << "" << 0;
        QTest::newRow("unknown type") << QByteArray(R"({"type":"flush_done","context_id":"c"})") << -1 << "" << 0;
        QTest::newRow("type a number") << QByteArray(R"({"type":1,"context_id":"c"})") << -1 << "" << 0;
        QTest::newRow("not JSON") << QByteArray("{{") << -1 << "" << 0;
        QTest::newRow("chunk") << QByteArray(R"({"type":"chunk","context_id":"c","data":"AACAPw=="})") << int(Kind::audio) << "" << 0;
    }
    void messages()
    {
        QFETCH(QByteArray, message);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(int, pairs);
        Fixture f;
        // The fake can send only to a client that is connected, so the socket has to be open
        // before the message goes out.
        QVERIFY(spinUntil([&] { return f.fake.openSockets() == 1; }));
        f.fake.sendText(message);
        // A "done" sent right behind the message serves as a marker. Messages on one socket keep
        // their order, so once it arrives the first message has been handled, even if it gave no
        // event.
        f.fake.sendText(R"({"type":"done","context_id":"end"})");
        const QList<Event> seen = eventsUntil<Event>(f.tts->events(), [](const Event &e) { return isDone(e, QStringLiteral("end")); });
        if (kind < 0) {
            QCOMPARE(seen.size(), 1);
            return;
        }
        QCOMPARE(seen.size(), 2);
        const Event &e = seen.first();
        QCOMPARE(int(e.kind), kind);
        QCOMPARE(e.context, QStringLiteral("c"));
        QCOMPARE(e.text, text);
        QCOMPARE(e.words.size(), pairs);
        if (e.kind == Kind::audio)
            QCOMPARE(e.samples, QByteArray("\x00\x00\x80\x3f", 4)); // 1.0f
    }

    void endings_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("expected"); // "" for no failure
        QTest::newRow("refused 401") << "refuse401" << "Cartesia refused the connection (HTTP 401).";
        QTest::newRow("wrong token") << "wrongToken" << "Cartesia refused the connection (HTTP 401).";
        QTest::newRow("refused 402") << "refuse402" << "Cartesia is out of credits (HTTP 402).";
        QTest::newRow("service closes with 1000") << "close1000" << "Cartesia ended the stream.";
        QTest::newRow("service closes with 4000") << "close4000" << "The connection closed unexpectedly (code 4000).";
        QTest::newRow("closed by the client") << "client" << "";
    }
    void endings()
    {
        QFETCH(QString, how);
        QFETCH(QString, expected);
        FakeTextToSpeech fake;
        QVERIFY(fake.start());
        // The refusal must be set up before the client exists, because it connects on
        // construction. For "refuse401", mid(6) leaves "401".
        if (how.startsWith(u"refuse"))
            fake.refuseWith(how.mid(6).toInt());
        CartesiaTTS tts(how == u"wrongToken" ? QStringLiteral("nope") : QStringLiteral("stand-in-tts-token"), QStringLiteral("v"),
                        QStringLiteral("m"), QStringLiteral("x"), fake.url());
        // These cases end a connection that was established, so it must be open first. The refused
        // ones never get that far and would wait in vain.
        if (how.startsWith(u"close") || how == u"client")
            QVERIFY(spinUntil([&] { return fake.openSockets() == 1; }));
        if (how == u"close1000")
            fake.closeSockets(1000);
        else if (how == u"close4000")
            fake.closeSockets(4000);
        else if (how == u"client")
            tts.close();
        // With no condition the events are read until the stream ends, so every kind of ending
        // must also finish the stream.
        const QList<Event> seen = eventsUntil<Event>(tts.events());
        if (expected.isEmpty()) {
            // Closing from the client's side is not a failure: the stream just ends, without an
            // event.
            QVERIFY(seen.isEmpty());
            return;
        }
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first().kind, Kind::failed);
        QCOMPARE(seen.first().text, expected);
    }
};

QH_TEST(CartesiaTTSTests)
#include "CartesiaTTSTests.moc"
