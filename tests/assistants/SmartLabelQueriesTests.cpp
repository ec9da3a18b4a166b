/*
 * Checks the database reads that choose which messages still need classifying and what goes into a
 * request for label suggestions. Every test starts from a fresh account, loads it through fill()
 * or its own loop, changes rows with raw SQL where it needs a special state, and then runs a
 * MailQueries function inside a.read(). Message dates are in milliseconds while label creation
 * times are in seconds, and several expected values rest on that difference. Candidate lists are
 * flattened to strings such as m3:L1,L2, so messages, pending labels and their order are compared
 * in one step.
 */
#include "AssistantsTestSupport.h"
#include "TestMain.h"

#include "assistants/SmartLabelStore.h"

// The smart-label reads over a small mailbox made by hand.
class SmartLabelQueriesTests : public QObject {
    Q_OBJECT

private:
    // Two smart labels, one created at 5 s; an inbox of five threads.
    static void fill(AssistantsAccount &a)
    {
        a.addLabel(QStringLiteral("L1"), QStringLiteral("bills"));
        a.addLabel(QStringLiteral("L2"), QStringLiteral("Travel"));
        a.addLabel(QStringLiteral("L3"), QStringLiteral("hidden"), QStringLiteral("user"), QStringLiteral("labelHide"));
        a.addLabel(QStringLiteral("INBOX"), QStringLiteral("INBOX"), QStringLiteral("system"));
        // L1 dates from 0, before all the mail. L2 dates from 5 s, which is 5000 in message dates
        // and so exactly the date of m2. L2 also has no description, which suggestionBody() relies
        // on.
        a.addSmartLabel(QStringLiteral("L1"), QStringLiteral("Invoices and receipts"), true, 0);
        a.addSmartLabel(QStringLiteral("L2"), QString(), true, 5);
        a.addMessage(QStringLiteral("m1"), QStringLiteral("t1"), 1000, QStringLiteral("one"), QStringLiteral("x"));
        a.addMessage(QStringLiteral("m2"), QStringLiteral("t2"), 5000, QStringLiteral("two"), QStringLiteral("x"));
        a.addMessage(QStringLiteral("m3"), QStringLiteral("t3"), 9000, QStringLiteral("three"), QStringLiteral("x"));
        // The user's own reply is the newest of its thread; the backfill takes
        // the message before it.
        a.addMessage(QStringLiteral("m4"), QStringLiteral("t3"), 9500, QStringLiteral("re"), QStringLiteral("x"),
                     {QStringLiteral("SENT")});
        // t5 carries SPAM beside INBOX and t6 carries no label at all. Both are newer than the
        // mail that counts, so a read that forgot either exclusion would list them first.
        a.addMessage(QStringLiteral("m5"), QStringLiteral("t5"), 12000, QStringLiteral("spam"), QStringLiteral("x"),
                     {QStringLiteral("INBOX"), QStringLiteral("SPAM")});
        a.addMessage(QStringLiteral("m6"), QStringLiteral("t6"), 13000, QStringLiteral("archived"), QStringLiteral("x"),
                     QStringList{});
    }

    // Keeps the order of the messages and of their pending labels, so comparing the result checks
    // the sorting as well.
    static QStringList describe(const QList<ClassificationCandidate> &list)
    {
        QStringList out;
        for (const auto &c : list)
            out.append(c.message.id + u':' + c.pendingLabelIds.join(u','));
        return out;
    }

private slots:
    void newMailCandidatesHonourCreationTimeAndRows()
    {
        AssistantsAccount a;
        fill(a);
        // L2 starts at 5000 ms: m3 at 9000 is later, m2 at 5000 is equal and still counts, and m1
        // at 1000 is earlier, so only L1 is pending for it.
        QCOMPARE(describe(a.read([](Database &db) { return MailQueries::classificationCandidates(db, 100); })),
                 (QStringList{QStringLiteral("m3:L1,L2"), QStringLiteral("m2:L1,L2"), QStringLiteral("m1:L1")}));
        // Any row counts as done, one without a probability too; a disabled
        // label is never pending.
        a.write([](Database &db) {
            // With its L1 row present and L2 switched off below, m3 has nothing pending and must
            // leave the list altogether.
            db.execute(QStringLiteral("INSERT INTO classifications VALUES ('m3', 'L1', NULL, 0, NULL, 1)"));
            db.execute(QStringLiteral("UPDATE smart_labels SET is_enabled = 0 WHERE label_id = 'L2'"));
        });
        QCOMPARE(describe(a.read([](Database &db) { return MailQueries::classificationCandidates(db, 100); })),
                 (QStringList{QStringLiteral("m2:L1"), QStringLiteral("m1:L1")}));
        // The limit counts messages that still have something pending. m3 is newer but done, so it
        // does not use up the single place.
        QCOMPARE(describe(a.read([](Database &db) { return MailQueries::classificationCandidates(db, 1); })),
                 QStringList{QStringLiteral("m2:L1")});
        // With no label enabled there is nothing to ask, so messages must disappear rather than
        // come back with an empty label list.
        a.write([](Database &db) { db.execute(QStringLiteral("UPDATE smart_labels SET is_enabled = 0")); });
        QVERIFY(a.read([](Database &db) { return MailQueries::classificationCandidates(db, 100); }).isEmpty());
        QCOMPARE(a.read([](Database &db) { return MailQueries::inboxPendingCount(db, InboxScope::all()); }), 0);
    }

