/*
 * Tests the engine that drafts replies to incoming mail, using a real database, a fake cloud and a
 * virtual clock. A typical test switches the feature on, adds messages, sets a composer and runs a
 * pass, then checks the outcome row of each message, the calls made to the draft store and the
 * requests the cloud received. The composer is set after the messages are in place in most tests,
 * because setting it already starts a pass. Time moves by explicit clock advances, so switch
 * times, retries and expiry can be checked exactly.
 */
#include "AssistantsTestSupport.h"
#include "TestMain.h"

#include "assistants/AutoDrafts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

namespace {

// The draft repository as far as the engine uses it: rows in `drafts`, and
// a list of what went to Gmail and what was discarded.
struct Drafts final : AutoDrafts::DraftStore {
    explicit Drafts(MailDatabase &db) : db(db) {}

    // The draft is taken and captured by value, because the write may finish after the caller's
    // own copy is gone.
    QCoro::Task<void> save(DraftRecord draft) override
    {
        saved.append(draft.id);
        co_await db.pool().write([draft](Database &tx) { Record::upsert(tx, draft); });
    }
    QCoro::Task<void> sync(QString draftId) override
    {
        // Only the id is noted and no row changes, so tests can compare this list with `saved`.
        synced.append(draftId);
        co_return;
    }
    QCoro::Task<void> discard(QString draftId) override
    {
        discarded.append(draftId);
        // The row is kept and only its status changes, so its id can still be looked up after a
        // discard.
        co_await db.pool().write([draftId](Database &tx) {
            tx.execute(QStringLiteral("UPDATE drafts SET status = 'discarded' WHERE id = ?"), draftId);
        });
    }

    MailDatabase &db;
    QStringList saved;
    QStringList synced;
    QStringList discarded;
};

// Adds the engine to the account. The base is built first and destroyed last, so the database and
// client outlive the engine that is given references to them.
struct Engine : AssistantsAccount {
    Engine()
    {
        drafts = std::make_shared<Drafts>(*db);
        engine = std::make_unique<AutoDrafts>(*db, *cloud, drafts, connectivity, clock);
        // The address is in mixed case on purpose for the tests: one message comes from the same
        // address in other letter case and must still count as the user's own.
        write([](Database &tx) {
            tx.execute(QStringLiteral("INSERT INTO account (id, user_id, email, name, session_state) VALUES "
                                      "(1, 'u', 'Me@Example.com', 'Maya Example', 'active')"));
        });
    }
    // The engine is stopped and waited for here, before the members it works with are destroyed.
    ~Engine() { await(engine->stop()); }

    void enable(const QStringList &excluded = {}, const QString &about = {})
    {
        // The whole settings value is replaced, so calling this without arguments also clears the
        // exclusions and the about text.
        await(engine->update(AutoDraftSettings{true, about, excluded}));
    }
    void setComposer()
    {
        engine->setComposer([this](AutoDraftRequest request) -> QCoro::Task<std::optional<DraftRecord>> {
            // Noted before the decline check, so a test can tell a composer that was asked and
            // declined from one that was never asked.
            requests.append(request.message.id);
            if (declines)
                co_return std::nullopt;
            // A missing sender or subject becomes empty text. The subject "Lunch" gives "Re:
            // Lunch", a missing one just "Re: ".
            DraftRecord draft = DraftRecord::make(QUuid::createUuid().toString(QUuid::WithoutBraces), request.message.threadId,
                                                  request.message.id, request.message.fromEmail.value_or(QString()), {},
                                                  {}, QStringLiteral("Re: ") + request.message.subject.value_or(QString()),
                                                  request.text, false, {}, std::nullopt, std::nullopt);
            co_return draft;
        });
    }
    // One whole pass of its own, after the one a new composer started.
    void pass()
    {
        // On a timeout QVERIFY leaves only this helper, without starting the second pass, and the
        // calling test carries on to its own checks.
        QVERIFY(spinUntil([this] { return !engine->isPassing(); }, 30000));
        await(engine->pass(), 30000);
    }
    // Outcome per message id.
    QMap<QString, QString> outcomes()
    {
        return read([](Database &tx) {
            QMap<QString, QString> out;
            Cursor c = tx.query(QStringLiteral("SELECT message_id, outcome FROM auto_drafts"));
            while (c.next())
                out.insert(c.row().text(0), c.row().text(1));
            return out;
        });
    }
    // A message received now (the switch was turned on just before).
    void arrive(const QString &id, const QString &thread, const QString &subject, const QString &body,
                const QString &fromEmail = QStringLiteral("ann@example.com"),
                const QStringList &labels = {QStringLiteral("INBOX")}, qint64 offsetMs = 0)
    {
        // The clock counts seconds and messages store milliseconds, so 1790000000 s becomes
        // 1790000000000. The offset orders messages that arrive at the same clock time: 5 makes
        // one 5 ms newer.
        addMessage(id, thread, qint64(clock.wallTime() * 1000) + offsetMs, subject, body, labels,
                   QStringLiteral("Ann Example"), fromEmail);
    }

