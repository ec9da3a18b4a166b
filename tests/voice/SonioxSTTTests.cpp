/*
 * Checks the events a Soniox speech client yields, and the frames it sends, against a fake
 * service. Audio goes from send() to the frames the fake received, and messages from the fake come
 * back as events read through eventsUntil. Building the client is enough to start the connection,
 * so a test that makes the fake speak or close first waits for the configuration frame. Scripted
 * messages are bounded by a provisional # token, while endings are read until the stream itself
 * ends.
 */
#include "LogCapture.h"
#include "SpeechTestSupport.h"
#include "TestMain.h"

#include "FakeSpeechToText.h"
#include "voice/SonioxSTT.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

using Event = SonioxSTT::Event;
using Kind = SonioxSTT::Event::Kind;

Event words(const QString &text)
{
    return {Kind::words, text};
}
Event finalized(const QString &text)
{
    return {Kind::finalized, text};
}
Event failed(const QString &text)
{
    return {Kind::failed, text};
}

// The fake is declared first, so it is destroyed last and outlasts the client connected to it. The
// client is built in the constructor body because it takes the URL of a fake that has already
// started.
struct Fixture {
    Fixture()
    {
        if (!fake.start())
            qFatal("the stand-in did not start");
        stt = std::make_unique<SonioxSTT>(QStringLiteral("stand-in-stt-key"), QStringLiteral("stt-rt-v5"), fake.url());
    }
    // Waits until the stand-in holds the connection.
    void connected() { QVERIFY(spinUntil([&] { return fake.openSockets() == 1 && !fake.received().isEmpty(); })); }
    FakeSpeechToText fake;
    std::unique_ptr<SonioxSTT> stt;
};

// A provisional token that ends what a test scripted: the words event that
// carries it marks the end.
const QByteArray sentinel = R"({"tokens":[{"text":"#","is_final":false}]})";
// Only the end is compared, because the provisional # is joined to the final text gathered so far:
// after a final "Hel" it arrives as "Hel#".
bool isSentinel(const Event &e)
{
    return e.kind == Kind::words && e.text.endsWith(u'#');
}

} // namespace

namespace QTest {
// Lets QCOMPARE print events when a comparison fails. Qt Test frees the returned text with
// delete[], hence the copy made by qstrdup.
template<>
char *toString(const Event &e)
{
    // Indexed by the numeric value of the kind, so the order here has to follow the order of the
    // enum.
    const char *kinds[] = {"words", "finalized", "failed"};
    return qstrdup(QStringLiteral("%1(%2)").arg(QLatin1String(kinds[int(e.kind)]), e.text).toUtf8().constData());
}
} // namespace QTest

class SonioxSTTTests : public QObject {
    Q_OBJECT
private slots:
    // Audio handed over while the socket is still opening is not lost: it
    // follows the configuration in order.
    void audioSentBeforeConnectingIsHeard()
    {
        Fixture f;
        // Each chunk is filled with its own letter, so a swapped, merged or missing chunk shows up
        // in the frame comparison below.
        QList<QByteArray> chunks;
        for (int i = 0; i < 4; ++i)
            chunks << QByteArray(6400, char('a' + i));
        for (const QByteArray &chunk : chunks)
            f.stt->send(chunk);
        f.stt->finalize();
        const QList<Event> seen = eventsUntil<Event>(f.stt->events(), [](const Event &e) { return e.kind == Kind::finalized; });
        QCOMPARE(seen, (QList<Event>{words("Hello"), words("Hello there"), finalized("Hello there")}));

        const auto frames = f.fake.received();
        // One configuration frame, four audio frames and one finalize request: 1 + 4 + 1 = 6.
        QCOMPARE(frames.size(), 6);
        QVERIFY(!frames[0].binary);
        QCOMPARE(QJsonDocument::fromJson(frames[0].data).object(),
                 QJsonDocument::fromJson(R"({"api_key":"stand-in-stt-key","model":"stt-rt-v5","audio_format":"pcm_s16le",
                     "sample_rate":16000,"num_channels":1,"language_hints":["en"],"enable_endpoint_detection":false,
                     "enable_speaker_diarization":true})").object());
        for (int i = 0; i < 4; ++i) {
            QVERIFY(frames[1 + i].binary);
            QCOMPARE(frames[1 + i].data, chunks[i]);
        }
        QCOMPARE(frames[5].data, QByteArray(R"({"type": "finalize"})"));
    }

    // From the audio thread too.
    void audioFromAnotherThread()
    {
        Fixture f;
        std::thread sender([&] {
            for (int i = 0; i < 3; ++i)
                f.stt->send(QByteArray(9600, 'x'));
        });
        // Joining blocks this thread before it waits for any event, so send() has to return
        // without help from this thread's event loop.
        sender.join();
        const QList<Event> seen = eventsUntil<Event>(f.stt->events(), [](const Event &e) { return e.text == u"Hello there"; });
        QCOMPARE(seen.last(), words("Hello there"));
    }

