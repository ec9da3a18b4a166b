/*
 * Runs the smart-label engine against a local account and a fake cloud, and compares what it
 * stores with what it sends. A message goes out as one classifier request, its answer becomes
 * classification rows, and a positive answer also becomes a label change in the outbox. Tests
 * script answers or faults on the fake before starting work, then look at the rows, the outbox and
 * the recorded requests. Backfills are awaited directly, while tests of run() start it in the
 * background, wait for its effects and cancel it before the account goes away.
 */
#include "AssistantsTestSupport.h"
#include "LogCapture.h"
#include "TestMain.h"

#include "assistants/SmartLabels.h"
#include "cloud/CloudError.h"
#include "sqlite/DatabaseError.h"
#include "sync/SyncEngine.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// The engine over one account; labels go on through the account's mail
// repository, whose outbox a test can make refuse them.
struct Engine : AssistantsAccount {
    // Created in the constructor body, when the base class has already set up the database, cloud
    // and repository that the engine refers to.
    Engine() { engine = std::make_unique<SmartLabels>(*db, *cloud, *repository); }
    // Work still under way uses the database and the cloud of the base class. The destructor body
    // runs before members and bases are destroyed, so the engine is stopped while they still
    // exist.
    ~Engine() { await(engine->stop()); }

    // Covers the whole inbox and returns the engine's count of labels newly put on, which leaves
    // out threads that had the label before.
    qint64 backfill(SmartLabels::InboxProgress progress = {})
    {
        return await(engine->applyToInbox(InboxScope::all(), std::move(progress)), 30000);
    }

    // While set, every write of an outbox row fails, and with it the label
    // change that writes it.
    void refuseLabelChanges(bool refuse)
    {
        // Calls must come in pairs, true and then false: creating the trigger twice, or dropping
        // it when it is not there, is an SQL error. ABORT makes the INSERT itself fail, and the
        // error reaches the caller.
        write([refuse](Database &tx) {
            if (refuse)
                tx.execute(QStringLiteral("CREATE TRIGGER refuse_outbox BEFORE INSERT ON outbox "
                                          "BEGIN SELECT RAISE(ABORT, 'the outbox refused the change'); END"));
            else
                tx.execute(QStringLiteral("DROP TRIGGER refuse_outbox"));
        });
    }

    std::unique_ptr<SmartLabels> engine;
};

// An outbox row that adds one label to a thread.
QString adds(const QString &thread, const QString &label)
{
    // Compared as exact text, so the order of the keys and the lack of spaces matter. The ids are
    // put in without escaping and must not contain quotes.
    return thread + QStringLiteral(" {\"add\":[\"") + label + QStringLiteral("\"],\"remove\":[]}");
}

// Builds a classifier reply from question keys such as label_0. A null value gives an answer
// without a probability, and a key left out gives no answer to that question at all;
// backfillClassifiesAndLabels() uses both.
QByteArray answer(const QMap<QString, QJsonValue> &probabilities)
{
    QJsonObject answers;
    for (auto it = probabilities.cbegin(); it != probabilities.cend(); ++it)
        answers.insert(it.key(), QJsonObject{{QStringLiteral("type"), QStringLiteral("noul")}, {QStringLiteral("noul"), it.value()}});
    return QJsonDocument(QJsonObject{{QStringLiteral("model"), QStringLiteral("qor-7")}, {QStringLiteral("answers"), answers}})
        .toJson(QJsonDocument::Compact);
}

// Keeps a missing part (nullopt) apart from one that is present but empty, since plainBody() is
// tested with both.
MessageRecord message(std::optional<QString> plain, std::optional<QString> html = std::nullopt,
                      std::optional<QString> snippet = std::nullopt)
{
    MessageRecord m;
    m.bodyPlain = std::move(plain);
    m.bodyHtml = std::move(html);
    m.snippet = std::move(snippet);
    return m;
}

} // namespace