    // Declared before the engine, which is given a reference to it, so it is destroyed after the
    // engine.
    VirtualClock clock{1'790'000'000.0};
    std::shared_ptr<Drafts> drafts;
    std::unique_ptr<AutoDrafts> engine;
    QStringList requests;
    bool declines = false;
};

} // namespace

// Each private slot runs as its own test, except the `_data` one, which supplies rows to the slot
// of the same name. Tests that need an account build their own Engine, so no rows carry over
// between them.
class AutoDraftsTests : public QObject {
    Q_OBJECT

private slots:
    void automatedSenders_data()
    {
        // The rows fix the edges of the match: letter case doesn't matter, a plus tag doesn't hide
        // the name, and an address without a domain still counts. A name that merely ends in
        // "noreply", as in ann.noreply, is not automated.
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("automated");
        QTest::newRow("noreply") << QStringLiteral("noreply@x.com") << true;
        QTest::newRow("No-Reply+tag") << QStringLiteral("No-Reply+tag@x.com") << true;
        QTest::newRow("do_not_reply") << QStringLiteral("do_not_reply@x.com") << true;
        QTest::newRow("notifications") << QStringLiteral("notifications@x.com") << true;
        QTest::newRow("MAILER-DAEMON") << QStringLiteral("MAILER-DAEMON@x.com") << true;
        QTest::newRow("bounce") << QStringLiteral("bounce@x.com") << true;
        QTest::newRow("bare word") << QStringLiteral("postmaster") << true;
        QTest::newRow("notices") << QStringLiteral("notices@x.com") << false;
        QTest::newRow("newsletter") << QStringLiteral("newsletter@x.com") << false;
        QTest::newRow("contains noreply") << QStringLiteral("ann.noreply@x.com") << false;
    }
    void automatedSenders()
    {
        QFETCH(QString, address);
        QFETCH(bool, automated);
        QCOMPARE(AutoDrafts::isAutomated(address), automated);
    }

    void settingsKeepTheirSwitchTime()
    {
        Engine e;
        // Before anything is saved, reading the settings gives the defaults.
        QCOMPARE(await(e.engine->settings()), AutoDraftSettings{});
        await(e.engine->update(AutoDraftSettings{false, QStringLiteral(" \n "), {}}));
        auto enabledAt = [&e] {
            // The result is dereferenced unchecked, so a settings row must exist. The update just
            // above has stored one.
            return e.read([](Database &tx) { return *tx.fetchOne<double>(QStringLiteral("SELECT enabled_at FROM auto_draft_settings")); });
        };
        // Saving while switched off doesn't set a switch time.
        QCOMPARE(enabledAt(), 0.0);
        // An empty exclusion list is stored as an empty JSON array, not as NULL or empty text.
        QCOMPARE(e.read([](Database &tx) { return *tx.fetchOne<QString>(QStringLiteral("SELECT excluded_label_ids FROM auto_draft_settings")); }),
                 QStringLiteral("[]"));
        e.enable({QStringLiteral("L1")}, QStringLiteral("  I run a bakery. "));
        const double first = enabledAt();
        QCOMPARE(first, e.clock.wallTime());
        e.clock.advance(10);
        // Saving again while already on, 10 s later, must keep the first time. Otherwise mail that
        // arrived in between would fall before the switch and be passed over.
        e.enable();
        QCOMPARE(enabledAt(), first);
        await(e.engine->update(AutoDraftSettings{false, {}, {}}));
        QCOMPARE(enabledAt(), first);
        e.clock.advance(10);
        e.enable();
        // Only going from off to on sets a new time. The clock has advanced twice by 10 s since
        // the first switch, hence 20.
        QCOMPARE(enabledAt(), first + 20);
        QCOMPARE(await(e.engine->settings()), (AutoDraftSettings{true, QString(), {}}));
    }

