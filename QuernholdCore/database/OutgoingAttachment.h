#pragma once

#include "AttachmentRecord.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QUrl>
#include <QUuid>

#include <variant>

// One attachment of a draft: a local file, or an attachment of a stored
// message. Stored inside drafts.attachments as a JSON array of objects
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

    // An attachment of a stored message, with a new id.
    static OutgoingAttachment fromOriginal(const AttachmentRecord &record);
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