class SmartLabelsTests : public QObject {
    Q_OBJECT

private slots:
    void plainBody_data()
    {
        QTest::addColumn<MessageRecord>("message");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("expected");
        // Blanks before the > do not hide a quote, and deeper levels such as >> go as well.
        QTest::newRow("quoted lines dropped") << message(QStringLiteral("Hi\n  > old\n>> older\nBye")) << 100
                                              << QStringLiteral("Hi\nBye");
        QTest::newRow("all quoted") << message(QStringLiteral("> a\n \t> b")) << 100 << QString();
        // The no-break space U+00A0 is folded like a blank or a tab. Five line breaks shrink to
        // two, which keeps one empty line between paragraphs.
        QTest::newRow("spaces and blank runs") << message(QStringLiteral("  a \t\u00A0 b\n\n\n\n\nc  ")) << 100
                                               << QStringLiteral("a b\n\nc");
        QTest::newRow("crlf quotes") << message(QStringLiteral("a\r\n> q\r\nb")) << 100 << QStringLiteral("a\nb");
        // The plain part exists but is empty, and that must still lead to the HTML part. The
        // paragraph boundary becomes a line break.
        QTest::newRow("html when plain empty") << message(QString(), QStringLiteral("<p>Hello</p><p>there</p>"))
                                               << 100 << QStringLiteral("Hello\nthere");
        // With neither body present the snippet is the last resort. Its text carries HTML
        // entities, which have to be decoded.
        QTest::newRow("snippet entities") << message(std::nullopt, std::nullopt, QStringLiteral("Tom &amp; Jerry"))
                                          << 100 << QStringLiteral("Tom & Jerry");
        // The ellipsis comes on top of the limit: 4000 characters are kept and the result is 4001
        // long.
        QTest::newRow("cut with ellipsis") << message(QString(5000, u'x')) << 4000
                                           << QString(4000, u'x') + QChar(0x2026);
        // The limit counts characters as a reader sees them. Each one here is an e plus a
        // combining accent, two code units, so a limit of 2 keeps four code units and never parts
        // a letter from its accent.
        QTest::newRow("cut keeps a character whole") << message(QStringLiteral("e\u0301e\u0301e\u0301")) << 2
                                                     << QStringLiteral("e\u0301e\u0301\u2026");
    }
    void plainBody()
    {
        QFETCH(MessageRecord, message);
        QFETCH(int, limit);
        QFETCH(QString, expected);
        QCOMPARE(SmartLabels::plainBody(message, limit), expected);
    }

    void emailForTheClassifier()
    {
        MessageRecord m = message(QStringLiteral("body"));
        m.fromName = QStringLiteral("Ann");
        m.toRecipients = QString(400, u't');
        SystemOneRequest::Email e = SmartLabels::email(m);
        // A name without an address keeps the empty angle brackets, while an address without a
        // name, further down, stands alone without any.
        QCOMPARE(e.from, QStringLiteral("Ann <>"));
        // The recipients are cut from 400 to 300 characters, so a message to a long list cannot
        // swell the request.
        QCOMPARE(e.to.size(), 300);
        QCOMPARE(e.subject, QString());
        m.fromName.reset();
        m.fromEmail = QStringLiteral("a@x.org");
        QCOMPARE(SmartLabels::email(m).from, QStringLiteral("a@x.org"));
    }