    void backfillTakesTheNewestEligibleMessagePerConversation()
    {
        AssistantsAccount a;
        fill(a);
        // Every enabled label, whatever its creation time; spam and the
        // archived thread stay out.
        QCOMPARE(describe(a.read([](Database &db) { return MailQueries::inboxCandidates(db, InboxScope::all(), 100); })),
                 (QStringList{QStringLiteral("m3:L1,L2"), QStringLiteral("m2:L1,L2"), QStringLiteral("m1:L1,L2")}));
        // recent(n) takes the newest n eligible conversations: recent(1) below is t3, although the
        // spam in t5 has a later date. recent(0) is an empty scope, not an unlimited one.
        QCOMPARE(a.read([](Database &db) { return MailQueries::inboxPendingCount(db, InboxScope::recent(2)); }), 2);
        QCOMPARE(a.read([](Database &db) { return MailQueries::inboxPendingCount(db, InboxScope::recent(0)); }), 0);
        QCOMPARE(describe(a.read(
                     [](Database &db) { return MailQueries::inboxCandidates(db, InboxScope::recent(1), 100); })),
                 QStringList{QStringLiteral("m3:L1,L2")});
        QStringList recent;
        // m4 is the newest message of t3 but was sent by the user, so m3 stands for the thread
        // here too.
        for (const auto &m : a.read([](Database &db) { return MailQueries::recentInboxMessages(db, 10); }))
            recent.append(m.id);
        QCOMPARE(recent, (QStringList{QStringLiteral("m3"), QStringLiteral("m2"), QStringLiteral("m1")}));
    }

    void labelListsAndTrigger()
    {
        AssistantsAccount a;
        fill(a);
        a.write([](Database &db) {
            // The fourth value is the applied flag. Only m1 has it set, so the applied count of L1
            // is 1 although two rows exist.
            db.execute(QStringLiteral("INSERT INTO classifications VALUES ('m1', 'L1', 0.9, 1, 'x', 1)"));
            db.execute(QStringLiteral("INSERT INTO classifications VALUES ('m2', 'L1', 0.1, 0, 'x', 1)"));
        });
        QStringList settings;
        for (const SmartLabel &l : a.read([](Database &db) { return MailQueries::labelSettings(db); }))
            settings.append(QStringLiteral("%1 %2 %3 %4 %5").arg(l.name, l.description).arg(l.isEnabled).arg(l.isSmart).arg(l.appliedCount));
        // Travel has no description, hence the two spaces after its name. The hidden L3 and the
        // system label INBOX are left out.
        QCOMPARE(settings, (QStringList{QStringLiteral("bills Invoices and receipts 1 1 1"),
                                        QStringLiteral("Travel  1 1 0")}));
        // A hidden label shows once it is smart.
        a.addSmartLabel(QStringLiteral("L3"), QStringLiteral("d"), false, 1);
        QCOMPARE(a.read([](Database &db) { return MailQueries::labelSettings(db); }).size(), 3);
        QCOMPARE(a.read([](Database &db) { return MailQueries::smartLabels(db); }).size(), 3);
        // In this mailbox the values equal the six messages stored, the date of m6, the three
        // smart labels, the two enabled ones and the latest creation time in seconds. L3 was added
        // disabled, which is why 3 and 2 differ.
        QCOMPARE(a.read([](Database &db) { return MailQueries::classificationTrigger(db); }),
                 (QList<qint64>{6, 13000, 3, 2, 5}));
    }

