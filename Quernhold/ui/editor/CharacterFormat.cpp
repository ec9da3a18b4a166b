/*
 * Translates between Qt character formats and the few properties the editor works with, and reads
 * those formats back out of a document. The setters change one property of a format the caller
 * holds, so text changes only when the caller applies that format to it. runs() and formatAt()
 * supply the formats to start from, by document position. The palette and the accepted link
 * schemes are kept here too, so that editing and HTML output follow the same rules.
 */
#include "ui/editor/CharacterFormat.h"

#include <QFont>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

namespace CharacterFormat {

bool isBold(const QTextCharFormat &format)
{
    // A weight counts only when it is set on the text itself. The threshold takes heavier weights
    // too: Black is bold, DemiBold is not.
    return format.hasProperty(QTextFormat::FontWeight) && format.fontWeight() >= QFont::Bold;
}

bool isItalic(const QTextCharFormat &format)
{
    return format.fontItalic();
}

bool hasUnderline(const QTextCharFormat &format)
{
    return format.fontUnderline();
}

bool hasStrikethrough(const QTextCharFormat &format)
{
    return format.fontStrikeOut();
}

std::optional<QColor> color(const QTextCharFormat &format)
{
    // No brush, an empty brush and an invalid colour all mean default text.
    if (!format.hasProperty(QTextFormat::ForegroundBrush))
        return std::nullopt;
    const QBrush brush = format.foreground();
    if (brush.style() == Qt::NoBrush || !brush.color().isValid())
        return std::nullopt;
    return brush.color();
}

QString href(const QTextCharFormat &format)
{
    return format.isAnchor() ? format.anchorHref() : QString();
}

void setBold(QTextCharFormat &format, bool on)
{
    if (on)
        format.setFontWeight(QFont::Bold);
    else
        format.clearProperty(QTextFormat::FontWeight);
}

void setItalic(QTextCharFormat &format, bool on)
{
    if (on)
        format.setFontItalic(true);
    else
        format.clearProperty(QTextFormat::FontItalic);
}

void setUnderline(QTextCharFormat &format, bool on)
{
    // An underline can be held in two properties. Turning it off clears both, so that neither is
    // left to show or to make equal-looking formats differ.
    format.clearProperty(QTextFormat::FontUnderline);
    if (on)
        format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    else
        format.clearProperty(QTextFormat::TextUnderlineStyle);
}

void setStrikethrough(QTextCharFormat &format, bool on)
{
    if (on)
        format.setFontStrikeOut(true);
    else
        format.clearProperty(QTextFormat::FontStrikeOut);
}

void setColor(QTextCharFormat &format, const std::optional<QColor> &color)
{
    if (color)
        format.setForeground(*color);
    else
        format.clearForeground();
}

void setHref(QTextCharFormat &format, const QString &href)
{
    // All three anchor properties go, so the format holds no trace of the link.
    if (href.isEmpty()) {
        format.clearProperty(QTextFormat::AnchorHref);
        format.clearProperty(QTextFormat::IsAnchor);
        format.clearProperty(QTextFormat::AnchorName);
        return;
    }
    format.setAnchor(true);
    format.setAnchorHref(href);
}

QTextCharFormat withoutLink(QTextCharFormat format)
{
    setHref(format, QString());
    return format;
}

const QList<PaletteEntry> &palette()
{
    // The order matters: paletteIndex() returns positions in this list, and 0 has to stay the
    // entry without a colour. The list is built once and handed out by reference.
    static const QList<PaletteEntry> entries{
        {QStringLiteral("Default"), std::nullopt},        {QStringLiteral("Red"), QColor(217, 48, 37)},
        {QStringLiteral("Orange"), QColor(232, 113, 10)}, {QStringLiteral("Green"), QColor(24, 128, 56)},
        {QStringLiteral("Blue"), QColor(26, 115, 232)},   {QStringLiteral("Purple"), QColor(147, 52, 230)},
    };
    return entries;
}

int paletteIndex(const QTextCharFormat &format)
{
    const std::optional<QColor> value = color(format);
    if (!value)
        return 0;
    const QList<PaletteEntry> &entries = palette();
    for (int i = 0; i < entries.size(); ++i) {
        // The alpha value is compared too, so a half-transparent palette red is not found and
        // gives 0.
        if (entries[i].color && entries[i].color->rgba() == value->rgba())
            return i;
    }
    return 0;
}

bool isAcceptedScheme(const QString &scheme)
{
    const QString lower = scheme.toLower();
    return lower == QLatin1String("http") || lower == QLatin1String("https") || lower == QLatin1String("mailto");
}

bool isAcceptedHref(const QString &href)
{
    const QUrl url(href);
    if (href.isEmpty() || !url.isValid() || !isAcceptedScheme(url.scheme()))
        return false;
    return url.scheme().toLower() == QLatin1String("mailto") || !url.host().isEmpty();
}

// Walks the paragraphs that touch the range and cuts each fragment to it. With from 3 and to 8, a
// fragment over 5 to 12 gives a run at 5 of length 3. Positions count from the start of the
// document. A null document or an empty range gives no runs.
QList<Run> runs(const QTextDocument *document, int from, int to)
{
    QList<Run> result;
    if (!document || to <= from)
        return result;
    for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() < to; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const int start = qMax(from, fragment.position());
            const int end = qMin(to, fragment.position() + fragment.length());
            if (start >= end)
                continue;
            result.append(Run{start, end - start, fragment.charFormat(),
                              fragment.text().mid(start - fragment.position(), end - start)});
        }
    }
    return result;
}

// The document must not be null. A paragraph break lies in no fragment, so the loop finds nothing
// there or in an empty paragraph, and the block's own character format is returned.
QTextCharFormat formatAt(const QTextDocument *document, int position)
{
    const QTextBlock block = document->findBlock(position);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.isValid() && fragment.contains(position))
            return fragment.charFormat();
    }
    return block.charFormat();
}

} // namespace CharacterFormat
