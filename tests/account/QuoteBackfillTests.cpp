/*
 * Checks which messages are sent to the cloud to have quoted text trimmed, in what batches, and
 * with what pauses. The tests insert message rows, run either the background loop or the check of
 * one opened thread, and compare the recorded trim requests with what ends up in the quote_checked
 * and body_trimmed columns. One virtual clock serves both for message ages and for the loop's
 * pauses, so pauses of minutes pass at once. The background loop must be cancelled and joined
 * before a test ends, because it works on the test's local objects.
 */
#include "AccountTestSupport.h"
#include "LogCapture.h"
#include "TestMain.h"

#include "account/QuoteBackfill.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
constexpr qint64 day = 86400;

// The defaults describe a message that qualifies for background work: one day old, with an HTML
// body and a reply header. A test changes just the fields it is about.
struct Message {
    QString id;
    qint64 ageSeconds = day;
    QString subject = "Re: plans";
    std::optional<QString> html = QString("<p>Fine.</p><blockquote>old</blockquote>");
    std::optional<QString> plain;
    std::optional<QString> inReplyTo = QString("<a@b>");
    QString thread = "t1";
};

// Ages are turned into internal_date in milliseconds: at time 1000000, an age of 86400 seconds is
// stored as 913600000. The columns for quote results are left out, so a new row starts with their
// defaults.
void insert(AccountFixture &f, const VirtualClock &clock, const QList<Message> &messages)
{
    const qint64 now = qint64(clock.wallTime());
    f.write([&](Database &db) {
        for (const Message &m : messages)
            db.execute("INSERT INTO messages (id, thread_id, internal_date, subject, body_html, body_plain, in_reply_to) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?)",
                       m.id, m.thread, (now - m.ageSeconds) * 1000, m.subject, m.html, m.plain, m.inReplyTo);
    });
}

// Gives each message an age of its own, so newest-first order has no ties: a count of 3 with
// prefix "m" yields m0, m1 and m2 at 86400, 86401 and 86402 seconds.
QList<Message> replies(const QString &prefix, int count, const QString &thread = "t1")
{
    QList<Message> out;
    for (int i = 0; i < count; ++i) {
        Message m;
        m.id = prefix + QString::number(i);
        m.ageSeconds = day + i; // the first is the newest
        m.thread = thread;
        out.append(m);
    }
    return out;
}

} // namespace
// Lets Message be a column of test data. The macro has to stand at global scope, which is why the
// unnamed namespace is closed and opened again around it.
Q_DECLARE_METATYPE(Message)
namespace {

// Keeps the order of the request's array, so callers can check the sending order as well as the
// set.
QStringList sentIds(const FakeCloud::RecordedRequest &request)
{
    QStringList ids;
    for (const QJsonValue &m : QJsonDocument::fromJson(request.body).object().value("messages").toArray())
        ids.append(m.toObject().value("id").toString());
    return ids;
}

// COUNT gives a row even for an empty table, so the result can be dereferenced without a check.
qint64 checkedCount(AccountFixture &f)
{
    return f.read([](Database &db) { return *db.fetchOne<qint64>("SELECT COUNT(*) FROM messages WHERE quote_checked"); });
}
} // namespace

