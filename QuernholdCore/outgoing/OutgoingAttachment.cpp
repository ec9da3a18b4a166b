/*
 * Builds, measures and stores the attachments of a draft. An attachment starts from a file on disk
 * or from a stored message's record, and the source variant remembers which; hashing and JSON both
 * branch on it. The limit checks add up the declared sizes without opening a file. Lists are
 * written as compact JSON and read back strictly, with malformed input ending in an exception and
 * no partial list.
 */
#include "OutgoingAttachment.h"

#include "DraftError.h"

#include "runtime/StrictJson.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QMimeDatabase>

// Covers the same fields as the defaulted equality, so equal attachments hash alike. The constants
// 0 and 1 mark which kind of source was hashed, keeping a URL and a record apart even if their own
// hashes coincide.
size_t qHash(const OutgoingAttachment &a, size_t seed)
{
    seed = qHashMulti(seed, a.id, a.filename, a.mimeType, a.sizeBytes);
    if (const QUrl *url = std::get_if<QUrl>(&a.source))
        return qHashMulti(seed, 0, *url);
    return qHashMulti(seed, 1, qHash(std::get<AttachmentRecord>(a.source)));
}

OutgoingAttachment OutgoingAttachment::fromFile(const QUrl &url)
{
    // A URL that is not a local file gives an empty path here and so ends in the "could not be
    // found" error.
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    // Existence is tested first because isDir() and isReadable() are false for a missing path too,
    // which would blur the message. A link whose target is gone counts as missing.
    if (!info.exists())
        throw DraftError::file(QStringLiteral("“%1” could not be found.").arg(path));
    if (info.isDir())
        throw DraftError::file(QStringLiteral("“%1” is a folder, not a file.").arg(info.fileName()));
    if (!info.isReadable())
        throw DraftError::file(QStringLiteral("“%1” cannot be read.").arg(info.fileName()));
    OutgoingAttachment out;
    out.id = QUuid::createUuid();
    out.filename = info.fileName();
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    out.mimeType = type.isValid() ? type.name() : QStringLiteral("application/octet-stream");
    out.sizeBytes = info.size();
    out.source = url;
    return out;
}

bool OutgoingAttachment::withinLimit(const QList<OutgoingAttachment> &attachments)
{
    // Stops at the first attachment that takes the total past the limit; the result is true
    // exactly when overLimit would return an empty list.
    qint64 total = 0;
    for (const OutgoingAttachment &a : attachments) {
        total += a.sizeBytes;
        if (total > maxTotalBytes)
            return false;
    }
    return true;
}

QStringList OutgoingAttachment::overLimit(const QList<OutgoingAttachment> &attachments)
{
    QStringList rejected;
    qint64 total = 0;
    for (const OutgoingAttachment &a : attachments) {
        // A rejected size is not added, so a later, smaller attachment may still fit. With sizes
        // 20,000,000, 10,000,000 and 6,000,000, the second would make 30,000,000 and is rejected,
        // while the third brings the total to 26,000,000 and stays.
        if (total + a.sizeBytes > maxTotalBytes)
            rejected.append(a.filename);
        else
            total += a.sizeBytes;
    }
    return rejected;
}

OutgoingAttachment OutgoingAttachment::fromOriginal(const AttachmentRecord &record)
{
    OutgoingAttachment out;
    out.id = QUuid::createUuid();
    // The fallback name goes into the attachment alone; the record kept as the source retains its
    // empty name.
    out.filename = record.filename.isEmpty() ? QStringLiteral("attachment") : record.filename;
    out.mimeType = record.mimeType.value_or(QStringLiteral("application/octet-stream"));
    out.sizeBytes = record.sizeBytes;
    out.source = record;
    return out;
}

// Returns a copy of the record, or nothing for a file source.
std::optional<AttachmentRecord> OutgoingAttachment::original() const
{
    if (const auto *record = std::get_if<AttachmentRecord>(&source))
        return *record;
    return std::nullopt;
}

