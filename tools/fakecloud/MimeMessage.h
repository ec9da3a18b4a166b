#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The message the backend hands Gmail for a draft, in Internet message form
// (RFC 5322 with MIME): what Gmail received, for tests to read back with an
// independent parser. Header texts that are not plain ASCII are written as
// RFC 2047 encoded words, file names as RFC 2231 parameters, and every body
// in base64, so the message is 7-bit clean whatever it carries.
namespace MimeMessage {

struct Attachment {
    QString filename;
    QString mimeType;
    QByteArray data;
};

struct Draft {
    QString from;          // "Name <address>" or a bare address
    QStringList to;        // each "Name <address>" or a bare address
    QStringList cc;
    QStringList bcc;
    QString subject;
    QString body;
    bool isHtml = false;
    std::optional<QString> inReplyTo;
    std::optional<QString> references;
    QString messageId;     // "<...>"
    QString date;          // an RFC 5322 date
    QList<Attachment> attachments;
};

// The whole message, lines ending in CRLF. `boundary` separates the parts
// when there are attachments; it must not occur in base64 text (a "=_" in it
// makes sure of that).
QByteArray build(const Draft &draft, const QString &boundary);

// An unstructured header value: as it is when it is printable ASCII that
// holds nothing a decoder would take for an encoded word, else UTF-8 encoded
// words of at most 75 characters, folded onto lines of their own.
QByteArray unstructured(const QString &text);

// An address list header value: each display name as an atom sequence, a
// quoted string or encoded words, whichever it needs; one address per line.
QByteArray addressList(const QStringList &addresses);

} // namespace MimeMessage
