#include "DatabaseTestSupport.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "MessageGenerator.h"
#include "SchemaDump.h"
#include "database/BulkImport.h"
#include "database/GmailParser.h"
#include "database/HeaderValues.h"
#include "database/MailDatabase.h"
#include "database/MailWriter.h"
#include "database/ThreadIndexer.h"
#include "message/GmailDTO.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

namespace {

QList<ParsedMessage> generated(qint64 count)
{
    QList<ParsedMessage> out;
    for (const QJsonObject &message : MessageGenerator::generate(5, count))
        out.append(
            GmailParser::parse(Wire::decode<GmailMessage>(QJsonDocument(message).toJson(QJsonDocument::Compact))));
    return out;
}

// Stores the messages a page at a time; the second half of the first page is
// stored again at the end with a new subject, so that rows are updated as well
// as inserted while the indexes are set aside.
void store(MailDatabase &db, const QList<ParsedMessage> &messages)
{
    for (qsizetype start = 0; start < messages.size(); start += 40) {
        const QList<ParsedMessage> page = messages.mid(start, 40);
        db.pool().writeBlocking([&page](Database &tx) { ThreadIndexer::refresh(tx, MailWriter::save(tx, page)); });
    }
    QList<ParsedMessage> again = messages.mid(20, 20);
    for (ParsedMessage &message : again)
        message.message.subject = QStringLiteral("Quarterly zephyr review");
    db.pool().writeBlocking([&again](Database &tx) { ThreadIndexer::refresh(tx, MailWriter::save(tx, again)); });
}

// What the indexes answer, and whether they agree with the messages.
struct Indexes {
    QStringList schema;
    QList<qint64> bodyHits;
    QList<qint64> headerHits;
    QStringList headerValues;
    QList<qint64> searchIndexRows;

    bool operator==(const Indexes &) const = default;
};

Indexes read(MailDatabase &db, const QString &word)
{
    return db.pool().writeBlocking([&word](Database &tx) {
        Indexes out;
        out.schema = dumpSchema(tx);
        out.bodyHits = tx.fetchAll<qint64>(
            QStringLiteral("SELECT rowid FROM messages_fts WHERE messages_fts MATCH ? ORDER BY rowid"), word);
        out.headerHits = tx.fetchAll<qint64>(QStringLiteral("SELECT DISTINCT message_rowid FROM (")
                                                 + HeaderValues::messagesStatement() + QStringLiteral(") ORDER BY 1"),
                                             qint64(HeaderValues::subject), QStringLiteral("%zephyr%"));
        // The header values against the messages.
        const HeaderValueContents contents = headerValueContents(tx);
        out.headerValues = contents.held;
        if (contents.held != contents.expected || contents.unused != 0)
            out.headerValues << QStringLiteral("disagrees with the messages");
        out.searchIndexRows = tx.fetchAll<qint64>(
            QStringLiteral("SELECT rowid FROM messages INDEXED BY messages_search WHERE from_email IS NOT NULL "
                           "ORDER BY rowid"));
        // The full-text index against its messages, row by row: throws on a
        // row missing or left over.
        tx.executeScript(QStringLiteral("INSERT INTO messages_fts (messages_fts, rank) VALUES ('integrity-check', 1)"));
        return out;
    });
}

} // namespace

class BulkImportTests : public QObject {
    Q_OBJECT

private slots:
    // An import with its indexes set aside ends with the same layout and the
    // same index contents as one that kept them up to date, whether it
    // finished them itself or stopped before and the next opening did.
    void indexesEndAsIfKeptUpToDate_data()
    {
        QTest::addColumn<bool>("interrupted");
        QTest::newRow("finished by the import") << false;
        QTest::newRow("finished when opened again") << true;
    }

    void indexesEndAsIfKeptUpToDate()
    {
        QFETCH(bool, interrupted);
        const QList<ParsedMessage> messages = generated(160);
        QTemporaryDir dir;
        const QString keptPath = dir.filePath(QStringLiteral("kept.sqlite"));
        const QString bulkPath = dir.filePath(QStringLiteral("bulk.sqlite"));
        {
            MailDatabase kept(keptPath);
            store(kept, messages);
        }
        {
            MailDatabase bulk(bulkPath);
            QVERIFY(BulkImport::begin(bulk.pool()));
            QVERIFY(BulkImport::pending(bulk.pool()));
            // Set aside: the header values index holds nothing yet.
            store(bulk, messages);
            QCOMPARE(bulk.pool().readBlocking([](Database &tx) {
                return *tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM message_header_values"));
            }),
                     0);
            if (!interrupted)
                BulkImport::finish(bulk.pool());
        }
        MailDatabase kept(keptPath);
        MailDatabase bulk(bulkPath);
        QVERIFY(!BulkImport::pending(bulk.pool()));
        const QString word = QStringLiteral("meeting");
        const Indexes expected = read(kept, word);
        QVERIFY(!expected.bodyHits.isEmpty());
        QCOMPARE(expected.headerHits.size(), 20);
        const Indexes actual = read(bulk, word);
        QCOMPARE(actual.schema, expected.schema);
        QCOMPARE(actual.bodyHits, expected.bodyHits);
        QCOMPARE(actual.headerHits, expected.headerHits);
        QVERIFY(!expected.headerValues.contains(QStringLiteral("disagrees with the messages")));
        QCOMPARE(actual.headerValues, expected.headerValues);
        QCOMPARE(actual.searchIndexRows, expected.searchIndexRows);
    }

    // Rebuilding the indexes reads every stored message: an import into a
    // mailbox that has some keeps them up to date instead.
    void mailboxWithMessagesKeepsItsIndexes()
    {
        QTemporaryDir dir;
        MailDatabase db(dir.filePath(QStringLiteral("mail.sqlite")));
        store(db, generated(30));
        const QStringList before = db.pool().readBlocking([](Database &tx) { return dumpSchema(tx); });
        QVERIFY(!BulkImport::begin(db.pool()));
        QVERIFY(!BulkImport::pending(db.pool()));
        QCOMPARE(db.pool().readBlocking([](Database &tx) { return dumpSchema(tx); }), before);
    }
};

QH_TEST(BulkImportTests)
#include "BulkImportTests.moc"
