#include "AccountTestSupport.h"
#include "TestMain.h"

#include "account/AttachmentCache.h"
#include "cloud/CloudError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// A file that cannot be opened reads as empty, so two unreadable files would compare equal.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class AttachmentCacheTests : public QObject {
    Q_OBJECT
private slots:
    void cacheKeyIsFnv1aInHex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::newRow("empty") << "" << "cbf29ce484222325";
        QTest::newRow("a") << "a" << "af63dc4c8601ec8c";
        QTest::newRow("foobar") << "foobar" << "85944171f73967e8";
        // The letter is hashed as its two UTF-8 bytes. The key has 15 digits instead of 16 because
        // a leading zero is dropped.
        QTest::newRow("non-ascii as utf-8") << QString::fromUtf8("\xc3\xa9") << "ac21707b7181e01";
    }
    void cacheKeyIsFnv1aInHex()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QCOMPARE(AttachmentCache::cacheKey(text), key);
    }

    void keysHaveNoLeadingZeros()
    {
        // About one 64-bit value in sixteen starts with a zero digit. Among 5000 keys that is
        // roughly 300, so padding to a fixed width would be noticed.
        for (int i = 0; i < 5000; ++i) {
            const QString key = AttachmentCache::cacheKey(QString::number(i));
            QVERIFY(key.size() >= 1 && key.size() <= 16);
            QVERIFY2(!key.startsWith(u'0'), qPrintable(key));
            QVERIFY(QRegularExpression("^[0-9a-f]+$").match(key).hasMatch());
        }
    }

    void fileNamesStayOneNameInTheirFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << "report.pdf" << "report.pdf";
        QTest::newRow("empty") << "" << "attachment";
        QTest::newRow("dot") << "." << "attachment";
        QTest::newRow("dot dot") << ".." << "attachment";
        QTest::newRow("slash") << "a/b.txt" << "a_b.txt";
        // Each slash becomes an underscore while the dots stay: once there is no separator left,
        // the dots cannot climb out of the folder.
        QTest::newRow("climbing") << "../../.bashrc" << ".._.._.bashrc";
        QTest::newRow("nul") << QString("a") + QChar(0) + "b" << "a_b";
        // Newline, tab and the delete character 0x7f are each replaced by one underscore.
        QTest::newRow("controls") << "a\nb\tc\x7f" << "a_b_c_";
        // The name is cut before its extension: 251 letters and the 4 bytes of ".pdf" make exactly
        // 255 bytes.
        QTest::newRow("long, extension kept") << QString(300, u'x') + ".pdf" << QString(251, u'x') + ".pdf";
        // This letter takes two bytes in UTF-8. The extension leaves 251 bytes, which hold 125
        // letters (250 bytes); a 126th would need 252.
        QTest::newRow("long multibyte") << QString(200, QChar(0xe9)) + ".txt" << QString(125, QChar(0xe9)) + ".txt";
    }
    void fileNamesStayOneNameInTheirFolder()
    {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        const QString made = AttachmentCache::safeFileName(name);
        QCOMPARE(made, safe);
        // The limit counts bytes, not characters, because common Linux file systems allow 255
        // bytes for one name.
        QVERIFY(made.toUtf8().size() <= 255);
    }

    void attachmentsAreFetchedOnceAndKeptPrivate()
    {
        AccountFixture f(40);
        f.syncMailbox();
        const QList<AttachmentRecord> rows = f.read([](Database &db) {
            return db.fetchAll<AttachmentRecord>("SELECT * FROM attachments WHERE NOT is_inline ORDER BY id LIMIT 2");
        });
        QVERIFY(!rows.isEmpty());
        AttachmentCache cache(f.config, f.database, f.cloud);
        f.fake.clearRequests();
        const QString path = await(cache.attachmentFile(rows.first()));
        // Each attachment gets a folder of its own, named by the key of message id and attachment
        // id joined. The file inside keeps a readable name.
        QCOMPARE(path, f.config.attachmentCacheURL() + "/"
                           + AttachmentCache::cacheKey(rows.first().messageId + rows.first().attachmentId) + "/"
                           + AttachmentCache::safeFileName(rows.first().filename));
        QCOMPARE(contentOf(path), *MessageGenerator::attachmentContent(rows.first().attachmentId));
        // The mask picks the execute bits and the read bits of group and others; none of them may
        // be set.
        QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther
                                                   | QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
        // The second call has to return the same path from disk, so the request count below stays
        // at one.
        QCOMPARE(await(cache.attachmentFile(rows.first())), path);
        QCOMPARE(f.fake.requests("api/gmail/messages/{id}/attachments").size(), 1);
    }

    void sameNameInTwoMessagesNeverCollides()
    {
        AccountFixture f(40);
        f.syncMailbox();
        const QList<AttachmentRecord> rows = f.read([](Database &db) {
            return db.fetchAll<AttachmentRecord>("SELECT * FROM attachments WHERE NOT is_inline ORDER BY id LIMIT 2");
        });
        QCOMPARE(rows.size(), 2);
        AttachmentCache cache(f.config, f.database, f.cloud);
        // Only these copies get the clashing name; the rows in the database keep theirs.
        AttachmentRecord first = rows[0], second = rows[1];
        first.filename = second.filename = "../same.txt";
        const QString a = await(cache.attachmentFile(first));
        const QString b = await(cache.attachmentFile(second));
        QVERIFY(a != b);
        QCOMPARE(QFileInfo(a).fileName(), QString(".._same.txt"));
        QCOMPARE(QFileInfo(a).dir().absolutePath(),
                 f.config.attachmentCacheURL() + "/" + AttachmentCache::cacheKey(first.messageId + first.attachmentId));
        // Different paths alone would not show that each file holds its own attachment, so the
        // contents are compared as well.
        QVERIFY(contentOf(a) != contentOf(b));
    }

    void failedFetchWritesNothing()
    {
        AccountFixture f(40);
        f.syncMailbox();
        const AttachmentRecord row = f.read([](Database &db) {
            // The result is dereferenced unchecked, so the generated mailbox has to contain an
            // attachment that is not inline.
            return *db.fetchOne<AttachmentRecord>("SELECT * FROM attachments WHERE NOT is_inline LIMIT 1");
        });
        f.fake.addFault(FakeCloud::Fault{"GET", "api/gmail/messages/{id}/attachments", 404, "{\"error\":\"gone\"}"});
        AttachmentCache cache(f.config, f.database, f.cloud);
        QVERIFY_THROWS_EXCEPTION(CloudError, await(cache.attachmentFile(row)));
        // Not even the attachment's own key folder may remain after the failed fetch.
        QCOMPARE(QDir(f.config.attachmentCacheURL()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    void inlineImagesComeFromTheirRowAndTheCache()
    {
        AccountFixture f(60);
        f.syncMailbox();
        const std::optional<AttachmentRecord> image = f.read([](Database &db) {
            return db.fetchOne<AttachmentRecord>("SELECT * FROM attachments WHERE content_id IS NOT NULL LIMIT 1");
        });
        QVERIFY(image.has_value());
        AttachmentCache cache(f.config, f.database, f.cloud);
        f.fake.clearRequests();
        // An inline image is asked for by message id and Content-ID, the two things a mail body
        // refers to, not by its attachment id.
        const auto first = await(cache.inlineImage(image->messageId, *image->contentId));
        QCOMPARE(first.data, *MessageGenerator::attachmentContent(image->attachmentId));
        QCOMPARE(first.mimeType, image->mimeType.value_or("application/octet-stream"));
        // Unlike attachments, images are stored directly in their folder, with the key as the file
        // name. Their key has a slash between the two ids.
        const QString file = f.config.imageCacheURL() + "/" + AttachmentCache::cacheKey(image->messageId + "/" + *image->contentId);
        QCOMPARE(contentOf(file), first.data);
        QCOMPARE(await(cache.inlineImage(image->messageId, *image->contentId)).data, first.data);
        QCOMPARE(f.fake.requests("api/gmail/messages/{id}/attachments").size(), 1);

        // No MIME type stored: octet-stream.
        f.write([&](Database &db) { db.execute("UPDATE attachments SET mime_type = NULL WHERE id = ?", *image->id); });
        // The bytes still come from the cached file, but the type is read from the row at each
        // call, so the change shows without a new request.
        QCOMPARE(await(cache.inlineImage(image->messageId, *image->contentId)).mimeType, QString("application/octet-stream"));

        // No row for the Content-ID: a file error, without a request.
        QVERIFY_THROWS_EXCEPTION(FileNotFoundError, await(cache.inlineImage(image->messageId, "no-such-cid")));
        QCOMPARE(f.fake.requests("api/gmail/messages/{id}/attachments").size(), 1);
    }

    void inlineImageWhoseCacheCannotBeWrittenIsStillServed()
    {
        AccountFixture f(60);
        f.syncMailbox();
        const AttachmentRecord image = f.read([](Database &db) {
            return *db.fetchOne<AttachmentRecord>("SELECT * FROM attachments WHERE content_id IS NOT NULL LIMIT 1");
        });
        // The folder is replaced by a plain file of the same name. Writing below it then fails for
        // every user, which taking away permissions would not achieve for root.
        QVERIFY(QDir(f.config.imageCacheURL()).removeRecursively());
        QFile blocker(f.config.imageCacheURL()); // a file where the folder belongs
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        AttachmentCache cache(f.config, f.database, f.cloud);
        f.fake.clearRequests();
        const QByteArray expected = *MessageGenerator::attachmentContent(image.attachmentId);
        QCOMPARE(await(cache.inlineImage(image.messageId, *image.contentId)).data, expected);
        QCOMPARE(await(cache.inlineImage(image.messageId, *image.contentId)).data, expected);
        // Nothing could be stored, so each of the two calls had to fetch the image again.
        QCOMPARE(f.fake.requests("api/gmail/messages/{id}/attachments").size(), 2);
    }
};

QH_TEST(AttachmentCacheTests)
#include "AttachmentCacheTests.moc"
