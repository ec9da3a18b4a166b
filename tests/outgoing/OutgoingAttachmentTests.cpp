/*
 * Checks attachments as plain values, without a cloud or an outbox. Each one starts from a
 * factory, fromFile or fromOriginal, and some tests then replace a single field to isolate what
 * that field changes. The values go through the JSON list and back, are compared by equality and
 * hash, and are added up against the size limit. The names rejected by the limit flow on into the
 * error text shown to the user.
 */
#include "TestMain.h"

#include "OutgoingTestSupport.h"

#include "outgoing/DraftError.h"
#include "outgoing/OutgoingAttachment.h"
#include "runtime/StrictJson.h"

#include <QDir>
#include <QJsonDocument>
#include <QTest>

// Lets an attachment be a column of a data-driven test and be fetched by QFETCH.
Q_DECLARE_METATYPE(OutgoingAttachment)

namespace {

// Only the three nullable fields vary; the rest is fixed, so two records built from the same
// arguments are equal.
AttachmentRecord record(std::optional<qint64> id, std::optional<QString> mimeType, std::optional<QString> contentId)
{
    AttachmentRecord r;
    r.id = id;
    r.messageId = QStringLiteral("m1");
    r.attachmentId = QStringLiteral("att-1");
    r.filename = QStringLiteral("Bild.png");
    r.mimeType = mimeType;
    r.sizeBytes = 4096;
    r.contentId = contentId;
    r.isInline = true;
    return r;
}

// The size is overwritten after construction, so files near the limit need not exist on disk.
OutgoingAttachment ofSize(qint64 size)
{
    OutgoingAttachment a = OutgoingAttachment::fromOriginal(record(1, QStringLiteral("image/png"), std::nullopt));
    a.sizeBytes = size;
    return a;
}

// The returned pointer refers to a static buffer that the next call replaces. Callers must copy
// the text at once, as the data rows do by wrapping it in a QByteArray.
const char *entry(const char *source)
{
    static QByteArray text;
    text = QByteArray("{\"filename\":\"a\",\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"mimeType\":\"m\","
                      "\"sizeBytes\":1,\"source\":")
           + source + '}';
    return text.constData();
}

} // namespace

// One attachment of a draft: what a file or a stored message's attachment
// becomes, its stored JSON, its identity and the one size limit.
class OutgoingAttachmentTests : public QObject {
    Q_OBJECT
private slots:
    void ofAFile()
    {
        QTemporaryDir files;
        const OutgoingAttachment text = OutgoingAttachment::fromFile(sizedFile(files.path(), "notes.txt", 12));
        QCOMPARE(text.filename, QStringLiteral("notes.txt"));
        QCOMPARE(text.mimeType, QStringLiteral("text/plain"));
        QCOMPARE(text.sizeBytes, 12);
        // Calling the helper again with the same name gives the same URL, so it can serve as the
        // expected value.
        QCOMPARE(std::get<QUrl>(text.source), sizedFile(files.path(), "notes.txt", 12));
        QVERIFY(!text.id.isNull());
        // Only an attachment taken from a stored message has an original record.
        QVERIFY(!text.original());
        // An extension with no known type falls back to the general binary type instead of
        // failing.
        const OutgoingAttachment unknown = OutgoingAttachment::fromFile(sizedFile(files.path(), "blob.qhzz", 4));
        QCOMPARE(unknown.mimeType, QStringLiteral("application/octet-stream"));
        // Made twice from the same file: two attachments, not one.
        const OutgoingAttachment again = OutgoingAttachment::fromFile(sizedFile(files.path(), "notes.txt", 12));
        QVERIFY(again.id != text.id);
        QVERIFY(again != text);
        // A directory and a path that does not exist are both refused with a DraftError, so
        // neither can become an attachment.
        for (const QString &bad : {files.path(), QDir(files.path()).filePath(QStringLiteral("missing"))}) {
            bool failed = false;
            try {
                OutgoingAttachment::fromFile(QUrl::fromLocalFile(bad));
            } catch (const DraftError &) {
                failed = true;
            }
            QVERIFY2(failed, qPrintable(bad));
        }
    }

    void ofAStoredMessage()
    {
        // Everything that may be absent is absent, which forces the default name and type.
        AttachmentRecord bare = record(std::nullopt, std::nullopt, std::nullopt);
        bare.filename.clear();
        const OutgoingAttachment a = OutgoingAttachment::fromOriginal(bare);
        QCOMPARE(a.filename, QStringLiteral("attachment"));
        QCOMPARE(a.mimeType, QStringLiteral("application/octet-stream"));
        QCOMPARE(a.sizeBytes, 4096);
        // The defaults apply to the attachment only; the record inside keeps its empty name and
        // null type.
        QCOMPARE(a.original(), std::optional(bare));
        QVERIFY(OutgoingAttachment::fromOriginal(bare).id != a.id);
    }