    // The chain of decisions, one message each.
    void decisions()
    {
        Engine e;
        // One millisecond before the switch time. It is missing from the expected outcomes below,
        // which shows that earlier mail gets no row at all, not even "skipped". The other messages
        // are dated exactly at the switch or later, so the boundary itself counts as new.
        e.addMessage(QStringLiteral("old"), QStringLiteral("t0"), qint64(e.clock.wallTime() * 1000) - 1, QStringLiteral("Before"),
                     QStringLiteral("Are you there?"));
        e.enable({QStringLiteral("Label_x")});
        e.arrive(QStringLiteral("ask"), QStringLiteral("t1"), QStringLiteral("Lunch"), QStringLiteral("Shall we meet on Friday?"));
        e.arrive(QStringLiteral("info"), QStringLiteral("t2"), QStringLiteral("News"), QStringLiteral("The office is closed."));
        // The account's own address in different letter case, so the comparison must ignore case.
        e.arrive(QStringLiteral("mine"), QStringLiteral("t3"), QStringLiteral("Me"), QStringLiteral("Note to self?"),
                 QStringLiteral("me@example.COM"));
        e.arrive(QStringLiteral("bot"), QStringLiteral("t4"), QStringLiteral("Bot"), QStringLiteral("Confirm?"),
                 QStringLiteral("no-reply@shop.com"));
        e.arrive(QStringLiteral("promo"), QStringLiteral("t5"), QStringLiteral("Sale"), QStringLiteral("Buy now?"),
                 QStringLiteral("ann@example.com"), {QStringLiteral("INBOX"), QStringLiteral("CATEGORY_PROMOTIONS")});
        e.arrive(QStringLiteral("excluded"), QStringLiteral("t6"), QStringLiteral("Club"), QStringLiteral("Coming?"),
                 QStringLiteral("ann@example.com"), {QStringLiteral("INBOX"), QStringLiteral("Label_x")});
        // Two messages in one thread, the second 5 ms newer. The older one is skipped although it
        // asks something, because only the latest message of a conversation is considered for a
        // reply.
        e.arrive(QStringLiteral("older"), QStringLiteral("t7"), QStringLiteral("Q"), QStringLiteral("First?"));
        e.arrive(QStringLiteral("newer"), QStringLiteral("t7"), QStringLiteral("Q"), QStringLiteral("Answered."),
                 QStringLiteral("bob@example.com"), {QStringLiteral("INBOX")}, 5);
        e.arrive(QStringLiteral("empty"), QStringLiteral("t8"), QStringLiteral("Blank"), QStringLiteral("Anything?"));
        e.arrive(QStringLiteral("rejected"), QStringLiteral("t9"), QStringLiteral("Odd"), QStringLiteral("Huh?"));
        // The scripted answers are matched by text that occurs in one message each, so they hit
        // only that message. A reply of nothing but whitespace ends as "empty" and makes no draft.
        e.script(replyRoute, "Anything?", 200, R"({"reply":"  \n \t "})");
        // A 422 from the classifier marks this one message as failed, and the pass still decides
        // the others.
        e.script(classifierRoute, "Huh?", 422, R"({"error":"no"})");
        e.setComposer();
        e.pass();

        const QMap<QString, QString> expected{
            {QStringLiteral("ask"), QStringLiteral("drafted")},        {QStringLiteral("info"), QStringLiteral("no_reply")},
            {QStringLiteral("mine"), QStringLiteral("skipped")},       {QStringLiteral("bot"), QStringLiteral("skipped")},
            {QStringLiteral("promo"), QStringLiteral("skipped")},      {QStringLiteral("excluded"), QStringLiteral("skipped")},
            {QStringLiteral("older"), QStringLiteral("skipped")},      {QStringLiteral("newer"), QStringLiteral("no_reply")},
            {QStringLiteral("empty"), QStringLiteral("empty")},        {QStringLiteral("rejected"), QStringLiteral("failed")}};
        QCOMPARE(e.outcomes(), expected);
        QCOMPARE(e.drafts->saved.size(), 1);
        // Equal lists mean that the saved draft was also handed on for syncing, and nothing else
        // was.
        QCOMPARE(e.drafts->synced, e.drafts->saved);
        QCOMPARE(e.read([](Database &tx) { return AutoDrafts::untouched(tx); }).size(), 1);
        // The engine never sends.
        for (const auto &request : e.fake.requests())
            QVERIFY2(!request.route.endsWith(QLatin1String("/send")), qPrintable(request.route));

        // The reply request carries the conversation and the sender's name.
        const QJsonObject reply = e.bodies(replyRoute).first();
        // The name and address come from the account row, with the address in its stored letter
        // case.
        QCOMPARE(reply.value(QStringLiteral("me")).toObject(),
                 (QJsonObject{{QStringLiteral("name"), QStringLiteral("Maya Example")}, {QStringLiteral("email"), QStringLiteral("Me@Example.com")}}));
        // An empty about text is left out of the request instead of being sent as an empty value.
        QVERIFY(!reply.contains(QStringLiteral("about")));
        const QJsonArray thread = reply.value(QStringLiteral("thread")).toArray();
        QCOMPARE(thread.size(), 1);
        QCOMPARE(thread.at(0).toObject().value(QStringLiteral("from")).toString(), QStringLiteral("Ann Example <ann@example.com>"));
        // The trailing Z marks the date as UTC.
        QVERIFY(thread.at(0).toObject().value(QStringLiteral("date")).toString().endsWith(u'Z'));
        // Nothing is asked twice.
        const auto asked = e.fake.requests(classifierRoute).size();
        e.pass();
        QCOMPARE(e.fake.requests(classifierRoute).size(), asked);
    }

