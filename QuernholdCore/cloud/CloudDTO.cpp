/*
 * Builds a draft's request body in two parts: Wire::encode writes the small fields, and the
 * attachments are then written by hand in front of them into one buffer sized beforehand.
 */
#include "CloudDTO.h"

#include "runtime/Base64.h"
#include "runtime/LargeBuffer.h"

#include <QJsonArray>
#include <QJsonDocument>


namespace {

// A string as JSON writes it, quotes and escapes included.
QByteArray jsonString(const QString &text)
{
    // A JSON document's top level must be an array or object here, so the text is wrapped in an
    // array and the brackets cut off.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

QByteArray DraftPayload::encode(DraftPayload payload)
{
    std::optional<QList<DraftAttachment>> attachments = std::move(payload.attachments);
    payload.attachments.reset();
    // The other fields, keys sorted; "attachments" sorts before all of them.
    const QByteArray rest = Wire::encode(payload);
    if (!attachments)
        return rest;
    qsizetype size = rest.size() + 20;
    for (const DraftAttachment &a : std::as_const(*attachments))
        size += Base64::encodedSize(a.data.size()) + 6 * (a.filename.size() + a.mimeType.size()) + 40;
    QByteArray out;
    reserveLarge(out, size);
    out.append("{\"attachments\":[");
    for (qsizetype i = 0; i < attachments->size(); ++i) {
        DraftAttachment &a = (*attachments)[i];
        if (i > 0)
            out.append(',');
        out.append("{\"data\":\"");
        Base64::append(out, a.data);
        a.data = QByteArray();
        out.append("\",\"filename\":");
        out.append(jsonString(a.filename));
        out.append(",\"mimeType\":");
        out.append(jsonString(a.mimeType));
        out.append('}');
    }
    out.append("],");
    // Drops the opening brace of `rest`.
    out.append(QByteArrayView(rest).sliced(1));
    return out;
}