    void tokens_data()
    {
        QTest::addColumn<QList<QByteArray>>("messages");
        QTest::addColumn<QList<Event>>("expected");
        // Final text is kept and provisional text is replaced by each message: "Hel" stays, "lo"
        // gives way to "lo w", and the sentinel then replaces that, leaving "Hel#".
        QTest::newRow("final and provisional join")
            << QList<QByteArray>{R"({"tokens":[{"text":"Hel","is_final":true},{"text":"lo","is_final":false}]})",
                                 R"({"tokens":[{"text":"lo w","is_final":false}]})"}
            << QList<Event>{words("Hello"), words("Hello w"), words("Hel#")};
        // The <fin> marker turns the gathered text into a finalized event and clears it. The
        // message gives no words event as well, and the sentinel starts again from nothing.
        QTest::newRow("marker finalises, no words after")
            << QList<QByteArray>{R"({"tokens":[{"text":"Hi there","is_final":true},{"text":"<fin>","is_final":true}]})"}
            << QList<Event>{finalized("Hi there"), words("#")};
        // The first speaker heard is the one followed, and 1 and "1" count as the same speaker. A
        // message holding only another speaker's tokens still repeats the words so far, and a
        // token without a speaker is accepted.
        QTest::newRow("other speakers skipped")
            << QList<QByteArray>{R"({"tokens":[{"text":"Hi","is_final":true,"speaker":1}]})",
                                 R"({"tokens":[{"text":" no","is_final":true,"speaker":"2"},{"text":" you","is_final":false,"speaker":2}]})",
                                 R"({"tokens":[{"text":" ok","is_final":true,"speaker":"1"},{"text":" free","is_final":true},{"text":"<fin>","is_final":true}]})"}
            << QList<Event>{words("Hi"), words("Hi"), finalized("Hi ok free"), words("#")};
        // Blank text alone gives no event and fixes no speaker, yet it stays in front of what
        // follows. Speaker 1 is chosen by "a", so the "b" of speaker 2 is dropped.
        QTest::newRow("blank final does not choose the speaker")
            << QList<QByteArray>{R"({"tokens":[{"text":" \t","is_final":true,"speaker":2}]})",
                                 R"({"tokens":[{"text":"a","is_final":true,"speaker":1},{"text":"b","is_final":true,"speaker":2}]})"}
            << QList<Event>{words(" \ta"), words(" \ta#")};
        QTest::newRow("a message without tokens repeats the final text")
            << QList<QByteArray>{R"({"tokens":[{"text":"So","is_final":true}]})", R"({"other":1})"}
            << QList<Event>{words("So"), words("So"), words("So#")};
        // Only the JSON value true finishes the stream, not the string "true". With no text
        // gathered, these messages give no event either.
        QTest::newRow("finished that is not true goes on")
            << QList<QByteArray>{R"({"tokens":[],"finished":false})", R"({"tokens":[],"finished":"true"})"}
            << QList<Event>{words("#")};
        // Malformed messages are passed over without an event and without ending the stream, as
        // the sentinel still gets through.
        QTest::newRow("not JSON, not an object, wrong types")
            << QList<QByteArray>{"nonsense", "[1]", R"({"tokens":"x"})", R"({"tokens":[{"text":5,"is_final":"yes"}]})"}
            << QList<Event>{words("#")};
        // The failure ends the stream, so the sentinel sent afterwards never appears and reading
        // stops at the stream's end.
        QTest::newRow("error ends, tokens unread")
            << QList<QByteArray>{R"({"error_message":"Bad audio","tokens":[{"text":"x","is_final":true}]})"}
            << QList<Event>{failed("Soniox: Bad audio")};
    }
    void tokens()
    {
        QFETCH(QList<QByteArray>, messages);
        QFETCH(QList<Event>, expected);
        Fixture f;
        f.connected();
        for (const QByteArray &m : messages)
            f.fake.sendText(m);
        // Without this closing message, a row whose messages yield nothing would leave the read
        // below waiting for an event.
        f.fake.sendText(sentinel);
        QCOMPARE(eventsUntil<Event>(f.stt->events(), isSentinel), expected);
    }

