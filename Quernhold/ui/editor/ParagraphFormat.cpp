/*
 * Converts compose paragraphs between block format properties and a small value that can be
 * compared and changed. Reading looks only at the three keys, never at the margins; applying
 * derives the margins from the value and writes them together with the keys, so layout and keys
 * agree. The raw value functions give the list kind its stored spelling and turn it back.
 */
#include "ui/editor/ParagraphFormat.h"

#include <QTextBlock>
#include <QTextCursor>

QString listKindRawValue(ListKind kind)
{
    return kind == ListKind::bullet ? QStringLiteral("bullet") : QStringLiteral("number");
}

std::optional<ListKind> listKindFromRawValue(const QString &raw)
{
    if (raw == QLatin1String("bullet"))
        return ListKind::bullet;
    if (raw == QLatin1String("number"))
        return ListKind::number;
    return std::nullopt;
}

namespace {

// QVariant would convert a string or a double to an integer as well, so the stored type is tested:
// "2" or 2.0 does not count as an indent.
bool isInteger(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

} // namespace

ParagraphFormat ParagraphFormat::read(const QTextBlockFormat &format)
{
    ParagraphFormat result;
    const QVariant list = format.property(ComposeParagraphKeys::list);
    if (list.typeId() == QMetaType::QString)
        result.list = listKindFromRawValue(list.toString());
    const QVariant indent = format.property(ComposeParagraphKeys::indent);
    if (isInteger(indent))
        result.indent = indent.toLongLong();
    const QVariant quote = format.property(ComposeParagraphKeys::quote);
    if (quote.typeId() == QMetaType::Bool)
        result.quote = quote.toBool();
    return result;
}

ParagraphFormat ParagraphFormat::read(const QTextBlock &block)
{
    return read(block.blockFormat());
}

qreal ParagraphFormat::headIndent() const
{
    // A quoted list item at indent 2 gets 14 + 56 + 24 = 94.
    return (quote ? 14 : 0) + 28 * qreal(indent) + (list ? 24 : 0);
}

qreal ParagraphFormat::paragraphSpacing() const
{
    return list ? 2 : 0;
}

QTextBlockFormat ParagraphFormat::paragraphStyle() const
{
    QTextBlockFormat style;
    style.setLeftMargin(headIndent());
    style.setBottomMargin(paragraphSpacing());
    return style;
}

void ParagraphFormat::apply(QTextBlockFormat &format) const
{
    // Margins of zero are removed rather than written, so a plain paragraph's
    // format equals the untouched default one.
    if (headIndent() != 0)
        format.setLeftMargin(headIndent());
    else
        format.clearProperty(QTextFormat::BlockLeftMargin);
    if (paragraphSpacing() != 0)
        format.setBottomMargin(paragraphSpacing());
    else
        format.clearProperty(QTextFormat::BlockBottomMargin);
    if (list)
        format.setProperty(ComposeParagraphKeys::list, listKindRawValue(*list));
    else
        format.clearProperty(ComposeParagraphKeys::list);
    // Level 0 is what an absent key reads back as, so removing it loses nothing.
    if (indent >= 1)
        format.setProperty(ComposeParagraphKeys::indent, indent);
    else
        format.clearProperty(ComposeParagraphKeys::indent);
    if (quote)
        format.setProperty(ComposeParagraphKeys::quote, true);
    else
        format.clearProperty(ComposeParagraphKeys::quote);
}

void ParagraphFormat::apply(QTextCursor &cursor) const
{
    // setBlockFormat replaces the block's whole format, so the current one is the base; starting
    // from an empty one would drop unrelated properties.
    QTextBlockFormat format = cursor.blockFormat();
    apply(format);
    cursor.setBlockFormat(format);
}
