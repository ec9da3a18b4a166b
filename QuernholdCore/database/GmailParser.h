#pragma once

#include "Records.h"

#include "message/GmailDTO.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// One Gmail message as the mail database stores it.
struct ParsedMessage {
    MessageRecord message;
    QStringList labelIds;
    QList<AttachmentRecord> attachments; // MIME-tree order, row ids absent

    bool operator==(const ParsedMessage &) const = default;
};

// Turns a relayed Gmail message into records: picks the HTML and plain bodies
// out of the MIME tree, decodes them from base64url and their charset, lists
// the attachments and inline images, points the HTML's "cid:" references at
// the application's inline-image URLs, and reads the address and threading
// headers. Pure: never fails, the same input always gives the same output;
// anything unreadable falls back (no body, Latin-1 text, date 0, no sender).
namespace GmailParser {

ParsedMessage parse(const GmailMessage &message);

// Steps of parse(), exposed for their own tests and for tools. The bodies
// are decoded by BodyText.

// The internal date text as milliseconds: an optional sign and ASCII digits
// that fit in 64 bits, else 0.
qint64 internalDate(const std::optional<QString> &text);

// Replaces every "cid:<Content-ID>" reference (letter case ignored) of the
// attachments that have a Content-ID by that attachment's inline-image URL.
// Where one Content-ID begins with another, a reference takes the longest
// Content-ID it spells out, so each exact reference reaches its own image.
QString rewriteInlineImages(const QString &html, const QString &messageId, const QList<AttachmentRecord> &attachments);

} // namespace GmailParser

// The inline-image URL scheme: "quernhold-cid://" + message id + "/" +
// Content-ID with every character other than letters, marks and numbers
// percent-encoded.
namespace CidURL {

inline constexpr QLatin1StringView scheme{"quernhold-cid"};

QString make(const QString &messageId, const QString &contentId);

struct Parsed {
    QString messageId;
    QString contentId;
    bool operator==(const Parsed &) const = default;
};

// The message id and Content-ID named by an inline-image URL, or absent for
// any other scheme, an empty host or an empty or undecodable path. The text
// form is read as written (letter case kept).
std::optional<Parsed> parse(const QString &url);
std::optional<Parsed> parse(const QUrl &url);

} // namespace CidURL