    // Creation times from a damaged file, far outside the range of
    // milliseconds, are clamped to it rather than converted blindly.
    void damagedCreationTimesAreClamped_data()
    {
        QTest::addColumn<double>("createdAt");
        QTest::addColumn<qint64>("trigger");
        QTest::addColumn<QStringList>("candidates");
        // Converting a double that does not fit into an integer is undefined in C++, so the exact
        // limits are expected. A label from the far future is newer than all the mail and has no
        // candidates; one from the far past takes every eligible message.
        QTest::newRow("far future") << 1e300 << std::numeric_limits<qint64>::max() << QStringList{};
        QTest::newRow("far past") << -1e300 << std::numeric_limits<qint64>::min()
                                  << QStringList{QStringLiteral("m3:L1,L2"), QStringLiteral("m2:L1,L2"),
                                                 QStringLiteral("m1:L1,L2")};
    }
    void damagedCreationTimesAreClamped()
    {
        QFETCH(double, createdAt);
        QFETCH(qint64, trigger);
        QFETCH(QStringList, candidates);
        AssistantsAccount a;
        fill(a);
        // Without a WHERE clause both labels get the same time, so L2 no longer differs from L1
        // for m1.
        a.write([&](Database &db) { db.execute(QStringLiteral("UPDATE smart_labels SET created_at = ?"), createdAt); });
        QCOMPARE(a.read([](Database &db) { return MailQueries::classificationTrigger(db); }).last(), trigger);
        QCOMPARE(describe(a.read([](Database &db) { return MailQueries::classificationCandidates(db, 100); })),
                 candidates);
    }

    void suggestionBody()
    {
        AssistantsAccount a;
        fill(a);
        a.addLabel(QStringLiteral("L4"), QStringLiteral("alpha"));
        a.labelThreads(QStringLiteral("L4"), {QStringLiteral("t1"), QStringLiteral("t2")});
        a.addSmartLabel(QStringLiteral("L2"), QString(), true, 5);
        a.write([](Database &db) {
            db.execute(QStringLiteral("UPDATE threads SET last_from_email = NULL WHERE id = 't2'"));
            db.execute(QStringLiteral("UPDATE threads SET last_from_email = NULL, last_from_name = NULL WHERE id = 't1'"));
        });
        const LabelSuggestionInput input = a.read([](Database &db) { return MailQueries::suggestionInput(db); });
        // Names sort without regard to case: a plain comparison of characters would put Travel
        // before alpha.
        QCOMPARE(input.labels, (QStringList{QStringLiteral("alpha"), QStringLiteral("bills"), QStringLiteral("Travel")}));
        QStringList described;
        for (const auto &e : input.describe)
            described.append(e.name + u':' + QString::number(e.examples.size()));
        // L1 has a description; L3 is hidden; L4 is on the most threads.
        QCOMPARE(described, (QStringList{QStringLiteral("alpha:2"), QStringLiteral("Travel:0")}));
        QStringList froms;
        for (const auto &c : input.conversations)
            froms.append(c.from);
        // Newest first: t2 (a name without an address), then t1 (neither).
        QVERIFY(froms.size() >= 2);
        // Compared from the end of the list, so the number of newer conversations does not matter.
        QCOMPARE(froms.mid(froms.size() - 2), (QStringList{QStringLiteral("Ann Example <>"), QString()}));
        QCOMPARE(froms.first(), QStringLiteral("Ann Example <ann@example.com>"));
        QVERIFY(!input.request);
    }

    // A label's examples, and the inbox's, are their newest conversations,
    // newest first, as many as are asked for.
    void suggestionExamplesAreTheNewest()
    {
        AssistantsAccount a;
        a.addLabel(QStringLiteral("L9"), QStringLiteral("many"));
        QSet<QString> labelled;
        // Stored out of date order, so that the table's order is not the answer.
        for (const int i : {4, 11, 0, 7, 2, 9, 5, 10, 1, 8, 3, 6}) {
            const QString id = QStringLiteral("n%1").arg(i);
            // Dates rise with i while the ids do not sort that way as text, where n9 comes after
            // n11. Only sorting by date gives the expected order.
            a.addMessage(id, id, 1000 * (i + 1), QStringLiteral("S%1").arg(i), QString());
            labelled.insert(id);
        }
        a.labelThreads(QStringLiteral("L9"), labelled);
        const LabelSuggestionInput input = a.read([](Database &db) { return MailQueries::suggestionInput(db); });
        const auto subjects = [](const QList<LabelSuggestionInput::Conversation> &conversations) {
            QStringList out;
            for (const auto &c : conversations)
                out.append(c.subject);
            return out;
        };
        QCOMPARE(input.describe.size(), 1);
        QCOMPARE(input.describe.first().name, QStringLiteral("many"));
        // A label gets at most eight examples, S11 down to S4, whereas the inbox list below has
        // room for all twelve.
        QCOMPARE(subjects(input.describe.first().examples),
                 (QStringList{"S11", "S10", "S9", "S8", "S7", "S6", "S5", "S4"}));
        QCOMPARE(subjects(input.conversations),
                 (QStringList{"S11", "S10", "S9", "S8", "S7", "S6", "S5", "S4", "S3", "S2", "S1", "S0"}));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the generated moc code has to be included after
// it.
QH_TEST(SmartLabelQueriesTests)
#include "SmartLabelQueriesTests.moc"
