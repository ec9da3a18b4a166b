#include "LogCapture.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "FakeCloud.h"
#include "StandInBrowser.h"

#include "account/BrowserSignIn.h"
#include "account/SessionManager.h"
#include "account/SignInAttempt.h"
#include "account/SignInCallbackServer.h"
#include "cloud/CloudClient.h"
#include "cloud/CloudError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>

namespace {
// The example of RFC 7636, appendix B.
const QString rfcVerifier = QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
const QString rfcChallenge = QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

// A body that is not a JSON object gives an empty object, so the checks on its keys fail instead
// of crashing.
QJsonObject jsonBody(const FakeCloud::RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}
} // namespace

class SignInTests : public QObject {
    Q_OBJECT
private slots:
    void verifierIsFortyThreeUrlSafeCharacters()
    {
        QSet<QString> seen;
        for (int i = 0; i < 50; ++i) {
            const QString verifier = SignInAttempt::randomVerifier();
            // 43 is the shortest verifier PKCE allows, and the length of 32 bytes in unpadded
            // base64url: 256 bits at 6 per character, rounded up.
            QCOMPARE(verifier.size(), 43);
            QVERIFY2(QRegularExpression("^[A-Za-z0-9_-]{43}$").match(verifier).hasMatch(), qPrintable(verifier));
            seen.insert(verifier);
        }
        // Fifty different values rule out a constant or quickly repeating generator.
        QCOMPARE(seen.size(), 50);
        // The known pair fixes the challenge method: SHA-256 in base64url without padding.
        QCOMPARE(SignInAttempt::challenge(rfcVerifier), rfcChallenge);
    }

    void signInPageCarriesItsItemsInOrder()
    {
        // The device name holds a space and an ampersand on purpose. Unescaped, the ampersand
        // would end the value and begin another item.
        const SignInAttempt attempt(QUrl("https://cloud.example.org/base/"), rfcVerifier, "DEV-1", "My Laptop&Co");
        QCOMPARE(attempt.url.scheme(), QString("https"));
        QCOMPARE(attempt.url.host(), QString("cloud.example.org"));
        QCOMPARE(attempt.url.path(), QString("/base/auth/google"));
        // 22 characters are what 16 bytes take in the same encoding.
        QVERIFY2(QRegularExpression("^[A-Za-z0-9_-]{22}$").match(attempt.state).hasMatch(), qPrintable(attempt.state));
        QCOMPARE(attempt.url.query(QUrl::FullyEncoded),
                 "clientOrigin=macos&deviceId=DEV-1&deviceName=My%20Laptop%26Co&code_challenge=" + rfcChallenge
                     + "&code_challenge_method=S256&state=" + attempt.state);
        // The verifier is the same as before, so the state cannot depend on it alone.
        QVERIFY(SignInAttempt(QUrl("https://cloud.example.org/"), rfcVerifier, "D", "N").state != attempt.state);
        // Plain resolution of a relative address would drop "base" when the slash is missing. The
        // path must come out the same as with the slash, and the base's own query must go.
        const SignInAttempt noSlash(QUrl("https://cloud.example.org/base?old=1"), rfcVerifier, "D", "N");
        QCOMPARE(noSlash.url.path(), QString("/base/auth/google"));
        QVERIFY(!noSlash.url.query().contains("old"));
    }