    // Examples of the user's writing: sent mail to this sender, matched
    // literally even when the address holds LIKE's wildcards.
    void examplesMatchTheAddressLiterally()
    {
        Engine e;
        e.addMessage(QStringLiteral("s1"), QStringLiteral("x1"), 1000, QStringLiteral("To a_b"), QStringLiteral("Dear a_b, hello."),
                     {QStringLiteral("SENT")}, QStringLiteral("Maya"), QStringLiteral("me@example.com"));
        // The helper stores a fixed recipient, so the address under test is written in afterwards.
        e.write([](Database &tx) { tx.execute(QStringLiteral("UPDATE messages SET to_recipients = 'a_b@x.com' WHERE id = 's1'")); });
        e.addMessage(QStringLiteral("s2"), QStringLiteral("x2"), 2000, QStringLiteral("To axb"), QStringLiteral("Dear axb, hi."),
                     {QStringLiteral("SENT")}, QStringLiteral("Maya"), QStringLiteral("me@example.com"));
        e.write([](Database &tx) { tx.execute(QStringLiteral("UPDATE messages SET to_recipients = 'axb@x.com' WHERE id = 's2'")); });
        e.enable({}, QStringLiteral("I sell bread."));
        e.arrive(QStringLiteral("m1"), QStringLiteral("t1"), QStringLiteral("Hi"), QStringLiteral("Can you call?"), QStringLiteral("a_b@x.com"));
        e.setComposer();
        e.pass();
        const QJsonObject reply = e.bodies(replyRoute).first();
        QCOMPARE(reply.value(QStringLiteral("examples")).toArray(), (QJsonArray{QStringLiteral("Dear a_b, hello.")}));
        // The counterpart of the omitted field in `decisions`: a text that isn't empty is sent
        // along.
        QCOMPARE(reply.value(QStringLiteral("about")).toString(), QStringLiteral("I sell bread."));
    }