    // One request per message with one question per pending label; the
    // answer's probability decides, 0.7 included; a thread that already has
    // the label is recorded but not labelled again.
    void backfillClassifiesAndLabels()
    {
        Engine e;
        e.addLabel(QStringLiteral("L1"), QStringLiteral("Invoices"));
        e.addLabel(QStringLiteral("L2"), QStringLiteral("Café"));
        e.addSmartLabel(QStringLiteral("L1"), QStringLiteral("Bills to pay"));
        e.addSmartLabel(QStringLiteral("L2"), QString());
        e.addMessage(QStringLiteral("m1"), QStringLiteral("t1"), 1000, QStringLiteral("exact"), QStringLiteral("one"));
        e.addMessage(QStringLiteral("m2"), QStringLiteral("t2"), 2000, QStringLiteral("below"), QStringLiteral("two"));
        e.addMessage(QStringLiteral("m3"), QStringLiteral("t3"), 3000, QStringLiteral("both"), QStringLiteral("three"));
        e.labelThreads(QStringLiteral("L2"), {QStringLiteral("t3")});
        // The scripted text is the subject, which ties each answer to one message whatever order
        // the requests arrive in. The null for label_1 stands for a question the classifier did
        // not decide.
        e.script(classifierRoute, "exact", 200, answer({{QStringLiteral("label_0"), 0.7}, {QStringLiteral("label_1"), QJsonValue()}}));
        // 0.69 lies just under the threshold that 0.7 meets. There is no answer for label_1 here,
        // which must end in the same kind of row as the null above.
        e.script(classifierRoute, "below", 200, answer({{QStringLiteral("label_0"), 0.69}}));
        e.script(classifierRoute, "both", 200, answer({{QStringLiteral("label_0"), 0.9}, {QStringLiteral("label_1"), 1}}));

        QList<std::pair<qint64, qint64>> progress;
        const qint64 labelled = e.backfill([&progress](qint64 checked, qint64 total) -> QCoro::Task<void> {
            progress.append({checked, total});
            co_return;
        });
        // Two labels are new: L1 on t1 and L1 on t3. L2 on t3 scored 1 but was there before the
        // backfill.
        QCOMPARE(labelled, 2);
        const auto rows = e.classifications();
        QCOMPARE(rows.value(QStringLiteral("m1/L1")), std::pair(0.7, true));
        // A row stored without a probability reads back as -1.0. It is still written, because an
        // existing row is what stops the message from being asked about this label again.
        QCOMPARE(rows.value(QStringLiteral("m1/L2")), std::pair(-1.0, false));
        QCOMPARE(rows.value(QStringLiteral("m2/L1")), std::pair(0.69, false));
        QCOMPARE(rows.value(QStringLiteral("m2/L2")), std::pair(-1.0, false));
        QCOMPARE(rows.value(QStringLiteral("m3/L1")), std::pair(0.9, true));
        QCOMPARE(rows.value(QStringLiteral("m3/L2")), std::pair(1.0, false)); // already labelled
        QCOMPARE(rows.size(), 6);
        // Thread t3 gets a single change, for L1. Its L2 answer leaves no outbox row, since there
        // is nothing to change in Gmail.
        QCOMPARE(e.outboxRows(), (QStringList{adds(QStringLiteral("t1"), QStringLiteral("L1")),
                                              adds(QStringLiteral("t3"), QStringLiteral("L1"))}));
        // Progress is reported once before any message is checked, so a caller knows the total
        // from the start.
        QCOMPARE(progress.first(), std::pair(qint64(0), qint64(3)));
        QCOMPARE(progress.last(), std::pair(qint64(3), qint64(3)));
        for (const auto &p : progress)
            QVERIFY(p.first <= p.second);

        const QList<QJsonObject> bodies = e.bodies(classifierRoute);
        QCOMPARE(bodies.size(), 3);
        for (const QJsonObject &body : bodies) {
            QCOMPARE(body.value(QStringLiteral("model")).toString(), QStringLiteral("qor-latest"));
            const QJsonObject questions = body.value(QStringLiteral("questions")).toObject();
            // Both labels travel in the one request of the message, numbered in the order of the
            // pending labels. That number is the only link from an answer back to its label.
            QCOMPARE(questions.keys(), (QStringList{QStringLiteral("label_0"), QStringLiteral("label_1")}));
            const QJsonObject first = questions.value(QStringLiteral("label_0")).toObject();
            QCOMPARE(first.value(QStringLiteral("instructions")).toObject().value(QStringLiteral("question")).toString(),
                     QStringLiteral("Does `email` match `label.description`?"));
            const QJsonObject second = questions.value(QStringLiteral("label_1")).toObject().value(QStringLiteral("instructions")).toObject();
            // L2 has no description, so its label object holds the name alone, without an empty
            // description key, and the question refers to the name instead.
            QCOMPARE(second.value(QStringLiteral("label")).toObject(), (QJsonObject{{QStringLiteral("name"), QStringLiteral("Café")}}));
            QCOMPARE(second.value(QStringLiteral("question")).toString(),
                     QStringLiteral("Should `email` be filed under the label `label.name`?"));
            // The mail's text travels as data in the body, never inside the
            // question.
            const QString subject = body.value(QStringLiteral("state")).toObject().value(QStringLiteral("email")).toObject().value(QStringLiteral("subject")).toString();
            QVERIFY(!subject.isEmpty());
            QVERIFY(!QJsonDocument(questions).toJson().contains(subject.toUtf8()));
        }
        // Nothing is left to do: a second backfill asks nothing.
        QCOMPARE(e.backfill(), 0);
        QCOMPARE(e.fake.requests(classifierRoute).size(), 3);
    }

    // A label the classifier gives travels to Gmail as the user's own label
    // changes do: the outbox replays it to the backend.
    void labelsReachGmailThroughTheOutbox()
    {
        Engine e;
        const QStringList incoming = e.fake.addIncoming(2);
        {
            // The sync engine lives only in this block. It brings the two messages into the local
            // database and is gone before any label is given, so the label can reach the fake
            // mailbox only through the outbox.
            SyncEngine sync(*e.db, *e.cloud);
            await(sync.sync(), 30000);
        }
        await(e.engine->create(QStringLiteral("Invoices"), QStringLiteral("Bills to pay")));
        const QString label = e.read([](Database &db) { return MailQueries::smartLabels(db); }).first().labelId;
        const QString labelled = incoming.first();
        // The lambda returns a copy of the thread id, taken while withMailbox() gives access to
        // the fake's mailbox.
        const QString thread = e.fake.withMailbox([&](FakeMailbox &m) { return m.message(labelled)->threadId; });
        const QByteArray subject = e.read([&](Database &db) {
            return db.fetchOne<QString>(QStringLiteral("SELECT subject FROM messages WHERE id = ?"), labelled).value_or(QString());
        }).toUtf8();
        QVERIFY(!subject.isEmpty());
        // The first answer is tied to one message by its subject; the second names no text and
        // serves the other message. 0.95 is above the threshold of 0.7 and 0.1 below it, so
        // exactly one thread is labelled.
        e.script(classifierRoute, subject, 200, answer({{QStringLiteral("label_0"), 0.95}}));
        e.script(classifierRoute, {}, 200, answer({{QStringLiteral("label_0"), 0.1}}));

        QCOMPARE(e.backfill(), 1);
        QCOMPARE(e.outboxRows(), QStringList{adds(thread, label)});
        // The outbox is started only after its row has been compared, because once running it
        // sends the change and removes the row.
        e.outbox->start();
        QVERIFY(spinUntil([&] { return e.outboxRows().isEmpty(); }, 10000));
        for (const QString &id : incoming) {
            const QStringList remote = e.fake.withMailbox([&](FakeMailbox &m) { return m.message(id)->labels; });
            // Checks both directions: the labelled message has the label in Gmail and the other
            // one does not.
            QCOMPARE(remote.contains(label), id == labelled);
        }
    }