    // An item with an empty value and an item without a value are different results: the first
    // gives an empty string, the second none.
    void callbackQueryItemsAreReadAsWritten_data()
    {
        QTest::addColumn<QString>("callback");
        QTest::addColumn<std::optional<QString>>("code");
        QTest::addColumn<bool>("hasError");
        QTest::newRow("code") << "quernhold://auth/callback?code=abc" << std::optional<QString>("abc") << false;
        QTest::newRow("empty code") << "quernhold://auth/callback?code=" << std::optional<QString>("") << false;
        QTest::newRow("code without value") << "quernhold://auth/callback?code" << std::optional<QString>() << false;
        QTest::newRow("first of several") << "quernhold://x?a=1&code=one&code=two" << std::optional<QString>("one")
                                          << false;
        // Escapes are decoded after the query is split, so %26 becomes part of the code and does
        // not end it.
        QTest::newRow("escaped") << "quernhold://x?code=a%2Fb%26c" << std::optional<QString>("a/b&c") << false;
        // Form decoding would turn the plus into a space and spoil the code. Here a+b%2Bc%20d must
        // give "a+b+c d".
        QTest::newRow("plus is not a space") << "quernhold://x?code=a+b%2Bc%20d" << std::optional<QString>("a+b+c d")
                                             << false;
        // Both items can be present together. Which one counts is decided by the exchange, tested
        // below.
        QTest::newRow("error") << "quernhold://x?error=access_denied&code=abc" << std::optional<QString>("abc")
                               << true;
        QTest::newRow("no query") << "quernhold://auth/callback" << std::optional<QString>() << false;
    }
    void callbackQueryItemsAreReadAsWritten()
    {
        QFETCH(QString, callback);
        QFETCH(std::optional<QString>, code);
        QFETCH(bool, hasError);
        const QUrl url(callback);
        QCOMPARE(SignInAttempt::queryItem(url, "code"), code);
        QCOMPARE(SignInAttempt::hasQueryItem(url, "error"), hasError);
    }

    // The column "exchanges" tells how many exchange requests may reach the cloud, which separates
    // callbacks refused locally from those the cloud turns down.
    void exchangeOutcomes_data()
    {
        QTest::addColumn<QString>("callback");
        QTest::addColumn<int>("faultStatus"); // 0: the stand-in's own answer
        QTest::addColumn<QByteArray>("faultBody");
        QTest::addColumn<QString>("failure"); // empty: success
        QTest::addColumn<int>("exchanges");
        const QString incomplete = AuthError::invalidCallback().message();
        const QString failed = AuthError::cloudReportedFailure().message();
        // A reported error wins over a code that came with it, and the code is not sent.
        QTest::newRow("error and code") << "quernhold://cb?error=denied&code=CODE" << 0 << QByteArray() << failed << 0;
        QTest::newRow("code without value") << "quernhold://cb?code" << 0 << QByteArray() << incomplete << 0;
        // An empty code is still a value, so it goes to the cloud and is refused there, unlike the
        // row above.
        QTest::newRow("empty code is sent") << "quernhold://cb?code=" << 0 << QByteArray() << failed << 1;
        // The body would make a valid session, yet any status but 200 must fail; 201 is the
        // nearest miss.
        QTest::newRow("201 is a failure") << "quernhold://cb?code=CODE" << 201
                                          << QByteArray("{\"session\":\"s\",\"userId\":\"u\"}") << failed << 1;
        QTest::newRow("no userId") << "quernhold://cb?code=CODE" << 200 << QByteArray("{\"session\":\"s\"}")
                                   << incomplete << 1;
        // The user id becomes a folder name under the account data, so one that climbs out of that
        // folder must be refused even though the cloud answered 200.
        QTest::newRow("userId naming another folder")
            << "quernhold://cb?code=CODE" << 200 << QByteArray("{\"session\":\"s\",\"userId\":\"../../home\"}")
            << incomplete << 1;
        // With two codes in the callback the first is used; sending "other" would fail.
        QTest::newRow("exchanged") << "quernhold://cb?code=CODE&code=other" << 0 << QByteArray() << QString() << 1;
    }
    void exchangeOutcomes()
    {
        QFETCH(QString, callback);
        QFETCH(int, faultStatus);
        QFETCH(QByteArray, faultBody);
        QFETCH(QString, failure);
        QFETCH(int, exchanges);
        FakeCloud cloud;
        QVERIFY(cloud.start());
        const SignInAttempt attempt(cloud.baseUrl(), SignInAttempt::randomVerifier(), "DEV", "host");
        // A real code, issued for this attempt's challenge.
        QNetworkAccessManager network;
        QNetworkRequest page(attempt.url);
        // The page answers with a redirect to the callback address. Following it would lead to a
        // scheme the network classes cannot fetch, so the reply is kept and its Location header
        // read.
        page.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        std::unique_ptr<QNetworkReply> reply(network.get(page));
        QVERIFY(spinUntil([&] { return reply->isFinished(); }));
        const QString code = *SignInAttempt::queryItem(QUrl::fromEncoded(reply->rawHeader("Location")), "code");
        if (faultStatus)
            cloud.addFault(FakeCloud::Fault{"POST", "auth/exchange", faultStatus, faultBody});
        LogCapture log("auth");
        // The rows are written before any code exists, so CODE stands in for it. The replacement
        // is case-sensitive and leaves the item name "code" alone.
        callback.replace("CODE", code);
        try {
            const Session session = await(attempt.finish(QUrl(callback), cloud.baseUrl()));
            QVERIFY2(failure.isEmpty(), "the sign-in should have failed");
            QCOMPARE(session.userId, cloud.userId());
            QVERIFY(cloud.isTokenValid(session.token));
            // The log records that someone signed in, with the user's id masked.
            QCOMPARE(log.lines(), QStringList{"Signed in as <private>"});
        } catch (const AuthError &e) {
            // An error of another type is not caught here and fails the test.
            QCOMPARE(e.message(), failure);
        }
        const auto sent = cloud.requests("auth/exchange");
        QCOMPARE(sent.size(), exchanges);
        if (exchanges) {
            const QJsonObject body = jsonBody(sent.first());
            // QJsonObject sorts its keys, so this order does not depend on how the body was put
            // together. Any additional field would fail the comparison.
            QCOMPARE(body.keys(), (QStringList{"code", "code_verifier"}));
            QCOMPARE(body.value("code_verifier").toString(), attempt.verifier);
            // There is no session yet, so no authorization may be sent.
            QVERIFY(sent.first().header("Authorization").isEmpty());
            QCOMPARE(sent.first().header("Content-Type"), QByteArray("application/json"));
            QCOMPARE(body.value("code").toString(), *SignInAttempt::queryItem(QUrl(callback), "code"));
        }
        // Holds for failed attempts too: the real code and the verifier must not appear in any
        // captured line.
        for (const QString &line : log.lines())
            QVERIFY(!line.contains(code) && !line.contains(attempt.verifier));
    }

