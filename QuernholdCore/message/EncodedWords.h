#pragma once

#include <QString>

// Header text with its MIME encoded words ("=?charset?B?...?=" and
// "=?charset?Q?...?=") turned into the text they stand for. Mail from many
// senders carries a non-ASCII display name only in this form; shown as it
// stands it is unreadable. Whitespace between two encoded words goes, as the
// form requires; adjacent words of one charset are joined before they are
// converted, so a character split across two words survives. A word that does
// not decode is kept as it stands.
namespace EncodedWords {

QString decode(const QString &text);

} // namespace EncodedWords
