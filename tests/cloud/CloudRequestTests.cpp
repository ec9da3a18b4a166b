/*
 * Runs CloudClient calls against a loopback TestHttpServer and checks what was sent, what the
 * limiter charged and which error came back. Apart from two tests that build the client directly,
 * a CloudFixture ties together the server, a VirtualClock, the sessions and the client. Calls
 * usually go through drive(), which jumps the clock to each deadline, or through failureOf(),
 * which does the same and hands back the expected error. Where the wait itself is under test, a
 * TaskHandle keeps the call running while the test moves the clock or cancels. Calls made with
 * await() get no clock movement, so a back-off there would hang.
 */
#include "TestMain.h"
#include "CloudTestSupport.h"

using Reply = TestHttpServer::Reply;

namespace {

// Builds the complete text of a retry message. ignoreMessage() compares a plain string with the
// whole message, so path, status and attempt number must all agree, and a registered message that
// is not logged fails the test.
QByteArray retryLine(const char *path, int status, int attempt)
{
    return QByteArray("Retrying ") + path + " after Server error " + QByteArray::number(status) + ". (attempt "
           + QByteArray::number(attempt) + ")";
}

} // namespace

// A slot ending in _data supplies the rows for the slot of the same name. Each test makes its own
// client and clock, so charges and virtual time do not carry over from one row to the next.
class CloudRequestTests : public QObject {
    Q_OBJECT
private slots:
    // The status found inside the body, when there is one, outranks the HTTP status in deciding on
    // a retry. A failure worth retrying ends after 4 attempts, any other after 1.
    void retriesFollowTheWrappedGmailStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<int>("gmailStatus"); // -1: none

