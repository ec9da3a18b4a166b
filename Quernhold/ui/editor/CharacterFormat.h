#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QTextCharFormat>

#include <optional>

class QTextDocument;
class QUrl;

// The character formats the editor writes, as properties of a character
// format: bold and italic as weight and slant (the family and size are the
// document's), underline and strikethrough as single lines, the text colour
// as a foreground brush that is absent for "Default" (so default text follows
// light and dark), and a link as an anchor address. Link colour and underline
// are drawn, never stored.
namespace CharacterFormat {

bool isBold(const QTextCharFormat &format);
bool isItalic(const QTextCharFormat &format);
bool hasUnderline(const QTextCharFormat &format);
bool hasStrikethrough(const QTextCharFormat &format);
std::optional<QColor> color(const QTextCharFormat &format);
// The anchor address, empty when there is none.
QString href(const QTextCharFormat &format);

// Setting false removes the property.
void setBold(QTextCharFormat &format, bool on);
void setItalic(QTextCharFormat &format, bool on);
void setUnderline(QTextCharFormat &format, bool on);
void setStrikethrough(QTextCharFormat &format, bool on);
void setColor(QTextCharFormat &format, const std::optional<QColor> &color);
void setHref(QTextCharFormat &format, const QString &href); // empty removes the link
QTextCharFormat withoutLink(QTextCharFormat format);

// One entry of the text colour menu; "Default" has no colour.
struct PaletteEntry {
    QString name;
    std::optional<QColor> color;
};
const QList<PaletteEntry> &palette();
// 0 ("Default") unless the colour is one of the palette's.
int paletteIndex(const QTextCharFormat &format);

// The link schemes the editor writes and reads: http, https and mailto.
bool isAcceptedScheme(const QString &scheme);
// An address that may stand in a link: it parses, its scheme is accepted and
// a web address has a host.
bool isAcceptedHref(const QString &href);

// A stretch of characters of one format inside one paragraph (block
// separators are never part of a run).
struct Run {
    int start = 0;
    int length = 0;
    QTextCharFormat format;
    QString text;
};
// The runs over [from, to), clipped to the range.
QList<Run> runs(const QTextDocument *document, int from, int to);
// The format of the character at position (a block separator: its block's).
QTextCharFormat formatAt(const QTextDocument *document, int position);

} // namespace CharacterFormat
