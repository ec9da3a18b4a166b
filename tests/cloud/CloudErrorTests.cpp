/*
 * Checks how CloudError turns failed requests into user-facing text and into the transient,
 * not-found and history-expired answers, how it finds a Gmail status inside a reply, and how
 * bodyText cuts and decodes raw bytes. Apart from the last test, each test is a pair: the function
 * ending in _data fills a table, then Qt Test runs the function of the same name once per row. The
 * rows share no state, since each run builds its own values from the fetched columns.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "cloud/CloudError.h"

#include <optional>

class CloudErrorTests : public QObject {
    Q_OBJECT
private slots:
    void httpTextsAndTests_data()
    {
        // The order of the columns is the order in which each row must stream its values. The
        // types must match too, here and in QFETCH; a string literal is accepted for a QString
        // column.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body"); // the reply; the Gmail status is read from it
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("transient");
        QTest::addColumn<bool>("notFound");

        QTest::newRow("not json") << 502 << QByteArray("<html>bad gateway</html>") << "Server error 502." << true << false;
        // The number in the body replaces the HTTP one in the text and in both flags: a 500 alone
        // would be transient, but the 404 makes it a lasting not-found.
        QTest::newRow("gmail status decides") << 500 << QByteArray("{\"status\":404}") << "Server error 404." << false
                                              << true;
        // The details value is a string that itself holds JSON, hence the double escaping. Its
        // inner message is trimmed, gets the "Gmail: " prefix and beats the outer "Cloud says no".
        QTest::newRow("gmail message wins") << 400
                                            << QByteArray("{\"error\":\"bad\",\"message\":\"Cloud says no\",\"details\":\"{\\\"error\\\":{\\\"code\\\":400,\\\"message\\\":\\\"  Invalid label \\\\n\\\"}}\"}")
                                            << "Gmail: Invalid label" << false << false;
        QTest::newRow("cloud message trimmed") << 400 << QByteArray("{\"error\":\"bad_request\",\"message\":\"  Too many labels\\n \"}")
                                               << "Too many labels" << false << false;
        // Once a Gmail status is found, the outer message is no longer used, so "Quota" gives way
        // to the plain number. The 429 also makes the error transient, which the outer 400 would
        // not.
        QTest::newRow("cloud message ignored under gmail status")
            << 400 << QByteArray("{\"error\":\"gmail\",\"message\":\"Quota\",\"status\":429}") << "Server error 429." << true
            << false;
        // An outer message counts only beside an error field that is a string; this row lacks the
        // field, and "error not a string" has a number there.
        QTest::newRow("message without error") << 418 << QByteArray("{\"message\":\"Teapot\"}") << "Server error 418."
                                               << false << false;
        // Trimming leaves nothing here, so the text falls back to the status instead of being
        // empty.
        QTest::newRow("blank message") << 409 << QByteArray("{\"error\":\"x\",\"message\":\" \\n \"}") << "Server error 409."
                                       << false << false;
        QTest::newRow("error not a string") << 409 << QByteArray("{\"error\":7,\"message\":\"Hidden\"}")
                                            << "Server error 409." << false << false;
        QTest::newRow("details not json") << 400 << QByteArray("{\"error\":\"x\",\"message\":\"Cloud text\",\"details\":\"{oops\"}")
                                          << "Cloud text" << false << false;
        // Details are read only when they are a string. If this object were followed, its 503
        // would change the text and make the error transient.
        QTest::newRow("details as object") << 400
                                           << QByteArray("{\"error\":\"x\",\"message\":\"Cloud text\",\"details\":{\"error\":{\"code\":503,\"message\":\"Inner\"}}}")
                                           << "Cloud text" << false << false;
        // A blank inner message is dropped, but the code beside it still counts: the text names
        // 503 and the error is transient despite the outer 400.
        QTest::newRow("details blank gmail message")
            << 400 << QByteArray("{\"details\":\"{\\\"error\\\":{\\\"code\\\":503,\\\"message\\\":\\\"  \\\"}}\"}") << "Server error 503."
            << true << false;
        QTest::newRow("wrapped 503 in a 400") << 400 << QByteArray("{\"details\":\"{\\\"error\\\":{\\\"code\\\":503}}\"}")
                                              << "Server error 503." << true << false;
        // The override works in this direction as well: a 502 that would be worth retrying becomes
        // permanent because the body carries a 400.
        QTest::newRow("wrapped 400 in a 502") << 502 << QByteArray("{\"status\":400}") << "Server error 400." << false
                                              << false;
        // A status given as text is skipped rather than converted, and the search goes on to the
        // code inside details.
        QTest::newRow("status as text falls to details")
            << 502 << QByteArray("{\"status\":\"404\",\"details\":\"{\\\"error\\\":{\\\"code\\\":404}}\"}") << "Server error 404."
            << false << true;
        QTest::newRow("429") << 429 << QByteArray() << "Server error 429." << true << false;
        // No number is in the body, so the HTTP 404 decides the flag while the outer message
        // supplies the text.
        QTest::newRow("404") << 404 << QByteArray("{\"error\":\"not_found\",\"message\":\"No such draft\"}")
                             << "No such draft" << false << true;
        QTest::newRow("status 0") << 0 << QByteArray() << "Server error 0." << false << false;
    }

    void httpTextsAndTests()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QFETCH(bool, transient);
        QFETCH(bool, notFound);

        const CloudError error = CloudError::fromReply(status, body);
        QCOMPARE(error.kind(), CloudError::Kind::Http);
        // status() keeps the HTTP number even where the body overrides it: in "gmail status
        // decides" it stays 500 while the text says 404.
        QCOMPARE(error.status(), status);
        QCOMPARE(error.errorDescription(), text);
        QCOMPARE(error.message(), text);
        QCOMPARE(error.isTransient(), transient);
        QCOMPARE(error.isNotFound(), notFound);
        // For HTTP errors, an expired history is the same condition as not found, so one column
        // serves both checks.
        QCOMPARE(error.isHistoryExpired(), notFound);
    }

    void otherCases_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("transient");

        QTest::newRow("transport") << 0 << "Could not connect to the server." << true;
        QTest::newRow("decoding") << 1 << "Unexpected response: DraftLookup: key \"draftId\": required value is missing"
                                  << false;
        // Neither sign-in case is transient, as repeating the request would not help; of the four
        // kinds here only transport is.
        QTest::newRow("not signed in") << 2 << "Not signed in." << false;
        QTest::newRow("unauthorized") << 3 << "Your session has expired. Please sign in again." << false;
    }

    void otherCases()
    {
        QFETCH(int, which);
        QFETCH(QString, text);
        QFETCH(bool, transient);

        // The which column picks the factory, since a table row cannot easily hold the call
        // itself. Any value other than 0, 1 or 2 ends up as unauthorized.
        const CloudError error = which == 0   ? CloudError::transport(QStringLiteral("Could not connect to the server."))
                                 : which == 1 ? CloudError::decoding(
                                                    QStringLiteral("DraftLookup: key \"draftId\": required value is missing"))
                                 : which == 2 ? CloudError::notSignedIn()
                                              : CloudError::unauthorized();
        QCOMPARE(error.errorDescription(), text);
        QCOMPARE(error.isTransient(), transient);
        QVERIFY(!error.isNotFound());
        QVERIFY(!error.isHistoryExpired());
    }

    void wrappedGmailStatus_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("expected"); // -1: none

        // Both places hold a number here, and the top-level 404 wins over the 503 in details.
        QTest::newRow("status") << QByteArray("{\"status\":404,\"details\":\"{\\\"error\\\":{\\\"code\\\":503}}\"}") << 404;
        QTest::newRow("details code") << QByteArray("{\"details\":\"{\\\"error\\\":{\\\"code\\\":503}}\"}") << 503;
        QTest::newRow("status as text") << QByteArray("{\"status\":\"404\"}") << -1;
        // A fraction is rejected, not cut down to 404.
        QTest::newRow("fractional status") << QByteArray("{\"status\":404.5}") << -1;
        QTest::newRow("code as text") << QByteArray("{\"details\":\"{\\\"error\\\":{\\\"code\\\":\\\"503\\\"}}\"}") << -1;
        // Only an object at the top level is searched, so a bare number in an array gives nothing.
        QTest::newRow("array") << QByteArray("[404]") << -1;
        QTest::newRow("not json") << QByteArray("Bad Gateway") << -1;
        QTest::newRow("empty") << QByteArray() << -1;
    }

    void wrappedGmailStatus()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, expected);
        const std::optional<int> status = CloudError::wrappedGmailStatus(reply);
        QCOMPARE(status.value_or(-1), expected);
    }

    void bodyMarksEachCutOrInvalidSequenceOnce_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("expected");
        // Characters of two, three and four bytes, cut by the limit after
        // each of their bytes, kept whole, and left out whole.
        const QList<QPair<const char *, QByteArray>> characters{
            {"2-byte", QByteArray("\xC3\xA9")},
            {"3-byte", QByteArray("\xE2\x82\xAC")},
            {"4-byte", QByteArray("\xF0\x9F\x98\x80")},
        };
        for (const auto &[name, bytes] : characters) {
            const int size = int(bytes.size());
            // kept is how many bytes of the character fit before the 4000-byte limit. For the
            // 3-byte one with kept at 2, 3998 letters come first, two bytes fit and the third is
            // cut, so 3998 letters and one replacement mark are expected. The trailing b's lie
            // past the limit and must not appear.
            for (int kept = 0; kept <= size; ++kept) {
                const QByteArray reply = QByteArray(4000 - kept, 'a') + bytes + QByteArray(10, 'b');
                QString expected(4000 - kept, u'a');
                // With kept at 0 neither branch runs: the letters fill the limit and the character
                // leaves no mark. One or more bytes short of whole give a single mark, however
                // many were kept.
                if (kept == size)
                    expected += QString::fromUtf8(bytes);
                else if (kept > 0)
                    expected += QChar(QChar::ReplacementCharacter);
                QTest::addRow("%s, %d of its bytes kept", name, kept) << reply << expected;
            }
        }
        const QString r(QChar::ReplacementCharacter);
        // A hex escape takes in every hex digit that follows it, so the letter after one must lie
        // outside a to f, as y and z do here.
        QTest::newRow("byte that begins nothing") << QByteArray("x\xFFy") << QStringLiteral("x") + r + QStringLiteral("y");
        QTest::newRow("lone continuation bytes") << QByteArray("\x80\x80") << r + r;
        // The two bytes are a valid start of a three-byte character, so they share one mark, and
        // the z that breaks them off is kept.
        QTest::newRow("cut sequence before ASCII") << QByteArray("\xE2\x82z") << r + QStringLiteral("z");
        // C0 can never start a valid sequence, which leaves AF as a stray continuation byte: two
        // marks.
        QTest::newRow("overlong lead") << QByteArray("\xC0\xAF") << r + r;
        // After ED the next byte may be at most 9F. A0 is too high, so nothing joins up and each
        // of the three bytes gets its own mark; F4 followed by 90 fails the same way in the next
        // row.
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << r + r + r;
        QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << r + r + r + r;
        QTest::newRow("cut sequence, then a whole character")
            << QByteArray("\xF0\x9F\x98\xC3\xA9") << r + QStringLiteral("é");
    }

    void bodyMarksEachCutOrInvalidSequenceOnce()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, expected);
        QCOMPARE(CloudError::bodyText(reply), expected);
    }

    void bodyKeepsFirst4000BytesAndMarksACutCharacter()
    {
        // "é" is two bytes; the limit falls between them.
        const QByteArray reply = QByteArray(3999, 'a') + "\xC3\xA9" + QByteArray(998, 'b');
        const QString text = CloudError::bodyText(reply);
        QCOMPARE(text, QString(3999, u'a') + QChar(0xFFFD));

        // One letter fewer makes the character end exactly at byte 4000: it survives whole, and
        // "tail" is dropped without a mark.
        const QByteArray whole = QByteArray(3998, 'a') + "\xC3\xA9" + "tail";
        QCOMPARE(CloudError::bodyText(whole), QString(3998, u'a') + QStringLiteral("é"));
    }
};

// The class has Q_OBJECT but is declared in a .cpp file, so the moc output has to be included
// after it; without that the meta-object code would be missing at link time.
QH_TEST(CloudErrorTests)
#include "CloudErrorTests.moc"