    // A rejected message is recorded without probability or model; a message
    // the classifier keeps failing on waits in back-off while the others are
    // classified and labelled.
    void failingMessagesDoNotStopTheOthers()
    {
        Engine e;
        e.addLabel(QStringLiteral("L1"), QStringLiteral("Invoices"));
        e.addSmartLabel(QStringLiteral("L1"), QString());
        e.addMessage(QStringLiteral("m1"), QStringLiteral("t1"), 1000, QStringLiteral("Invoices due"), QStringLiteral("a"));
        e.addMessage(QStringLiteral("m2"), QStringLiteral("t2"), 2000, QStringLiteral("rejected"), QStringLiteral("b"));
        e.addMessage(QStringLiteral("m3"), QStringLiteral("t3"), 3000, QStringLiteral("broken"), QStringLiteral("c"));
        // The two statuses are treated differently. 422 settles the message with an empty row,
        // while 413 leaves no row and puts the message in back-off. The -1 keeps the second fault
        // in force for every attempt.
        e.script(classifierRoute, "rejected", 422, R"({"error":"bad"})");
        e.script(classifierRoute, "broken", 413, R"({"error":"too large"})", -1);

        QCOMPARE(e.backfill(), 1);
        const auto rows = e.classifications();
        // No answer is scripted for m1, so the 0.95 is the fake classifier's own.
        QCOMPARE(rows.value(QStringLiteral("m1/L1")), std::pair(0.95, true));
        QCOMPARE(rows.value(QStringLiteral("m2/L1")), std::pair(-1.0, false));
        QVERIFY(!rows.contains(QStringLiteral("m3/L1")));
        QCOMPARE(e.engine->backedOffCount(), 1);
        const auto model = e.read([](Database &db) {
            return db.fetchOne<std::optional<QString>>(QStringLiteral("SELECT model FROM classifications WHERE message_id = 'm2'"));
        });
        // The outer optional tells whether the row was found, the inner one whether its model is
        // NULL. Both have to be checked, or a missing row would pass for one without a model.
        QVERIFY(model && !*model);
        // While it waits, the message is not asked again.
        const auto asked = e.fake.requests(classifierRoute).size();
        // m2 is skipped because it has a row, m3 because it is waiting in back-off, so no request
        // goes out.
        QCOMPARE(e.backfill(), 0);
        QCOMPARE(e.fake.requests(classifierRoute).size(), asked);
    }

    // A failure of the whole request (no connection, too many requests, the
    // backend down) belongs to no message: the pass fails with one log line,
    // nothing of it is written, no message backs off on its own, and the next
    // trigger asks the same messages again.
    void aWholeRequestFailureFailsTheBatch_data()
    {
        QTest::addColumn<int>("status"); // 0: the connection is reset
        QTest::newRow("no connection") << 0;
        QTest::newRow("429") << 429;
        QTest::newRow("500") << 500;
        QTest::newRow("503") << 503;
    }
    void aWholeRequestFailureFailsTheBatch()
    {
        QFETCH(int, status);
        Engine e;
        e.addLabel(QStringLiteral("L1"), QStringLiteral("Invoices"));
        // run() handles new mail, where a label applies only to messages from its creation time
        // on. A creation time of 0 puts both messages after it; a backfill would take them in any
        // case.
        e.addSmartLabel(QStringLiteral("L1"), QString(), true, 0);
        e.addMessage(QStringLiteral("m1"), QStringLiteral("t1"), 1000, QStringLiteral("Invoices"), QStringLiteral("a"));
        e.addMessage(QStringLiteral("m2"), QStringLiteral("t2"), 2000, QStringLiteral("other"), QStringLiteral("b"));
        FakeCloud::Fault outage;
        outage.route = classifierRoute;
        outage.status = status;
        outage.body = R"({"error":"unavailable"})";
        // Status 0 is no HTTP status; that row has the fake reset the connection instead of
        // answering.
        outage.reset = status == 0;
        // The outage lasts until clearFaults(), so repeated attempts within the pass fail as well.
        outage.times = -1;
        e.fake.addFault(outage);
        LogCapture log(QStringLiteral("classify"));
        CancellationSource stop;
        const TaskHandle<void> running(e.engine->run(stop.token()));
        QVERIFY(spinUntil([&] { return !log.linesStartingWith(QStringLiteral("Classification failed: ")).isEmpty(); },
                          20000));
        // Gives a second failure line the time to appear. Without the pause, a pass that kept
        // restarting by itself could still show a single line at this point.
        QTest::qWait(100);
        QCOMPARE(log.linesStartingWith(QStringLiteral("Classification failed: ")).size(), 1);
        QVERIFY(log.linesStartingWith(QStringLiteral("Classification of message")).isEmpty());
        QVERIFY(e.classifications().isEmpty());
        // Back-off on the messages would keep m1 and m2 out of the next pass, and the wait for
        // three rows below would then run out.
        QCOMPARE(e.engine->backedOffCount(), 0);

        // The backend is back; the next trigger classifies every message.
        e.fake.clearFaults();
        // The new message is the trigger: its arrival starts a pass that also picks up m1 and m2,
        // which makes three rows.
        e.addMessage(QStringLiteral("m3"), QStringLiteral("t3"), 3000, QStringLiteral("more"), QStringLiteral("c"));
        QVERIFY(spinUntil([&] { return e.classifications().size() == 3; }, 20000));
        QCOMPARE(e.classifications().value(QStringLiteral("m1/L1")), std::pair(0.95, true));
        // The run works on the local account, so it is cancelled and joined before that account is
        // destroyed.
        stop.cancel();
        await(running.join(), 10000);
    }

