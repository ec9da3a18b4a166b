/*
 * Checks how the rows of threads and thread_labels are derived from a thread's messages. Fixture
 * messages become ParsedMessage values, MailWriter::save() or another write stores them, and the
 * thread ids it returns go to ThreadIndexer::refresh(), after which the tests read the rows back.
 * The table-driven test covers what each column is made from; the others cover changes, deletion,
 * moves between threads, large batches and repeated refreshes. Each test and each data row starts
 * on a new database file.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "database/MailDatabase.h"
#include "database/MailWriter.h"
#include "message/EmailAddress.h"
#include "database/ThreadIndexer.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// One message of a fixture thread. Absent texts are written "-".
struct Msg {
    QString id;
    QString fromName;
    QString fromEmail;
    QString subject;
    QString snippet;
    qint64 date = 0;
    bool attachments = false;
    QStringList labels;
};
using Msgs = QList<Msg>;

std::optional<QString> text(const QString &value)
{
    // The dash and the empty string are different inputs: "-" becomes an absent value, while "" is
    // stored as an empty text, and the subject rows use both.
    return value == u"-" ? std::nullopt : std::optional<QString>(value);
}

ParsedMessage toParsed(const Msg &m, const QString &threadId)
{
    ParsedMessage p;
    p.message.id = m.id;
    p.message.threadId = threadId;
    p.message.fromName = text(m.fromName);
    p.message.fromEmail = text(m.fromEmail);
    p.message.subject = text(m.subject);
    p.message.snippet = text(m.snippet);
    p.message.internalDate = m.date;
    p.message.hasAttachments = m.attachments;
    p.labelIds = m.labels;
    return p;
}

// The row expected for thread t1. Participants are listed in the order they must appear, and
// labels must be written sorted, because threadLabels() sorts what it reads.
struct Expected {
    QString subject;
    QString snippet;
    qint64 lastMessageAt = 0;
    qint64 messageCount = 0;
    qint64 unreadCount = 0;
    QString flags; // letters: s starred, a attachments, d draft, t trashed, p spam
    QList<EmailAddress> participants;
    QString lastFromName; // "-" absent
    QString lastFromEmail;
    QString category;
    QStringList labels;
};

EmailAddress address(const QString &name, const QString &email)
{
    // Only the name goes through text(). The address is taken as written, so a sender without one
    // is expected as address("-", ""), with an empty string and not a dash.
    return EmailAddress{text(name), email};
}

} // namespace

Q_DECLARE_METATYPE(Msgs)
Q_DECLARE_METATYPE(Expected)

class ThreadIndexerTests : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<MailDatabase> db_;

    // Runs fn through the pool's blocking write and hands back whatever fn returns. The reads
    // below use it too, so they come after the writes made before them.
    template<typename F>
    auto write(F fn)
    {
        return db_->pool().writeBlocking(fn);
    }

    void store(const Msgs &messages, const QString &threadId = QStringLiteral("t1"))
    {
        QList<ParsedMessage> batch;
        for (const Msg &m : messages)
            batch.append(toParsed(m, threadId));
        // Saving and refreshing share one write, and refresh() gets exactly the threads that
        // save() reports as touched.
        write([&](Database &db) { ThreadIndexer::refresh(db, MailWriter::save(db, batch)); });
    }

    std::optional<ThreadRecord> thread(const QString &id)
    {
        return write([&](Database &db) { return db.fetchOne<ThreadRecord>(QStringLiteral("SELECT * FROM threads WHERE id = ?"), id); });
    }

    QStringList threadLabels(const QString &id)
    {
        QStringList labels = write([&](Database &db) {
            return db.fetchAll<QString>(QStringLiteral("SELECT label_id FROM thread_labels WHERE thread_id = ?"), id);
        });
        // The query sets no order, so the labels are sorted here to compare with a fixed list.
        labels.sort();
        return labels;
    }

private slots:
    void init()
    {
        QVERIFY(dir_.isValid());
        // The directory outlives the single tests, so the previous file is removed first. Ids such
        // as t1 and m1 can then be used again in every row.
        QFile::remove(dir_.filePath(QStringLiteral("mail.sqlite")));
        db_ = std::make_unique<MailDatabase>(dir_.filePath(QStringLiteral("mail.sqlite")));
    }

    // The database has to be closed before init() removes its file for the next test.
    void cleanup() { db_.reset(); }

    void threadRow_data()
    {
        QTest::addColumn<Msgs>("messages");
        QTest::addColumn<Expected>("expected");

        // With nothing but drafts, the drafts stand in for the messages: both are counted and the
        // newer one gives the snippet and date. Its subject is absent, so "Plan" comes from the
        // older.
        QTest::newRow("only drafts")
            << Msgs{{"d1", "Me", "me@x.org", "Plan", "first draft", 100, false, {"DRAFT"}},
                    {"d2", "Me", "me@x.org", "-", "second draft", 200, true, {"DRAFT", "UNREAD"}}}
            << Expected{"Plan", "second draft", 200, 2, 1, "ad", {address("Me", "me@x.org")}, "Me", "me@x.org", "primary",
                        {"DRAFT", "UNREAD"}};
        // The draft is newest, yet snippet, date, count, participants and last sender come from m1
        // and m2 alone. Its labels and attachment still count: unread is 2 (m2 and d1), and the
        // star, the attachment flag and the social category are the draft's.
        QTest::newRow("received messages and a newer draft")
            << Msgs{{"m1", "Ann", "ann@x.org", "Trip", "are we going?", 100, false, {"INBOX"}},
                    {"m2", "Bob", "bob@x.org", "Re: Trip", "yes", 200, false, {"INBOX", "UNREAD"}},
                    {"d1", "Me", "me@x.org", "Re: Trip", "draft reply", 300, true, {"DRAFT", "STARRED", "UNREAD", "CATEGORY_SOCIAL"}}}
            << Expected{"Trip", "yes", 200, 2, 2, "sad", {address("Ann", "ann@x.org"), address("Bob", "bob@x.org")}, "Bob",
                        "bob@x.org", "social", {"CATEGORY_SOCIAL", "DRAFT", "INBOX", "STARRED", "UNREAD"}};
        // The draft is left out of the message count, but it does count when asking whether every
        // message is in the trash or spam, so neither flag is set. The thread still carries both
        // labels.
        QTest::newRow("trash everywhere but a draft is not trashed")
            << Msgs{{"m1", "Ann", "ann@x.org", "S", "x", 100, false, {"TRASH", "SPAM"}},
                    {"d1", "Me", "me@x.org", "S", "y", 200, false, {"DRAFT"}}}
            << Expected{"S", "x", 100, 1, 0, "d", {address("Ann", "ann@x.org")}, "Ann", "ann@x.org", "primary",
                        {"DRAFT", "SPAM", "TRASH"}};
        QTest::newRow("every message trashed and spam")
            << Msgs{{"m1", "Ann", "ann@x.org", "S", "x", 100, false, {"TRASH", "SPAM"}},
                    {"m2", "Ann", "ann@x.org", "S", "y", 200, false, {"TRASH", "SPAM", "UNREAD"}}}
            << Expected{"S", "y", 200, 2, 1, "tp", {address("Ann", "ann@x.org")}, "Ann", "ann@x.org", "primary",
                        {"SPAM", "TRASH", "UNREAD"}};
        // A message with no labels is a message outside the trash, so it must not drop out of that
        // test. It is also the older one, at 50 against 100: it comes first among the participants
        // although it is stored second.
        QTest::newRow("a message without labels")
            << Msgs{{"m1", "Ann", "ann@x.org", "S", "x", 100, false, {"TRASH"}}, {"m2", "-", "-", "S", "-", 50, false, {}}}
            << Expected{"S", "x", 100, 2, 0, "", {address("-", ""), address("Ann", "ann@x.org")}, "Ann", "ann@x.org",
                        "primary", {"TRASH"}};
        // The first spelling and name win, so "Ann Early" stays and "Ann Late" is folded in. The
        // two senders without an address fold together as well, keeping m2's absent name, while
        // the last sender is still "Nobody".
        QTest::newRow("participants fold by address ignoring case")
            << Msgs{{"m1", "Ann Early", "Ann@X.org", "S", "a", 100, false, {"INBOX"}},
                    {"m2", "-", "-", "S", "b", 200, false, {"INBOX"}},
                    {"m3", "Ann Late", "ann@x.ORG", "S", "c", 300, false, {"INBOX"}},
                    {"m4", "Nobody", "-", "S", "d", 400, false, {"INBOX"}}}
            << Expected{"S", "d", 400, 4, 0, "", {address("Ann Early", "Ann@X.org"), address("-", "")}, "Nobody", "-",
                        "primary", {"INBOX"}};
        // The empty subject of m1 is passed over, and the draft at 100 later comes before m2. The
        // draft gives only the subject here: it is not counted, and its sender is no participant.
        QTest::newRow("subject from the first non-empty, a draft's included")
            << Msgs{{"m1", "Ann", "a@x.org", "", "a", 100, false, {"INBOX"}}, {"d1", "Me", "me@x.org", "From draft", "b", 200, false, {"DRAFT"}},
                    {"m2", "Bob", "b@x.org", "Later", "c", 300, false, {"INBOX"}}}
            << Expected{"From draft", "c", 300, 2, 0, "d", {address("Ann", "a@x.org"), address("Bob", "b@x.org")}, "Bob",
                        "b@x.org", "primary", {"DRAFT", "INBOX"}};
        // Absent texts get a fallback in the row: a fixed subject and an empty snippet. Of the two
        // category labels, updates wins over forums.
        QTest::newRow("no subject anywhere")
            << Msgs{{"m1", "Ann", "a@x.org", "-", "-", 100, false, {"INBOX", "CATEGORY_FORUMS", "CATEGORY_UPDATES"}}}
            << Expected{"(No subject)", "", 100, 1, 0, "", {address("Ann", "a@x.org")}, "Ann", "a@x.org", "updates",
                        {"CATEGORY_FORUMS", "CATEGORY_UPDATES", "INBOX"}};
        // Two spaces are not an empty subject, so the search for one stops at m1. Social wins over
        // promotions, though only the older message has it.
        QTest::newRow("blank subject counts")
            << Msgs{{"m1", "Ann", "a@x.org", "  ", "x", 100, false, {"CATEGORY_PROMOTIONS", "CATEGORY_SOCIAL"}},
                    {"m2", "Ann", "a@x.org", "Real", "y", 200, false, {"CATEGORY_PROMOTIONS"}}}
            << Expected{"  ", "y", 200, 2, 0, "", {address("Ann", "a@x.org")}, "Ann", "a@x.org", "social",
                        {"CATEGORY_PROMOTIONS", "CATEGORY_SOCIAL"}};
    }

    void threadRow()
    {
        QFETCH(Msgs, messages);
        QFETCH(Expected, expected);
        store(messages);
        const auto row = thread("t1");
        // Stops here if no row was written, since the comparisons below dereference it.
        QVERIFY(row);
        QCOMPARE(row->subject, expected.subject);
        QCOMPARE(row->snippet, expected.snippet);
        QCOMPARE(row->lastMessageAt, expected.lastMessageAt);
        QCOMPARE(row->messageCount, expected.messageCount);
        QCOMPARE(row->unreadCount, expected.unreadCount);
        QCOMPARE(row->isStarred, expected.flags.contains(u's'));
        QCOMPARE(row->hasAttachments, expected.flags.contains(u'a'));
        QCOMPARE(row->hasDraft, expected.flags.contains(u'd'));
        QCOMPARE(row->isTrashed, expected.flags.contains(u't'));
        QCOMPARE(row->isSpam, expected.flags.contains(u'p'));
        // Compared as decoded addresses, in order, so the spelling of the JSON does not matter
        // here; the next test pins that.
        QCOMPARE(EmailAddress::decodeList(row->participants.toUtf8()), expected.participants);
        QCOMPARE(row->lastFromName, text(expected.lastFromName));
        QCOMPARE(row->lastFromEmail, text(expected.lastFromEmail));
        QCOMPARE(row->category, expected.category);
        QCOMPARE(threadLabels("t1"), expected.labels);
    }

    void participantsAreCompactJsonWithNameOnlyWhenPresent()
    {
        store({{"m1", "-", "a@x.org", "S", "x", 1, false, {}}, {"m2", "B", "b@x.org", "S", "x", 2, false, {}}});
        const QString json = thread("t1")->participants;
        // Either order of the two keys is accepted, but a sender without a name must have no name
        // key at all.
        QVERIFY2(json == u"[{\"email\":\"a@x.org\"},{\"email\":\"b@x.org\",\"name\":\"B\"}]"
                     || json == u"[{\"email\":\"a@x.org\"},{\"name\":\"B\",\"email\":\"b@x.org\"}]",
                 qPrintable(json));
    }

    void rebuildFollowsChangesAndDeletion()
    {
        store({{"m1", "Ann", "a@x.org", "S", "one", 100, false, {"INBOX", "UNREAD"}},
               {"m2", "Bob", "b@x.org", "S", "two", 200, false, {"INBOX", "STARRED"}}});
        // A second thread that no later step touches: its row must still be there at the end.
        store({{"m3", "Cat", "c@x.org", "T", "other", 300, false, {"INBOX"}}}, QStringLiteral("t2"));

        // A label change through the write path, then a rebuild.
        write([](Database &db) {
            // The last list holds the labels to remove. The row's unread count and star are
            // checked after the refresh that follows.
            MailWriter::modifyThreadLabels(db, "t1", {}, {"STARRED", "UNREAD"});
            ThreadIndexer::refresh(db, {"t1"});
        });
        QCOMPARE(thread("t1")->unreadCount, 0);
        QVERIFY(!thread("t1")->isStarred);
        QCOMPARE(threadLabels("t1"), QStringList{"INBOX"});

        // The newest message goes: the older one takes over.
        write([](Database &db) { ThreadIndexer::refresh(db, MailWriter::deleteMessages(db, {"m2"})); });
        QCOMPARE(thread("t1")->snippet, QStringLiteral("one"));
        QCOMPARE(thread("t1")->messageCount, 1);

        // The last message goes: the row and its labels go.
        write([](Database &db) { ThreadIndexer::refresh(db, MailWriter::deleteMessages(db, {"m1"})); });
        // A refresh of a thread that has no messages left deletes its row instead of writing an
        // empty one.
        QVERIFY(!thread("t1"));
        QVERIFY(threadLabels("t1").isEmpty());
        QCOMPARE(thread("t2")->snippet, QStringLiteral("other"));
    }

    void messageMovingThreadsRebuildsBoth()
    {
        store({{"m1", "Ann", "a@x.org", "S", "one", 100, false, {"INBOX"}}, {"m2", "Bob", "b@x.org", "S", "two", 200, false, {"INBOX"}}});
        // Saving m2 again under t9 takes it out of t1. The refresh knows only what save() returns,
        // so that has to lead it to the old thread as well as the new one.
        store({{"m2", "Bob", "b@x.org", "S", "two", 200, false, {"INBOX"}}}, QStringLiteral("t9"));
        QCOMPARE(thread("t1")->messageCount, 1);
        QCOMPARE(thread("t1")->snippet, QStringLiteral("one"));
        QCOMPARE(thread("t9")->messageCount, 1);
    }

    void threadWithThousandsOfLabels()
    {
        QStringList labels;
        for (int i = 0; i < 1234; ++i)
            labels << QStringLiteral("Label_%1").arg(i);
        // The messages hold labels 0 to 699 and 600 to 1233, so 100 labels are on both. The thread
        // must list each once: 1234 rows, not 1334.
        store({{"m1", "Ann", "a@x.org", "S", "x", 1, false, labels.mid(0, 700)}, {"m2", "Ann", "a@x.org", "S", "y", 2, false, labels.mid(600)}});
        labels.sort();
        QCOMPARE(threadLabels("t1"), labels);
    }

    // A page larger than any one statement takes: rows are split over several
    // statements of different sizes, and none is lost or written twice.
    void largePageSplitOverStatements()
    {
        constexpr int threads = 700;
        QList<ParsedMessage> batch;
        for (int i = 0; i < threads; ++i) {
            // Every thread gets a label of its own besides INBOX, so a row lost or put on the
            // wrong thread shows up in the label lists.
            ParsedMessage first = toParsed({QStringLiteral("a%1").arg(i), "Ann", "a@x.org", "S", "one", 100, true, {"INBOX", QStringLiteral("Label_%1").arg(i)}},
                                           QStringLiteral("t%1").arg(i));
            AttachmentRecord attachment;
            attachment.messageId = first.message.id;
            attachment.attachmentId = QStringLiteral("file%1").arg(i);
            first.attachments.append(attachment);
            batch.append(first);
            // Every third thread gets a second, unread message, so that neighbouring threads
            // differ in their number of messages and labels.
            if (i % 3 == 0)
                batch.append(toParsed({QStringLiteral("b%1").arg(i), "Bob", "b@x.org", "S", "two", 200, false, {"UNREAD"}},
                                      QStringLiteral("t%1").arg(i)));
        }
        write([&](Database &db) { ThreadIndexer::refresh(db, MailWriter::save(db, batch)); });

        const auto counts = write([](Database &db) {
            return QList<qint64>{*db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM message_labels")),
                                 *db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(DISTINCT attachment_id) FROM attachments")),
                                 *db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM threads")),
                                 *db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM thread_labels"))};
        });
        // Rounds up, as thread 0 has a reply too: (700 + 2) / 3 is 234. The 700 first messages
        // have two labels and each reply one, which makes 1634 message labels, and as many thread
        // labels because no label repeats within a thread.
        const qint64 replies = (threads + 2) / 3;
        QCOMPARE(counts, (QList<qint64>{2 * threads + replies, threads, threads, 2 * threads + replies}));
        // Both ends of the batch and the threads on either side of 256 and 512.
        for (const int i : {0, 255, 256, 511, 512, 699}) {
            const auto row = thread(QStringLiteral("t%1").arg(i));
            QVERIFY(row);
            QCOMPARE(row->messageCount, i % 3 == 0 ? 2 : 1);
            QCOMPARE(row->unreadCount, i % 3 == 0 ? 1 : 0);
            QStringList expected{"INBOX", QStringLiteral("Label_%1").arg(i)};
            if (i % 3 == 0)
                expected << "UNREAD";
            expected.sort();
            QCOMPARE(threadLabels(QStringLiteral("t%1").arg(i)), expected);
        }
    }

    void refreshIsRepeatableAndEmptySetWritesNothing()
    {
        store({{"m1", "Ann", "a@x.org", "S", "one", 100, true, {"INBOX", "UNREAD"}}});
        const auto before = thread("t1");
        // The second id has no messages. It must neither fail the refresh nor disturb t1, whose
        // row has to come out equal in every field.
        write([](Database &db) { ThreadIndexer::refresh(db, {"t1", "never-seen"}); });
        QCOMPARE(thread("t1"), before);
        const qint64 changes = write([](Database &db) {
            // Counted within one write, so the difference is what the refresh alone changed.
            // Comparing rows would miss a row rewritten with the same values.
            const qint64 start = db.totalChanges();
            ThreadIndexer::refresh(db, {});
            return db.totalChanges() - start;
        });
        QCOMPARE(changes, 0);
    }
};

QH_TEST(ThreadIndexerTests)
#include "ThreadIndexerTests.moc"