class QuoteBackfillTests : public QObject {
    Q_OBJECT
private slots:
    // The column "background" tells whether a search without a thread finds the message,
    // "inThread" whether a search limited to its own thread does.
    void candidatesAreRecentRepliesOrTheOpenedThread_data()
    {
        QTest::addColumn<Message>("message");
        QTest::addColumn<bool>("background");
        QTest::addColumn<bool>("inThread");
        Message reply{"m"};
        QTest::newRow("recent reply") << reply << true << true;
        Message old = reply;
        old.ageSeconds = 100 * day;
        QTest::newRow("reply of 100 days ago") << old << false << true;
        Message forward = reply;
        // Without the reply header the subject alone has to qualify the message, here with the
        // prefix in capitals.
        forward.inReplyTo.reset();
        forward.subject = "FWD: numbers";
        QTest::newRow("forward by subject") << forward << true << true;
        Message fresh = forward;
        // Neither header nor subject marks this as a reply or forward, so the background passes it
        // over, while opening its thread still takes it.
        fresh.subject = "Lunch?";
        QTest::newRow("new conversation") << fresh << false << true;
        Message empty = reply;
        empty.html = "";
        empty.plain = "";
        QTest::newRow("empty bodies") << empty << false << false;
        Message huge = reply;
        // One character over the limit is refused even in an opened thread; the row of exactly
        // 400000 below shows that the limit itself is still allowed.
        huge.html = QString(400001, u'x');
        QTest::newRow("longer than 400000") << huge << false << false;
        Message longest = reply;
        longest.html = QString(400000, u'x');
        QTest::newRow("exactly 400000") << longest << true << true;
    }
    void candidatesAreRecentRepliesOrTheOpenedThread()
    {
        QFETCH(Message, message);
        QFETCH(bool, background);
        QFETCH(bool, inThread);
        AccountFixture f;
        VirtualClock clock;
        insert(f, clock, {message});
        const double now = clock.wallTime();
        QCOMPARE(f.read([&](Database &db) { return QuoteBackfill::candidates(db, std::nullopt, 20, now); }).size(),
                 background ? 1 : 0);
        QCOMPARE(f.read([&](Database &db) { return QuoteBackfill::candidates(db, QString("t1"), 20, now); }).size(),
                 inThread ? 1 : 0);
        // A search for another thread must find nothing, which shows that the thread id narrows
        // the search and does not merely lift the age limit.
        QCOMPARE(f.read([&](Database &db) { return QuoteBackfill::candidates(db, QString("t2"), 20, now); }).size(), 0);
    }

    void exactlyOneBodyIsSent()
    {
        AccountFixture f;
        VirtualClock clock;
        // With both bodies present, the HTML is sent.
        Message both{"both"};
        both.plain = "Fine.";
        Message plainOnly{"plain"};
        // An empty HTML body does not count as one, so the plain text is sent in its place.
        plainOnly.html = "";
        plainOnly.plain = "Fine.\n> old";
        insert(f, clock, {both, plainOnly});
        const auto bodies =
            f.read([&](Database &db) { return QuoteBackfill::candidates(db, QString("t1"), 20, clock.wallTime()); });
        QCOMPARE(bodies.size(), 2);
        for (const QuoteBody &body : bodies) {
            // Comparing two booleans checks both directions: "both" must carry HTML and "plain"
            // must not. The next line does the reverse for plain text.
            QCOMPARE(body.id == "both", body.html.has_value());
            QCOMPARE(body.id == "plain", body.plain.has_value());
        }
    }

    void backgroundWorksInBatchesOfTwentyWithPauses()
    {
        VirtualClock clock;
        AccountFixture f;
        insert(f, clock, replies("m", 45));
        QuoteBackfill quotes(f.database, f.cloud, clock);
        CancellationSource stop;
        TaskHandle<void> run(quotes.run(stop.token()));
        // 45 messages make two full batches of 20 and a rest of 5.
        const QList<int> sizes{20, 20, 5};
        for (int i = 0; i < sizes.size(); ++i) {
            // Waits for the request and for the loop to be asleep. Moving the clock before the
            // pause has begun would leave the loop waiting for a second that never comes.
            QVERIFY(spinUntil([&] { return f.fake.requests("api/quotes/trim").size() == i + 1 && clock.sleepers() == 1; }));
            QCOMPARE(clock.nextDeadline(), clock.now() + 1);
            QCOMPARE(sentIds(f.fake.requests("api/quotes/trim").at(i)).size(), sizes[i]);
            clock.advance(1);
        }
        QCOMPARE(sentIds(f.fake.requests("api/quotes/trim").first()).first(), QString("m0")); // newest first
        QVERIFY(spinUntil([&] { return checkedCount(f) == 45; }));
        // A new reply is the sentinel: it alone is sent, nothing came in between.
        insert(f, clock, {Message{"new", 10}});
        // The clock is not moved after the insert, so the request has to come without another
        // pause.
        QVERIFY(spinUntil([&] { return f.fake.requests("api/quotes/trim").size() == 4; }));
        QCOMPARE(sentIds(f.fake.requests("api/quotes/trim").at(3)), QStringList{"new"});
        stop.cancel();
        // Joining also shows that a cancelled loop ends without an exception.
        await(run.join());
        const auto trimmed = f.read([](Database &db) {
            return db.fetchOne<QString>("SELECT body_trimmed FROM messages WHERE id = 'm0'");
        });
        QCOMPARE(trimmed, std::optional<QString>("<p>Fine.</p>"));
    }

