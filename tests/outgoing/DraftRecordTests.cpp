/*
 * Checks the draft row against a real SQLite database made anew for each run of a test, and the
 * state questions on records held in memory. One fully filled sample draft feeds all the tests.
 * The storage tests insert it and read it back, look at the raw column text, or damage one column
 * by SQL and expect a decoding error. The state tests change the sample's status, error or times
 * and ask again, without touching the database.
 */
#include "OutgoingTestSupport.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "database/MailDatabase.h"
#include "outgoing/DraftRecord.h"
#include "sqlite/DatabaseError.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// Fills the optional fields too, so that a column lost on the way to the database shows up as a
// difference. It holds one attachment of each source kind, file first, an order the JSON test
// relies on. The byte array gets its length explicitly because it starts with a NUL, where a
// length taken from the C string would be 0.
DraftRecord draft()
{
    AttachmentRecord original;
    original.id = 7;
    original.messageId = QStringLiteral("m1");
    original.attachmentId = QStringLiteral("att");
    original.filename = QStringLiteral("photo.png");
    original.sizeBytes = 99;
    original.isInline = false;
    DraftRecord d = DraftRecord::make(QStringLiteral("D1"), QStringLiteral("t1"), QStringLiteral("m1"),
                                      QStringLiteral("Ann <a@x.org>"), QString(), QString(), QStringLiteral("Re: hi"),
                                      QStringLiteral("<b>x</b>"), true,
                                      {fileAttachment(), OutgoingAttachment::fromOriginal(original)},
                                      QByteArray("\x00\x01\xff", 3), 3);
    d.gmailDraftId = QStringLiteral("r-1");
    // The quarter is exact in a binary double, so the value can be compared with == after the
    // round trip.
    d.sendAt = 1'800'000'000.25;
    d.error = QStringLiteral("offline");
    return d;
}

} // namespace

// The stored form of a draft (its row, the attachments' JSON in the column)
// and the questions its state answers.
class DraftRecordTests : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<MailDatabase> db_;

private slots:
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        db_ = std::make_unique<MailDatabase>(dir_->filePath(QStringLiteral("mail.sqlite")));
    }
    void cleanup()
    {
        // The database goes first: its file lies in the temporary folder, which is deleted with
        // dir_.
        db_.reset();
        dir_.reset();
    }

    void roundTrip()
    {
        const DraftRecord d = draft();
        db_->pool().writeBlocking([&](Database &db) {
            Record::insert(db, d);
            // QCOMPARE returns from the lambda on failure, not from the test, so the lambda has to
            // return nothing.
            QCOMPARE(Record::fetchOne<DraftRecord>(db, d.id), d);
        });
    }

    void draftAttachmentsAreStoredAsSortedJson()
    {
        const DraftRecord d = draft();
        const QString stored = db_->pool().writeBlocking([&](Database &db) {
            Record::insert(db, d);
            // No WHERE is needed, as init() gives this run a database of its own and the draft is
            // its one row.
            return *db.fetchOne<QString>(QStringLiteral("SELECT attachments FROM drafts"));
        });
        // Pins the exact text: keys in sorted order, the id in upper case, and the source as an
        // object with one key naming its kind and the value under "_0". The space in the folder
        // name is stored as %20 because the source is a URL.
        QVERIFY2(stored.startsWith(QLatin1String(
                     "[{\"filename\":\"notes.txt\",\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"mimeType\":"
                     "\"text/plain\",\"sizeBytes\":12,\"source\":{\"file\":{\"_0\":\"file:///tmp/some%20dir/notes.txt\"}}}")),
                 qPrintable(stored));
        QVERIFY2(stored.contains(QLatin1String("\"source\":{\"message\":{\"_0\":{\"attachmentId\":\"att\",\"filename\":"
                                               "\"photo.png\",\"id\":7,\"isInline\":false,\"messageId\":\"m1\","
                                               "\"sizeBytes\":99}}}")),
                 qPrintable(stored));
    }

    void decodingFailsClearly_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("expected"); // part of the error text
        QTest::newRow("unknown draft status")
            << "UPDATE drafts SET status = 'sent'" << "unknown draft status \"sent\"";
        QTest::newRow("status differs in case")
            << "UPDATE drafts SET status = 'Queued'" << "unknown draft status \"Queued\"";
        // '{}' is valid JSON, so what fails here is the shape, not the parsing.
        QTest::newRow("attachments not an array")
            << "UPDATE drafts SET attachments = '{}'" << "column `attachments`";
        QTest::newRow("attachment source with two keys")
            << "UPDATE drafts SET attachments = '[{\"filename\":\"a\",\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\","
               "\"mimeType\":\"m\",\"sizeBytes\":1,\"source\":{\"file\":{\"_0\":\"file:///a\"},\"message\":{}}}]'"
            << "Invalid number of keys found, expected one.";
    }

    void decodingFailsClearly()
    {
        QFETCH(QString, setup);
        QFETCH(QString, expected);
        // The damage is committed before the read below starts.
        db_->pool().writeBlocking([&](Database &db) {
            Record::insert(db, draft());
            db.execute(setup);
        });
        try {
            db_->pool().readBlocking(
                [&](Database &db) { db.fetchAll<DraftRecord>(QStringLiteral("SELECT * FROM drafts")); });
            QFAIL("decoding did not fail");
        } catch (const DatabaseError &e) {
            // The kind tells a value that could not be decoded from a statement that failed in
            // SQLite.
            QCOMPARE(e.kind(), DatabaseError::Kind::decoding);
            QVERIFY2(e.message().contains(expected), qPrintable(e.message()));
        }
    }

    void draftStates_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("hasError");
        QTest::addColumn<bool>("unsent");
        QTest::addColumn<bool>("syncProblem");
        // An error counts as a sync problem on an editing or discarded draft, but not on a failed
        // one, which is unsent instead.
        QTest::newRow("editing") << "editing" << false << false << false;
        QTest::newRow("editing with error") << "editing" << true << false << true;
        QTest::newRow("discarded with error") << "discarded" << true << false << true;
        QTest::newRow("queued") << "queued" << false << true << false;
        QTest::newRow("sending") << "sending" << false << true << false;
        QTest::newRow("scheduled") << "scheduled" << false << true << false;
        QTest::newRow("failed with error") << "failed" << true << true << false;
    }

    void draftStates()
    {
        QFETCH(QString, status);
        QFETCH(bool, hasError);
        QFETCH(bool, unsent);
        QFETCH(bool, syncProblem);
        DraftRecord d = draft();
        d.status = *DraftRecord::statusFromRawValue(status);
        // The sample comes with an error, so the rows without one must clear it.
        d.error = hasError ? std::optional<QString>(QStringLiteral("x")) : std::nullopt;
        QCOMPARE(d.isUnsent(), unsent);
        QCOMPARE(d.hasSyncProblem(), syncProblem);
        QCOMPARE(DraftRecord::rawValue(d.status), status);
    }

    void newDraftNeedsSyncUntilSynced()
    {
        DraftRecord d = draft();
        QCOMPARE(d.status, DraftRecord::Status::editing);
        QCOMPARE(d.createdAt, d.updatedAt);
        QCOMPARE(d.nextAttemptAt, d.updatedAt);
        QVERIFY(d.needsSync());
        // Equal times mean synced; an update later by even 0.001 makes the draft need a sync
        // again.
        d.syncedAt = d.updatedAt;
        QVERIFY(!d.needsSync());
        d.updatedAt += 0.001;
        QVERIFY(d.needsSync());
    }
};

QH_TEST(DraftRecordTests)
#include "DraftRecordTests.moc"