    void aMessageWaitsForTheSmartLabels()
    {
        Engine e;
        e.enable();
        e.addLabel(QStringLiteral("L1"), QStringLiteral("Bills"));
        // An enabled smart label with no classification for the message holds the message back.
        e.addSmartLabel(QStringLiteral("L1"), QStringLiteral("Bills"), true, 0);
        e.arrive(QStringLiteral("m1"), QStringLiteral("t1"), QStringLiteral("Hi"), QStringLiteral("Can you call?"));
        e.setComposer();
        e.pass();
        // Waiting leaves no outcome row, unlike a skip, so a later pass can still take the message
        // up.
        QVERIFY(e.outcomes().isEmpty());
        // The probability is low and the label isn't applied, yet the message is released: what
        // counts is that the label has been judged, not the verdict.
        e.write([](Database &tx) { tx.execute(QStringLiteral("INSERT INTO classifications VALUES ('m1', 'L1', 0.1, 0, 'x', 1)")); });
        e.pass();
        QCOMPARE(e.outcomes().value(QStringLiteral("m1")), QStringLiteral("drafted"));
    }

    void theDailyCap()
    {
        Engine e;
        e.enable();
        // Thirty drafts made 100 s ago use up the day's allowance. They are marked stale, so
        // drafts that were discarded later still count towards it.
        e.write([&e](Database &tx) {
            for (int i = 0; i < 30; ++i)
                tx.execute(QStringLiteral("INSERT INTO auto_drafts VALUES (?, 'tx', ?, NULL, 'stale', 0.9, ?)"),
                           QStringLiteral("d%1").arg(i), QStringLiteral("draft%1").arg(i), e.clock.wallTime() - 100);
        });
        e.arrive(QStringLiteral("m1"), QStringLiteral("t1"), QStringLiteral("Hi"), QStringLiteral("Can you call?"));
        e.setComposer();
        e.pass();
        QCOMPARE(e.outcomes().value(QStringLiteral("m1")), QStringLiteral("limit"));
        // The cap is checked before the classifier is asked, so a message over the limit costs no
        // request.
        QCOMPARE(e.fake.requests(classifierRoute).size(), 0);
    }

    // Offline: nothing happens until the retry; a declining composer skips.
    void offlineAndDeclined()
    {
        Engine e;
        e.enable();
        e.arrive(QStringLiteral("m1"), QStringLiteral("t1"), QStringLiteral("Hi"), QStringLiteral("Can you call?"));
        e.declines = true;
        // Reported before the composer is set, so the pass that setting it starts is offline as
        // well.
        e.connectivity.report(false);
        e.setComposer();
        e.pass();
        // No row is written while offline, so the message stays open for the pass after the
        // connection returns.
        QVERIFY(e.outcomes().isEmpty());
        QVERIFY(e.fake.requests().isEmpty());
        e.connectivity.report(true);
        // The next pass (the running engine's first) decides.
        CancellationSource stop;
        const TaskHandle<void> running(e.engine->run(stop.token()));
        QVERIFY(spinUntil([&] { return e.outcomes().size() == 1; }, 10000));
        // A composer that returns nothing settles the message as "skipped". The single entry in
        // `requests` shows it was asked just once, and not while offline.
        QCOMPARE(e.outcomes().value(QStringLiteral("m1")), QStringLiteral("skipped"));
        QCOMPARE(e.requests, QStringList{QStringLiteral("m1")});
        // The loop is cancelled and seen to finish before the engine it runs on is destroyed at
        // the end of the test.
        stop.cancel();
        QVERIFY(spinUntil([&] { return running.isFinished(); }));
    }