    // When the label change fails, no row claims the label was applied: the
    // messages are pending again and a later pass labels them.
    void aFailedLabelChangeLeavesTheMessagesPending()
    {
        Engine e;
        e.addLabel(QStringLiteral("L1"), QStringLiteral("Invoices"));
        e.addSmartLabel(QStringLiteral("L1"), QString());
        e.addMessage(QStringLiteral("m1"), QStringLiteral("t1"), 1000, QStringLiteral("Invoices"), QStringLiteral("a"));
        e.addMessage(QStringLiteral("m2"), QStringLiteral("t2"), 2000, QStringLiteral("other"), QStringLiteral("b"));
        e.refuseLabelChanges(true);
        // Only m1 gets a positive answer and so needs a label change. The refused outbox row
        // surfaces as a DatabaseError from the backfill itself.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, e.backfill());
        auto rows = e.classifications();
        // A row for m1 would mark it as done and the label would never be put on, so the row must
        // not outlive the failed change.
        QVERIFY(!rows.contains(QStringLiteral("m1/L1")));
        // Holds whether m2 was recorded or is still pending, since value() yields false for a
        // missing key. What matters is that no row claims a label.
        QCOMPARE(rows.value(QStringLiteral("m2/L1")).second, false);
        e.refuseLabelChanges(false);
        QCOMPARE(e.backfill(), 1);
        QCOMPARE(e.classifications().value(QStringLiteral("m1/L1")), std::pair(0.95, true));
        const auto labels = e.read([](Database &db) {
            return db.fetchAll<QString>(QStringLiteral("SELECT label_id FROM thread_labels WHERE thread_id = 't1'"));
        });
        // The label is also on the thread in the local database, not just in a row that says so.
        QVERIFY(labels.contains(QStringLiteral("L1")));
    }

    // At most 50 requests started a second, with answers that take their time.
    void requestsArePaced()
    {
        Engine e;
        e.addLabel(QStringLiteral("L1"), QStringLiteral("Invoices"));
        e.addSmartLabel(QStringLiteral("L1"), QString());
        // 120 messages, each in a thread of its own because a backfill takes one message per
        // conversation. That is more than two seconds' worth at 50 a second.
        for (int i = 0; i < 120; ++i)
            e.addMessage(QStringLiteral("m%1").arg(i), QStringLiteral("t%1").arg(i), 1000 + i, QStringLiteral("s%1").arg(i),
                         QStringLiteral("b"));
        FakeCloud::Fault slow;
        slow.route = classifierRoute;
        // Only a delay is set, no status, so the requests are still answered.
        slow.delayMs = 100;
        slow.times = -1;
        e.fake.addFault(slow);
        e.backfill();
        const auto requests = e.fake.requests(classifierRoute);
        QCOMPARE(requests.size(), 120);
        // Any 51 consecutive starts span at least a second (less the jitter of
        // the stand-in's own clock).
        for (qsizetype i = 50; i < requests.size(); ++i)
            QVERIFY2(requests.at(i).time - requests.at(i - 50).time >= 0.9, qPrintable(QString::number(i)));
    }