    void jsonRoundTrip_data()
    {
        QTest::addColumn<OutgoingAttachment>("attachment");
        OutgoingAttachment file = OutgoingAttachment::fromOriginal(record(1, QStringLiteral("image/png"), std::nullopt));
        // The "#" is the critical character: treated as plain URL text it would start a fragment
        // and cut the path short.
        file.source = QUrl::fromLocalFile(QStringLiteral("/tmp/Pläne für 2027/ü #1.pdf"));
        QTest::newRow("file with spaces and non-ASCII in its path") << file;
        QTest::newRow("message with every field")
            << OutgoingAttachment::fromOriginal(record(42, QStringLiteral("image/png"), QStringLiteral("img1@x")));
        // Null values must come back as null, not as zero or an empty string, or the equality
        // check fails.
        QTest::newRow("message with null id, type and content id")
            << OutgoingAttachment::fromOriginal(record(std::nullopt, std::nullopt, std::nullopt));
    }
    void jsonRoundTrip()
    {
        QFETCH(OutgoingAttachment, attachment);
        // The same attachment is stored twice to show that the list keeps duplicates and their
        // ids.
        const QByteArray stored = OutgoingAttachment::encodeList({attachment, attachment});
        const QList<OutgoingAttachment> read = OutgoingAttachment::decodeList(stored);
        QCOMPARE(read, (QList<OutgoingAttachment>{attachment, attachment}));
        QCOMPARE(qHash(read.first()), qHash(attachment));
        const QJsonObject object = QJsonDocument::fromJson(stored).array().first().toObject();
        // Ids are stored in upper case without braces, whereas QUuid writes lower case, hence the
        // conversion.
        QCOMPARE(object.value(QStringLiteral("id")).toString(), attachment.id.toString(QUuid::WithoutBraces).toUpper());
    }

    void jsonSources_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error"); // empty: decodes as a file source
        // Exactly one known source key is required: none fails here and both fail in the next row,
        // while an unrelated key beside "file" is not counted.
        QTest::newRow("empty source") << QByteArray(entry("{}")) << "Invalid number of keys found, expected one.";
        QTest::newRow("file and message")
            << QByteArray(entry("{\"file\":{\"_0\":\"file:///a\"},\"message\":{}}"))
            << "Invalid number of keys found, expected one.";
        QTest::newRow("file and an unrelated key")
            << QByteArray(entry("{\"file\":{\"_0\":\"file:///a\"},\"other\":1}")) << "";
        // The error has to name the missing key, so the expected text is just that name.
        QTest::newRow("file without its payload") << QByteArray(entry("{\"file\":{}}")) << "_0";
    }
    void jsonSources()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        try {
            // The list decoder expects an array, so the single entry is put in brackets.
            const QList<OutgoingAttachment> read = OutgoingAttachment::decodeList('[' + json + ']');
            QVERIFY2(error.isEmpty(), "decoding did not fail");
            QCOMPARE(std::get<QUrl>(read.first().source), QUrl(QStringLiteral("file:///a")));
        } catch (const JsonDecodeError &e) {
            // Every string contains the empty string, so a row that should decode needs the
            // separate isEmpty check to fail when an error is thrown.
            QVERIFY2(!error.isEmpty() && e.message().contains(error), qPrintable(e.message()));
        }
    }

    // The same source case with different payloads, or another case, is
    // another attachment.
    void equalityCoversTheSource()
    {
        const OutgoingAttachment message = OutgoingAttachment::fromOriginal(record(1, std::nullopt, std::nullopt));
        OutgoingAttachment otherRecord = message;
        // Replacing the source keeps the id and the other fields, so any difference found comes
        // from the source alone.
        otherRecord.source = record(2, std::nullopt, std::nullopt);
        OutgoingAttachment file = message;
        file.source = QUrl(QStringLiteral("file:///a"));
        QVERIFY(otherRecord != message);
        QVERIFY(file != message);
        // Equality does not require unequal values to hash differently; this check pins down that
        // the source takes part in the hash.
        QVERIFY(qHash(otherRecord) != qHash(message));
        OutgoingAttachment copy = message;
        QCOMPARE(copy, message);
        QCOMPARE(qHash(copy), qHash(message));
    }

    // Whether a draft's attachments fit, and which files do not: each is
    // tested against the total of those before it that fit.
    void sizeLimit_data()
    {
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::addColumn<bool>("within");
        QTest::addColumn<QString>("rejected");
        QTest::newRow("none") << QList<qint64>{} << true << "";
        // The limit is 25 × 1024 × 1024 = 26,214,400 bytes, and 20,000,000 + 6,214,400 reaches it
        // exactly, which still fits.
        QTest::newRow("exactly the limit") << QList<qint64>{20'000'000, 6'214'400} << true << "";
        QTest::newRow("one byte over") << QList<qint64>{20'000'000, 6'214'401} << false << "f1";
        QTest::newRow("one file one byte over") << QList<qint64>{26'214'401} << false << "f0";
        QTest::newRow("sizes not reported count nothing") << QList<qint64>{26'214'400, 0, 0} << true << "";
        // The first file fits. The second would make 30,000,000, so f1 is rejected and not added;
        // the third brings the total to 21,000,000 and fits; the fourth would again make
        // 30,000,000, so f3 is rejected.
        QTest::newRow("a smaller file after one that does not fit")
            << QList<qint64>{20'000'000, 10'000'000, 1'000'000, 9'000'000} << false << "f1, f3";
    }
    void sizeLimit()
    {
        QFETCH(QList<qint64>, sizes);
        QFETCH(bool, within);
        QFETCH(QString, rejected);
        QList<OutgoingAttachment> list;
        for (qint64 size : sizes) {
            list << ofSize(size);
            // The name is given after appending, so the index is the size minus one and the first
            // file is f0.
            list.last().filename = QStringLiteral("f%1").arg(list.size() - 1);
        }
        QCOMPARE(OutgoingAttachment::withinLimit(list), within);
        QCOMPARE(OutgoingAttachment::overLimit(list).join(QStringLiteral(", ")), rejected);
        const SendError error = SendError::attachmentsTooLarge(OutgoingAttachment::overLimit(list));
        // With no names to list, the error falls back to a general sentence; otherwise the
        // rejected files are named first.
        QCOMPARE(error.message(), within ? QStringLiteral("Attachments are over Gmail’s 25 MB limit.")
                                         : rejected + QStringLiteral(" would go over Gmail’s 25 MB limit."));
    }
};

QH_TEST(OutgoingAttachmentTests)
#include "OutgoingAttachmentTests.moc"