    void failureIsLoggedThenQuietForFiveMinutes()
    {
        VirtualClock clock;
        AccountFixture f;
        insert(f, clock, replies("m", 3));
        // This answers the first trim request; the second one below gets through.
        f.fake.addFault(FakeCloud::Fault{"POST", "api/quotes/trim", 400, "{\"error\":\"bad\"}"});
        LogCapture log("sync");
        QuoteBackfill quotes(f.database, f.cloud, clock);
        CancellationSource stop;
        TaskHandle<void> run(quotes.run(stop.token()));
        QVERIFY(spinUntil([&] { return clock.sleepers() == 1; }));
        // After a failure the pause is 300 seconds, in place of the one second between batches.
        QCOMPARE(clock.nextDeadline(), clock.now() + 300);
        QCOMPARE(log.linesStartingWith("Quote check failed: ").size(), 1);
        clock.advance(300);
        // Nothing changed since: no new pass until a new candidate comes.
        insert(f, clock, {Message{"new", 10}});
        QVERIFY(spinUntil([&] { return f.fake.requests("api/quotes/trim").size() == 2; }));
        // The failed batch was not marked as checked, so its three messages go out again. The new
        // one leads because it is 10 seconds old and the others more than a day.
        QCOMPARE(sentIds(f.fake.requests("api/quotes/trim").at(1)), (QStringList{"new", "m0", "m1", "m2"}));
        QVERIFY(spinUntil([&] { return checkedCount(f) == 4; }));
        stop.cancel();
        await(run.join());
        // Still one line: the pass that succeeded logged no failure.
        QCOMPARE(log.linesStartingWith("Quote check failed: ").size(), 1);
    }

    void openedThreadIsTrimmedAtOnceWhateverItsAge()
    {
        VirtualClock clock;
        AccountFixture f;
        QList<Message> thread = replies("t", 30, "open");
        // Far older than the 100 days at which the background already passes a reply over.
        for (Message &m : thread)
            m.ageSeconds += 400 * day;
        insert(f, clock, thread);
        insert(f, clock, replies("other", 2, "elsewhere"));
        QuoteBackfill quotes(f.database, f.cloud, clock);
        // The clock is never advanced here, so both batches, 20 and then 10, must go out without a
        // pause on it.
        await(quotes.checkThread("open"));
        const auto sent = f.fake.requests("api/quotes/trim");
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sentIds(sent[0]).size(), 20);
        QCOMPARE(sentIds(sent[1]).size(), 10);
        // The two messages of the other thread stay unchecked.
        QCOMPARE(checkedCount(f), 30);
    }

    void missingOrNullResultsStillCheckTheMessage()
    {
        VirtualClock clock;
        AccountFixture f;
        insert(f, clock, replies("m", 2));
        // Plants a value first, so that NULL at the end proves the column was written and not just
        // left alone.
        f.write([](Database &db) { db.execute("UPDATE messages SET body_trimmed = 'stale'"); });
        // The answer gives null for m0, leaves m1 out, and names an id that is not in the
        // database. Both messages must still be marked, or they would be candidates again on each
        // later pass.
        f.fake.addFault(FakeCloud::Fault{"POST", "api/quotes/trim", 200,
                                         "{\"results\":{\"m0\":null,\"unknown\":\"x\"}}"});
        QuoteBackfill quotes(f.database, f.cloud, clock);
        await(quotes.checkThread("t1"));
        QCOMPARE(checkedCount(f), 2);
        QCOMPARE(f.read([](Database &db) {
                     return *db.fetchOne<qint64>("SELECT COUNT(*) FROM messages WHERE body_trimmed IS NULL");
                 }),
                 qint64(2));
    }
};

QH_TEST(QuoteBackfillTests)
#include "QuoteBackfillTests.moc"