    // New mail wakes the pass; cancelling the run while requests are held ends
    // it without a failure.
    void newMailIsClassifiedAndCancellingEndsQuietly()
    {
        Engine e;
        e.addLabel(QStringLiteral("L1"), QStringLiteral("Invoices"));
        e.addSmartLabel(QStringLiteral("L1"), QString(), true, 0);
        CancellationSource stop;
        bool ended = false;
        // The engine, token and flag are passed as parameters instead of being captured, because a
        // coroutine keeps its parameters in its own frame but reaches captures through the lambda
        // object.
        auto run = [](Engine &e, CancellationToken token, bool &ended) -> QCoro::Task<void> {
            co_await e.engine->run(token);
            // Reached only when run() returns normally. Had the cancellation come out as an
            // exception, the flag would stay false and the wait below would fail.
            ended = true;
        };
        const TaskHandle<void> running(run(e, stop.token(), ended));
        // The run is already going when the message arrives, so it is the change in the mailbox
        // that wakes it.
        e.addMessage(QStringLiteral("m1"), QStringLiteral("t1"), 1000, QStringLiteral("Invoices"), QStringLiteral("a"));
        QVERIFY(spinUntil([&] { return e.classifications().contains(QStringLiteral("m1/L1")); }, 10000));
        QVERIFY(spinUntil([&] { return !e.outboxRows().isEmpty(); }));

        FakeCloud::Fault hold;
        hold.route = classifierRoute;
        hold.hold = true;
        hold.times = -1;
        e.fake.addFault(hold);
        e.addMessage(QStringLiteral("m2"), QStringLiteral("t2"), 2000, QStringLiteral("Invoices"), QStringLiteral("b"));
        // Waiting for the held request makes sure the cancellation arrives while the classifier
        // has been asked but has not answered.
        QVERIFY(spinUntil([&] { return e.fake.heldCount() == 1; }));
        stop.cancel();
        QVERIFY(spinUntil([&] { return ended; }));
        // The interrupted message gets no row, which leaves it pending for a later run.
        QVERIFY(!e.classifications().contains(QStringLiteral("m2/L1")));
        e.fake.clearFaults();
        e.fake.releaseHeld();
    }

    // A backfill stopped by its caller ends with a cancellation after the
    // batch under way; what it finished stays, and the next backfill does
    // only the rest.
    void aStoppedBackfillKeepsWhatItFinished()
    {
        Engine e;
        e.addLabel(QStringLiteral("L1"), QStringLiteral("Invoices"));
        e.addSmartLabel(QStringLiteral("L1"), QString());
        // Enough for one full batch and part of a second: the batch takes 100 and leaves the 50
        // that pendingCount() reports below.
        for (int i = 0; i < 150; ++i)
            e.addMessage(QStringLiteral("m%1").arg(i), QStringLiteral("t%1").arg(i), 1000 + i, QStringLiteral("s%1").arg(i),
                         QStringLiteral("b"));
        CancellationSource stop;
        QList<std::pair<qint64, qint64>> progress;
        auto backfill = e.engine->applyToInbox(
            InboxScope::all(),
            [&](qint64 checked, qint64 total) -> QCoro::Task<void> {
                progress.append({checked, total});
                // Stops from inside the progress callback, at the moment the first batch is
                // reported as checked and before the next one is asked.
                if (checked >= SmartLabels::batchSize)
                    stop.cancel();
                co_return;
            },
            stop.token());
        QVERIFY_THROWS_EXCEPTION(CancelledError, await(std::move(backfill), 30000));
        QCOMPARE(progress.first(), std::pair(qint64(0), qint64(150)));
        // No progress beyond the first batch: the cancellation is seen before any message of the
        // second is sent, as the request count below confirms.
        QCOMPARE(progress.last().first, SmartLabels::batchSize);
        QCOMPARE(e.classifications().size(), int(SmartLabels::batchSize));
        QCOMPARE(e.fake.requests(classifierRoute).size(), int(SmartLabels::batchSize));
        QCOMPARE(await(e.engine->pendingCount(InboxScope::all())), 50);
        // The remaining 50 are classified but none earns the label, hence 0. In total 150 requests
        // for 150 messages shows that no finished message was asked again.
        QCOMPARE(e.backfill(), 0);
        QCOMPARE(e.classifications().size(), 150);
        QCOMPARE(e.fake.requests(classifierRoute).size(), 150);
    }

