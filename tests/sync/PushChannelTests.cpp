/*
 * Runs a PushChannel against a local PushTestServer and checks its frames, catch-up, pings, waits
 * between connections, and stop. The server and the channel's callbacks write into one list,
 * server.events, so their order can be compared. The channel's time is a VirtualClock that moves
 * when a test advances it, while spinUntil() and the waitFor helpers wait in real time for the
 * sockets. Tests therefore wait for a state first and advance the clock after it. Log lines,
 * captured by LogCapture, show what leaves no event.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "PushTestServer.h"
#include "SyncTestSupport.h"

#include "cloud/CloudClient.h"
#include "sync/PushChannel.h"

#include <QTest>

namespace {

// Sent right after the frame under test. Frames on one socket arrive in order, so once this event
// shows, the earlier frame has been read too. That makes it possible to check that a frame had no
// effect.
const QString sentinelFrame = QStringLiteral(R"({"type":"reminder_status","reminder":{"threadId":"END","status":"x"}})");
const QString sentinelEvent = QStringLiteral("reminder END x");

// One channel wired to a test server, with callbacks that write into the
// server's event list, so that their order against the watch request shows.
struct Fixture {
    // When set, the sync callback waits for it.
    std::optional<Completion<void>> syncGate;
    // Members are destroyed in reverse order, so the channel, declared last, goes before the
    // clock, the client and the server that it uses. The server also has to come before the
    // client, which takes its address.
    PushTestServer server;
    std::shared_ptr<TestSessions> sessions = std::make_shared<TestSessions>();
    CloudClient cloud{server.baseURL(), sessions};
    VirtualClock clock;
    PushChannel channel{
        cloud,
        [this]() -> QCoro::Task<void> {
            server.events << QStringLiteral("sync");
            if (syncGate) {
                // The copy shares its state with syncGate: set() on the fixture's gate wakes this
                // wait.
                const Completion<void> gate = *syncGate;
                co_await gate.wait();
            }
        },
        [this](std::optional<ScheduledSend> s) -> QCoro::Task<void> {
            server.events << (s ? QStringLiteral("scheduled %1 %2").arg(s->draftId, s->status)
                                : QStringLiteral("scheduled none"));
            // Nothing is awaited here, but co_return is what makes the lambda a coroutine and
            // gives the caller its Task.
            co_return;
        },
        [this](std::optional<ReminderStatus> r) -> QCoro::Task<void> {
            server.events << (r ? QStringLiteral("reminder %1 %2").arg(r->threadId, r->status)
                                : QStringLiteral("reminder none"));
            co_return;
        },
        clock};

    // Every task of the channel ends while the clock and the client exist.
    ~Fixture() { await(channel.stop()); }

    // Looks through the whole list, so an event from earlier in the test satisfies it at once. A
    // repeated event has to be counted instead.
    bool waitForEvent(const QString &event, int timeoutMs = 5000)
    {
        return spinUntil([&] { return server.events.contains(event); }, timeoutMs);
    }
    // Closed connections still count: after a stop and a reconnect the number is 2, not 1.
    bool waitForConnections(int count)
    {
        return spinUntil([&] { return server.connectionCount() >= count; });
    }
    // Events other than the connection opening and closing and the sentinel.
    QStringList callbackEvents() const
    {
        // The server's "watch" is kept, so the row for "connected" can check that the watch
        // request comes before the sync.
        QStringList out;
        for (const QString &e : server.events) {
            if (!e.startsWith(QLatin1String("open ")) && !e.startsWith(QLatin1String("closed ")) && e != sentinelEvent)
                out << e;
        }
        return out;
    }
    // The one wait in progress once the loop has settled into it, in seconds.
    double settledWait(const LogCapture &log, int disconnectLines)
    {
        // The number of disconnect lines tells which round the loop has reached. A single sleeper
        // means that the sleeps belonging to the open connection are gone and just the wait before
        // the next attempt is left.
        const bool settled = spinUntil([&] {
            return log.linesStartingWith(QStringLiteral("Push disconnected: ")).size() >= disconnectLines
                && clock.sleepers() == 1;
        });
        // The deadline is a point in time, so the present time is taken off to get the length of
        // the wait. On a timeout the result is -1, which equals none of the expected waits.
        return settled ? clock.nextDeadline() - clock.now() : -1;
    }
};

} // namespace

class PushChannelTests : public QObject {
    Q_OBJECT
private slots:
    void framesReachTheirCallbacks_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<bool>("binary");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("logged");

        const QStringList none;
        QTest::newRow("sync needed") << R"({"type":"sync_needed"})" << false << QStringList{"sync"} << none;
        // A binary frame with the same bytes is handled like a text frame.
        QTest::newRow("sync needed as binary") << R"({"type":"sync_needed"})" << true << QStringList{"sync"} << none;
        QTest::newRow("sync needed with unknown member")
            << R"({"type":"sync_needed","historyId":"77","extra":{"a":1}})" << false << QStringList{"sync"} << none;
        QTest::newRow("scheduled status")
            << R"({"type":"scheduled_status","scheduled":{"draftId":"d1","sendAt":1790000000000,"status":"sent"}})"
            << false << QStringList{"scheduled d1 sent"} << none;
        // Without a payload the callback is not called at all. An empty value reaches it from the
        // catch-up instead, as "scheduled none" in the row for "connected".
        QTest::newRow("scheduled status without payload") << R"({"type":"scheduled_status"})" << false << none << none;
        QTest::newRow("reminder status")
            << R"({"type":"reminder_status","reminder":{"threadId":"t1","status":"fired","firedAt":5}})" << false
            << QStringList{"reminder t1 fired"} << none;
        QTest::newRow("reminder status with null payload") << R"({"type":"reminder_status","reminder":null})"
                                                           << false << none << none;
        QTest::newRow("not json") << "sync_needed" << false << none << none;
        QTest::newRow("json array") << R"([{"type":"sync_needed"}])" << false << none << none;
        QTest::newRow("no type") << R"({"message":"hello"})" << false << none << none;
        QTest::newRow("type of another case") << R"({"type":"Sync_Needed"})" << false << none << none;
        QTest::newRow("unknown type") << R"({"type":"pong"})" << false << none << none;
        // The type is known and a sync would not need the scheduled member, but the number where
        // draftId should be text spoils the decoding, so the whole frame is dropped and no sync
        // runs.
        QTest::newRow("undecodable member drops the frame")
            << R"({"type":"sync_needed","scheduled":{"draftId":5}})" << false << none << none;
        QTest::newRow("error with message") << R"({"type":"error","message":"quota"})" << false << none
                                            << QStringList{"Push error: quota"};
        // A missing message is logged as empty text, which leaves the space after the colon at the
        // end of the line.
        QTest::newRow("error without message") << R"({"type":"error"})" << false << none
                                               << QStringList{"Push error: "};
        // This one frame sets off a chain: the watch request, the sync, then the scheduled and
        // reminder callbacks, both with no value. "reminder none" therefore marks the end of a
        // catch-up.
        QTest::newRow("connected starts catch-up")
            << R"({"type":"connected"})" << false
            << QStringList{"watch", "sync", "scheduled none", "reminder none"} << QStringList{"Push connected"};
    }

    void framesReachTheirCallbacks()
    {
        QFETCH(QString, frame);
        QFETCH(bool, binary);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, logged);

        LogCapture log(QStringLiteral("push"));
        Fixture f;
        f.channel.start();
        QVERIFY(f.waitForConnections(1));
        QVERIFY(spinUntil([&] { return f.server.latest()->state() == QAbstractSocket::ConnectedState; }));
        if (binary)
            f.server.sendBinary(frame.toUtf8());
        else
            f.server.sendText(frame);
        f.server.sendText(sentinelFrame);
        // The sentinel proves that the frame was read, but a catch-up goes on beyond that with its
        // own requests. Its last event is awaited too, or the stop would come in the middle of it.
        QVERIFY(f.waitForEvent(sentinelEvent));
        if (!expected.isEmpty())
            QVERIFY(f.waitForEvent(expected.last()));
        // Once stopped, every callback the channel started has ended.
        await(f.channel.stop());
        QCOMPARE(f.callbackEvents(), expected);
        QCOMPARE(log.lines(), logged);
        // Still the first connection: a frame that cannot be used is dropped without dropping the
        // socket.
        QCOMPARE(f.server.connectionCount(), 1);
    }

    void eachConnectedFrameRunsItsOwnCatchUp()
    {
        Fixture f;
        f.server.watchStatus = 500; // a failing watch still lets the catch-up go on
        LogCapture log(QStringLiteral("push"));
        f.channel.start();
        QVERIFY(f.waitForConnections(1));
        QVERIFY(spinUntil([&] { return f.server.latest()->state() == QAbstractSocket::ConnectedState; }));
        // The second frame is sent without waiting for the first catch-up, and the two must not be
        // merged into one.
        f.server.sendText(QStringLiteral(R"({"type":"connected"})"));
        f.server.sendText(QStringLiteral(R"({"type":"connected"})"));
        QVERIFY(spinUntil([&] { return f.server.events.count(QStringLiteral("reminder none")) == 2; }, 15000));
        QCOMPARE(f.server.events.count(QStringLiteral("sync")), 2);
        QCOMPARE(f.server.events.count(QStringLiteral("scheduled none")), 2);
        // One watch request each (a 500 is retried once by the client).
        QCOMPARE(f.server.events.count(QStringLiteral("watch")), 4);
        // Four requests failed but two lines are logged: the retry stays inside the client, and
        // the channel reports the outcome once for each catch-up.
        QCOMPARE(log.linesStartingWith(QStringLiteral("Watch failed: ")).size(), 2);
        QCOMPARE(log.linesStartingWith(QStringLiteral("Push connected")).size(), 2);
    }

    void opensWithBearerTokenAndPingsEvery30Seconds()
    {
        Fixture f;
        f.channel.start();
        QVERIFY(f.waitForConnections(1));
        QCOMPARE(f.server.events.first(), QStringLiteral("open /ws Bearer tok-1"));
        QVERIFY(spinUntil([&] { return f.server.latest()->state() == QAbstractSocket::ConnectedState; }));
        const QString ping = QStringLiteral(R"(text {"type":"ping"})");
        f.clock.advance(29.9);
        // The ping task still sleeps towards its first deadline: it sent nothing.
        QCOMPARE(f.clock.nextDeadline(), 30.0);
        QCOMPARE(f.server.events.count(ping), 0);
        f.clock.advance(0.1);
        QVERIFY(f.waitForEvent(ping));
        // The next ping is due 30 seconds after the first, at 60 on the virtual clock.
        f.clock.advance(30);
        QVERIFY(spinUntil([&] { return f.server.events.count(ping) == 2; }));
        QCOMPARE(QStringLiteral(R"({"type":"ping"})").toUtf8().size(), 15);
    }

    void failedConnectionsBackOffAndConnectedResetsTheCounter()
    {
        Fixture f;
        // Connections 1 to 6 are dropped at once; the 7th confirms, then drops.
        int opened = 0;
        f.server.onOpen = [&](QWebSocket *socket) {
            ++opened;
            if (opened == 7) {
                socket->sendTextMessage(QStringLiteral(R"({"type":"connected"})"));
                // The delay, in real time, gives the frame a chance to reach the channel. An abort
                // right after sending could throw it away, and the counter would not be reset.
                QTimer::singleShot(100, socket, [socket] { socket->abort(); });
            } else {
                socket->abort();
            }
        };
        LogCapture log(QStringLiteral("push"));
        f.channel.start();
        // The wait doubles from 2 seconds and is capped at 30: the fifth would be 32 and becomes
        // 30, and the sixth stays there.
        const QList<double> expected{2, 4, 8, 16, 30, 30};
        for (int i = 0; i < expected.size(); ++i) {
            // Round i ends with disconnect line i + 1. Advancing by exactly this wait then starts
            // the next connection.
            const double wait = f.settledWait(log, i + 1);
            QCOMPARE(wait, expected.at(i));
            f.clock.advance(wait);
        }
        QVERIFY(f.waitForEvent(QStringLiteral("reminder none")));
        // Had the seventh connection not reset the counter, this wait would be 30 seconds again.
        QCOMPARE(f.settledWait(log, 7), 2.0);
        QCOMPARE(log.linesStartingWith(QStringLiteral("Push connected")).size(), 1);
    }

    void refusedConnectionIsLoggedAndRetried()
    {
        Fixture f;
        // The client took the address when the fixture was built, so the channel keeps trying a
        // port where nothing accepts connections any more.
        f.server.shutDown();
        LogCapture log(QStringLiteral("push"));
        f.channel.start();
        QCOMPARE(f.settledWait(log, 1), 2.0);
        const QString line = log.linesStartingWith(QStringLiteral("Push disconnected: ")).first();
        // Text has to follow the prefix, so that the log gives a reason for the failure.
        QVERIFY2(line.size() > QStringLiteral("Push disconnected: ").size(), qPrintable(line));
        f.clock.advance(2);
        QCOMPARE(f.settledWait(log, 2), 4.0);
    }

    void signedOutRetriesQuietlyUntilSignedIn()
    {
        Fixture f;
        f.sessions->current.reset();
        LogCapture log(QStringLiteral("push"));
        f.channel.start();
        for (int i = 0; i < 3; ++i) {
            // Nothing is logged while signed out, so settledWait() has no line to count. The
            // single sleeper alone marks the wait here, and it stays at 30 seconds instead of
            // growing.
            QVERIFY(spinUntil([&] { return f.clock.sleepers() == 1; }));
            QCOMPARE(f.clock.nextDeadline() - f.clock.now(), 30.0);
            f.clock.advance(30);
        }
        QCOMPARE(f.server.connectionCount(), 0);
        QCOMPARE(log.lines(), QStringList{});
        // The session appears while the channel sleeps and is noticed when that sleep ends, so the
        // clock has to move another 30 seconds before a connection opens.
        f.sessions->current = Session{QStringLiteral("tok-2"), QStringLiteral("user-1")};
        QVERIFY(spinUntil([&] { return f.clock.sleepers() == 1; }));
        f.clock.advance(30);
        QVERIFY(f.waitForConnections(1));
        QCOMPARE(f.server.events.first(), QStringLiteral("open /ws Bearer tok-2"));
    }

    void startStopAndReconnect()
    {
        Fixture f;
        f.channel.stop(); // stopping a stopped channel does nothing
        QVERIFY(!f.channel.isRunning());
        f.channel.start();
        f.channel.start();
        QVERIFY(f.waitForConnections(1));
        QVERIFY(spinUntil([&] { return f.server.latest()->state() == QAbstractSocket::ConnectedState; }));
        // One loop: one ping task and one open watchdog sleep (a second loop
        // would have had its own long before this connection was up).
        QCOMPARE(f.clock.sleepers(), 2);
        QCOMPARE(f.server.connectionCount(), 1);

        // The task is not awaited: isRunning() turns false with the call itself, before the socket
        // has closed.
        f.channel.stop();
        QVERIFY(!f.channel.isRunning());
        // 1001 is the WebSocket close code for an endpoint going away, so the server sees an
        // orderly close and not a lost connection.
        QVERIFY(f.waitForEvent(QStringLiteral("closed 1001")));

        // Called on a stopped channel, reconnect() starts it. Called again further on while a
        // connection is up, it closes that one with 1001 and opens another.
        f.channel.reconnect();
        QVERIFY(f.channel.isRunning());
        QVERIFY(f.waitForConnections(2));
        QVERIFY(spinUntil([&] { return f.server.latest()->state() == QAbstractSocket::ConnectedState; }));
        f.channel.reconnect();
        QVERIFY(f.waitForConnections(3));
        QVERIFY(spinUntil([&] { return f.server.events.count(QStringLiteral("closed 1001")) == 2; }));
        // The fresh loop works: frames on the new socket still arrive.
        QVERIFY(spinUntil([&] { return f.server.latest()->state() == QAbstractSocket::ConnectedState; }));
        f.server.sendText(QStringLiteral(R"({"type":"sync_needed"})"));
        QVERIFY(f.waitForEvent(QStringLiteral("sync")));
    }

    void stopEndsWhenTheCallbacksItStartedHaveEnded()
    {
        Fixture f;
        f.syncGate.emplace();
        f.channel.start();
        QVERIFY(f.waitForConnections(1));
        QVERIFY(spinUntil([&] { return f.server.latest()->state() == QAbstractSocket::ConnectedState; }));
        f.server.sendText(QStringLiteral(R"({"type":"sync_needed"})"));
        QVERIFY(f.waitForEvent(QStringLiteral("sync")));
        // The handle keeps the task, so the test can ask whether the stop has finished while the
        // callback is still held at the gate.
        TaskHandle<void> stopped(f.channel.stop());
        // The socket is closed at once, but the sync callback still runs.
        QVERIFY(f.waitForEvent(QStringLiteral("closed 1001")));
        QVERIFY(!stopped.isFinished());
        f.syncGate->set();
        QVERIFY(spinUntil([&] { return stopped.isFinished(); }));
        // No ping, watchdog or retry sleep may outlive the stop.
        QCOMPARE(f.clock.sleepers(), 0);
    }
};

QH_TEST(PushChannelTests)
#include "PushChannelTests.moc"