        QTest::newRow("503") << 503 << QByteArray("{}") << 4 << -1;
        QTest::newRow("429") << 429 << QByteArray("{}") << 4 << -1;
        QTest::newRow("404") << 404 << QByteArray("{}") << 1 << -1;
        QTest::newRow("400") << 400 << QByteArray("{\"error\":\"bad\"}") << 1 << -1;
        // On its own a 502 would count as a server failure, but the wrapped 404 is final, so one
        // attempt is enough.
        QTest::newRow("502 wrapping 404") << 502 << QByteArray("{\"status\":404}") << 1 << 404;
        // The value of details is a string that itself holds JSON, so the 503 is found only by
        // parsing twice. A plain 400 stops after one attempt, as the row above shows; the 4 here
        // comes from the inner code.
        QTest::newRow("400 wrapping 503") << 400 << QByteArray("{\"details\":\"{\\\"error\\\":{\\\"code\\\":503}}\"}") << 4
                                          << 503;
        // A status given as a string does not count as a wrapped status. The outer 500 decides,
        // which gives 4 attempts and no gmailStatus.
        QTest::newRow("status as text") << 500 << QByteArray("{\"status\":\"404\"}") << 4 << -1;
        QTest::newRow("redirect") << 302 << QByteArray() << 1 << -1;
    }

    void retriesFollowTheWrappedGmailStatus()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, attempts);
        QFETCH(int, gmailStatus);

        CloudFixture f;
        // The fallback gives the same reply to each request, so a retried call runs until its
        // attempts are used up.
        f.server.setFallback(Reply::json(status, body));
        // Registered only for rows that retry, because an expected message that does not appear
        // fails the test.
        if (attempts > 1)
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Retrying /api/gmail/sync/labels after"));
        const CloudError error = failureOf<CloudError>(f.client->labels(), f.clock);
        QCOMPARE(error.kind(), CloudError::Kind::Http);
        QCOMPARE(error.status(), status);
        // An absent status is folded into -1 to match the marker used in the rows.
        QCOMPARE(error.gmailStatus().value_or(-1), gmailStatus);
        QCOMPARE(f.server.requests().size(), attempts);
        // Each attempt pays its own unit, not just the first: 4 attempts charge 4.0.
        QCOMPARE(f.client->limiter().charged(), double(attempts));
    }

    // Mode 2 leaves options.jitter unset, so the client's own random source is exercised and only
    // the range of the wait can be checked.
    void backoffPerAttempt_data()
    {
        QTest::addColumn<int>("jitterMode"); // 0 lowest, 1 highest, 2 system random
        QTest::newRow("lowest jitter") << 0;
        QTest::newRow("highest jitter") << 1;
        QTest::newRow("system random") << 2;
    }

    void backoffPerAttempt()
    {
        QFETCH(int, jitterMode);
        CloudClient::Options options;
        if (jitterMode == 0)
            options.jitter = [] { return 0.0; };
        else if (jitterMode == 1)
            options.jitter = [] { return 0.4999; };
        CloudFixture f(options);
        f.server.setFallback(Reply::json(503, "{}"));
        // Four attempts have three gaps between them, so messages are expected for attempts 1 to
        // 3.
        for (int attempt = 1; attempt <= 3; ++attempt)
            QTest::ignoreMessage(QtCriticalMsg, retryLine("/api/gmail/sync/labels", 503, attempt).constData());

        // drive() would jump over the waits unseen. Holding the running call in a handle lets the
        // loop measure each back-off before releasing it.
        TaskHandle<QList<GmailLabel>> call(f.client->labels());
        // Lower bounds in seconds, doubling per retry. A wait must lie from its bound up to, but
        // not including, twice that bound: retry 2 may take from 1.0 to just under 2.0.
        const double bounds[] = {0.5, 1.0, 2.0};
        for (int retry = 1; retry <= 3; ++retry) {
            QVERIFY(f.clock.waitForSleepers(1));
            // While the call sleeps before retry n, exactly n requests have arrived, so the retry
            // is not sent ahead of its wait.
            QCOMPARE(f.server.requests().size(), retry);
            // nextDeadline() is a point on the clock, not a duration, so the current time has to
            // be taken off.
            const double wait = f.clock.nextDeadline() - f.clock.now();
            const double low = bounds[retry - 1];
            QVERIFY2(wait >= low && wait < 2 * low, qPrintable(QStringLiteral("retry %1 waits %2").arg(retry).arg(wait)));
            // With zero jitter the wait is the bound itself, so an exact comparison is possible.
            if (jitterMode == 0)
                QCOMPARE(wait, low);
            f.clock.advance(wait);
        }
        // After the fourth reply the call must end without the clock moving again; a further
        // back-off would leave it asleep and fail here.
        QVERIFY(spinUntil([&] { return call.isFinished(); }));
        QCOMPARE(f.server.requests().size(), 4);
        QCOMPARE(f.client->limiter().charged(), 4.0);
    }

    // Replaces the session between calls to show that the token is read per call. A client that
    // kept the first token would still send tok-1 in the third request.
    void everyCallCarriesTheCurrentToken()
    {
        CloudFixture f;
        f.server.setFallback(Reply::json(200, R"({"labels":[]})"));
        drive(f.client->labels(), f.clock);
        drive(f.client->labels(), f.clock);
        f.sessions->current = Session{QStringLiteral("tok-2"), QStringLiteral("user-1")};
        drive(f.client->labels(), f.clock);
        QCOMPARE(f.server.requests().size(), 3);
        QCOMPARE(f.server.requests().at(0).header("Authorization"), QByteArray("Bearer tok-1"));
        QCOMPARE(f.server.requests().at(1).header("Authorization"), QByteArray("Bearer tok-1"));
        QCOMPARE(f.server.requests().at(2).header("Authorization"), QByteArray("Bearer tok-2"));
        // Three calls make three reads, so a call asks for the session once.
        QCOMPARE(f.sessions->reads, 3);
    }

    // The 503 that makes labels() try four times ends profileDetails() after one attempt. Using
    // await() instead of drive() also proves that no back-off is started.
    void noRetriesMeansOneAttemptWithoutWaiting()
    {
        CloudFixture f;
        f.server.setFallback(Reply::json(503, "{}"));
        try {
            await(f.client->profileDetails(QStringLiteral("x"))); // the clock never moves here
            QFAIL("no error");
        } catch (const CloudError &e) {
            QCOMPARE(e.status(), 503);
        }
        QCOMPARE(f.server.requests().size(), 1);
    }

    void rejectedSession_data()
    {
        QTest::addColumn<bool>("viaSignOut");
        QTest::newRow("reported") << false;
        QTest::newRow("sign-out does not report") << true;
    }

    // A 401 must reach the handler once, with the token that was refused, and the handler must
    // have run to its end before the caller gets the error. Signing out meets the same 401 and
    // stays quiet.
    void rejectedSession()
    {
        QFETCH(bool, viaSignOut);
        CloudFixture f;
        f.server.setFallback(Reply::json(401, "{\"error\":\"unauthorized\"}"));
        QList<std::optional<QString>> calls;
        bool handlerFinished = false;
        VirtualClock *clock = &f.clock;
        f.client->setUnauthorizedHandler([&calls, &handlerFinished, clock](std::optional<QString> token) -> QCoro::Task<void> {
            calls.append(token);
            // The sleep makes the handler outlast its first step. If the client started it without
            // waiting for it, handlerFinished would still be false when the error arrives.
            co_await clock->sleep(5, {});
            handlerFinished = true;
        });

        // drive() rethrows a failure, so reaching the checks shows that signOut() swallows the
        // 401. The logout request is also sent although revoke was refused before it.
        if (viaSignOut) {
            drive(f.client->signOut(), f.clock);
            QVERIFY(calls.isEmpty());
            QCOMPARE(f.server.requests().size(), 2);
            QCOMPARE(f.server.requests().at(0).path, QByteArray("/api/auth/revoke"));
            QCOMPARE(f.server.requests().at(1).path, QByteArray("/api/auth/logout"));
            return;
        }
        try {
            drive(f.client->labels(), f.clock);
            QFAIL("no error");
        } catch (const CloudError &e) {
            QCOMPARE(e.kind(), CloudError::Kind::Unauthorized);
            QCOMPARE(e.message(), QStringLiteral("Your session has expired. Please sign in again."));
            // The handler had finished before the caller saw the error.
            QVERIFY(handlerFinished);
        }
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first(), std::optional<QString>(QStringLiteral("tok-1")));
        // A single request shows that a 401 is not retried, even after the handler has finished.
        QCOMPARE(f.server.requests().size(), 1);
    }

    // With no session a call fails before it touches the limiter or the network. The handler is
    // still told, with an empty optional because there is no token to name.
    void noSession()
    {
        CloudFixture f;
        f.sessions->current.reset();
        QList<std::optional<QString>> calls;
        f.client->setUnauthorizedHandler([&calls](std::optional<QString> token) -> QCoro::Task<void> {
            calls.append(token);
            co_return;
        });

        const CloudError error = failureOf<CloudError>(f.client->sendDraft(QStringLiteral("d1")), f.clock);
        QCOMPARE(error.kind(), CloudError::Kind::NotSignedIn);
        QCOMPARE(error.message(), QStringLiteral("Not signed in."));
        QCOMPARE(calls.size(), 1);
        QVERIFY(!calls.first().has_value());
        // The bucket is still full at 250, so the session check comes before the charge of 100
        // that sending a draft costs.
        QCOMPARE(f.client->limiter().tokens(), 250.0);
        QCOMPARE(f.client->limiter().charged(), 0.0);

        // The builders and sign-out read the session too, but report nothing.
        QCOMPARE(failureOf<CloudError>(f.client->pushEndpoint(), f.clock).kind(), CloudError::Kind::NotSignedIn);
        QCOMPARE(failureOf<CloudError>(f.client->voiceReplyRequest(), f.clock).kind(), CloudError::Kind::NotSignedIn);
        // Without a session signOut() ends normally and sends nothing. The handler count stays at
        // the 1 left by sendDraft().
        drive(f.client->signOut(), f.clock);
        QCOMPARE(calls.size(), 1);
        QVERIFY(f.server.requests().isEmpty());
    }

    void cancellation_data()
    {
        QTest::addColumn<int>("stage"); // 0 back-off, 1 rate-limit wait, 2 request in flight
        QTest::newRow("during back-off") << 0;
        QTest::newRow("during rate-limit wait") << 1;
        QTest::newRow("request in flight") << 2;
    }

    // Cancels a labels() call at three different points. Each time it must end with
    // CancelledError, without help from the clock and without a further request.
    void cancellation()
    {
        QFETCH(int, stage);
        CloudFixture f;
        if (stage == 0) {
            f.server.setFallback(Reply::json(503, "{}"));
            QTest::ignoreMessage(QtCriticalMsg, retryLine("/api/gmail/sync/labels", 503, 1).constData());
        }
        // Takes the full 250 from the bucket, so the one unit that labels() needs is missing and
        // the call has to wait.
        if (stage == 1)
            drive(f.client->limiter().consume(250), f.clock);
        if (stage == 2)
            f.server.setFallback(Reply::hang());
        // This is 250 for the rate-limit stage and 0 for the others, so the final check looks only
        // at what the cancelled call added.
        const double chargedBefore = f.client->limiter().charged();

        CancellationSource source;
        TaskHandle<QList<GmailLabel>> call(f.client->labels(source.token()));
        // The call must have reached its stage before it is cancelled, otherwise the row would
        // test a different point. A hung request shows up at the server, the other two stages as a
        // sleeper on the clock.
        if (stage == 2)
            QVERIFY(spinUntil([&] { return f.server.requests().size() == 1; }));
        else
            QVERIFY(f.clock.waitForSleepers(1));
        source.cancel();
        QVERIFY(spinUntil([&] { return call.isFinished(); }, 2000));
        try {
            // The handle has already finished; awaiting it brings out the stored exception so that
            // its type can be checked.
            await(waitFor(call));
            QFAIL("no error");
        } catch (const CancelledError &) {
        } catch (const CloudError &e) {
            QFAIL(qPrintable(QStringLiteral("cancellation reported as a cloud error: ") + e.message()));
        }
        // No sleeper left and a clock still at 0 show that the cancellation itself ended the wait,
        // not a deadline.
        QCOMPARE(f.clock.sleepers(), 0);
        QCOMPARE(f.clock.now(), 0.0);
        // A call cut off in the rate-limit wait has not sent anything yet; in the other two stages
        // the first request is already out.
        QCOMPARE(f.server.requests().size(), stage == 1 ? 0 : 1);
        // A cut rate-limit wait still pays; nothing is paid after the cancellation.
        QCOMPARE(f.client->limiter().charged(), chargedBefore + 1);
        // Cancelling must also drop the connection. The server notices this a little later, so its
        // count is polled.
        if (stage == 2)
            QVERIFY(spinUntil([&] { return f.server.abandoned() == 1; }));
    }

    void transportFailures_data()
    {
        QTest::addColumn<QList<Reply>>("replies");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<int>("attempts");

        QTest::newRow("two time-outs then a reply")
            << QList<Reply>{Reply::hang(), Reply::hang(), Reply::json(200, "{\"labels\":[]}")} << true << 3;
        // The body has no labels field, and that reads as an empty list, not as an error.
        QTest::newRow("reset then a reply") << QList<Reply>{Reply::reset(), Reply::json(200, "{}")} << true << 2;
        // The single scripted reply has to serve all four attempts.
        QTest::newRow("time-outs to the end") << QList<Reply>{Reply::hang()} << false << 4;
        QTest::newRow("resets to the end") << QList<Reply>{Reply::reset()} << false << 4;
    }

    void transportFailures()
    {
        QFETCH(QList<Reply>, replies);
        QFETCH(bool, succeeds);
        QFETCH(int, attempts);

        CloudClient::Options options;
        // Hung replies cost real time, not virtual time. Four attempts at 0.2 seconds take about
        // 0.8 seconds, well inside the ten seconds drive() allows.
        options.requestTimeout = 0.2;
        CloudFixture f(options);
        f.server.script("/api/gmail/sync/labels", replies);
        try {
            const QList<GmailLabel> labels = drive(f.client->labels(), f.clock);
            QVERIFY(succeeds);
            QVERIFY(labels.isEmpty());
        } catch (const CloudError &e) {
            QVERIFY2(!succeeds, qPrintable(e.message()));
            QCOMPARE(e.kind(), CloudError::Kind::Transport);
            QVERIFY(e.isTransient());
            QVERIFY(!e.message().isEmpty());
            // A time-out has a fixed message from the client, so it can be compared. For a reset
            // the text only has to be non-empty.
            if (replies.first().action == Reply::Action::Hang)
                QCOMPARE(e.message(), QStringLiteral("The request timed out."));
        }
        // The HTTP layer may itself re-send a request whose connection was
        // reset, so only time-outs count exactly at the server.
        if (replies.first().action == Reply::Action::Hang) {
            QCOMPARE(f.server.requests().size(), attempts);
            QCOMPARE(f.client->limiter().charged(), double(attempts));
        } else if (!succeeds) {
            // The limiter counts the client's own attempts, so the charge is exact even if the
            // HTTP layer re-sends below it. The row that resets once and then succeeds has no
            // count check, since such a re-send may hide the reset from the client.
            QCOMPARE(f.client->limiter().charged(), double(attempts));
        }
    }

    void unreachableHostIsATransportFailure()
    {
        quint16 closedPort;
        {
            // The server is destroyed at the end of this block, which leaves a port number that
            // was valid but has no listener.
            TestHttpServer gone;
            closedPort = gone.port();
        }
        VirtualClock clock;
        // Built by hand because a CloudFixture would bring a live server. The empty second option
        // keeps the default jitter.
        CloudClient client(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)), std::make_shared<TestSessions>(),
                           CloudClient::Options{&clock, {}, 60});
        const CloudError error = failureOf<CloudError>(client.labels(), clock);
        QCOMPARE(error.kind(), CloudError::Kind::Transport);
        QVERIFY(!error.message().isEmpty());
        // A refused connection is retried like other transport failures: 4 attempts at one unit
        // each.
        QCOMPARE(client.limiter().charged(), 4.0);
    }

    // Repeating a send could deliver the mail twice. Only a 429, plain or wrapped, says that the
    // request was turned away and may be repeated; after a 5xx, a reset or a time-out the mail may
    // already be gone.
    void sendingIsNotRepeatedWhenItsOutcomeIsUnknown_data()
    {
        QTest::addColumn<QList<Reply>>("replies");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<int>("failure"); // -1 success, else the CloudError kind

        const Reply sent = Reply::json(200, "{\"id\":\"m9\",\"threadId\":\"t9\"}");
        QTest::newRow("429 then sent") << QList<Reply>{Reply::json(429, "{}"), sent} << 2 << -1;
        QTest::newRow("wrapped 429 then sent") << QList<Reply>{Reply::json(400, "{\"status\":429}"), sent} << 2 << -1;
        // The successful reply is queued behind the failure on purpose: a wrong retry would
        // receive it and succeed where the row expects an error.
        QTest::newRow("503") << QList<Reply>{Reply::json(503, "{}"), sent} << 1 << int(CloudError::Kind::Http);
        QTest::newRow("502 wrapping 500") << QList<Reply>{Reply::json(502, "{\"status\":500}"), sent} << 1
                                          << int(CloudError::Kind::Http);
        QTest::newRow("connection reset") << QList<Reply>{Reply::reset(), sent} << 1 << int(CloudError::Kind::Transport);
        QTest::newRow("timed out") << QList<Reply>{Reply::hang(), sent} << 1 << int(CloudError::Kind::Transport);
    }

    void sendingIsNotRepeatedWhenItsOutcomeIsUnknown()
    {
        QFETCH(QList<Reply>, replies);
        QFETCH(int, attempts);
        QFETCH(int, failure);

        CloudClient::Options options;
        options.requestTimeout = 0.2;
        CloudFixture f(options);
        f.server.script("/api/gmail/drafts/d1/send", replies);
        if (attempts > 1)
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Retrying /api/gmail/drafts/d1/send"));
        try {
            const SentMessage sentMessage = drive(f.client->sendDraft(QStringLiteral("d1")), f.clock);
            QCOMPARE(failure, -1);
            QCOMPARE(sentMessage.id, QStringLiteral("m9"));
            QCOMPARE(sentMessage.threadId, QStringLiteral("t9"));
        } catch (const CloudError &e) {
            QCOMPARE(int(e.kind()), failure);
        }
        QCOMPARE(f.server.requests().size(), attempts);
        // Each attempt to send costs 100, so the rows with a retry charge 200, which still fits in
        // the full bucket of 250.
        QCOMPARE(f.client->limiter().charged(), 100.0 * attempts);
    }

    // A 307 asks for the same method and body to be sent to the new address, so following it would
    // hand the draft to another host. The client must report the status as an error instead.
    void redirectsAreNotFollowed()
    {
        CloudFixture f;
        TestHttpServer elsewhere;
        Reply redirect = Reply::json(307, {});
        redirect.headers.append({"Location", elsewhere.url(QStringLiteral("/steal")).toEncoded()});
        f.server.setFallback(redirect);

        const CloudError error = failureOf<CloudError>(f.client->createDraft(DraftPayload{}), f.clock);
        QCOMPARE(error.kind(), CloudError::Kind::Http);
        QCOMPARE(error.status(), 307);
        QVERIFY(!error.isTransient());
        // The condition is never true, so this just runs the event loop for 100 ms. A followed
        // redirect gets time to arrive before its absence is checked.
        spinUntil([] { return false; }, 100);
        QVERIFY(elsewhere.requests().isEmpty());
        QCOMPARE(f.server.requests().size(), 1);
    }

    // Plain http is accepted only for the local machine, since the token would otherwise travel
    // unencrypted. The push address swaps the scheme for ws or wss, keeps host, port and path, and
    // adds ws with a single slash whether or not the base ends in one.
    void baseAddressMustProtectTheToken_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("push"); // the push address when allowed

        QTest::newRow("https") << "https://cloud.example.com" << true << "wss://cloud.example.com/ws";
        QTest::newRow("https with path") << "https://cloud.example.com/v2/" << true << "wss://cloud.example.com/v2/ws";
        QTest::newRow("http loopback") << "http://127.0.0.1:8080/x" << true << "ws://127.0.0.1:8080/x/ws";
        QTest::newRow("http localhost") << "http://localhost:8080" << true << "ws://localhost:8080/ws";
        QTest::newRow("http ipv6 loopback") << "http://[::1]:8080/" << true << "ws://[::1]:8080/ws";
        QTest::newRow("http remote") << "http://cloud.example.com" << false << "";
        QTest::newRow("http private address") << "http://192.168.1.10:8080" << false << "";
        // The host only begins like the loopback address, so a prefix comparison would wrongly
        // accept it.
        QTest::newRow("http host named like loopback") << "http://127.0.0.1.example.com" << false << "";
        QTest::newRow("other scheme") << "ftp://cloud.example.com" << false << "";
    }

    void baseAddressMustProtectTheToken()
    {
        QFETCH(QString, base);
        QFETCH(bool, allowed);
        QFETCH(QString, push);

        VirtualClock clock;
        auto sessions = std::make_shared<TestSessions>();
        CloudClient client{QUrl(base), sessions, CloudClient::Options{&clock, {}, 60}};
        if (allowed) {
            const CloudClient::PushEndpoint endpoint = drive(client.pushEndpoint(), clock);
            QCOMPARE(endpoint.url.toString(), push);
            QCOMPARE(endpoint.token, QStringLiteral("tok-1"));
            return;
        }
        // The constructor accepts a bad address; the refusal appears when a call is made.
        QCOMPARE(failureOf<CloudError>(client.userProfile(), clock).kind(), CloudError::Kind::InvalidRequest);
        QCOMPARE(failureOf<CloudError>(client.pushEndpoint(), clock).kind(), CloudError::Kind::InvalidRequest);
        QCOMPARE(failureOf<CloudError>(client.voiceReplyRequest(), clock).kind(), CloudError::Kind::InvalidRequest);
        drive(client.signOut(), clock);
        // The address is checked before the session is read, so the token is not even fetched for
        // a refused address.
        QCOMPARE(sessions->reads, 0);
    }

    // Characters with a meaning in a URL must be encoded, so that an identifier cannot add a path
    // segment, a query or a fragment. The op number selects the call in callWithId().
    void identifierIsOneEncodedSegment_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("target");

        QTest::newRow("slash") << 0 << "a/b" << QByteArray("/api/gmail/threads/a%2Fb/trash");
        QTest::newRow("question mark") << 1 << "d?x=1" << QByteArray("/api/gmail/drafts/d%3Fx%3D1");
        QTest::newRow("hash") << 2 << "m#1" << QByteArray("/api/gmail/drafts/by-message/m%231");
        QTest::newRow("parent inside") << 3 << "../admin" << QByteArray("/api/gmail/labels/..%2Fadmin");
        QTest::newRow("space") << 4 << "d 1" << QByteArray("/api/scheduled/d%201");
        // The percent sign is encoded too, giving %252F. Left alone, the server would decode %2F
        // into a slash and see a different identifier.
        QTest::newRow("percent") << 5 << "d%2F" << QByteArray("/api/gmail/drafts/d%252F");
        // Non-ASCII text is encoded as its UTF-8 bytes, here C3 BC.
        QTest::newRow("non-ascii") << 6 << "ü" << QByteArray("/api/gmail/threads/%C3%BC/modify");
        QTest::newRow("message of an attachment") << 7 << "m/../1"
                                                  << QByteArray("/api/gmail/messages/m%2F..%2F1/attachments?attachmentId=a");
        // Dots inside a longer name are harmless and stay as they are; only an identifier that is
        // exactly one or two dots is refused.
        QTest::newRow("dots in a name") << 0 << "a..b" << QByteArray("/api/gmail/threads/a..b/trash");
    }

    void identifierIsOneEncodedSegment()
    {
        QFETCH(int, op);
        QFETCH(QString, id);
        QFETCH(QByteArray, target);

        CloudFixture f;
        f.server.setFallback(Reply::json(200, "{\"draftId\":\"d\",\"id\":\"d\",\"data\":\"aGk\"}"));
        drive(callWithId(*f.client, op, id), f.clock);
        QCOMPARE(f.server.requests().size(), 1);
        // Compares the target as sent, with its encoding and query, because a decoded path would
        // hide the difference being tested.
        QCOMPARE(f.server.requests().first().target, target);
    }

    // Encoding does not help here: dots are left as they are, and a segment of one or two dots is
    // dropped or climbs a level when the path is resolved. An empty identifier would address the
    // parent path. Three values for nine ops give 27 rows.
    void unsafeIdentifierIsRefused_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("id");
        for (int op = 0; op <= 8; ++op) {
            QTest::addRow("op %d empty", op) << op << "";
            QTest::addRow("op %d dot", op) << op << ".";
            QTest::addRow("op %d dot dot", op) << op << "..";
        }
    }

    void unsafeIdentifierIsRefused()
    {
        QFETCH(int, op);
        QFETCH(QString, id);
        CloudFixture f;
        const CloudError error = failureOf<CloudError>(callWithId(*f.client, op, id), f.clock);
        QCOMPARE(error.kind(), CloudError::Kind::InvalidRequest);
        QVERIFY(!error.isTransient());
        QVERIFY(f.server.requests().isEmpty());
        QCOMPARE(f.client->limiter().charged(), 0.0);
    }

    void errorBodyIsCutAt4000Bytes()
    {
        CloudFixture f;
        // The cut falls inside the three-byte euro sign: 3999 letters plus its first byte make
        // 4000. That lone byte decodes to one replacement character, and the b's are gone.
        f.server.setFallback(Reply::json(400, QByteArray(3999, 'a') + "\xE2\x82\xAC" + QByteArray(1000, 'b')));
        const CloudError error = failureOf<CloudError>(f.client->userProfile(), f.clock);
        QCOMPARE(error.status(), 400);
        QCOMPARE(error.text(), QString(3999, u'a') + QChar(0xFFFD));
        QCOMPARE(error.message(), QStringLiteral("Server error 400."));
    }

    void freeCallsNeverWaitForTheLimiter()
    {
        CloudFixture f;
        // From a full 250, a cost of 500 waits one virtual second and then takes the balance to
        // -250. A charged call would now have to sleep.
        drive(f.client->limiter().consume(500), f.clock); // deep in debt
        QCOMPARE(f.client->limiter().tokens(), -250.0);
        f.server.setFallback(Reply::json(200, "{\"email\":\"ann@example.com\"}"));
        // The virtual clock does not move inside await(): any wait would hang.
        const UserProfile profile = await(f.client->userProfile(), 3000);
        QCOMPARE(profile.email, std::optional<QString>(QStringLiteral("ann@example.com")));
        QCOMPARE(f.client->limiter().charged(), 500.0);
    }

    void notFoundIsNotRetried_data()
    {
        QTest::addColumn<int>("op");
        QTest::newRow("delete draft") << 1;
        QTest::newRow("draft by message") << 2;
        QTest::newRow("update draft") << 5;
        QTest::newRow("cancel scheduled send") << 4;
        QTest::newRow("history") << 100;
        QTest::newRow("schedule send") << 101;
    }

    void notFoundIsNotRetried()
    {
        QFETCH(int, op);
        CloudFixture f;
        f.server.setFallback(Reply::json(404, "{\"error\":\"not_found\",\"message\":\"Requested entity was not found.\"}"));
        // The three branches need one common type, so discard() turns the history task into a
        // Task<void>. Ops 100 and 101 lie outside the range of callWithId().
        QCoro::Task<void> call = op == 100   ? discard(f.client->history(QStringLiteral("1"), std::nullopt))
                                 : op == 101 ? f.client->scheduleSend(QStringLiteral("d1"), 1.0)
                                             : callWithId(*f.client, op, QStringLiteral("d1"));
        const CloudError error = failureOf<CloudError>(std::move(call), f.clock);
        QVERIFY(error.isNotFound());
        // True for a 404 from each of these calls, not only from history(), so the caller has to
        // know which call failed before reading it as expired history.
        QVERIFY(error.isHistoryExpired());
        QVERIFY(!error.isTransient());
        QCOMPARE(error.message(), QStringLiteral("Requested entity was not found."));
        QCOMPARE(f.server.requests().size(), 1);
    }

    void replyDraftingWaitsLongerThanOtherCalls()
    {
        CloudClient::Options options;
        options.requestTimeout = 0.2;
        CloudFixture f(options);
        Reply slow = Reply::json(200, "{\"reply\":\"Thanks!\",\"model\":\"m\",\"answers\":{}}");
        // The reply takes three times the configured 0.2 seconds. autoDraftReply() must outwait
        // it, while systemOne() must time out on the same reply.
        slow.delayMs = 600;
        f.server.setFallback(slow);

        AutoDraftReplyInput input;
        QCOMPARE(drive(f.client->autoDraftReply(input), f.clock), QStringLiteral("Thanks!"));

        SystemOneRequest request;
        const CloudError error = failureOf<CloudError>(f.client->systemOne(request), f.clock);
        QCOMPARE(error.kind(), CloudError::Kind::Transport);
        QCOMPARE(error.message(), QStringLiteral("The request timed out."));
    }

