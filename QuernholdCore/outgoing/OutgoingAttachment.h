#pragma once

#include "database/AttachmentRecord.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <variant>

// One attachment of a draft: a local file, or an attachment of a stored
// message (forwarded, or taken over from a Gmail draft or the message
// answered). Stored inside drafts.attachments as a JSON array of objects
// {"filename", "id", "mimeType", "sizeBytes", "source"} where "source" is
// {"file": {"_0": url}} or {"message": {"_0": attachment record}}.
struct OutgoingAttachment {
    using Source = std::variant<QUrl, AttachmentRecord>; // file, or message

    // The largest allowed total of sizeBytes over one draft's attachments.
    static constexpr qint64 maxTotalBytes = 26'214'400;

    QUuid id;
    QString filename;
    QString mimeType;
    qint64 sizeBytes = 0;
    Source source;

    // The attachment a file on disk stands for, described without reading
    // it: a new id, the file's name, its MIME type (by its contents, else by
    // its name, else "application/octet-stream") and its size. Throws
    // DraftError for a missing or unreadable file and for a folder.
    static OutgoingAttachment fromFile(const QUrl &url);
    // An attachment of a stored message, with a new id; an empty file name
    // reads "attachment", a missing type "application/octet-stream".
    static OutgoingAttachment fromOriginal(const AttachmentRecord &record);
    // Whether the declared sizes stay within maxTotalBytes (a total of
    // exactly maxTotalBytes does).
    static bool withinLimit(const QList<OutgoingAttachment> &attachments);
    // The names of the attachments that do not fit: each is tested, in order,
    // against the total of those that did; empty when all fit.
    static QStringList overLimit(const QList<OutgoingAttachment> &attachments);
    // The record when the source is a stored message.
    std::optional<AttachmentRecord> original() const;

    QJsonObject toJson() const;
    // Strict: every key of the form above is required; throws JsonDecodeError.
    static OutgoingAttachment fromJson(const QJsonValue &value, const QString &path = {});

    static QByteArray encodeList(const QList<OutgoingAttachment> &list);
    static QList<OutgoingAttachment> decodeList(const QByteArray &json);

    bool operator==(const OutgoingAttachment &) const = default;
};

size_t qHash(const OutgoingAttachment &attachment, size_t seed = 0);