    // A failed pass is tried again after 300 s.
    void retryAfterFailure()
    {
        // Qt takes the message handler as a plain function pointer, so the lambda can't capture
        // anything. Static variables let it reach the counter and the handler it replaced, and the
        // counter is reset for each run.
        static int failures = 0;
        failures = 0;
        static QtMessageHandler previous = nullptr;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (text.contains(QLatin1String("Auto drafts failed")))
                ++failures;
            // Passed on so that the usual log output and QtTest's own handling go on working.
            previous(type, context, text);
        });
        Engine e;
        e.enable();
        e.arrive(QStringLiteral("m1"), QStringLiteral("t1"), QStringLiteral("Hi"), QStringLiteral("Can you call?"));
        // Scripted once, so the second attempt gets a normal answer. Unlike the 422 from the
        // classifier in `decisions`, this refusal fails the pass as a whole and leaves the message
        // without an outcome.
        e.script(replyRoute, {}, 400, R"({"error":"refused"})");
        CancellationSource stop;
        const TaskHandle<void> running(e.engine->run(stop.token()));
        e.setComposer();
        QVERIFY(spinUntil([&] { return failures == 1; }, 20000));
        QVERIFY(e.outcomes().isEmpty());
        // The clock may only move once the loop is asleep on it. If it advanced earlier, the sleep
        // would begin at the new time and the retry would never come due.
        QVERIFY(e.clock.waitForSleepers(1));
        e.clock.advance(AutoDrafts::retryInterval);
        QVERIFY(spinUntil([&] { return e.outcomes().size() == 1; }, 20000));
        QCOMPARE(e.outcomes().value(QStringLiteral("m1")), QStringLiteral("drafted"));
        stop.cancel();
        QVERIFY(spinUntil([&] { return running.isFinished(); }));
        qInstallMessageHandler(previous);
    }

    // Untouched auto drafts are discarded when old, or when the conversation
    // moved on; one the user changed is left alone.
    void cleanUp()
    {
        Engine e;
        e.enable();
        e.arrive(QStringLiteral("a"), QStringLiteral("t1"), QStringLiteral("A"), QStringLiteral("Can you call?"));
        e.arrive(QStringLiteral("b"), QStringLiteral("t2"), QStringLiteral("B"), QStringLiteral("Can you call?"));
        e.arrive(QStringLiteral("c"), QStringLiteral("t3"), QStringLiteral("C"), QStringLiteral("Can you call?"));
        e.setComposer();
        e.pass();
        QCOMPARE(e.drafts->saved.size(), 3);
        // Draft ids are random, so they are looked up through the message. The result is
        // dereferenced unchecked, so the message must already have a draft.
        const auto draftOf = [&e](const QString &message) {
            return e.read([message](Database &tx) {
                return *tx.fetchOne<QString>(QStringLiteral("SELECT draft_id FROM auto_drafts WHERE message_id = ?"), message);
            });
        };
        // t2 gets a reply from someone else; c's draft is edited by the user.
        e.arrive(QStringLiteral("b2"), QStringLiteral("t2"), QStringLiteral("B"), QStringLiteral("Done."),
                 QStringLiteral("bob@example.com"), {QStringLiteral("INBOX")}, 10);
        const QString edited = draftOf(QStringLiteral("c"));
        // A changed update time is what sets this draft apart as edited by the user. Its text
        // isn't touched.
        e.write([&](Database &tx) { tx.execute(QStringLiteral("UPDATE drafts SET updated_at = updated_at + 1 WHERE id = ?"), edited); });
        e.pass();
        // Only b's draft goes: its thread has a message 10 ms newer than the one it answers. The
        // draft for a is untouched but still fresh, and c's counts as edited.
        QCOMPARE(e.drafts->discarded, QStringList{draftOf(QStringLiteral("b"))});
        QCOMPARE(e.outcomes().value(QStringLiteral("b")), QStringLiteral("stale"));
        // Seven days later the rest goes, but not the edited one.
        e.clock.advance(AutoDrafts::staleAfter + 1);
        e.pass();
        // The list builds up over both passes, so b from the first comes before a from the second.
        QCOMPARE(e.drafts->discarded, (QStringList{draftOf(QStringLiteral("b")), draftOf(QStringLiteral("a"))}));
        QCOMPARE(e.outcomes().value(QStringLiteral("c")), QStringLiteral("drafted"));
    }
};

// The class is declared in a .cpp file, so its moc file has to be included after it for the
// Q_OBJECT parts to be defined.
QH_TEST(AutoDraftsTests)
#include "AutoDraftsTests.moc"