private:
    // Awaits the task and drops its value; an exception still passes through to the caller.
    template<typename T>
    static QCoro::Task<void> discard(QCoro::Task<T> task)
    {
        co_await std::move(task);
    }

    // The id is taken by value so that it lives in the coroutine frame across the suspension,
    // while the client must outlive the task. An op without a case ends without sending anything.
    static QCoro::Task<void> callWithId(CloudClient &client, int op, QString id)
    {
        switch (op) {
        case 0:
            co_await client.trashThread(id);
            break;
        case 1:
            co_await client.deleteDraft(id);
            break;
        case 2:
            co_await client.draftIdForMessage(id);
            break;
        case 3:
            co_await client.deleteLabel(id);
            break;
        case 4:
            co_await client.cancelScheduledSend(id);
            break;
        case 5:
            co_await client.updateDraft(id, DraftPayload{});
            break;
        case 6:
            co_await client.modifyThread(id, QStringList(), QStringList());
            break;
        case 7:
            co_await client.attachment(id, QStringLiteral("a"));
            break;
        case 8:
            // Ops 7 and 8 use the same call but vary a different argument, so both the message id
            // and the attachment id are covered.
            co_await client.attachment(QStringLiteral("m"), id);
            break;
        }
    }
};

QH_TEST(CloudRequestTests)
#include "CloudRequestTests.moc"
