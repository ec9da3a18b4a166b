#pragma once

#include "GmailDTO.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The text of a MIME part's body: its charset, its base64url data decoded and
// converted to text. Never fails on bytes: text that does not convert falls
// back to Latin-1.
namespace BodyText {

// The charset parameter of the part's own first Content-Type header, quotes,
// apostrophes and spaces trimmed; may be empty, absent without one.
std::optional<QString> charset(const GmailPart &part);

// base64url content to text: UTF-8 when the bytes are valid UTF-8, else the
// named charset when it is known and the bytes convert, else Latin-1. Absent
// when the base64 does not decode.
std::optional<QString> decode(const QString &data, const std::optional<QString> &charset);
// Bytes to text by the same rule.
QString text(const QByteArray &bytes, const std::optional<QString> &charset);

} // namespace BodyText