    // A backfill asked for while another holds the gate starts after it.
    void oneJobAtATime()
    {
        Engine e;
        e.addLabel(QStringLiteral("L1"), QStringLiteral("Invoices"));
        e.addSmartLabel(QStringLiteral("L1"), QString());
        e.addMessage(QStringLiteral("m1"), QStringLiteral("t1"), 1000, QStringLiteral("Invoices"), QStringLiteral("a"));
        FakeCloud::Fault hold;
        hold.route = classifierRoute;
        // Holding the answer keeps the first backfill inside the gate for as long as the test
        // needs.
        hold.hold = true;
        e.fake.addFault(hold);
        QList<qint64> firstTotals;
        QList<qint64> secondTotals;
        auto backfill = [](Engine &e, QList<qint64> &totals) -> QCoro::Task<qint64> {
            const qint64 n = co_await e.engine->applyToInbox(InboxScope::all(), [&totals](qint64, qint64 total) -> QCoro::Task<void> {
                totals.append(total);
                co_return;
            });
            co_return n;
        };
        TaskHandle<qint64> first(backfill(e, firstTotals));
        QVERIFY(spinUntil([&] { return e.fake.heldCount() == 1; }));
        TaskHandle<qint64> second(backfill(e, secondTotals));
        // The second waits at the gate: it has not even counted.
        QCoreApplication::processEvents();
        // Progress starts with the total, so an empty list shows that the second backfill has not
        // begun to count.
        QVERIFY(secondTotals.isEmpty());
        e.fake.releaseHeld();
        QCOMPARE(await(first.join()), 1);
        QCOMPARE(await(second.join()), 0);
        // Counted only after the first was done, the total is 0. Counted on arrival it would have
        // been 1, as m1 was still pending then.
        QCOMPARE(secondTotals.first(), 0);
    }

    void dryRun()
    {
        Engine e;
        e.addMessage(QStringLiteral("m1"), QStringLiteral("t1"), 1000, QStringLiteral("Flight to Oslo"), QStringLiteral("a"));
        e.addMessage(QStringLiteral("m2"), QStringLiteral("t2"), 3000, QStringLiteral("Cheap flight deals"), QStringLiteral("b"));
        e.addMessage(QStringLiteral("m3"), QStringLiteral("t3"), 2000, QStringLiteral("Lunch"), QStringLiteral("c"));
        // A dry run needs no existing label. The name is trimmed to "flight", and the blank
        // description counts as none, as the label object in the request shows further down.
        const SmartLabelTest test = await(e.engine->test(QStringLiteral("  flight "), QStringLiteral("  "), 50));
        QCOMPARE(test.checked, 3);
        QCOMPARE(test.matches.size(), 2);
        // Matches come newest first: t2 dates from 3000 and t1 from 1000, although t1 was stored
        // first.
        QCOMPARE(test.matches.at(0).threadId, QStringLiteral("t2"));
        QCOMPARE(test.matches.at(1).threadId, QStringLiteral("t1"));
        QCOMPARE(test.matches.at(1).from, QStringLiteral("Ann Example"));
        // A dry run leaves no trace: a stored row would count as an answer, and an outbox row
        // would change the mailbox.
        QVERIFY(e.classifications().isEmpty());
        QVERIFY(e.outboxRows().isEmpty());
        const QJsonObject label = e.bodies(classifierRoute).first().value(QStringLiteral("questions")).toObject()
                                      .value(QStringLiteral("label_0")).toObject().value(QStringLiteral("instructions"))
                                      .toObject().value(QStringLiteral("label")).toObject();
        QCOMPARE(label, (QJsonObject{{QStringLiteral("name"), QStringLiteral("flight")}}));
        // A limit of 0 checks nothing and sends nothing, so the request count stays at the three
        // from above.
        QCOMPARE(await(e.engine->test(QStringLiteral("x"), QString(), 0)).checked, 0);
        QCOMPARE(e.fake.requests(classifierRoute).size(), 3);
    }

