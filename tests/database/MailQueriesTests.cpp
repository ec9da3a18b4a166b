/*
 * Runs the mail read queries on a real SQLite file and checks rows, order, counts and, for some,
 * the exact SQL. Messages are written as short Msg and Att literals, which Fixture turns into
 * parsed messages, saves through MailWriter and passes on to ThreadIndexer, so the thread rows
 * come from the write code. Reminders, labels and odd values are added afterwards with SQL. The
 * mailbox list test and the search tests each read a database filled once in initTestCase; the
 * other tests that need data build their own Fixture, so their changes don't reach each other.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "database/MailDatabase.h"
#include "database/MailQueries.h"
#include "database/ThreadCounts.h"
#include "database/MailWriter.h"
#include "database/ThreadIndexer.h"

#include <QTemporaryDir>
#include <QTimeZone>

namespace {

// 14 November 2023, 22:13:20 UTC, in milliseconds.
constexpr qint64 T = 1'700'000'000'000;

// Tests fill this by position, as in Att{"cid.png", "image/png", 5, true, "c1"}, so the order of
// the members matters to them. Values left out keep their defaults, which describe a regular file
// of 100 bytes.
struct Att {
    QString filename;
    // Left empty, the file counts as a document when the chips of a thread are chosen.
    std::optional<QString> mimeType;
    qint64 size = 100;
    bool isInline = false;
    std::optional<QString> contentId = std::nullopt;
};

// Also filled by position. A literal such as {"m2", "inbox-plain", T + 20, {"INBOX"}} sets id,
// thread, time and labels and takes the rest from the defaults. A new member belongs at the end,
// since one placed in the middle would shift the values of the longer literals in the conversation
// and participant tests.
struct Msg {
    QString id;
    QString thread;
    // Milliseconds since the epoch, while reminder times are in seconds. Mixing the two puts a
    // time off by a factor of 1000.
    qint64 at = T;
    QStringList labels;
    QList<Att> attachments = {};
    QString body = QStringLiteral("Hello there");
    QString subject = QStringLiteral("Subject");
    std::optional<QString> fromName = QStringLiteral("Ann");
    QString fromEmail = QStringLiteral("ann@example.com");
    // The body without its quoted part. Only the reply in the conversation test sets it.
    std::optional<QString> trimmed = std::nullopt;
    qint64 size = 1000;
    std::optional<QString> to = std::nullopt;
    std::optional<QString> cc = std::nullopt;
};

// A mail database in a temporary folder, filled through the real write path
// and thread indexer, with plain SQL for the rest.
class Fixture {
public:
    Fixture() : db_(dir_.filePath(QStringLiteral("mail.sqlite"))) {}

    // Saves the messages in one write and passes what MailWriter::save returns straight to the
    // thread indexer, so the thread rows are up to date when add returns. Calling it again with a
    // further message of a known thread extends that thread, which is how the reply case of the
    // rereading test works.
    void add(const QList<Msg> &messages)
    {
        QList<ParsedMessage> parsed;
        for (const Msg &m : messages) {
            ParsedMessage p;
            p.message.id = m.id;
            p.message.threadId = m.thread;
            p.message.internalDate = m.at;
            p.message.fromName = m.fromName;
            p.message.fromEmail = m.fromEmail;
            p.message.subject = m.subject;
            p.message.snippet = m.body.left(40);
            p.message.bodyPlain = m.body;
            p.message.bodyTrimmed = m.trimmed;
            p.message.sizeBytes = m.size;
            p.message.toRecipients = m.to;
            p.message.ccRecipients = m.cc;
            p.labelIds = m.labels;
            for (const Att &a : m.attachments) {
                AttachmentRecord r;
                r.messageId = m.id;
                // Built from message and file name, so m1 with a.png gives m1-a.png. Files of one
                // message therefore need different names to get different ids.
                r.attachmentId = m.id + QLatin1Char('-') + a.filename;
                r.filename = a.filename;
                r.mimeType = a.mimeType;
                r.sizeBytes = a.size;
                r.contentId = a.contentId;
                r.isInline = a.isInline;
                p.attachments.append(r);
                // An inline file doesn't raise the flag. A message whose one attachment is an
                // inline logo is stored as having none, while one regular file among several
                // inline ones is enough to set it.
                p.message.hasAttachments = p.message.hasAttachments || !a.isInline;
            }
            parsed.append(p);
        }
        db_.pool().writeBlocking([&](Database &tx) { ThreadIndexer::refresh(tx, MailWriter::save(tx, parsed)); });
    }

    // Runs one statement with bound arguments and recounts nothing. That suits tables such as
    // reminders or outbox; a change to thread rows or thread labels that the stored counts depend
    // on goes through threadSql.
    template<typename... A>
    void sql(const QString &statement, const A &...arguments)
    {
        db_.pool().writeBlocking([&](Database &tx) { tx.execute(statement, arguments...); });
    }

    // A change to thread rows that the write path cannot make, counted as
    // the thread indexer's changes are.
    void threadSql(const QStringList &threads, const QString &statement)
    {
        // The statement is handed over as a callback, so rewriteThreads can work on both sides of
        // it for the named threads. The list therefore has to name the threads that the statement
        // changes.
        db_.pool().writeBlocking(
            [&](Database &tx) { ThreadCounts::rewriteThreads(tx, threads, [&] { tx.execute(statement); }); });
    }

    // Both times are in seconds. An empty firedAt makes the reminder pending. The thread doesn't
    // have to exist, which the sidebar test uses for a reminder that belongs to no thread.
    void reminder(const QString &thread, const QString &kind, double remindAt, std::optional<double> firedAt)
    {
        sql(QStringLiteral("INSERT INTO reminders (thread_id, kind, remind_at, created_at, fired_at) VALUES (?, ?, ?, 0, ?)"),
            thread, kind, remindAt, firedAt);
    }

    // The plain auto return type hands the caller a value even if fn returns a reference, so
    // results can be used after the read has ended.
    template<typename F>
    auto read(F fn)
    {
        return db_.pool().readBlocking(fn);
    }

    // Keeps the order of the query, so comparing with a list checks the sorting too. The default
    // limit of 100 is more than the number of threads in any fixture here and so means the whole
    // list.
    QStringList ids(const ThreadFilter &filter, int limit = 100)
    {
        return read([&](Database &db) {
            QStringList out;
            for (const ThreadSummary &row : MailQueries::threads(db, filter, limit))
                out << row.id();
            return out;
        });
    }

    // Takes no limit, so it gives the size of the full list even when the page read beside it is
    // cut short.
    qint64 count(const ThreadFilter &filter)
    {
        return read([&](Database &db) { return MailQueries::threadCount(db, filter); });
    }

    // Finds one thread in the list built by the in:anywhere search, so the caller gets a row as
    // lists show it, with labels, chips and reminder, whatever mailbox the thread is in. If the
    // thread isn't listed the result is a default summary. A test that expects mostly empty fields
    // should therefore check the id as well, as the one for broken rows does.
    ThreadSummary row(const QString &thread)
    {
        const QList<ThreadSummary> page = read([](Database &db) {
            return MailQueries::threads(db, ThreadFilter::search(SearchQuery(QStringLiteral("in:anywhere"))), 1000);
        });
        for (const ThreadSummary &s : page) {
            if (s.id() == thread)
                return s;
        }
        return {};
    }

    MailDatabase &database() { return db_; }

private:
    // Declared before db_ on purpose. Members are built in this order, so the folder exists when
    // the database path is made, and destroyed in reverse, so the database is gone before its
    // folder is deleted.
    QTemporaryDir dir_;
    MailDatabase db_;
};

// Converts message times to the unit of reminder times. The division is done in double, so the
// milliseconds stay: T - 1 gives 1699999999.999.
double seconds(qint64 ms)
{
    return double(ms) / 1000.0;
}

} // namespace

Q_DECLARE_METATYPE(ThreadFilter)
Q_DECLARE_METATYPE(SqlValue)
Q_DECLARE_METATYPE(QList<Msg>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<QUrl>)

class MailQueriesTests : public QObject {
    Q_OBJECT

    std::unique_ptr<Fixture> mailboxes;

private slots:
    void initTestCase()
    {
        // One thread per situation a mailbox rule has to tell apart.
        mailboxes = std::make_unique<Fixture>();
        // Times rise down the table, so a list sorted newest first shows its threads in the
        // reverse of this order. Qt Test runs initTestCase once, before the first test, and the
        // rows of the list test all read this one database. A thread added here can therefore turn
        // up in several of the expected lists.
        mailboxes->add({
            {"m1", "inbox-social", T + 10, {"INBOX", "UNREAD", "CATEGORY_SOCIAL"}},
            {"m2", "inbox-plain", T + 20, {"INBOX"}},
            {"m3", "inbox-trashed", T + 30, {"INBOX", "TRASH"}},
            {"m4", "starred", T + 40, {"STARRED"}},
            {"m5", "starred-spam", T + 50, {"STARRED", "SPAM"}},
            {"m6", "sent", T + 60, {"SENT"}},
            {"m7", "lone-draft", T + 70, {"DRAFT"}},
            {"m8", "draft-reply", T + 80, {}},
            {"m9", "draft-reply", T + 81, {}},
            {"m10", "draft-reply", T + 82, {"DRAFT"}},
            {"m11", "sent-draft", T + 85, {"DRAFT", "SENT"}},
            {"m12", "archived", T + 90, {}},
            {"m13", "labelled", T + 100, {"INBOX", "Label_1"}},
            {"m14", "labelled-trash", T + 110, {"Label_1", "TRASH"}},
            {"m15", "remind-late", T + 120, {}},
            {"m16", "remind-soon", T + 130, {}},
            {"m17", "remind-fired", T + 140, {}},
            {"m18", "remind-trash", T + 150, {"TRASH"}},
            {"m19", "draft-spam", T + 160, {"DRAFT", "SPAM"}},
        });
        mailboxes->reminder("remind-late", "snooze", seconds(T) + 9000, std::nullopt);
        mailboxes->reminder("remind-soon", "noReply", seconds(T) + 5000, std::nullopt);
        mailboxes->reminder("remind-fired", "snooze", seconds(T) + 100, seconds(T) + 100);
        // This reminder is pending and due at T + 1000 s, before the other pending ones, so it
        // would head the Reminders list if threads in the trash weren't left out.
        mailboxes->reminder("remind-trash", "snooze", seconds(T) + 1000, std::nullopt);
    }

    void mailboxesListExactlyTheirThreads_data()
    {
        QTest::addColumn<ThreadFilter>("filter");
        QTest::addColumn<QStringList>("expected");
        // Expected ids are in list order, newest last message first, except for Reminders. Here
        // that is labelled at T + 100, then T + 30, T + 20 and T + 10.
        QTest::newRow("inbox, trashed inbox thread included")
            << ThreadFilter::mailbox(Mailbox::inbox)
            << QStringList{"labelled", "inbox-trashed", "inbox-plain", "inbox-social"};
        QTest::newRow("inbox social") << ThreadFilter::mailbox(Mailbox::inbox, InboxCategory::social)
                                      << QStringList{"inbox-social"};
        // Threads without a CATEGORY_ label belong to primary. None of these three has one, while
        // inbox-social does and drops out.
        QTest::newRow("inbox primary") << ThreadFilter::mailbox(Mailbox::inbox, InboxCategory::primary)
                                       << QStringList{"labelled", "inbox-trashed", "inbox-plain"};
        QTest::newRow("starred leaves out spam") << ThreadFilter::mailbox(Mailbox::starred) << QStringList{"starred"};
        QTest::newRow("category ignored outside the inbox")
            << ThreadFilter::mailbox(Mailbox::starred, InboxCategory::social) << QStringList{"starred"};
        QTest::newRow("reminders: pending only, soonest first, no trash")
            << ThreadFilter::mailbox(Mailbox::reminders) << QStringList{"remind-soon", "remind-late"};
        QTest::newRow("sent") << ThreadFilter::mailbox(Mailbox::sent) << QStringList{"sent-draft", "sent"};
        QTest::newRow("drafts leave out spam")
            << ThreadFilter::mailbox(Mailbox::drafts) << QStringList{"sent-draft", "draft-reply", "lone-draft"};
        // Three threads show where the draft rule ends. lone-draft is left out: it has a draft, a
        // single message and no SENT label. sent-draft also has a single message but carries SENT,
        // and draft-reply holds two other messages beside its draft, so both stay.
        QTest::newRow("archive leaves out inbox, trash, spam and lone drafts")
            << ThreadFilter::mailbox(Mailbox::archive)
            << QStringList{"remind-fired", "remind-soon", "remind-late", "archived", "sent-draft", "draft-reply",
                           "sent", "starred"};
        QTest::newRow("spam") << ThreadFilter::mailbox(Mailbox::spam) << QStringList{"draft-spam", "starred-spam"};
        QTest::newRow("trash")
            << ThreadFilter::mailbox(Mailbox::trash) << QStringList{"remind-trash", "labelled-trash", "inbox-trashed"};
        QTest::newRow("label leaves out trash") << ThreadFilter::label("Label_1") << QStringList{"labelled"};
        QTest::newRow("system label as a label") << ThreadFilter::label("SENT") << QStringList{"sent-draft", "sent"};
        QTest::newRow("unknown label") << ThreadFilter::label("Label_9") << QStringList{};
    }

    void mailboxesListExactlyTheirThreads()
    {
        QFETCH(ThreadFilter, filter);
        QFETCH(QStringList, expected);
        QCOMPARE(mailboxes->ids(filter), expected);
        // The count comes from a statement of its own, so this catches a rule that is changed for
        // the list but not for the count.
        QCOMPARE(mailboxes->count(filter), qint64(expected.size()));
        // A short page is the head of the full list; the count ignores it.
        QCOMPARE(mailboxes->ids(filter, 2), expected.mid(0, 2));
        // A limit of 0 gives an empty page, not an unlimited one.
        QCOMPARE(mailboxes->ids(filter, 0), QStringList{});
    }

    void whereClauseOfEveryMailbox_data()
    {
        QTest::addColumn<ThreadFilter>("filter");
        QTest::addColumn<QString>("clause");
        QTest::addColumn<SqlArguments>("arguments");
        // The leading + is SQLite's way to keep a term from being used for an index lookup on that
        // column, so it steers the query plan without changing the result. The test compares the
        // text as a whole, so losing the + fails here although the lists would stay the same.
        const QString member = "+t.id IN (SELECT thread_id FROM thread_labels WHERE label_id = ?)";
        const QString clean = "NOT t.is_trashed AND NOT t.is_spam";
        QTest::newRow("inbox") << ThreadFilter::mailbox(Mailbox::inbox) << "WHERE " + member << SqlArguments{"INBOX"};
        QTest::newRow("inbox forums") << ThreadFilter::mailbox(Mailbox::inbox, InboxCategory::forums)
                                      << "WHERE " + member + " AND t.category = ?" << SqlArguments{"INBOX", "forums"};
        QTest::newRow("starred") << ThreadFilter::mailbox(Mailbox::starred) << "WHERE t.is_starred AND " + clean
                                 << SqlArguments{};
        // Reminders are joined with a LEFT JOIN, so a thread without one has nulls in every r
        // column. fired_at IS NULL alone would let such threads through, and the test on
        // r.thread_id keeps them out.
        QTest::newRow("reminders") << ThreadFilter::mailbox(Mailbox::reminders)
                                   << "WHERE r.thread_id IS NOT NULL AND r.fired_at IS NULL AND " + clean
                                   << SqlArguments{};
        // The category passed along leaves no trace in the clause or the arguments, since it
        // applies to the inbox only.
        QTest::newRow("sent") << ThreadFilter::mailbox(Mailbox::sent, InboxCategory::social)
                              << "WHERE " + member + " AND " + clean << SqlArguments{"SENT"};
        QTest::newRow("drafts") << ThreadFilter::mailbox(Mailbox::drafts) << "WHERE t.has_draft AND " + clean
                                << SqlArguments{};
        // The membership test occurs twice, so there are two placeholders. Arguments are bound by
        // position: INBOX fills the first and SENT the one inside the draft rule, and swapping
        // them would turn the meaning of the clause around.
        QTest::newRow("archive")
            << ThreadFilter::mailbox(Mailbox::archive)
            << "WHERE NOT " + member + " AND " + clean
                   + " AND NOT (t.has_draft AND t.message_count <= 1 AND NOT " + member + ")"
            << SqlArguments{"INBOX", "SENT"};
        QTest::newRow("spam") << ThreadFilter::mailbox(Mailbox::spam) << "WHERE " + member << SqlArguments{"SPAM"};
        QTest::newRow("trash") << ThreadFilter::mailbox(Mailbox::trash) << "WHERE " + member << SqlArguments{"TRASH"};
        QTest::newRow("label") << ThreadFilter::label("Label_7") << "WHERE " + member + " AND " + clean
                               << SqlArguments{"Label_7"};
        // A search without terms is still limited to threads outside trash and spam.
        QTest::newRow("empty search") << ThreadFilter::search(SearchQuery()) << "WHERE " + clean << SqlArguments{};
    }

    void whereClauseOfEveryMailbox()
    {
        QFETCH(ThreadFilter, filter);
        QFETCH(QString, clause);
        QFETCH(SqlArguments, arguments);
        const auto [gotClause, gotArguments] = MailQueries::whereClause(filter);
        QCOMPARE(gotClause, clause);
        QVERIFY(gotArguments == arguments);
    }

    // The inner SELECT works out only ids and sort keys and cuts them to 50. Full rows, joined
    // label ids and reminder columns are then fetched for those 50 at most, instead of for the
    // whole inbox before sorting.
    void pageStatementPicksThePageFirst()
    {
        const auto [sql, arguments] = MailQueries::pageStatement(ThreadFilter::mailbox(Mailbox::inbox), 50);
        // sort_key is the later of the last message, in milliseconds, and the reminder's fired
        // time, turned from seconds into milliseconds, with 0 standing in when none has fired.
        // SQLite keeps the table order of a CROSS JOIN, so the page drives the lookup of the
        // threads. The sort is repeated outside because a join doesn't promise to keep the order
        // of its subquery.
        const QString expected = QStringLiteral(
            "SELECT t.*, (SELECT group_concat(label_id, '\x1f') FROM thread_labels l WHERE l.thread_id = t.id) AS "
            "label_ids,\nr.kind AS reminder_kind, r.remind_at AS reminder_at, r.fired_at AS reminder_fired_at\n"
            "FROM (\n    SELECT t.id AS id, MAX(t.last_message_at, IFNULL(CAST(r.fired_at * 1000 AS INTEGER), 0)) AS "
            "sort_key\n    FROM threads t LEFT JOIN reminders r ON r.thread_id = t.id\n    WHERE +t.id IN (SELECT "
            "thread_id FROM thread_labels WHERE label_id = ?)\n    ORDER BY sort_key DESC\n    LIMIT 50\n) page\n"
            "CROSS JOIN threads t ON t.id = page.id\nLEFT JOIN reminders r ON r.thread_id = t.id\n"
            "ORDER BY page.sort_key DESC");
        QCOMPARE(sql, expected);
        // The limit is part of the statement text, so the label is the one bound value.
        QVERIFY(arguments == SqlArguments{"INBOX"});
    }

    void firedReminderLiftsAThreadInTheInbox()
    {
        Fixture f;
        // The threads are 50 seconds apart. While the reminder of the older one is pending, it has
        // no effect on the order.
        f.add({{"a", "older", T, {"INBOX"}}, {"b", "newer", T + 50'000, {"INBOX"}}});
        f.reminder("older", "snooze", seconds(T) + 10, std::nullopt);
        QCOMPARE(f.ids(ThreadFilter::mailbox(Mailbox::inbox)), (QStringList{"newer", "older"}));
        // Once fired at T + 100 s, the reminder gives the older thread an effective time of T +
        // 100000 ms, which beats the T + 50000 ms of the newer one. The UPDATE needs no WHERE
        // because this fixture holds one reminder.
        f.sql(QStringLiteral("UPDATE reminders SET fired_at = ?"), seconds(T) + 100);
        QCOMPARE(f.ids(ThreadFilter::mailbox(Mailbox::inbox)), (QStringList{"older", "newer"}));
        const ThreadSummary lifted = f.row("older");
        QVERIFY(lifted.reminder.has_value());
        QCOMPARE(lifted.reminder->kind, ReminderKind(ReminderKind::snooze));
        QCOMPARE(lifted.reminder->remindAt, seconds(T) + 10);
        QCOMPARE(lifted.reminder->firedAt, std::optional<double>(seconds(T) + 100));
        // The other lists keep the last message's time.
        QCOMPARE(f.ids(ThreadFilter::label("INBOX")), (QStringList{"newer", "older"}));
    }

    void rowsDecodeLabelsParticipantsAndReminders()
    {
        Fixture f;
        // The two messages of this thread cover a name with quotes in it and a sender without a
        // name. The participants must come back in message order, with the absent name still
        // absent and not turned into an empty string.
        f.add({{"a", "plain", T, {"INBOX", "Label_2"}, {}, "x", "s", "Ann \"A\" Lee", "ann@example.com"},
               {"b", "plain", T + 1, {}, {}, "y", "s", std::nullopt, "bob@example.com"},
               {"c", "broken", T, {}},
               {"d", "oddkind", T, {}}});
        // Participants that can't be decoded must cost the row just that field: the thread is
        // still listed, with an empty list of participants.
        f.sql(QStringLiteral("UPDATE threads SET participants = 'not json' WHERE id = 'broken'"));
        // Kinds are matched with their exact case, so Snooze is unknown. The thread stays in the
        // list and is shown without a reminder.
        f.reminder("oddkind", "Snooze", seconds(T), std::nullopt);

        const ThreadSummary plain = f.row("plain");
        // Sorted first because the label ids are joined by group_concat without an ORDER BY, which
        // leaves their order open.
        QStringList labels = plain.labelIds;
        labels.sort();
        QCOMPARE(labels, (QStringList{"INBOX", "Label_2"}));
        QCOMPARE(plain.participants,
                 (QList<EmailAddress>{{QStringLiteral("Ann \"A\" Lee"), "ann@example.com"}, {std::nullopt, "bob@example.com"}}));
        QVERIFY(!plain.reminder);

        const ThreadSummary broken = f.row("broken");
        QCOMPARE(broken.id(), QStringLiteral("broken"));
        QVERIFY(broken.participants.isEmpty());
        QVERIFY(broken.labelIds.isEmpty());

        QCOMPARE(f.row("oddkind").id(), QStringLiteral("oddkind"));
        QVERIFY(!f.row("oddkind").reminder);
    }

    void attachmentChips_data()
    {
        QTest::addColumn<QList<Msg>>("messages");
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<qint64>("count");
        const auto pdf = [](const QString &name, qint64 size = 100) { return Att{name, "application/pdf", size}; };
        const auto jpg = [](const QString &name) { return Att{name, "image/jpeg", 100}; };
        // Three chips are shown at most, but the count covers all files. The documents 2, 4 and 5
        // fill the three places although 1.jpg was stored first, and the count is 5.
        QTest::newRow("documents before images, three shown")
            << QList<Msg>{{"a", "t", T, {}, {jpg("1.jpg"), pdf("2.pdf"), jpg("3.jpg"), pdf("4.pdf"), pdf("5.pdf")}}}
            << QStringList{"a/2.pdf", "a/4.pdf", "a/5.pdf"} << qint64(5);
        QTest::newRow("images fill up after documents")
            << QList<Msg>{{"a", "t", T, {}, {jpg("1.jpg"), pdf("2.pdf"), jpg("3.jpg")}}}
            << QStringList{"a/2.pdf", "a/1.jpg", "a/3.jpg"} << qint64(3);
        // Four attachments are stored, but same.pdf with size 7 is in both messages and counts
        // once, which makes 3. The copy in the newer message is the one shown, hence b/same.pdf
        // and not a/same.pdf.
        QTest::newRow("newest message first, same file counted once")
            << QList<Msg>{{"a", "t", T, {}, {pdf("old.pdf"), pdf("same.pdf", 7)}},
                          {"b", "t", T + 1, {}, {pdf("same.pdf", 7), pdf("new.pdf")}}}
            << QStringList{"b/same.pdf", "b/new.pdf", "a/old.pdf"} << qint64(3);
        // Name and size together decide whether two files are the same, so sizes 1 and 2 make two
        // files out of one name.
        QTest::newRow("same name, other size counts twice")
            << QList<Msg>{{"a", "t", T, {}, {pdf("x.pdf", 1)}}, {"b", "t", T + 1, {}, {pdf("x.pdf", 2)}}}
            << QStringList{"b/x.pdf", "a/x.pdf"} << qint64(2);
        // Only a lower-case image type makes a file an image. raw has no type and LOUD.PNG has
        // IMAGE/PNG, so both go before p.jpg even though that was stored first.
        QTest::newRow("no or upper-case image type is a document")
            << QList<Msg>{{"a", "t", T, {}, {jpg("p.jpg"), Att{"raw", std::nullopt, 5}, Att{"LOUD.PNG", "IMAGE/PNG", 5}}}}
            << QStringList{"a/raw", "a/LOUD.PNG", "a/p.jpg"} << qint64(3);
        QTest::newRow("inline only: no chips")
            << QList<Msg>{{"a", "t", T, {}, {Att{"cid.png", "image/png", 5, true, "c1"}}}} << QStringList{} << qint64(0);
    }

    void attachmentChips()
    {
        QFETCH(QList<Msg>, messages);
        QFETCH(QStringList, chips);
        QFETCH(qint64, count);
        Fixture f;
        f.add(messages);
        // A second thread on the same page shows that files are handed to the right thread when
        // the chips of several rows are read.
        f.add({{"z", "other", T, {}, {Att{"other.pdf", "application/pdf"}}}});
        // A thread whose row claims attachments that are all inline.
        f.sql(QStringLiteral("UPDATE threads SET has_attachments = 1"));
        const ThreadSummary row = f.row("t");
        QStringList names;
        // The message id is part of the name because two messages can hold files called the same,
        // and the test has to see which one was picked.
        for (const AttachmentRecord &a : row.attachments)
            names << a.messageId + u'/' + a.filename;
        QCOMPARE(names, chips);
        QCOMPARE(row.attachmentCount, count);
        QCOMPARE(f.row("other").attachmentCount, qint64(1));
    }

    // A page read again with the rows of an earlier read: exactly what a
    // fresh read gives, and every row the change left alone is the earlier
    // row itself (its participants not decoded again), in a list with a
    // quick plan and in the Reminders list without one; read whole, and
    // read after a change that named the threads it touched. The page holds
    // the whole list, or only its first four threads (a thread that leaves
    // lets the next one in).
    void rereadingAPageTakesOnlyChangedRowsAnew_data()
    {
        QTest::addColumn<ThreadFilter>("filter");
        QTest::addColumn<QString>("change");
        // Threads on the new page whose rows must be built anew. This differs from touched when a
        // thread leaves: t4 is named by the write, but it has no row on the new page to be
        // checked.
        QTest::addColumn<QStringList>("changed");
        QTest::addColumn<QStringList>("touched"); // as the write names them
        const ThreadFilter inbox = ThreadFilter::mailbox(Mailbox::inbox);
        const ThreadFilter reminders = ThreadFilter::mailbox(Mailbox::reminders);
        const ThreadFilter starred = ThreadFilter::mailbox(Mailbox::starred);
        const QStringList t3{"t3"};
        QTest::newRow("star") << inbox << "star" << t3 << t3;
        QTest::newRow("reply with a file from someone new") << inbox << "reply" << t3 << t3;
        QTest::newRow("reminder") << inbox << "remind" << t3 << t3;
        QTest::newRow("subject only") << inbox << "subject" << t3 << t3;
        QTest::newRow("label only") << inbox << "label" << t3 << t3;
        QTest::newRow("leaves") << inbox << "leave" << QStringList{} << QStringList{"t4"};
        QTest::newRow("leaves, another arrives")
            << inbox << "swap" << QStringList{"fresh"} << QStringList{"t4", "fresh"};
        QTest::newRow("nothing") << inbox << "none" << QStringList{} << QStringList{};
        QTest::newRow("reminders: one moves") << reminders << "later" << t3 << t3;
        QTest::newRow("starred: one enters") << starred << "star" << t3 << t3;
    }

    void rereadingAPageTakesOnlyChangedRowsAnew()
    {
        QFETCH(ThreadFilter, filter);
        QFETCH(QString, change);
        QFETCH(QStringList, changed);
        QFETCH(QStringList, touched);
        Fixture f;
        // Six threads one second apart, with reminders due in the opposite order to the inbox. The
        // first four rows are t5 to t2 in the inbox and t0 to t3 in Reminders, so t3, which most
        // changes aim at, starts on the short page of both.
        for (int i = 0; i < 6; ++i) {
            const QString thread = QStringLiteral("t%1").arg(i);
            f.add({{thread + "-a", thread, T + i * 1000, {"INBOX"}, {Att{"a.pdf", "application/pdf"}}}});
            f.reminder(thread, "snooze", seconds(T) + 5000 + i, std::nullopt);
        }
        // Gives the starred list a row before the change, so that t3 enters a list that already
        // has an earlier row to be reused.
        f.threadSql({"t5"}, QStringLiteral("UPDATE threads SET is_starred = 1 WHERE id = 't5'"));
        const auto page = [&](int limit) {
            return f.read([&](Database &db) { return MailQueries::threads(db, filter, limit); });
        };
        // 100 holds the whole list and 4 cuts it, so that a thread that leaves must be replaced by
        // one the earlier page didn't have.
        const QList<int> limits{100, 4};
        QList<QList<ThreadSummary>> earlier;
        // These pages have to be read before the change below, since they stand for what a caller
        // still holds from its last read.
        for (int limit : limits)
            earlier << page(limit);

        if (change == "star") {
            f.threadSql({"t3"}, QStringLiteral("UPDATE threads SET is_starred = 1 WHERE id = 't3'"));
        } else if (change == "reply") {
            // T + 3500 lies between t3 at T + 3000 and t4 at T + 4000. The thread keeps its place
            // in the inbox while its participants, files and last message change, so a reused row
            // can't be noticed by its position.
            Msg reply{"t3-b", "t3", T + 3500, {"INBOX"}, {Att{"b.pdf", "application/pdf"}}};
            reply.fromEmail = QStringLiteral("zed@example.com");
            f.add({reply});
        } else if (change == "subject") {
            // Subjecu has the length of Subject and differs in the last letter only, so comparing
            // lengths would miss the change.
            f.threadSql({"t3"}, QStringLiteral("UPDATE threads SET subject = 'Subjecu' WHERE id = 't3'"));
        } else if (change == "label") {
            f.threadSql({"t3"},
                        QStringLiteral("INSERT INTO thread_labels (thread_id, label_id) VALUES ('t3', 'Label_9')"));
        } else if (change == "remind") {
            // The fired time of T + 10 s is later than the last message of t5 at T + 5 s, so t3
            // moves to the top of the inbox. The thread row itself stays as it was, so plain sql
            // is enough.
            f.sql(QStringLiteral("UPDATE reminders SET fired_at = ? WHERE thread_id = 't3'"), seconds(T) + 10);
        } else if (change == "leave" || change == "swap") {
            // Without INBOX the thread is off the inbox page. With a limit of 4 the page was t5,
            // t4, t3, t2 and becomes t5, t3, t2, t1, where t1 is new.
            f.threadSql({"t4"},
                        QStringLiteral("DELETE FROM thread_labels WHERE thread_id = 't4' AND label_id = 'INBOX'"));
            if (change == "swap") {
                // At T + 9000 this thread is newer than t5, so it takes the top of the page in the
                // same step in which t4 leaves.
                f.add({{"fresh-a", "fresh", T + 9000, {"INBOX"}}});
                f.reminder("fresh", "snooze", seconds(T) + 4000, std::nullopt);
            }
        } else if (change == "later") {
            f.sql(QStringLiteral("UPDATE reminders SET remind_at = ? WHERE thread_id = 't3'"), seconds(T) + 9000);
        }

        for (qsizetype k = 0; k < limits.size(); ++k) {
            const int limit = limits[k];
            // The earlier rows by thread id, in the form threads takes them for reuse.
            QHash<QString, ThreadSummary> byId;
            for (const ThreadSummary &row : std::as_const(earlier[k]))
                byId.insert(row.id(), row);
            // Read without any earlier rows, so it is the reference for both ways of reusing them.
            // The check that it isn't empty keeps the comparisons below from passing on nothing.
            const QList<ThreadSummary> fresh = page(limit);
            QVERIFY(!fresh.isEmpty());
            // This read isn't told what has changed and has to find out by comparing with the
            // earlier rows. The next one is given the names of the touched threads instead.
            const QList<ThreadSummary> reread =
                f.read([&](Database &db) { return MailQueries::threads(db, filter, limit, byId); });
            const QList<ThreadSummary> afterChange = f.read([&](Database &db) {
                return MailQueries::threadsAfterChange(db, filter, limit, earlier[k],
                                                       QSet<QString>(touched.cbegin(), touched.cend()));
            });
            QCOMPARE(reread, fresh);
            QCOMPARE(afterChange, fresh);
            // Chips are read again for every row that has them when the page
            // is read whole (their rows are renumbered whenever a message is
            // saved again), only for the touched ones after a named change.
            for (const QList<ThreadSummary> &rows : {reread, afterChange}) {
                for (const ThreadSummary &row : rows) {
                    // isSharedWith asks whether two Qt containers use the same block of data,
                    // which holds for a copy of the earlier row. Participants decoded again would
                    // be equal in value but have a block of their own, so comparing values
                    // couldn't show the difference.
                    const bool shared = byId.contains(row.id())
                                        && row.participants.isSharedWith(byId.value(row.id()).participants)
                                        && row.record.id.isSharedWith(byId.value(row.id()).record.id);
                    // A row must be shared exactly when it is unchanged and was on the earlier
                    // page. In the leave case with a limit of 4, changed is empty, yet t1 must not
                    // count as shared because no earlier row for it exists.
                    QVERIFY2(shared != (changed.contains(row.id()) || !byId.contains(row.id())), qPrintable(row.id()));
                }
            }
        }
    }

    void conversationWithLabelsAttachmentsAndQuotes()
    {
        Fixture f;
        const QString first = QStringLiteral("Could you send me the signed contract before Friday please?");
        // m2 is stored before m1 although it is later, so the expected order m1, m2, m3 has to
        // come from the message times. Its body quotes the whole text of m1 after "> ". The
        // message in another thread must not show up in the result.
        f.add({{"m2", "t", T + 2, {"INBOX", "UNREAD"}, {Att{"b.pdf", "application/pdf"}, Att{"a.pdf", "application/pdf"}},
                "Here it is.\n\n> " + first, "Re: contract", "Bob", "bob@example.com", QStringLiteral("Here it is.")},
               {"m1", "t", T + 1, {"SENT"}, {Att{"logo.png", "image/png", 9, true, "logo"}}, first},
               {"m3", "t", T + 3, {}, {}, "Thanks, received."},
               {"x", "elsewhere", T, {"INBOX"}}});
        f.reminder("t", "noReply", seconds(T) + 99, std::nullopt);

        const std::optional<ThreadDetail> detail = f.read([](Database &db) { return MailQueries::thread(db, "t"); });
        QVERIFY(detail.has_value());
        QCOMPARE(detail->summary.id(), QStringLiteral("t"));
        QVERIFY(detail->summary.record.hasAttachments);
        // In a conversation the files hang on the messages, so the summary has no chips and a
        // count of 0 while its hasAttachments flag is still set.
        QVERIFY(detail->summary.attachments.isEmpty());
        QCOMPARE(detail->summary.attachmentCount, qint64(0));
        QVERIFY(detail->summary.reminder.has_value());
        QCOMPARE(detail->messages.size(), 3);
        QCOMPARE(detail->messages[0].id(), QStringLiteral("m1"));
        QCOMPARE(detail->messages[1].id(), QStringLiteral("m2"));
        QCOMPARE(detail->messages[2].id(), QStringLiteral("m3"));
        QCOMPARE(detail->messages[0].labelIds, QStringList{"SENT"});
        QStringList labels = detail->messages[1].labelIds;
        labels.sort();
        QCOMPARE(labels, (QStringList{"INBOX", "UNREAD"}));
        QVERIFY(detail->messages[2].labelIds.isEmpty());
        QVERIFY(detail->messages[0].attachments.isEmpty()); // inline only
        QCOMPARE(detail->messages[1].attachments.size(), 2);
        // Ascending row id: the order they were stored in.
        QCOMPARE(detail->messages[1].attachments[0].filename, QStringLiteral("b.pdf"));
        QCOMPARE(detail->messages[1].attachments[1].filename, QStringLiteral("a.pdf"));
        QVERIFY(!detail->messages[0].quotedReply);
        // The quoted text of m2 is found in m1, an earlier message of the same thread, and the
        // result names that message. m1 and m3 quote nothing and have no value here.
        QCOMPARE(detail->messages[1].quotedReply, std::optional(QuotedReply::earlier({"m1"})));
        QVERIFY(!detail->messages[2].quotedReply);

        // An unknown thread id gives an empty result, not a detail without messages.
        QVERIFY(!f.read([](Database &db) { return MailQueries::thread(db, "missing"); }).has_value());
    }

    void countsOfTheSidebar()
    {
        Fixture f;
        f.add({
            {"s1", "social-unread", T, {"INBOX", "CATEGORY_SOCIAL", "UNREAD"}},
            {"s2", "social-unread", T + 1, {"INBOX", "CATEGORY_SOCIAL", "UNREAD"}},
            {"s3", "social-read", T, {"INBOX", "CATEGORY_SOCIAL"}},
            {"u1", "updates-read", T, {"INBOX", "CATEGORY_UPDATES"}},
            {"p1", "primary-unread-trash", T, {"INBOX", "UNREAD", "TRASH"}},
            {"a1", "archived-unread", T, {"UNREAD", "Label_1"}},
            {"a2", "labelled-spam", T, {"Label_1", "SPAM", "STARRED"}},
            {"st", "starred", T, {"STARRED", "Label_1"}},
            {"d1", "draft-spam", T, {"DRAFT", "SPAM"}},
            {"d2", "draft-trash", T, {"DRAFT", "TRASH"}},
            {"d3", "draft", T, {"DRAFT"}},
            {"o1", "odd-category", T, {"INBOX"}},
        });
        // Primary with a capital P matches no known category. The thread drops out of the category
        // and inbox counts but keeps its INBOX label, so it still counts there.
        f.threadSql({"odd-category"}, QStringLiteral("UPDATE threads SET category = 'Primary' WHERE id = 'odd-category'"));
        f.reminder("draft-trash", "snooze", 5000.5, std::nullopt);
        f.reminder("starred", "snooze", 7000, std::nullopt);
        f.reminder("draft", "snooze", 100, 200.0);
        // No thread has this id. With a due time of 10 the reminder would be the next one if it
        // were counted.
        f.reminder("gone", "snooze", 10, std::nullopt);

        const MailboxCounts counts = f.read([](Database &db) { return MailQueries::counts(db); });
        MailboxCounts expected;
        // Threads in the trash count for the inbox, as they do in its list. That makes
        // social-unread and primary-unread-trash the two unread ones, and the trashed thread is
        // also the one in primary.
        expected.categoryUnread = {{InboxCategory::social, 1}, {InboxCategory::primary, 1}};
        expected.categoryTotal = {{InboxCategory::social, 2}, {InboxCategory::updates, 1}, {InboxCategory::primary, 1}};
        expected.inboxUnread = 2;
        // Two social threads, one from updates and one from primary. odd-category would be the
        // fifth.
        expected.inboxTotal = 4;
        expected.starred = 1;
        expected.drafts = 2;
        // draft-trash and starred have pending reminders; the one of draft has fired. The count
        // includes the thread in the trash, and its 5000.5 comes before the 7000 of starred.
        expected.reminders = 2;
        expected.nextReminderAt = 5000.5;
        // Label counts leave out trash and spam. INBOX is 4 as well, but from other threads than
        // the inbox total: odd-category counts here and primary-unread-trash doesn't. For the same
        // reason Label_1 is 2, without labelled-spam.
        expected.labels = {{"INBOX", 4}, {"CATEGORY_SOCIAL", 2}, {"CATEGORY_UPDATES", 1}, {"UNREAD", 2},
                           {"Label_1", 2}, {"STARRED", 1}, {"DRAFT", 1}};
        // The maps are compared one by one first, so a failure names the one that differs. The
        // comparison of the whole covers the plain numbers too.
        QCOMPARE(counts.categoryUnread, expected.categoryUnread);
        QCOMPARE(counts.categoryTotal, expected.categoryTotal);
        QCOMPARE(counts.labels, expected.labels);
        QVERIFY(counts == expected);

        Fixture empty;
        QVERIFY(empty.read([](Database &db) { return MailQueries::counts(db); }) == MailboxCounts());
    }

    void syncStatusFromTheStateRow_data()
    {
        QTest::addColumn<QString>("status");
        // An empty history id marks a mailbox whose first sync isn't done, which is what
        // isInitialSync reports.
        QTest::addColumn<std::optional<QString>>("historyId");
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("initial");
        QTest::newRow("partial with history") << "partial" << std::optional<QString>("42") << int(SyncStatus::Phase::partial)
                                              << false;
        QTest::newRow("full, first sync") << "full" << std::optional<QString>() << int(SyncStatus::Phase::full) << true;
        QTest::newRow("error") << "error" << std::optional<QString>("1") << int(SyncStatus::Phase::error) << false;
        // Status text is matched with its exact case. Anything unknown falls back to idle and
        // isn't treated as an error.
        QTest::newRow("unknown text reads as idle")
            << "Partial" << std::optional<QString>("1") << int(SyncStatus::Phase::idle) << false;
    }

    void syncStatusFromTheStateRow()
    {
        QFETCH(QString, status);
        QFETCH(std::optional<QString>, historyId);
        QFETCH(int, phase);
        QFETCH(bool, initial);
        Fixture f;
        // Without a state row the status is plain idle.
        QVERIFY(f.read([](Database &db) { return MailQueries::syncStatus(db); }) == SyncStatus::idle);
        // The progress numbers and the error text are passed through whatever the status says, so
        // boom is expected for the partial and full rows too.
        f.sql(QStringLiteral("INSERT INTO sync_state (id, last_history_id, status, error_message, last_synced_at, "
                             "full_sync_processed, full_sync_total) VALUES (1, ?, ?, 'boom', 1234.5, 7, 9)"),
              historyId, status);
        const SyncStatus got = f.read([](Database &db) { return MailQueries::syncStatus(db); });
        QCOMPARE(int(got.phase.value()), phase);
        QCOMPARE(got.isInitialSync, initial);
        QCOMPARE(got.processed, qint64(7));
        QCOMPARE(got.total, qint64(9));
        QCOMPARE(got.errorMessage, std::optional<QString>("boom"));
        QCOMPARE(got.lastSyncedAt, std::optional<double>(1234.5));
    }

    void accountFromItsRow_data()
    {
        QTest::addColumn<std::optional<QString>>("avatar");
        QTest::addColumn<QString>("state");
        QTest::addColumn<std::optional<QUrl>>("url");
        QTest::addColumn<bool>("expired");
        QTest::newRow("expired with avatar") << std::optional<QString>("https://img.example.com/a.png") << "expired"
                                             << std::optional<QUrl>(QUrl("https://img.example.com/a.png")) << true;
        QTest::newRow("active without avatar") << std::optional<QString>() << "active" << std::optional<QUrl>() << false;
        // Two fallbacks in one row: text that is not a valid URL gives no avatar, and Expired with
        // a capital letter doesn't count as an expired session.
        QTest::newRow("unusable avatar text") << std::optional<QString>("http://exa mple.com:99999/%zz") << "Expired"
                                              << std::optional<QUrl>() << false;
    }

    void accountFromItsRow()
    {
        QFETCH(std::optional<QString>, avatar);
        QFETCH(QString, state);
        QFETCH(std::optional<QUrl>, url);
        QFETCH(bool, expired);
        Fixture f;
        // Before the row is written there is no account at all, which is different from an account
        // with empty fields.
        QVERIFY(!f.read([](Database &db) { return MailQueries::account(db); }).has_value());
        f.sql(QStringLiteral("INSERT INTO account (id, user_id, email, name, avatar_url, session_state) VALUES (1, 'u1', "
                             "'me@example.com', NULL, ?, ?)"),
              avatar, state);
        const std::optional<Account> got = f.read([](Database &db) { return MailQueries::account(db); });
        QVERIFY(got.has_value());
        QCOMPARE(got->userId, QStringLiteral("u1"));
        QCOMPARE(got->email, std::optional<QString>("me@example.com"));
        QVERIFY(!got->name);
        QCOMPARE(got->avatarURL, url);
        QCOMPARE(got->isSessionExpired, expired);
    }

    void labelListsAndLookups()
    {
        Fixture f;
        f.sql(QStringLiteral("INSERT INTO labels (id, name, type, label_list_visibility) VALUES "
                             "('INBOX', 'INBOX', 'system', NULL), ('L1', 'zeta', 'user', NULL), "
                             "('L2', 'Alpha', 'user', 'labelShow'), ('L3', 'beta', 'user', 'labelHide'), "
                             "('L4', 'Gamma', 'user', 'labelShowIfUnread')"));
        const auto names = [](const QList<LabelRecord> &labels) {
            QStringList out;
            for (const LabelRecord &l : labels)
                out << l.name;
            return out;
        };
        // INBOX is left out as a system label and beta because it is set to labelHide. A null
        // visibility and labelShowIfUnread both keep a label in the list.
        QCOMPARE(names(f.read([](Database &db) { return MailQueries::userLabels(db); })),
                 (QStringList{"Alpha", "Gamma", "zeta"}));
        // The order ignores case. Sorted by character code, beta would come after INBOX.
        QCOMPARE(names(f.read([](Database &db) { return MailQueries::allLabels(db); })),
                 (QStringList{"Alpha", "beta", "Gamma", "INBOX", "zeta"}));

        f.add({{"m1", "t1", T, {}, {Att{"a.png", "image/png", 5, true, "img-1"}, Att{"b.png", "image/png", 6, true, "img-2"}}}});
        const auto inlineImage = [&](const QString &message, const QString &cid) {
            return f.read([=](Database &db) { return MailQueries::inlineAttachment(db, message, cid); });
        };
        QCOMPARE(inlineImage("m1", "img-2")->filename, QStringLiteral("b.png"));
        // Content ids are matched with their exact case, and within the given message only, as the
        // next check shows.
        QVERIFY(!inlineImage("m1", "IMG-2"));
        QVERIFY(!inlineImage("m2", "img-1"));

        QCOMPARE(f.read([](Database &db) { return MailQueries::pendingActionCount(db); }), qint64(0));
        // Rows are counted as they are, whether tried three times or not yet. The payload is not
        // decoded either, since {} would not give a modify action.
        f.sql(QStringLiteral("INSERT INTO outbox (kind, thread_id, payload, attempts, next_attempt_at, created_at) VALUES "
                             "('modify', 't1', '{}', 3, 0, 0), ('trash', 't1', '{}', 0, 0, 0)"));
        QCOMPARE(f.read([](Database &db) { return MailQueries::pendingActionCount(db); }), qint64(2));
    }

    void inboxIdsAndDatesUseTheEffectiveTime()
    {
        Fixture f;
        f.add({{"a", "at-cutoff", T, {"INBOX"}},
               {"b", "before", T - 1, {"INBOX", "CATEGORY_SOCIAL"}},
               {"c", "lifted", T - 5000, {"INBOX"}},
               {"d", "pending", T - 3000, {"INBOX"}},
               {"e", "archived", T - 9000, {}}});
        // Fired at T + 2 s, this reminder gives the thread an effective time of T + 2000 ms in
        // place of its message's T - 5000. The pending one below leaves its thread at T - 3000.
        f.reminder("lifted", "snooze", 1, seconds(T) + 2);
        f.reminder("pending", "snooze", seconds(T) + 50, std::nullopt);

        const auto ids = [&](double before, std::optional<InboxCategory> category) {
            QStringList out = f.read([=](Database &db) { return MailQueries::inboxThreadIds(db, before, category); });
            out.sort();
            return out;
        };
        // The cutoff is exclusive: the thread at exactly T is not before T. lifted is missing too,
        // because its effective time is later.
        QCOMPARE(ids(seconds(T), std::nullopt), (QStringList{"before", "pending"}));
        // Milliseconds are truncated, not rounded.
        QCOMPARE(ids(seconds(T) + 0.0008, std::nullopt), (QStringList{"before", "pending"}));
        // T + 1.5 ms is cut to T + 1, which is past at-cutoff. The T + 0.8 ms above is cut to T
        // and so excludes it; rounding would have let it in.
        QCOMPARE(ids(seconds(T) + 0.0015, std::nullopt), (QStringList{"at-cutoff", "before", "pending"}));
        QCOMPARE(ids(seconds(T) + 3, std::nullopt), (QStringList{"at-cutoff", "before", "lifted", "pending"}));
        QCOMPARE(ids(seconds(T) + 3, InboxCategory::social), QStringList{"before"});
        QCOMPARE(ids(seconds(T) + 3, InboxCategory::forums), QStringList{});
        // Neither value can be turned into whole milliseconds. Infinity must still take in all
        // four inbox threads, and NaN must match none.
        QCOMPARE(ids(std::numeric_limits<double>::infinity(), std::nullopt).size(), 4);
        QCOMPARE(ids(std::nan(""), std::nullopt), QStringList{});

        QList<double> dates = f.read([](Database &db) { return MailQueries::inboxDates(db, std::nullopt); });
        // Sorted here so that the test doesn't depend on the order in which the query returns the
        // dates.
        std::sort(dates.begin(), dates.end());
        // Dates are effective times in seconds, so the last one is the fired time of lifted and
        // not that of its message.
        QCOMPARE(dates, (QList<double>{seconds(T - 3000), seconds(T - 1), seconds(T), seconds(T) + 2}));
        QCOMPARE(f.read([](Database &db) { return MailQueries::inboxDates(db, InboxCategory::social); }),
                 QList<double>{seconds(T - 1)});
    }
};

QH_TEST(MailQueriesTests)

namespace {

// Noon keeps a message on its calendar day under any time shift of less than twelve hours, so the
// date searches don't depend on where the day starts.
qint64 noonUtc(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch();
}

// Builds a message from a sender in the usual "Name <address>" form. from must be text that
// EmailAddress::parse accepts, because the result is dereferenced at once. The recipient is Me
// unless the caller replaces it afterwards, as the sent message does.
Msg mail(const QString &id, const QString &thread, qint64 at, const QStringList &labels, const QString &from,
         const QString &subject, const QString &body)
{
    Msg m{id, thread, at, labels};
    const auto address = EmailAddress::parse(from);
    m.fromName = address->name;
    m.fromEmail = address->email;
    m.subject = subject;
    m.body = body;
    m.to = QStringLiteral("Me <me@example.com>");
    return m;
}

} // namespace

// Searches run end to end: typed text, parsed with a fixed "now", through the
// list and count statements on a real database with its full-text index.
class MailQueriesSearchTests : public QObject {
    Q_OBJECT

    std::unique_ptr<Fixture> f;

    // Returns the ids found, or a single line of text if the count statement disagrees with the
    // list. That line matches no expected list, so the comparison in the test fails and prints the
    // reason.
    QStringList search(const QString &text)
    {
        const SearchQuery query =
            SearchQuery::parse(text, QDateTime(QDate(2024, 5, 2), QTime(12, 0), QTimeZone::utc()));
        const ThreadFilter filter = ThreadFilter::search(query);
        const QStringList ids = f->ids(filter);
        if (f->count(filter) != ids.size())
            return {QStringLiteral("count %1 differs from the list").arg(f->count(filter))};
        return ids;
    }

private slots:
    void initTestCase()
    {
        f = std::make_unique<Fixture>();
        Msg invoice = mail("i1", "invoice", noonUtc(2024, 1, 20), {"INBOX", "UNREAD"}, "Billing Dept <billing@acme.com>",
                           "Your invoices for March", "Please find the invoices attached.");
        invoice.attachments = {Att{"march-invoice.pdf", "application/pdf", 5000}};
        invoice.size = 5000;
        Msg news = mail("n1", "news", noonUtc(2024, 2, 10), {"INBOX", "CATEGORY_PROMOTIONS"},
                        "News Weekly <news@weekly.com>", "Weekly digest", "Top stories about invoicing software.");
        // 2 MiB, the one message above the limit in larger:1M.
        news.size = 2 * 1024 * 1024;
        // The two lunch messages differ in sender, text and size. This lets the searches tell
        // terms that are met by one message from terms met only by the thread as a whole.
        Msg lunchA = mail("l1", "lunch", noonUtc(2024, 3, 1), {}, "Alice Smith <alice@x.com>", "Lunch",
                          "Shall we have lunch on Friday?");
        lunchA.size = 100;
        Msg lunchB = mail("l2", "lunch", noonUtc(2024, 3, 2), {}, "Bob Jones <bob@y.com>", "Re: Lunch",
                          "Sure, pizza works.");
        lunchB.size = 20000;
        Msg plan = mail("p1", "plan", noonUtc(2024, 4, 5), {"STARRED", "Label_work"}, "Carol <carol@z.com>",
                        "Project plan", "Milestones and budget: 50% done.");
        Msg sent = mail("s1", "sent", noonUtc(2024, 5, 1), {"SENT"}, "Me <me@example.com>", "Report draft",
                        "Quarterly report attached.");
        sent.to = QStringLiteral("Dave <dave@z.com>");
        sent.cc = QStringLiteral("erin@z.com");
        sent.attachments = {Att{"report.docx", "application/msword", 300}};
        Msg draft = mail("d1", "draft", noonUtc(2024, 4, 20), {"DRAFT"}, "Me <me@example.com>", "Unsent idea",
                         "An idea about the offsite.");
        Msg social = mail("f1", "social", noonUtc(2024, 4, 28), {"INBOX", "CATEGORY_SOCIAL"},
                          "Friend Book <notify@friendbook.com>", "New friend request", "Someone wants to be friends.");
        // Inline only, so this thread must not be found by has:attachment.
        social.attachments = {Att{"face.jpg", "image/jpeg", 10, true, "face"}};
        // This message and the spam one below contain the word searched for most, so they would
        // show up in the invoice results if trash and spam were not left out by default.
        Msg trash = mail("t1", "trash", noonUtc(2024, 1, 5), {"TRASH"}, "Billing Dept <billing@acme.com>",
                         "Old invoice", "An old invoice reminder.");
        Msg spam = mail("x1", "spam", noonUtc(2024, 1, 6), {"SPAM"}, "Win Big <win@spam.biz>", "Cheap invoices!!!",
                        "Click here.");
        f->add({invoice, news, lunchA, lunchB, plan, sent, draft, social, trash, spam});
        // The message carries only the id Label_work. Searching for the name Work needs this row
        // to get from the name to the id.
        f->sql(QStringLiteral("INSERT INTO labels (id, name, type) VALUES ('Label_work', 'Work', 'user')"));
    }

    void findsExactlyTheRightThreads_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // The seven threads outside trash and spam, newest first: sent is from 1 May 2024 and
        // invoice from 20 January.
        const QStringList everyone{"sent", "social", "draft", "plan", "lunch", "news", "invoice"};
        QTest::newRow("empty lists all outside trash and spam") << "" << everyone;
        // invoice, invoices and invoicing share one stem, which is why the digest about invoicing
        // software is found as well.
        QTest::newRow("stemming finds plural and -ing forms") << "invoice" << QStringList{"news", "invoice"};
        QTest::newRow("plural query stems alike") << "Invoices" << QStringList{"news", "invoice"};
        QTest::newRow("word prefix") << "lunc" << QStringList{"lunch"};
        QTest::newRow("every word must match") << "invoices attached" << QStringList{"invoice"};
        QTest::newRow("sender name or address") << "from:weekly" << QStringList{"news"};
        // Alice's message has 100 bytes and Bob's 20000. The thread as a whole meets both terms,
        // but neither message does, so nothing is found.
        QTest::newRow("one message must satisfy every term") << "from:alice larger:10K" << QStringList{};
        QTest::newRow("the other message does") << "from:bob larger:10K" << QStringList{"lunch"};
        QTest::newRow("free text and sender in one message") << "from:alice friday" << QStringList{"lunch"};
        QTest::newRow("free text and sender in different messages") << "from:alice pizza" << QStringList{};
        // Dates may be written with slashes or dashes. News of 10 February and lunch of 1 and 2
        // March lie inside; invoice of 20 January and plan of 5 April lie outside.
        QTest::newRow("date range") << "after:2024/02/01 before:2024-04-01" << QStringList{"lunch", "news"};
        // Counted from the fixed 2 May, two weeks go back to 18 April. draft of 20 April is in and
        // plan of 5 April is out.
        QTest::newRow("relative date") << "newer_than:2w" << QStringList{"sent", "social", "draft"};
        // Three months back from 2 May is 2 February, so invoice of 20 January qualifies and news
        // of 10 February doesn't.
        QTest::newRow("older than") << "older_than:3m" << QStringList{"invoice"};
        QTest::newRow("larger") << "larger:1M" << QStringList{"news"};
        QTest::newRow("smaller") << "smaller:200" << QStringList{"lunch"};
        QTest::newRow("label by name in any case") << "label:WORK" << QStringList{"plan"};
        QTest::newRow("label by id") << "label:Label_work" << QStringList{"plan"};
        // Names match in any case but ids don't, and no label is named Label_WORK.
        QTest::newRow("label id is exact") << "label:Label_WORK" << QStringList{};
        QTest::newRow("category") << "category:Social" << QStringList{"social"};
        QTest::newRow("promotions") << "category:promotions" << QStringList{"news"};
        QTest::newRow("has attachment ignores inline images") << "has:attachment" << QStringList{"sent", "invoice"};
        QTest::newRow("unread") << "is:unread" << QStringList{"invoice"};
        QTest::newRow("read") << "is:read in:inbox" << QStringList{"social", "news"};
        QTest::newRow("starred") << "is:starred" << QStringList{"plan"};
        QTest::newRow("in inbox") << "in:Inbox" << QStringList{"social", "news", "invoice"};
        QTest::newRow("in sent") << "in:sent" << QStringList{"sent"};
        QTest::newRow("in drafts") << "in:draft" << QStringList{"draft"};
        // Unlike the Archive mailbox, the search keeps a thread that consists of a single draft.
        QTest::newRow("in archive") << "in:archive" << QStringList{"sent", "draft", "plan", "lunch"};
        QTest::newRow("in trash") << "in:trash invoice" << QStringList{"trash"};
        QTest::newRow("in spam") << "in:spam invoices" << QStringList{"spam"};
        QTest::newRow("cc counts as to") << "to:erin" << QStringList{"sent"};
        QTest::newRow("to and subject") << "to:dave subject:REPORT" << QStringList{"sent"};
        QTest::newRow("attachment file name") << "filename:.pdf" << QStringList{"invoice"};
        QTest::newRow("number prefix") << "50%" << QStringList{"plan"};
        // The % matches any run of characters, so P%plan finds Project plan.
        QTest::newRow("percent in a subject is a wildcard") << "subject:P%plan" << QStringList{"plan"};
        QTest::newRow("negated token is dropped, not applied") << "-from:alice lunch" << QStringList{"lunch"};
        QTest::newRow("unknown is-value stays as words") << "is:important" << QStringList{};
        QTest::newRow("punctuation only adds nothing") << "?!..." << everyone;
    }

    void findsExactlyTheRightThreads()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(search(text), expected);
    }

    void anyTypedTextRunsWithoutError_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("open quote") << "\"unterminated phrase";
        QTest::newRow("operator with open quote") << "from:\"";
        QTest::newRow("parentheses") << "((( subject:( )))";
        QTest::newRow("full-text operators") << "a OR b AND NOT c NEAR(d e, 2) f* ^g h:i {j k}:l";
        QTest::newRow("lone operators") << "AND OR NOT - -- * : \" ( ) + ^";
        QTest::newRow("sql") << "'; DROP TABLE threads; -- from:'; label:\") OR 1=1 --\"";
        // The values lie outside the range of a 64-bit integer or at its lowest end, where
        // multiplying by a unit or changing the sign would overflow.
        QTest::newRow("huge numbers") << "larger:999999999999999999999999G smaller:-9223372036854775808 "
                                         "newer_than:-9223372036854775808d older_than:99999999999999y";
        QTest::newRow("emoji") << "😀🎉 from:👩‍💻 subject:\"🔥 hot\" 😀*";
        // Holds an embedded NUL and ends in half of a surrogate pair, which is not valid UTF-16.
        QTest::newRow("control characters") << QStringLiteral("a\u0000b\u0001c\u001a\u007f") + QChar(0xD800);
        QTest::newRow("wildcards") << "%_% from:% to:_ filename:%";
        QTest::newRow("column filters") << "subject:x from_name:y messages_fts:z rowid:1";
        QTest::newRow("long text") << QString(20000, QLatin1Char('a')) + QStringLiteral(" b:c ") + QString(5000, u'é');
        // Gives 300 sender terms and 300 words in one query, to see that a statement with that
        // many conditions still runs.
        QString many;
        for (int i = 0; i < 300; ++i)
            many += QStringLiteral("from:a%1 word%1 ").arg(i);
        QTest::newRow("many operators and words") << many;
    }

    void anyTypedTextRunsWithoutError()
    {
        QFETCH(QString, text);
        const ThreadFilter filter = ThreadFilter::search(SearchQuery(text));
        // What is found doesn't matter, only that both statements run. An exception from the
        // database becomes a failure that shows its text.
        try {
            const QStringList ids = f->ids(filter);
            // The list stops at 100 rows and the count doesn't, so the count may be larger but not
            // smaller.
            QVERIFY(f->count(filter) >= ids.size());
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
        // Nothing typed reaches the statement text.
        QCOMPARE(f->read([](Database &db) { return db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM threads")); }),
                 std::optional<qint64>(9));
    }
};

QH_TEST(MailQueriesSearchTests)
#include "MailQueriesTests.moc"
