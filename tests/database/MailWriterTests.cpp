/*
 * Runs MailWriter's save, label, delete and lookup calls against a real SQLite file and checks the
 * stored rows, the thread ids returned and, for some calls, the exact statements run. Each test
 * starts on an empty database from init() and reaches it through write(), usually changing data in
 * one call and checking it in a later one. parsed() builds the input, StatementLog records what a
 * connection executes, and sortedLabels() and ids() put results in a fixed order. A failed
 * QCOMPARE or QVERIFY inside a lambda returns from that lambda only, so the test function itself
 * carries on.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "database/MailDatabase.h"
#include "database/MailWriter.h"

#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

namespace {

// Subject and body are derived from the id, so messages differ in text and the search checks can
// look for known words: "m1" gives "subject of m1" and "body of m1". Fields not set here keep
// their defaults, which resaveInPlace relies on.
ParsedMessage parsed(const QString &id, const QString &threadId, const QStringList &labels = {},
                     const QStringList &attachmentIds = {})
{
    ParsedMessage p;
    p.message.id = id;
    p.message.threadId = threadId;
    p.message.internalDate = 1000;
    p.message.subject = QStringLiteral("subject of ") + id;
    p.message.bodyPlain = QStringLiteral("body of ") + id;
    p.labelIds = labels;
    for (const QString &attachmentId : attachmentIds) {
        AttachmentRecord a;
        a.messageId = id;
        a.attachmentId = attachmentId;
        a.filename = attachmentId + QStringLiteral(".pdf");
        a.mimeType = QStringLiteral("application/pdf");
        a.sizeBytes = 10;
        p.attachments.append(a);
    }
    return p;
}

// The statements a connection runs, as written, one entry per run. The
// full-text index's own statements (on its 'main'.'..._fts_*' shadow tables)
// and its PRAGMAs are left out.
class StatementLog {
public:
    // SQLite keeps one trace callback per connection, so a second log on the same connection would
    // replace this one. The callback holds the address of this object, which therefore must not
    // move while tracing is on. The profile event fires when a statement finishes.
    explicit StatementLog(Database &db) : db_(db)
    {
        sqlite3_trace_v2(db_.handle(), SQLITE_TRACE_PROFILE, &StatementLog::onStatement, this);
    }
    // A mask of zero turns tracing off. The connection outlives the log, and without this its next
    // statement would call back into a destroyed object.
    ~StatementLog() { sqlite3_trace_v2(db_.handle(), 0, nullptr, nullptr); }

    QStringList statements;
    // The same statements with their bound values written in.
    QStringList expanded;

private:
    static int onStatement(unsigned, void *context, void *statement, void *)
    {
        auto *stmt = static_cast<sqlite3_stmt *>(statement);
        const QString sql = QString::fromUtf8(sqlite3_sql(stmt));
        if (!sql.startsWith(u"PRAGMA") && !sql.contains(u"'main'.")) {
            static_cast<StatementLog *>(context)->statements.append(sql);
            // The expanded text is allocated by SQLite and has to go back through sqlite3_free. It
            // can be null when memory runs out, which gives an empty entry here, so both lists
            // keep the same length and order.
            char *text = sqlite3_expanded_sql(stmt);
            static_cast<StatementLog *>(context)->expanded.append(QString::fromUtf8(text));
            sqlite3_free(text);
        }
        return 0;
    }
    Database &db_;
};

// The query has no ORDER BY, so sorting here makes the result independent of row order. It stays a
// list rather than a set, so a label stored twice would show up in a comparison.
QStringList sortedLabels(Database &db, const QString &messageId)
{
    QStringList labels =
        db.fetchAll<QString>(QStringLiteral("SELECT label_id FROM message_labels WHERE message_id = ?"), messageId);
    labels.sort();
    return labels;
}

// QSet iterates in no fixed order; the sorted list can be compared with a literal, which must
// itself be written in sorted order.
QStringList ids(const QSet<QString> &set)
{
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

} // namespace

class MailWriterTests : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Open only between init() and cleanup(), which Qt Test runs around each test function and
    // each data row.
    std::unique_ptr<MailDatabase> db_;

    // Waits for fn to finish and hands back its result, so a lambda can return thread ids or rows
    // to the test. An exception thrown by fn comes out here too, which the failed save test
    // depends on.
    template<typename F>
    auto write(F fn)
    {
        return db_->pool().writeBlocking(fn);
    }

private slots:
    void init()
    {
        QVERIFY(dir_.isValid());
        // The directory is shared by the whole class, so the file left by the previous test has to
        // go before the database is opened again.
        QFile::remove(dir_.filePath(QStringLiteral("mail.sqlite")));
        db_ = std::make_unique<MailDatabase>(dir_.filePath(QStringLiteral("mail.sqlite")));
    }

    void cleanup() { db_.reset(); }

    // Saving identical data still names the thread and still rewrites the attachments: their row
    // ids change while everything else stays equal.
    void saveNewThenResaveUnchanged()
    {
        const ParsedMessage m = parsed("m1", "t1", {"INBOX", "UNREAD"}, {"a1", "a2"});
        QCOMPARE(ids(write([&](Database &db) { return MailWriter::save(db, {m}); })), QStringList{"t1"});
        const auto firstRows = write([](Database &db) {
            return db.fetchAll<AttachmentRecord>(QStringLiteral("SELECT * FROM attachments ORDER BY id"));
        });
        QCOMPARE(ids(write([&](Database &db) { return MailWriter::save(db, {m}); })), QStringList{"t1"});
        write([&](Database &db) {
            QCOMPARE(db.fetchAll<MessageRecord>(QStringLiteral("SELECT * FROM messages")), QList<MessageRecord>{m.message});
            QCOMPARE(sortedLabels(db, "m1"), (QStringList{"INBOX", "UNREAD"}));
            const auto rows = db.fetchAll<AttachmentRecord>(QStringLiteral("SELECT * FROM attachments ORDER BY id"));
            QCOMPARE(rows.size(), 2);
            for (int i = 0; i < 2; ++i) {
                QVERIFY(rows[i].id != firstRows[i].id);
                // Puts the old row id into a copy, so that one comparison covers all the remaining
                // fields.
                AttachmentRecord same = rows[i];
                same.id = firstRows[i].id;
                QCOMPARE(same, firstRows[i]);
            }
        });
    }

    // A message fetched again: classifications stay, every column is
    // overwritten, labels and attachments are replaced, the search index
    // follows, and a move between threads names both threads.
    void resaveInPlace()
    {
        ParsedMessage m = parsed("m1", "t1", {"INBOX", "UNREAD", "Label_1"}, {"a1", "a2"});
        // Set on the first copy only. The second copy leaves both at their defaults, so the later
        // checks show that a save also clears columns the new message has no value for.
        m.message.bodyTrimmed = QStringLiteral("trimmed");
        m.message.quoteChecked = true;
        write([&](Database &db) {
            MailWriter::save(db, {m});
            // Deleting a message takes its classifications along, as deleteInChunks checks, so
            // this row would be lost if a save deleted the message and inserted it anew.
            db.execute(QStringLiteral("INSERT INTO classifications (message_id, label_id, probability, applied, model, classified_at) "
                                      "VALUES (?, ?, ?, ?, ?, ?)"),
                       "m1", "Label_9", 0.9, true, "model", 1.0);
        });

        // INBOX is listed twice on purpose: the repeat must neither fail nor leave a second row.
        ParsedMessage again = parsed("m1", "t2", {"INBOX", "STARRED", "INBOX"}, {"a3"});
        again.message.subject = QStringLiteral("zebra crossing");
        const QSet<QString> touched = write([&](Database &db) { return MailWriter::save(db, {again}); });
        QCOMPARE(ids(touched), (QStringList{"t1", "t2"}));

        write([&](Database &db) {
            QCOMPARE(*db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM classifications WHERE message_id = 'm1'")), 1);
            const auto stored = db.fetchOne<MessageRecord>(QStringLiteral("SELECT * FROM messages WHERE id = 'm1'"));
            QCOMPARE(*stored, again.message);
            QVERIFY(!stored->bodyTrimmed);
            QVERIFY(!stored->quoteChecked);
            QCOMPARE(sortedLabels(db, "m1"), (QStringList{"INBOX", "STARRED"}));
            QCOMPARE(db.fetchAll<QString>(QStringLiteral("SELECT attachment_id FROM attachments")), QStringList{"a3"});
            QCOMPARE(db.fetchAll<QString>(QStringLiteral(
                         "SELECT m.id FROM messages_fts JOIN messages m ON m.rowid = messages_fts.rowid WHERE messages_fts MATCH ?"),
                                          "zebra"),
                     QStringList{"m1"});
            // The inner quotes make this one phrase, the whole subject of the first copy. The new
            // body "body of m1" shares two of its words but not the phrase, so a hit could only
            // come from stale index text.
            QVERIFY(db.fetchAll<QString>(QStringLiteral("SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?"),
                                         "\"subject of m1\"")
                        .isEmpty());
        });
    }

    // The same message twice in one batch (fetched twice in one page): the
    // last copy stays, and both of its threads are named.
    void messageTwiceInOneBatch()
    {
        ParsedMessage second = parsed("m1", "t2", {"TRASH"}, {"b"});
        second.message.subject = QStringLiteral("second copy");
        const QSet<QString> touched =
            write([&](Database &db) { return MailWriter::save(db, {parsed("m1", "t1", {"INBOX", "UNREAD"}, {"a1", "a2"}), second}); });
        // t1 holds no message once the batch is done, yet it is named because the first copy was
        // put there.
        QCOMPARE(ids(touched), (QStringList{"t1", "t2"}));
        write([&](Database &db) {
            QCOMPARE(db.fetchAll<MessageRecord>(QStringLiteral("SELECT * FROM messages")), QList<MessageRecord>{second.message});
            QCOMPARE(sortedLabels(db, "m1"), QStringList{"TRASH"});
            QCOMPARE(db.fetchAll<QString>(QStringLiteral("SELECT attachment_id FROM attachments")), QStringList{"b"});
        });
    }

    void emptySaveWritesNothing()
    {
        write([](Database &db) {
            // Created inside the lambda, so statements that writeBlocking runs before or after it
            // are not counted.
            StatementLog log(db);
            QVERIFY(MailWriter::save(db, {}).isEmpty());
            QVERIFY(log.statements.isEmpty());
        });
    }

    void failedSaveLeavesBatchUnchangedAfterRollback()
    {
        write([](Database &db) { MailWriter::save(db, {parsed("m0", "t0", {"INBOX"})}); });
        // The batch mixes a change to a stored message, a new valid message and, last, one that
        // fails. Afterwards m0 must still have INBOX and m1 must be absent, so both an update and
        // an insert are shown to be undone.
        ParsedMessage changed = parsed("m0", "t0", {"TRASH"});
        ParsedMessage broken = parsed("m2", "t2", {}, {"a1"});
        broken.attachments[0].messageId = QStringLiteral("no-such-message"); // violates the foreign key
        bool threw = false;
        try {
            write([&](Database &db) { return MailWriter::save(db, {changed, parsed("m1", "t1"), broken}); });
        } catch (const Error &) {
            threw = true;
        }
        QVERIFY(threw);
        write([](Database &db) {
            QCOMPARE(db.fetchAll<QString>(QStringLiteral("SELECT id FROM messages")), QStringList{"m0"});
            QCOMPARE(sortedLabels(db, "m0"), QStringList{"INBOX"});
        });
    }

    void modifyThreadLabels_data()
    {
        QTest::addColumn<QStringList>("add");
        QTest::addColumn<QStringList>("remove");
        QTest::addColumn<QStringList>("labels"); // of both messages afterwards

        // Both messages start with INBOX and UNREAD. The expected lists are in sorted order
        // because they are compared with sortedLabels().
        QTest::newRow("add") << QStringList{"STARRED"} << QStringList{} << QStringList{"INBOX", "STARRED", "UNREAD"};
        QTest::newRow("add one already there") << QStringList{"INBOX"} << QStringList{} << QStringList{"INBOX", "UNREAD"};
        QTest::newRow("remove two") << QStringList{} << QStringList{"INBOX", "UNREAD"} << QStringList{};
        // Removal comes before adding: INBOX and UNREAD less INBOX leaves UNREAD, then INBOX is
        // put back. The other order would end with UNREAD alone.
        QTest::newRow("same label in both ends up present") << QStringList{"INBOX"} << QStringList{"INBOX"}
                                                            << QStringList{"INBOX", "UNREAD"};
        QTest::newRow("archive") << QStringList{} << QStringList{"INBOX"} << QStringList{"UNREAD"};
    }

    void modifyThreadLabels()
    {
        QFETCH(QStringList, add);
        QFETCH(QStringList, remove);
        QFETCH(QStringList, labels);
        write([](Database &db) {
            MailWriter::save(db, {parsed("m1", "t1", {"INBOX", "UNREAD"}), parsed("m2", "t1", {"INBOX", "UNREAD"}),
                                  parsed("m3", "t2", {"INBOX"})});
        });
        write([&](Database &db) { MailWriter::modifyThreadLabels(db, "t1", add, remove); });
        write([&](Database &db) {
            QCOMPARE(sortedLabels(db, "m1"), labels);
            QCOMPARE(sortedLabels(db, "m2"), labels);
            // m3 is in another thread and shows that the change stays within t1.
            QCOMPARE(sortedLabels(db, "m3"), QStringList{"INBOX"});
        });
    }

    void modifyThreadLabelsWithNothingToDoOnlyLists()
    {
        write([](Database &db) { MailWriter::save(db, {parsed("m1", "t1", {"INBOX"})}); });
        write([](Database &db) {
            StatementLog log(db);
            MailWriter::modifyThreadLabels(db, "t1", {}, {});
            // Compares the SQL text itself, so rewording the query in MailWriter means changing it
            // here as well.
            QCOMPARE(log.statements, QStringList{"SELECT id FROM messages WHERE thread_id = ?"});
        });
    }

    // Labels as history reports them: each listed message stored gets
    // exactly its list; the threads of those messages are named.
    void setMessageLabels_data()
    {
        // A marker is needed because an empty list already has a meaning of its own: it clears the
        // labels.
        QTest::addColumn<QStringList>("m1Labels"); // "-" leaves m1 out of the call
        QTest::addColumn<QStringList>("m1After");
        QTest::addColumn<QStringList>("threads");

        QTest::newRow("replaced") << QStringList{"STARRED"} << QStringList{"STARRED"} << QStringList{"t1", "t2"};
        QTest::newRow("repeats count once") << QStringList{"STARRED", "INBOX", "STARRED"}
                                            << QStringList{"INBOX", "STARRED"} << QStringList{"t1", "t2"};
        QTest::newRow("empty list clears") << QStringList{} << QStringList{} << QStringList{"t1", "t2"};
        QTest::newRow("only the listed messages") << QStringList{"-"} << QStringList{"INBOX", "UNREAD"}
                                                  << QStringList{"t2"};
    }

    void setMessageLabels()
    {
        QFETCH(QStringList, m1Labels);
        QFETCH(QStringList, m1After);
        QFETCH(QStringList, threads);
        write([](Database &db) {
            MailWriter::save(db, {parsed("m1", "t1", {"INBOX", "UNREAD"}), parsed("m2", "t1", {"INBOX", "UNREAD"}),
                                  parsed("m3", "t2", {"INBOX"})});
        });
        // These two entries are in every row. m3 accounts for t2 in each expected result, while
        // "gone" is not stored and must add neither a thread nor a message.
        QList<QPair<QString, QStringList>> lists{{"m3", {"TRASH"}}, {"gone", {"INBOX"}}};
        if (m1Labels != QStringList{"-"})
            lists.append({"m1", m1Labels});
        QCOMPARE(ids(write([&](Database &db) { return MailWriter::setMessageLabels(db, lists); })), threads);
        write([&](Database &db) {
            QCOMPARE(sortedLabels(db, "m1"), m1After);
            // m2 shares thread t1 with m1 but is never listed, so it keeps its labels even when t1
            // is named.
            QCOMPARE(sortedLabels(db, "m2"), (QStringList{"INBOX", "UNREAD"}));
            QCOMPARE(sortedLabels(db, "m3"), QStringList{"TRASH"});
            QCOMPARE(*db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM messages WHERE id = 'gone'")), 0);
        });
    }

    // t1 is named through m1 alone, though m2 in the same thread lacks the label; t3 never had it
    // and is left out. Other labels on the same messages stay.
    void removeLabelNamesTheThreadsThatHadIt()
    {
        write([](Database &db) {
            MailWriter::save(db, {parsed("m1", "t1", {"INBOX", "Label_1"}), parsed("m2", "t1", {"INBOX"}),
                                  parsed("m3", "t2", {"Label_1", "Label_2"}), parsed("m4", "t3", {"Label_2"})});
        });
        QCOMPARE(ids(write([](Database &db) { return MailWriter::removeLabel(db, "Label_1"); })),
                 (QStringList{"t1", "t2"}));
        write([](Database &db) {
            QCOMPARE(sortedLabels(db, "m1"), QStringList{"INBOX"});
            QCOMPARE(sortedLabels(db, "m2"), QStringList{"INBOX"});
            QCOMPARE(sortedLabels(db, "m3"), QStringList{"Label_2"});
            QCOMPARE(sortedLabels(db, "m4"), QStringList{"Label_2"});
        });
        // With no message carrying the label any more, a repeated call names no thread.
        QCOMPARE(ids(write([](Database &db) { return MailWriter::removeLabel(db, "Label_1"); })), QStringList{});
    }

    // Ids m0 to m1000 make 1001, one more than two chunks of 500, so the last chunk holds a single
    // id. The 501 even ones are stored, spread over threads t0 to t6.
    void deleteInChunks()
    {
        QList<ParsedMessage> batch;
        QStringList toDelete;
        for (int i = 0; i < 1001; ++i) {
            const QString id = QStringLiteral("m%1").arg(i);
            if (i % 2 == 0)
                batch.append(parsed(id, QStringLiteral("t%1").arg(i % 7), {"INBOX"}, {"a"}));
            toDelete.append(id); // every other id was never stored
        }
        batch.append(parsed("keep", "t-keep", {"INBOX"}));
        write([&](Database &db) {
            MailWriter::save(db, batch);
            // m1000 is the only id in the last chunk, so this row disappears only if that chunk is
            // deleted too.
            db.execute(QStringLiteral("INSERT INTO classifications (message_id, label_id, applied, classified_at) VALUES (?, ?, ?, ?)"),
                       "m1000", "L", true, 1.0);
        });

        const auto [threads, statements] = write([&](Database &db) {
            StatementLog log(db);
            const QSet<QString> threads = MailWriter::deleteMessages(db, toDelete);
            // The statements are copied out because the log ends with the lambda.
            return std::pair{threads, log.expanded};
        });
        QCOMPARE(ids(threads), (QStringList{"t0", "t1", "t2", "t3", "t4", "t5", "t6"}));
        // Each statement binds its chunk of ids as one JSON array.
        QStringList shape;
        // Reduces a statement to its first word and its number of ids, as in "DELETE:500". Each id
        // appears in the expanded text as "m followed by digits, so counting that opening counts
        // the ids.
        for (const QString &sql : statements)
            shape << sql.section(u' ', 0, 0) + u':' + QString::number(sql.count(QStringLiteral("\"m")));
        // Within a chunk the SELECT has to come first, since the thread ids can no longer be read
        // once the rows are deleted.
        QCOMPARE(shape, (QStringList{"SELECT:500", "DELETE:500", "SELECT:500", "DELETE:500", "SELECT:1", "DELETE:1"}));
        write([](Database &db) {
            QCOMPARE(db.fetchAll<QString>(QStringLiteral("SELECT id FROM messages")), QStringList{"keep"});
            // Labels, attachments and classifications go along with their messages, although the
            // log above shows just one DELETE for each chunk.
            QCOMPARE(*db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM message_labels WHERE message_id <> 'keep'")), 0);
            QCOMPARE(*db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM attachments")), 0);
            QCOMPARE(*db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM classifications")), 0);
            // Every stored body contains the word "body", which made 502 matches before the
            // delete; the one left is "keep".
            QCOMPARE(*db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM messages_fts WHERE messages_fts MATCH 'body'")), 1);
        });
    }

    // Asks for 1200 ids of which every third is stored, 400 in all: those below m600 are in ta,
    // the rest in tb. Unknown ids must be passed over silently.
    void lookupsOverManyIds()
    {
        QList<ParsedMessage> batch;
        QStringList asked;
        for (int i = 0; i < 1200; ++i) {
            const QString id = QStringLiteral("m%1").arg(i);
            if (i % 3 == 0)
                batch.append(parsed(id, i < 600 ? "ta" : "tb"));
            asked.append(id);
        }
        write([&](Database &db) { MailWriter::save(db, batch); });
        write([&](Database &db) {
            QSet<QString> expected;
            for (const ParsedMessage &p : batch)
                expected.insert(p.message.id);
            QCOMPARE(MailWriter::existingMessageIds(db, asked), expected);
            QCOMPARE(ids(MailWriter::threadIds(db, asked)), (QStringList{"ta", "tb"}));
            // m1199 is not stored, m1197 is in tb and m3 in ta, so a short list in descending
            // order with a gap gives the same two threads.
            QCOMPARE(ids(MailWriter::threadIds(db, {"m1199", "m1197", "m3"})), (QStringList{"ta", "tb"}));
        });
    }

    void emptyListsRunNoStatement()
    {
        write([](Database &db) {
            StatementLog log(db);
            QVERIFY(MailWriter::deleteMessages(db, {}).isEmpty());
            QVERIFY(MailWriter::existingMessageIds(db, {}).isEmpty());
            QVERIFY(MailWriter::threadIds(db, {}).isEmpty());
            QVERIFY(log.statements.isEmpty());
        });
    }

    void textWithNulCharactersIsStoredWhole()
    {
        ParsedMessage m = parsed("m1", "t1");
        // The length is given because the conversion would otherwise stop at the NUL: 6
        // characters, the NUL and 5 more make 12. Text cut short on the way in or out would come
        // back as "before".
        m.message.bodyPlain = QString::fromLatin1("before\0after", 12);
        write([&](Database &db) { MailWriter::save(db, {m}); });
        write([&](Database &db) {
            QCOMPARE(*db.fetchOne<QString>(QStringLiteral("SELECT body_plain FROM messages")), *m.message.bodyPlain);
        });
    }
};

QH_TEST(MailWriterTests)
#include "MailWriterTests.moc"
