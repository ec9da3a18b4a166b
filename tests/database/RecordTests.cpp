/*
 * Stores rows of the mail database's record types and reads them back, then covers the ways
 * decoding and writing can fail. Data-driven tests pair a _data function, which fills a table,
 * with a function of the same name that Qt Test runs once per row; for round trips the table holds
 * whole functions of type Check. init gives a run its own database file, so a test starts with
 * empty tables and may reuse ids such as m1. Access goes through the pool's writeBlocking and
 * readBlocking, and exceptions thrown in those blocks are expected to reach the test.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "DatabaseTestSupport.h"

#include "database/AssistantRecords.h"
#include "database/MailDatabase.h"
#include "sqlite/SnakeCase.h"
#include "message/EmailAddress.h"

#include <QJsonDocument>
#include <QTemporaryDir>

using Check = std::function<void(Database &)>;
// Lets a Check travel through QVariant, which addColumn and QFETCH need. The macro has to stand at
// global scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(Check)

namespace {

// Builds the same message on each call with equal arguments, so tests can insert one copy and
// compare the result with another. The values are chosen to strain storage: quotes, non-ASCII
// letters, an emoji, and a time too large for 32 bits.
MessageRecord message(const QString &id, const QString &thread = QStringLiteral("t1"))
{
    MessageRecord m;
    m.id = id;
    m.threadId = thread;
    m.historyId = QStringLiteral("h9");
    m.internalDate = 1'700'000'000'123;
    m.fromName = QStringLiteral("Zoë \"Z\" Ünal");
    m.fromEmail = QStringLiteral("zoe@example.com");
    m.toRecipients = QStringLiteral("a@x.org, b@y.org");
    m.subject = QStringLiteral("Quarterly report 📈");
    m.snippet = QStringLiteral("snip");
    m.bodyHtml = QStringLiteral("<p>hi</p>");
    // The length is given because fromUtf16 would otherwise stop at the NUL: 6 units for "before",
    // 1 for the NUL and 5 for "after" make 12.
    m.bodyPlain = QString::fromUtf16(u"before\0after", 12); // NUL inside survives
    m.sizeBytes = 4096;
    m.rfcMessageId = QStringLiteral("<x@y>");
    m.hasAttachments = true;
    m.quoteChecked = true;
    return m;
}

// Fills a thread with a value in the optional-looking and flag fields alike, so that a column
// dropped on the way shows up as a difference. The time is in milliseconds; derivedValues relies
// on it.
ThreadRecord threadRecord(const QString &id)
{
    ThreadRecord t;
    t.id = id;
    t.subject = QStringLiteral("Subject");
    t.snippet = QStringLiteral("Snippet");
    t.lastMessageAt = 1'700'000'000'000;
    t.messageCount = 3;
    t.unreadCount = 1;
    t.isStarred = true;
    t.hasDraft = true;
    t.participants = QStringLiteral("[{\"email\":\"a@x.org\"}]");
    t.lastFromName = QStringLiteral("Ann");
    t.category = QStringLiteral("social");
    return t;
}

// Compares two records by the values they would bind to their columns, so a record type needs no
// operator== for it. A failed QCOMPARE only leaves this helper, and the calling check goes on.
template<typename R>
void compareRow(const R &stored, const R &read)
{
    QCOMPARE(Record::databaseValues(read), Record::databaseValues(stored));
}

} // namespace

class RecordTests : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // Declared after dir_, so it is destroyed first and the database is closed before the
    // directory is removed.
    std::unique_ptr<MailDatabase> db_;

private slots:
    // Qt Test calls this before each test function and again before each of its data rows.
    void init()
    {
        // Function name and row tag together make the file name unique, with blanks turned into
        // hyphens: the row "sync state" of roundTrip opens "mail-roundTrip.sqlitesync-state". A
        // test without data has a null tag, which adds nothing.
        db_ = std::make_unique<MailDatabase>(dir_.filePath(QStringLiteral("mail-%1.sqlite").arg(QTest::currentTestFunction())
                                                           + QString::fromLatin1(QTest::currentDataTag())
                                                                 .replace(u' ', u'-')));
    }
    void cleanup() { db_.reset(); }

    // The way back has its own column because the mapping loses information: two field spellings
    // can share one column name, and only one of them can come back.
    void columnNames_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("fieldBack");
        QTest::newRow("threadId") << "threadId" << "thread_id" << "threadId";
        QTest::newRow("rfcMessageId") << "rfcMessageId" << "rfc_message_id" << "rfcMessageId";
        QTest::newRow("inReplyToMessageId") << "inReplyToMessageId" << "in_reply_to_message_id"
                                            << "inReplyToMessageId";
        QTest::newRow("avatarUrl") << "avatarUrl" << "avatar_url" << "avatarUrl";
        // A run of capitals counts as one word, so this gives the same column as the row above,
        // and the way back yields avatarUrl rather than the spelling it started from.
        QTest::newRow("avatarURL") << "avatarURL" << "avatar_url" << "avatarUrl";
        // The last capital of a run belongs to the next word when a small letter follows: HTML and
        // Body, not HTMLB and ody.
        QTest::newRow("HTMLBody") << "HTMLBody" << "html_body" << "htmlBody";
        QTest::newRow("single word") << "id" << "id" << "id";
        // Underscores at either end are part of the name and not word breaks, so they survive in
        // both directions.
        QTest::newRow("underscores kept") << "_private_" << "_private_" << "_private_";
    }

    void columnNames()
    {
        QFETCH(QString, field);
        QFETCH(QString, column);
        QFETCH(QString, fieldBack);
        QCOMPARE(SnakeCase::columnName(field), column);
        QCOMPARE(SnakeCase::fieldName(column), fieldBack);
    }

    // Covers column names that columnName would not produce. Capitals are lowered before the words
    // are joined, a leading underscore stays while an inner one is consumed, and a name without
    // underscores passes through unchanged, since no word break can be found in it.
    void columnToFieldRule()
    {
        QCOMPARE(SnakeCase::fieldName(QStringLiteral("THREAD_ID")), QStringLiteral("threadId"));
        QCOMPARE(SnakeCase::fieldName(QStringLiteral("_thread_id")), QStringLiteral("_threadId"));
        QCOMPARE(SnakeCase::fieldName(QStringLiteral("threadid")), QStringLiteral("threadid"));
    }

    // A row is a complete check rather than data, because the record types differ in key, in
    // parent rows and in the way they are compared. A failed QCOMPARE or QVERIFY returns from the
    // lambda, not from roundTrip, but still marks the row as failed.
    void roundTrip_data()
    {
        QTest::addColumn<Check>("check");
        QTest::newRow("message") << Check([](Database &db) {
            const MessageRecord m = message(QStringLiteral("m1"));
            Record::insert(db, m);
            // fetchOne gives an optional, so a missing row makes this comparison fail as well.
            QCOMPARE(Record::fetchOne<MessageRecord>(db, m.id), m);
        });
        QTest::newRow("message label") << Check([](Database &db) {
            // The message goes in first because a label row must refer to an existing message;
            // constraintErrorsReachTheCaller shows the refusal.
            Record::insert(db, message(QStringLiteral("m1")));
            Record::insert(db, MessageLabelRecord{QStringLiteral("m1"), QStringLiteral("INBOX")});
            // The table has a key of two columns, passed in the order message, then label.
            const auto read = Record::fetchOne<MessageLabelRecord>(db, QStringLiteral("m1"), QStringLiteral("INBOX"));
            QVERIFY(read);
            compareRow(*read, MessageLabelRecord{QStringLiteral("m1"), QStringLiteral("INBOX")});
        });
        QTest::newRow("attachment") << Check([](Database &db) {
            Record::insert(db, message(QStringLiteral("m1")));
            // The id is left empty so that the database assigns one.
            AttachmentRecord a{std::nullopt, QStringLiteral("m1"), QStringLiteral("g1"), QStringLiteral("a.pdf"),
                               std::nullopt, 5, QStringLiteral("cid"), true};
            Record::insert(db, a);
            // The assigned id is copied back before comparing, and must be taken before another
            // insert replaces it.
            a.id = db.lastInsertRowId();
            QCOMPARE(Record::fetchAll<AttachmentRecord>(db), QList<AttachmentRecord>{a});
        });
        QTest::newRow("label") << Check([](Database &db) {
            // The two empty optionals have to come back empty and not as empty strings.
            const LabelRecord l{QStringLiteral("Label_1"), QStringLiteral("A/B"), QStringLiteral("user"),
                                std::nullopt, QStringLiteral("labelHide"), QStringLiteral("#ffffff"), std::nullopt};
            Record::insert(db, l);
            QCOMPARE(Record::fetchOne<LabelRecord>(db, l.id), l);
            QVERIFY(l.isUserLabel());
        });
        QTest::newRow("thread and thread label") << Check([](Database &db) {
            const ThreadRecord t = threadRecord(QStringLiteral("t1"));
            Record::insert(db, t);
            Record::insert(db, ThreadLabelRecord{QStringLiteral("t1"), QStringLiteral("STARRED")});
            QCOMPARE(Record::fetchOne<ThreadRecord>(db, t.id), t);
            QCOMPARE(Record::fetchAll<ThreadLabelRecord>(db).size(), 1);
            QCOMPARE(Record::fetchAll<ThreadLabelRecord>(db).first().labelId, QStringLiteral("STARRED"));
        });
        // The record sets no key of its own, yet is found under key 1.
        QTest::newRow("sync state") << Check([](Database &db) {
            SyncStateRecord s;
            s.lastHistoryId = QStringLiteral("123");
            s.status = QStringLiteral("full");
            // The half second shows that the time is stored as a floating-point number and not cut
            // to whole seconds.
            s.lastSyncedAt = 1'700'000'000.5;
            s.fullSyncPageToken = QStringLiteral("p2");
            s.fullSyncProcessed = 10;
            s.fullSyncTotal = 20;
            Record::upsert(db, s);
            compareRow(*Record::fetchOne<SyncStateRecord>(db, 1), s);
        });
        QTest::newRow("outbox") << Check([](Database &db) {
            OutboxRecord o{std::nullopt, QStringLiteral("modify"), QStringLiteral("t1"), QStringLiteral("{}"), 2,
                           10.5, 9.25, QStringLiteral("503")};
            Record::insert(db, o);
            o.id = db.lastInsertRowId();
            // value(0) yields a default record when the list is empty, so a lost row fails the
            // comparison instead of crashing the test.
            compareRow(Record::fetchAll<OutboxRecord>(db).value(0), o);
        });
        QTest::newRow("reminder") << Check([](Database &db) {
            const ReminderRecord r{QStringLiteral("t1"), QStringLiteral("noReply"), 5.5, 1.25, 6.0, true};
            Record::insert(db, r);
            compareRow(*Record::fetchOne<ReminderRecord>(db, r.threadId), r);
        });
        QTest::newRow("account") << Check([](Database &db) {
            const AccountRecord a{1, QStringLiteral("u1"), QStringLiteral("a@x.org"), std::nullopt,
                                  QStringLiteral("https://x/p.png"), QStringLiteral("active")};
            // No row with this key exists yet, so save has to fall back to inserting.
            Record::save(db, a);
            compareRow(*Record::fetchOne<AccountRecord>(db, 1), a);
        });
        QTest::newRow("smart label and classification") << Check([](Database &db) {
            // The label and the message are parents of the rows below; with foreign keys on, those
            // rows need them in place first.
            Record::insert(db, LabelRecord{QStringLiteral("L"), QStringLiteral("L"), QStringLiteral("user")});
            Record::insert(db, message(QStringLiteral("m1")));
            const SmartLabelRecord s{QStringLiteral("L"), QStringLiteral("bills"), true, 3.5};
            const ClassificationRecord c{QStringLiteral("m1"), QStringLiteral("L"), std::nullopt, false,
                                         QStringLiteral("model-1"), 4.5};
            Record::insert(db, s);
            Record::insert(db, c);
            compareRow(*Record::fetchOne<SmartLabelRecord>(db, s.labelId), s);
            compareRow(*Record::fetchOne<ClassificationRecord>(db, c.messageId, c.labelId), c);
        });
        QTest::newRow("auto drafts") << Check([](Database &db) {
            const AutoDraftSettingsRecord s{1, true, QStringLiteral("I run a bakery"),
                                            {QStringLiteral("Label_1"), QStringLiteral("SPAM")}, 12.5};
            const AutoDraftRecord a{QStringLiteral("m1"), QStringLiteral("t1"), std::nullopt, std::nullopt,
                                    AutoDraftRecord::Outcome::noReply, 0.25, 7.0};
            Record::upsert(db, s);
            Record::insert(db, a);
            compareRow(*Record::fetchOne<AutoDraftSettingsRecord>(db, 1), s);
            compareRow(*Record::fetchOne<AutoDraftRecord>(db, a.messageId), a);
            // A round trip alone would also pass if writing and reading shared the same mistake,
            // so this looks at the stored text: the id list is a JSON array and the outcome
            // noReply is the word no_reply. Joining the tables without a condition gives one row
            // because each holds one.
            QCOMPARE(db.fetchOne<QString>(QStringLiteral("SELECT excluded_label_ids || outcome FROM auto_draft_settings, auto_drafts")),
                     QStringLiteral("[\"Label_1\",\"SPAM\"]no_reply"));
        });
    }

    // Runs the check on the writer connection. Capturing by reference is fine because
    // writeBlocking does not return before the block is done.
    void roundTrip()
    {
        QFETCH(Check, check);
        db_->pool().writeBlocking([&](Database &db) { check(db); });
    }

    // The select column holds what follows SELECT. Most rows take the real column list and swap
    // one entry for a faulty expression; the alias keeps the column's name, so the decoder still
    // finds it and the rest of the row reads normally.
    void decodingFailsClearly_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("select");
        QTest::addColumn<QString>("expected"); // part of the error text
        // The separator matters: the row for a missing column removes "internal_date, " with comma
        // and blank, which leaves a valid list.
        const QString messageColumns = Record::columnNames<MessageRecord>().join(QStringLiteral(", "));
        QTest::newRow("NULL in a required column")
            << "" << QString(messageColumns).replace(QStringLiteral("thread_id"), QStringLiteral("NULL AS thread_id")) + " FROM messages"
            << "column `thread_id`: expected text, found NULL";
        QTest::newRow("required column missing")
            << "" << QString(messageColumns).replace(QStringLiteral("internal_date, "), QString()) + " FROM messages"
            << "column `internal_date` of messages is missing";
        QTest::newRow("text in a number column")
            << "" << QString(messageColumns).replace(QStringLiteral("size_bytes"), QStringLiteral("'big' AS size_bytes")) + " FROM messages"
            << "column `size_bytes`: expected an integer, found text";
        QTest::newRow("fraction in an integer column")
            << ""
            << QString(messageColumns).replace(QStringLiteral("size_bytes"), QStringLiteral("2.5 AS size_bytes"))
                   + " FROM messages"
            << "column `size_bytes`: expected an integer";
        // This value has no fraction, so a check for whole numbers alone would let it pass; the
        // range has to be tested too.
        QTest::newRow("float beyond the integers in an integer column")
            << ""
            << QString(messageColumns).replace(QStringLiteral("size_bytes"), QStringLiteral("1e300 AS size_bytes"))
                   + " FROM messages"
            << "column `size_bytes`: expected an integer";
        // 2^63 is one more than the largest qint64, 9223372036854775807. That maximum rounds up to
        // 2^63 when converted to double, so a test for "not greater than the maximum" would accept
        // this value, and converting it would be undefined.
        QTest::newRow("float at 2^63 in an integer column")
            << ""
            << QString(messageColumns)
                       .replace(QStringLiteral("size_bytes"), QStringLiteral("9223372036854775808.0 AS size_bytes"))
                   + " FROM messages"
            << "column `size_bytes`: expected an integer";
        // The row is written with plain SQL because the Outcome enum has no way to express an
        // unknown word.
        QTest::newRow("unknown auto-draft outcome")
            << "INSERT INTO auto_drafts (message_id, thread_id, outcome, created_at) VALUES ('m', 't', 'maybe', 0)"
            << "* FROM auto_drafts" << "unknown auto-draft outcome \"maybe\"";
    }

    void decodingFailsClearly()
    {
        QFETCH(QString, setup);
        QFETCH(QString, select);
        QFETCH(QString, expected);
        db_->pool().writeBlocking([&](Database &db) {
            // Rows are decoded only when there are some; without this message the query would
            // succeed on an empty table.
            Record::insert(db, message(QStringLiteral("m1")));
            if (!setup.isEmpty())
                db.execute(setup);
        });
        // Takes what follows the first " FROM ", so "* FROM auto_drafts" gives "auto_drafts". The
        // name decides which record type decodes the row.
        const QString table = select.section(QStringLiteral(" FROM "), 1);
        try {
            db_->pool().readBlocking([&](Database &db) {
                const QString sql = QStringLiteral("SELECT ") + select;
                if (table == QLatin1String("auto_drafts"))
                    db.fetchAll<AutoDraftRecord>(sql);
                else
                    db.fetchAll<MessageRecord>(sql);
            });
            // QFAIL records the failure and returns, so it does not end up in the handler below.
            QFAIL("decoding did not fail");
        } catch (const DatabaseError &e) {
            // The kind separates a row that does not decode from a statement SQLite rejects, which
            // would also throw a DatabaseError.
            QCOMPARE(e.kind(), DatabaseError::Kind::decoding);
            QVERIFY2(e.message().contains(expected), qPrintable(e.message()));
        }
    }

    // Columns are matched by name, so a query may add computed ones next to m.* and still read
    // plain messages. The result equals a freshly built message, which shows that the extras
    // changed no field.
    void extraColumnsAreIgnored()
    {
        const auto read = db_->pool().writeBlocking([](Database &db) {
            Record::insert(db, message(QStringLiteral("m1")));
            return db.fetchOne<MessageRecord>(QStringLiteral("SELECT m.*, 42 AS thread_date, 'x' AS pending_labels FROM messages m"));
        });
        QCOMPARE(read, message(QStringLiteral("m1")));
    }

    // An upsert that deleted and reinserted the row could give it a new rowid. The test therefore
    // compares rowids across two upserts of one key, and asks the full-text index for the old and
    // the new subject.
    void upsertUpdatesInPlaceAndKeepsTheSearchIndex()
    {
        const auto result = db_->pool().writeBlocking([](Database &db) {
            MessageRecord m = message(QStringLiteral("m1"));
            m.subject = QStringLiteral("alpha");
            Record::upsert(db, m);
            // Read between the two upserts; afterwards the first rowid could no longer be known.
            const qint64 rowid = *db.fetchOne<qint64>(QStringLiteral("SELECT rowid FROM messages"));
            m.subject = QStringLiteral("omega");
            Record::upsert(db, m);
            return QList<qint64>{
                *db.fetchOne<qint64>(QStringLiteral("SELECT rowid FROM messages")) - rowid,
                *db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM messages_fts WHERE messages_fts MATCH 'alpha'")),
                *db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM messages_fts WHERE messages_fts MATCH 'omega'")),
                *db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM messages")),
            };
        });
        // In order: the rowid moved by 0, "alpha" is found 0 times, "omega" once, and the table
        // still holds 1 message.
        QCOMPARE(result, (QList<qint64>{0, 0, 1, 1}));
    }

    // Walks one key through its life: update refuses a missing row, save inserts it, a second save
    // changes it, and deleteOne reports whether a row was there to delete.
    void updateAndSaveByKey()
    {
        db_->pool().writeBlocking([](Database &db) {
            ReminderRecord r{QStringLiteral("t1"), QStringLiteral("snooze"), 5, 1, std::nullopt, false};
            // Caught inside the block, so the exception does not end it and the saves below can go
            // on.
            try {
                Record::update(db, r);
                QFAIL("update of a missing row succeeded");
            } catch (const DatabaseError &e) {
                QCOMPARE(e.kind(), DatabaseError::Kind::recordNotFound);
            }
            Record::save(db, r);
            r.firedAt = 9;
            Record::save(db, r);
            QCOMPARE(Record::fetchOne<ReminderRecord>(db, r.threadId)->firedAt, 9.0);
            QVERIFY(Record::deleteOne<ReminderRecord>(db, r.threadId));
            QVERIFY(!Record::deleteOne<ReminderRecord>(db, r.threadId));
        });
    }

    // The handlers sit outside writeBlocking, unlike in updateAndSaveByKey, because the point is
    // that an error leaves the block and arrives in the calling code. The second block also shows
    // that the writer still works after the first one failed.
    void constraintErrorsReachTheCaller()
    {
        try {
            db_->pool().writeBlocking([](Database &db) {
                Record::insert(db, message(QStringLiteral("m1")));
                Record::insert(db, message(QStringLiteral("m1")));
            });
            QFAIL("a duplicate key was accepted");
        } catch (const DatabaseError &e) {
            QCOMPARE(e.primaryResultCode(), 19); // SQLITE_CONSTRAINT
        }
        try {
            db_->pool().writeBlocking([](Database &db) {
                Record::insert(db, MessageLabelRecord{QStringLiteral("nope"), QStringLiteral("INBOX")});
            });
            QFAIL("a label of a missing message was accepted");
        } catch (const DatabaseError &e) {
            // SQLite's extended codes keep the primary code in the low byte: a foreign-key failure
            // is 787, which is 3 * 256 + 19.
            QCOMPARE(e.primaryResultCode(), 19);
        }
    }

    // Needs no stored row: the values are computed from the record's fields alone.
    void derivedValues()
    {
        MessageRecord m = message(QStringLiteral("m1"));
        // Without an address, from() keeps the name and leaves the address part empty.
        m.fromEmail.reset();
        QCOMPARE(m.from(), (EmailAddress{QStringLiteral("Zoë \"Z\" Ünal"), QString()}));
        // Milliseconds become seconds with the fraction kept; integer division would give 1 here.
        m.internalDate = 1500;
        QCOMPARE(m.date(), 1.5);
        // Times before 1970 are negative and keep their fraction in the same way.
        m.internalDate = -2500;
        QCOMPARE(m.date(), -2.5);
        QCOMPARE(threadRecord(QStringLiteral("t")).lastMessageDate(), 1'700'000'000.0);
    }

};

// The .moc include that follows is needed because a class with Q_OBJECT is defined in a .cpp file.
QH_TEST(RecordTests)
#include "RecordTests.moc"