    void unreachableExchangeIsATransportFailure()
    {
        // Nothing is expected to listen on port 1, so the connection fails. That must surface as
        // CloudError, which lets callers tell a network failure from a refused sign-in.
        const SignInAttempt attempt(QUrl("http://127.0.0.1:1/"), SignInAttempt::randomVerifier(), "D", "N");
        QVERIFY_THROWS_EXCEPTION(CloudError, await(attempt.finish(QUrl("quernhold://cb?code=x"), QUrl("http://127.0.0.1:1/"))));
    }

    void signInRefusesAnAddressThatWouldCarrySecretsInTheClear_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("refused");
        QTest::newRow("http to another host") << "http://cloud.example.org/" << true;
        // A private address gets no exception, since traffic to it still crosses a network.
        // Loopback does not, and is allowed over http.
        QTest::newRow("http to a private address") << "http://10.0.0.5:8080/" << true;
        // Loopback does not excuse another scheme.
        QTest::newRow("ftp") << "ftp://127.0.0.1/" << true;
        QTest::newRow("http to loopback") << "http://127.0.0.1:1/" << false;
        QTest::newRow("http to localhost") << "http://localhost:1/" << false;
    }
    void signInRefusesAnAddressThatWouldCarrySecretsInTheClear()
    {
        QFETCH(QString, base);
        QFETCH(bool, refused);
        const QUrl url(base);
        // A problem is an optional result: having one means that the address is refused.
        QCOMPARE(bool(CloudClient::addressProblem(url)), refused);
        const SignInAttempt attempt(url, SignInAttempt::randomVerifier(), "D", "N");
        try {
            await(attempt.finish(QUrl("quernhold://cb?code=x"), url));
            QFAIL("the exchange should have failed");
        } catch (const CloudError &e) {
            // A refused address fails before anything is sent; an allowed one
            // reaches the network and finds nobody listening.
            QCOMPARE(e.message() == QStringLiteral("The cloud address must use https."), refused);
        }
        // Allowed addresses stop here, because a whole sign-in would go on to open the browser and
        // wait for a callback.
        if (!refused)
            return;
        QTemporaryDir dir;
        SignInCallbackServer server(dir.filePath("sign-in"));
        QVERIFY(server.listen());
        // Shows whether the browser was reached. The address must be refused before that, and
        // without leaving a wait on the server.
        bool opened = false;
        QVERIFY_THROWS_EXCEPTION(CloudError, await(BrowserSignIn::signIn(server, [&](const QUrl &) {
                                     opened = true;
                                     return true;
                                 }, url)));
        QVERIFY(!opened);
        QVERIFY(!server.isWaiting());
    }

    void callbacksAreTakenOnlyWhileASignInWaits()
    {
        QTemporaryDir dir;
        const QString socket = dir.filePath("sign-in");
        // With no server on the socket, forwarding gives up after the short time limit and returns
        // false.
        QVERIFY(!SignInCallbackServer::forward(QUrl("quernhold://cb?code=early"), socket, 200));
        SignInCallbackServer server(socket);
        QVERIFY(server.listen());
        // Masks out the owner's bits and requires that group and others have none, so other users
        // of the machine cannot hand in callbacks.
        QCOMPARE(QFileInfo(socket).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther
                                                     | QFileDevice::ReadGroup | QFileDevice::WriteGroup),
                 QFileDevice::Permissions());
        SignInCallbackServer second(socket);
        // A second server must not take the socket from one that is running.
        QVERIFY(!second.listen());

        QSignalSpy ignored(&server, &SignInCallbackServer::callbackIgnored);
        LogCapture log("auth");
        // True means that the callback was delivered, not that it was accepted. With no sign-in
        // waiting, the server drops it and emits the signal.
        QVERIFY(SignInCallbackServer::forward(QUrl("quernhold://cb?code=unasked"), socket));
        QVERIFY(ignored.wait());

        TaskHandle<QUrl> waiting(server.nextCallback("S1"));
        // The state is right but the scheme is not, and that alone is enough to refuse it.
        QVERIFY(SignInCallbackServer::forward(QUrl("https://evil.example/?code=x&state=S1"), socket));
        QVERIFY(ignored.wait());
        // Callbacks another process forged: refused, and the sign-in goes on waiting.
        QVERIFY(SignInCallbackServer::forward(QUrl("quernhold://cb?code=forged&state=S2"), socket));
        QVERIFY(ignored.wait());
        QVERIFY(server.isWaiting());
        QVERIFY(SignInCallbackServer::forward(QUrl("quernhold://cb?code=wanted&state=S1"), socket));
        QCOMPARE(await(waiting.join()), QUrl("quernhold://cb?code=wanted&state=S1"));
        QVERIFY(!server.isWaiting());
        // The state matched a moment ago, but the wait ended with the first match, so it cannot be
        // used twice.
        QVERIFY(SignInCallbackServer::forward(QUrl("quernhold://cb?code=late&state=S1"), socket));
        QVERIFY(ignored.wait());
        // The four are the unasked one, the one with the wrong scheme, the forged one and the late
        // one.
        QCOMPARE(ignored.size(), 4);
        // Dropped callbacks may be logged, but not with their query, which holds the code.
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains("code="), qPrintable(line));
    }

    void newWaitTakesOverFromTheOldOne()
    {
        QTemporaryDir dir;
        SignInCallbackServer server(dir.filePath("sign-in"));
        QVERIFY(server.listen());
        TaskHandle<QUrl> first(server.nextCallback("A"));
        TaskHandle<QUrl> second(server.nextCallback("B"));
        // The replaced wait ends with an exception, so its caller is not left hanging.
        QVERIFY_THROWS_EXCEPTION(CancelledError, await(first.join()));
        QVERIFY(SignInCallbackServer::forward(QUrl("quernhold://cb?code=c&state=B"), server.socketPath()));
        QCOMPARE(await(second.join()), QUrl("quernhold://cb?code=c&state=B"));

        // Handed over by the application's own single-instance channel: the same rules.
        QSignalSpy ignored(&server, &SignInCallbackServer::callbackIgnored);
        server.offer(QUrl("quernhold://cb?code=unasked&state=C"));
        // The count is checked without waiting, since offer decides before it returns.
        QCOMPARE(ignored.size(), 1);
        TaskHandle<QUrl> third(server.nextCallback("C"));
        server.offer(QUrl("https://example.org/?code=x&state=C"));
        QCOMPARE(ignored.size(), 2);
        // State B was valid for the sign-in that has finished; the present wait asks for C.
        server.offer(QUrl("quernhold://cb?code=x&state=B"));
        QCOMPARE(ignored.size(), 3);
        server.offer(QUrl("quernhold://cb?code=handed&state=C"));
        QCOMPARE(await(third.join()), QUrl("quernhold://cb?code=handed&state=C"));

        // A cloud that does not hand the state back still signs in.
        TaskHandle<QUrl> fourth(server.nextCallback("D"));
        // A missing state is accepted, while a wrong one was refused above.
        server.offer(QUrl("quernhold://cb?code=no-state"));
        QCOMPARE(await(fourth.join()), QUrl("quernhold://cb?code=no-state"));
    }

    void silentConnectionsAreClosed_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("nothing") << QByteArray();
        // The state is the right one, so the missing line end is the sole reason not to take this
        // callback.
        QTest::newRow("a line never ended") << QByteArray("quernhold://cb?code=slow&state=S");
    }
    void silentConnectionsAreClosed()
    {
        QFETCH(QByteArray, sent);
        QTemporaryDir dir;
        SignInCallbackServer server(dir.filePath("sign-in"));
        // Shortened so that the close comes well within the three seconds allowed below.
        server.setIdleTimeout(200);
        QVERIFY(server.listen());
        TaskHandle<QUrl> waiting(server.nextCallback("S"));
        QLocalSocket socket;
        socket.connectToServer(server.socketPath());
        QVERIFY(socket.waitForConnected(2000));
        if (!sent.isEmpty()) {
            socket.write(sent);
            QVERIFY(socket.waitForBytesWritten(2000));
        }
        QSignalSpy closed(&socket, &QLocalSocket::disconnected);
        QVERIFY(closed.wait(3000));
        // What it sent before it was closed is not taken; the sign-in still waits.
        QVERIFY(server.isWaiting());
        // A complete callback on a new connection still ends the same wait.
        QVERIFY(SignInCallbackServer::forward(QUrl("quernhold://cb?code=real&state=S"), server.socketPath()));
        QCOMPARE(await(waiting.join()), QUrl("quernhold://cb?code=real&state=S"));
    }

    void browserSignInEndToEnd()
    {
        QTemporaryDir dir;
        FakeCloud cloud;
        QVERIFY(cloud.start());
        const QString second = cloud.addUser(7, 5, "second-user");
        // Picks a user other than the cloud's first, so the session must take its id from the
        // exchange and not from a default.
        cloud.setNextSignInUser(second);
        SignInCallbackServer server(dir.filePath("sign-in"));
        QVERIFY(server.listen());
        QUrl opened;
        auto open = [&](const QUrl &url) {
            opened = url;
            return StandInBrowser::open(url, server.socketPath());
        };
        const Session session = await(BrowserSignIn::signIn(server, open, cloud.baseUrl()));
        QCOMPARE(session.userId, second);
        QVERIFY(cloud.isTokenValid(session.token));
        QCOMPARE(QUrlQuery(opened).queryItemValue("clientOrigin"), QString("macos"));
        QVERIFY(QUrlQuery(opened).hasQueryItem("state"));

        cloud.setSignInFails(true);
        // The same server is used again after a finished sign-in, so this also shows that a new
        // attempt can follow on it.
        QVERIFY_THROWS_EXCEPTION(AuthError, await(BrowserSignIn::signIn(server, open, cloud.baseUrl())));

        // A browser that cannot be opened fails the attempt and leaves no wait behind.
        QVERIFY_THROWS_EXCEPTION(AuthError,
                                 await(BrowserSignIn::signIn(server, [](const QUrl &) { return false; }, cloud.baseUrl())));
        QVERIFY(!server.isWaiting());
    }
};

QH_TEST(SignInTests)
#include "SignInTests.moc"