// Writes the source as an object with a single key, "file" or "message", whose value wraps the
// data under "_0"; fromJson relies on exactly that shape. Optional record fields without a value
// are left out instead of being written as null.
QJsonObject OutgoingAttachment::toJson() const
{
    QJsonObject payload;
    QJsonObject sourceObject;
    if (const QUrl *url = std::get_if<QUrl>(&source)) {
        // Full encoding turns a space into %20, for example; the strict URL parsing in fromJson
        // would reject a bare space.
        payload.insert(QStringLiteral("_0"), url->toString(QUrl::FullyEncoded));
        sourceObject.insert(QStringLiteral("file"), payload);
    } else {
        const auto &r = std::get<AttachmentRecord>(source);
        QJsonObject record;
        if (r.id)
            record.insert(QStringLiteral("id"), double(*r.id));
        record.insert(QStringLiteral("messageId"), r.messageId);
        record.insert(QStringLiteral("attachmentId"), r.attachmentId);
        record.insert(QStringLiteral("filename"), r.filename);
        if (r.mimeType)
            record.insert(QStringLiteral("mimeType"), *r.mimeType);
        record.insert(QStringLiteral("sizeBytes"), double(r.sizeBytes));
        if (r.contentId)
            record.insert(QStringLiteral("contentId"), *r.contentId);
        record.insert(QStringLiteral("isInline"), r.isInline);
        payload.insert(QStringLiteral("_0"), record);
        sourceObject.insert(QStringLiteral("message"), payload);
    }
    QJsonObject out;
    // The same upper-case form without braces names the attachment's folder in
    // OutboxFolder::copyFiles.
    out.insert(QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper());
    out.insert(QStringLiteral("filename"), filename);
    out.insert(QStringLiteral("mimeType"), mimeType);
    // A double holds whole numbers exactly up to 2^53, far above the attachment limit.
    out.insert(QStringLiteral("sizeBytes"), double(sizeBytes));
    out.insert(QStringLiteral("source"), sourceObject);
    return out;
}

// Rebuilds an attachment from the form toJson writes. The path serves error messages, such as
// "attachments[2]" for the third element of a list.
OutgoingAttachment OutgoingAttachment::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader reader(value, path);
    OutgoingAttachment out;
    const QString idText = reader.string(QStringLiteral("id"));
    out.id = QUuid::fromString(idText);
    // fromString gives the null UUID for text it cannot parse, so an all-zero id is refused too.
    // The length test excludes the braced form, which has 38 characters.
    if (out.id.isNull() || idText.size() != 36)
        throw JsonDecodeError(QStringLiteral("%1: \"id\" is not a UUID").arg(path.isEmpty() ? QStringLiteral("attachment") : path));
    out.filename = reader.string(QStringLiteral("filename"));
    out.mimeType = reader.string(QStringLiteral("mimeType"));
    out.sizeBytes = reader.integer(QStringLiteral("sizeBytes"));
    const JsonReader source = reader.objectAt(QStringLiteral("source"));
    const bool hasFile = source.has(QStringLiteral("file"));
    const bool hasMessage = source.has(QStringLiteral("message"));
    // Equal flags mean both keys are present or neither is; in both cases the kind of source would
    // be undecided.
    if (hasFile == hasMessage)
        throw JsonDecodeError(QStringLiteral("Invalid number of keys found, expected one."));
    if (hasFile) {
        const QString text = source.objectAt(QStringLiteral("file")).string(QStringLiteral("_0"));
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid())
            throw JsonDecodeError(QStringLiteral("source.file._0 is not a URL"));
        out.source = url;
    } else {
        const JsonReader r = source.objectAt(QStringLiteral("message")).objectAt(QStringLiteral("_0"));
        AttachmentRecord record;
        record.id = r.optionalInteger(QStringLiteral("id"));
        record.messageId = r.string(QStringLiteral("messageId"));
        record.attachmentId = r.string(QStringLiteral("attachmentId"));
        record.filename = r.string(QStringLiteral("filename"));
        record.mimeType = r.optionalString(QStringLiteral("mimeType"));
        record.sizeBytes = r.integer(QStringLiteral("sizeBytes"));
        record.contentId = r.optionalString(QStringLiteral("contentId"));
        record.isInline = r.boolean(QStringLiteral("isInline"));
        out.source = record;
    }
    return out;
}

// An empty list becomes "[]", which decodeList reads back as an empty list.
QByteArray OutgoingAttachment::encodeList(const QList<OutgoingAttachment> &list)
{
    QJsonArray array;
    for (const auto &a : list)
        array.append(a.toJson());
    // QJsonObject keeps its keys sorted, which is the stored form.
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QList<OutgoingAttachment> OutgoingAttachment::decodeList(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // Empty input is a parse error as well, so a caller with no stored text must not pass it here
    // expecting an empty list.
    if (error.error != QJsonParseError::NoError)
        throw JsonDecodeError(QStringLiteral("attachments: %1").arg(error.errorString()));
    if (!doc.isArray())
        throw JsonDecodeError(QStringLiteral("attachments: expected an array"));
    const QJsonArray array = doc.array();
    QList<OutgoingAttachment> out;
    // Order is kept, and one bad element makes the whole call throw.
    for (qsizetype i = 0; i < array.size(); ++i)
        out.append(fromJson(array.at(i), QStringLiteral("attachments[%1]").arg(i)));
    return out;
}