    void management()
    {
        Engine e;
        e.addLabel(QStringLiteral("INBOX"), QStringLiteral("INBOX"), QStringLiteral("system"));
        e.addLabel(QStringLiteral("L1"), QStringLiteral("Receipts"));
        QVERIFY_THROWS_EXCEPTION(SmartLabelError, await(e.engine->create(QStringLiteral("   "), QString())));
        try {
            // The name is trimmed and compared without regard to case, so it collides with INBOX.
            // The error message quotes it trimmed but in the case that was typed.
            await(e.engine->create(QStringLiteral(" inbox "), QString()));
            QFAIL("a system label's name was taken");
        } catch (const SmartLabelError &error) {
            QCOMPARE(error.message(), QStringLiteral("\u201Cinbox\u201D is a built-in Gmail label. Choose another name."));
        }
        // A local user label of that name in another case is used as it is.
        await(e.engine->create(QStringLiteral("receipts"), QStringLiteral(" Paid bills ")));
        // No call to Gmail: L1 simply becomes smart, and a second label differing only in case is
        // not made.
        QCOMPARE(e.fake.requests(QStringLiteral("api/gmail/labels")).size(), 0);
        auto smart = e.read([](Database &db) { return MailQueries::smartLabels(db); });
        QCOMPARE(smart.size(), 1);
        QCOMPARE(smart.first().description, QStringLiteral("Paid bills"));
        QVERIFY(smart.first().isEnabled);

        // A new name is made in Gmail.
        await(e.engine->create(QStringLiteral("Travel"), QStringLiteral("Trips")));
        QCOMPARE(e.fake.requests(QStringLiteral("api/gmail/labels")).size(), 1);
        smart = e.read([](Database &db) { return MailQueries::smartLabels(db); });
        QCOMPARE(smart.size(), 2);
        const QString travel = smart.at(1).labelId;

        // A new description drops only the rows that did not apply the label;
        // enabling a disabled label renews its creation time.
        e.addMessage(QStringLiteral("m1"), QStringLiteral("t1"), 1, QStringLiteral("a"), QStringLiteral("a"));
        e.addMessage(QStringLiteral("m2"), QStringLiteral("t1"), 2, QStringLiteral("b"), QStringLiteral("b"));
        e.write([&](Database &db) {
            // The rows are written by hand so that the label has one applied and one not applied,
            // and the creation time of 5 is a mark that a renewal must replace.
            db.execute(QStringLiteral("INSERT INTO classifications VALUES ('m1', ?, 0.9, 1, 'x', 1), ('m2', ?, 0.1, 0, 'x', 1)"),
                       travel, travel);
            db.execute(QStringLiteral("UPDATE smart_labels SET is_enabled = 0, created_at = 5 WHERE label_id = ?"), travel);
        });
        // The description is unchanged and the label stays disabled, so both answers remain valid
        // and both rows are kept.
        await(e.engine->update(travel, QStringLiteral("Trips"), false));
        QCOMPARE(e.classifications().size(), 2);
        await(e.engine->update(travel, QStringLiteral("Journeys"), true));
        // The "no" for m2 was given under the old description, so dropping its row lets the
        // message be asked again. m1 already led to a label and keeps its row.
        QCOMPARE(e.classifications().keys(), QStringList{QStringLiteral("m1/") + travel});
        const double created = e.read([&](Database &db) {
            return *db.fetchOne<double>(QStringLiteral("SELECT created_at FROM smart_labels WHERE label_id = ?"), travel);
        });
        // Creation times are in seconds, so a value above a billion can only come from the clock
        // and not from the 5 stored earlier.
        QVERIFY(created > 1'000'000'000);

        // Removing: Gmail's failure changes nothing; its 404 counts as done.
        e.script(QStringLiteral("api/gmail/labels/{id}"), {}, 500, R"({"error":"boom"})", 4);
        QVERIFY_THROWS_EXCEPTION(CloudError, await(e.engine->remove(travel), 30000));
        // The label is still smart here, so the removal can simply be tried again once Gmail
        // answers.
        QCOMPARE(e.read([](Database &db) { return MailQueries::smartLabels(db); }).size(), 2);
        e.fake.clearFaults();
        await(e.engine->remove(travel));
        QCOMPARE(e.read([](Database &db) { return MailQueries::smartLabels(db); }).size(), 1);
        // The rows of the removed label go with it, including the applied one for m1.
        QVERIFY(e.classifications().isEmpty());
        await(e.engine->remove(travel)); // gone in Gmail already: 404
    }

    void suggestionsAreCached()
    {
        Engine e;
        // An empty account asks nothing.
        QVERIFY(await(e.engine->suggestions()).isEmpty());
        QCOMPARE(e.fake.requests(suggestRoute).size(), 0);

        e.addMessage(QStringLiteral("m1"), QStringLiteral("t1"), 1000, QStringLiteral("Hello"), QStringLiteral("a"));
        // The empty list is cached.
        QVERIFY(await(e.engine->suggestions()).isEmpty());
        const QList<SmartLabelSuggestion> fresh = await(e.engine->suggestions(std::nullopt, true));
        QCOMPARE(fresh.size(), 1);
        // Without a wish the field is left out of the body altogether instead of being sent empty.
        QCOMPARE(e.bodies(suggestRoute).first().contains(QStringLiteral("request")), false);

        // A wish goes to the backend even without the refresh flag, trimmed of blanks and line
        // breaks, and its result replaces the cached list.
        const QList<SmartLabelSuggestion> wished = await(e.engine->suggestions(QStringLiteral("  school trips \n"), false));
        QCOMPARE(wished.first().description, QStringLiteral("Mail about school trips"));
        const QJsonObject body = e.bodies(suggestRoute).last();
        QCOMPARE(body.value(QStringLiteral("request")).toString(), QStringLiteral("school trips"));
        QCOMPARE(body.value(QStringLiteral("describe")).toArray().size(), 0);
        // A blank wish is no wish: the cache answers.
        e.script(suggestRoute, {}, 500, R"({"error":"boom"})", -1);
        QCOMPARE(await(e.engine->suggestions(QStringLiteral(" \n "), false)), wished);
        // A failed refresh throws but leaves the cache alone, so the last call still returns the
        // list from the wish.
        QVERIFY_THROWS_EXCEPTION(CloudError, await(e.engine->suggestions(std::nullopt, true), 30000));
        QCOMPARE(await(e.engine->suggestions()), wished);
    }
};

QH_TEST(SmartLabelsTests)
#include "SmartLabelsTests.moc"