    void endings_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QList<Event>>("expected");
        // The service ending the stream while the conversation listens is a
        // failure the conversation sees, whatever the close code.
        QTest::newRow("service closes with 1000") << "close1000" << QList<Event>{failed("Soniox ended the stream.")};
        QTest::newRow("service finishes") << "finished" << QList<Event>{failed("Soniox ended the stream.")};
        QTest::newRow("service closes with 4000")
            << "close4000" << QList<Event>{failed("The connection closed unexpectedly (code 4000).")};
        QTest::newRow("handshake refused 401") << "refuse401" << QList<Event>{failed("The server refused the connection (HTTP 401).")};
        QTest::newRow("handshake refused 402") << "refuse402" << QList<Event>{failed("The server refused the connection (HTTP 402).")};
        QTest::newRow("wrong key") << "wrongKey" << QList<Event>{failed("Soniox: Invalid API key.")};
        // Closing from this side ends the stream with no event at all, unlike a close by the
        // service, which is reported as a failure.
        QTest::newRow("closed by the client") << "client" << QList<Event>{};
    }
    void endings()
    {
        QFETCH(QString, how);
        QFETCH(QList<Event>, expected);
        FakeSpeechToText fake;
        QVERIFY(fake.start());
        // The refusal is set before the client exists, since building it starts the handshake. The
        // status follows the six letters of "refuse": "refuse401" gives 401.
        if (how.startsWith(u"refuse"))
            fake.refuseWith(how.mid(6).toInt());
        LogCapture log(QStringLiteral("voice"));
        SonioxSTT stt(how == u"wrongKey" ? QStringLiteral("wrong") : QStringLiteral("stand-in-stt-key"),
                      QStringLiteral("m"), fake.url());
        // A refused handshake never delivers a frame, so waiting for one would fail. With a wrong
        // key the service's own answer ends the stream.
        if (!how.startsWith(u"refuse") && how != u"wrongKey")
            QVERIFY(spinUntil([&] { return !fake.received().isEmpty(); }));
        if (how == u"close1000")
            fake.closeSockets(1000);
        else if (how == u"close4000")
            fake.closeSockets(4000);
        else if (how == u"finished")
            fake.sendText(R"({"tokens":[],"finished":true})");
        else if (how == u"client")
            stt.close();
        // No predicate is given, so this reads to the end of the stream and also proves that
        // nothing follows the failure.
        QCOMPARE(eventsUntil<Event>(stt.events()), expected);
        // The line about the close may be logged after the stream has ended, so it is waited for
        // rather than checked at once.
        if (how != u"finished" && how != u"wrongKey")
            QVERIFY(spinUntil([&] { return !log.linesStartingWith(QStringLiteral("Soniox closed: code")).isEmpty(); }));
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains(QLatin1String("stand-in-stt-key")) && !line.contains(fake.url().toString()), qPrintable(line));
    }

    // Secrets a service echoes back never reach the log or the user.
    void secretsAreRedacted()
    {
        Fixture f;
        f.connected();
        LogCapture log(QStringLiteral("voice"));
        // Two shapes are covered: a bare name=value pair and a quoted JSON pair. The value zzz is
        // unknown to the client, so it can only be recognised by the name beside it.
        f.fake.sendText("{\"error_message\":\"bad api_key=stand-in-stt-key, see \\\"access_token\\\": \\\"zzz\\\"\"}");
        const QList<Event> seen = eventsUntil<Event>(f.stt->events());
        QCOMPARE(seen.size(), 1);
        QVERIFY2(!seen.first().text.contains(QLatin1String("stand-in-stt-key")) && !seen.first().text.contains(QLatin1String("zzz")),
                 qPrintable(seen.first().text));
        QVERIFY(seen.first().text.contains(QLatin1String("<redacted>")));
    }

    void healthCounters()
    {
        Fixture f;
        QCOMPARE(f.stt->status(), QStringLiteral("0 messages, last never, 0 failed sends, state 0"));
        f.connected();
        LogCapture log(QStringLiteral("voice"));
        f.fake.sendText(R"({"tokens":[]})");
        // Only the beginning is compared, because the time since the last message varies. A
        // message with an empty token list is counted although it yields no event.
        QVERIFY(spinUntil([&] { return f.stt->status().startsWith(u"1 messages, last "); }));
        f.fake.closeSockets(1000);
        // Reading to the end makes sure the client has noticed the close before the sends below,
        // so that each of them fails.
        eventsUntil<Event>(f.stt->events());
        for (int i = 0; i < 3; ++i)
            f.stt->send(QByteArray(640, 0));
        QVERIFY(f.stt->status().endsWith(QLatin1String(", 3 failed sends, state 3")));
        // All three failures are counted but only one is logged, so audio that keeps coming after
        // a close does not flood the log.
        QCOMPARE(log.linesStartingWith(QStringLiteral("Soniox send failed")).size(), 1);
    }
};

QH_TEST(SonioxSTTTests)
#include "SonioxSTTTests.moc"
