/*
 * Writes the document as an HTML fragment for a message and tells whether it has any formatting to
 * keep. html() goes through the paragraphs in order, takes the inline markup of each from
 * inlineHTML() and puts it in a div or a list item. It remembers the open lists and whether a
 * quote is open, and closes or opens tags only where the next paragraph differs. Both public
 * functions stop at an empty last paragraph.
 */
#include "ui/editor/ComposeHTML.h"

#include "ui/editor/CharacterFormat.h"
#include "ui/editor/ParagraphFormat.h"

#include <QTextBlock>
#include <QTextDocument>

namespace ComposeHTML {

namespace {

// The empty last paragraph after a final break is not part of the text's
// paragraphs (nor of an empty text).
bool isTrailingEmpty(const QTextBlock &block)
{
    // A block's length counts its separator, so an empty paragraph has length 1.
    return !block.next().isValid() && block.length() <= 1;
}

// HTML shows a run of spaces as one, so a space after a space becomes a non-breaking one: "a",
// three spaces, "b" gives one plain space and two &nbsp;. followsSpace is both input and output,
// which carries the rule from one fragment to the next.
QString escape(const QString &text, bool &followsSpace)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'"':
            out += QLatin1String("&quot;");
            break;
        case u' ':
            out += followsSpace ? QLatin1String("&nbsp;") : QLatin1String(" ");
            break;
        case u'\t':
            out += QLatin1String("&nbsp;&nbsp;&nbsp;&nbsp;");
            break;
        // A line break inside a paragraph. The flag set below makes a space right after it
        // non-breaking, as at the start of a line.
        case 0x2028:
            out += QLatin1String("<br>");
            break;
        default:
            out += c;
        }
        followsSpace = c == u' ' || c.unicode() == 0x2028;
    }
    return out;
}

QString inlineHTML(const QTextBlock &block)
{
    QString result;
    // Starts as true because a plain space at the start of a paragraph would not be shown.
    bool followsSpace = true;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        const QTextCharFormat format = fragment.charFormat();
        QString s = escape(fragment.text(), followsSpace);
        // Each step wraps the result of the one before, so bold is innermost and the link
        // outermost: a bold italic x gives <i><b>x</b></i>. The text has to be escaped before the
        // first tag is added, or the tags would be escaped as well.
        if (CharacterFormat::isBold(format))
            s = QLatin1String("<b>") + s + QLatin1String("</b>");
        if (CharacterFormat::isItalic(format))
            s = QLatin1String("<i>") + s + QLatin1String("</i>");
        if (CharacterFormat::hasUnderline(format))
            s = QLatin1String("<u>") + s + QLatin1String("</u>");
        if (CharacterFormat::hasStrikethrough(format))
            s = QLatin1String("<s>") + s + QLatin1String("</s>");
        // HexRgb writes six digits without alpha: the palette's red (217, 48, 37) becomes #d93025.
        if (const std::optional<QColor> color = CharacterFormat::color(format))
            s = QLatin1String("<span style=\"color:") + color->name(QColor::HexRgb) + QLatin1String("\">") + s
                + QLatin1String("</span>");
        // Only web and mail addresses become anchors: a script or file address
        // in a stored text stays plain text in the message.
        const QString href = CharacterFormat::href(format);
        if (CharacterFormat::isAcceptedHref(href)) {
            // A flag of its own, so that the address does not affect how the next fragment's first
            // space is written.
            bool hrefFollowsSpace = false;
            s = QLatin1String("<a href=\"") + escape(href, hrefFollowsSpace) + QLatin1String("\">") + s
                + QLatin1String("</a>");
        }
        result += s;
    }
    return result;
}

} // namespace

// Returns at the first paragraph or fragment that is not plain. The format of an empty last
// paragraph does not count.
bool hasFormatting(const QTextDocument &document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (isTrailingEmpty(block))
            break;
        if (!ParagraphFormat::read(block).isPlain())
            return true;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (CharacterFormat::isBold(format) || CharacterFormat::isItalic(format)
                || CharacterFormat::hasUnderline(format) || CharacterFormat::hasStrikethrough(format)
                || !CharacterFormat::href(format).isEmpty() || CharacterFormat::color(format))
                return true;
        }
    }
    return false;
}

QString html(const QTextDocument &document)
{
    QString body;
    // The open lists, outermost first. Tags are closed from the end, which keeps them nested.
    QList<ListKind> lists;
    bool inQuote = false;
    const auto closeList = [&] {
        body += lists.takeLast() == ListKind::number ? QLatin1String("</ol>") : QLatin1String("</ul>");
    };
    const auto closeAll = [&] {
        while (!lists.isEmpty())
            closeList();
    };
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (isTrailingEmpty(block))
            break;
        const ParagraphFormat format = ParagraphFormat::read(block);
        QString content = inlineHTML(block);
        // An empty div would have no height, so a break keeps the blank line visible.
        if (content.isEmpty())
            content = QStringLiteral("<br>");
        // Lists are closed before the quote's edge is written, since a list may not reach across
        // it.
        if (format.quote != inQuote) {
            closeAll();
            body += format.quote ? QLatin1String(
                        "<blockquote style=\"margin:0 0 0 0.8ex;border-left:1px solid #ccc;padding-left:1ex\">")
                                 : QLatin1String("</blockquote>");
            inQuote = format.quote;
        }
        if (!format.list) {
            closeAll();
            body += QLatin1String("<div");
            // Each level is 40 pixels, so indent 2 gives a margin of 80px.
            if (format.indent >= 1)
                body += QLatin1String(" style=\"margin-left:") + QString::number(40 * format.indent)
                        + QLatin1String("px\"");
            body += QStringLiteral(">") + content + QStringLiteral("</div>");
            continue;
        }
        // The depth is bounded so that a stray indent cannot open lists without end.
        const qsizetype depth = qBound<qint64>(0, format.indent, ParagraphFormat::maxIndent) + 1;
        // Items at indents 0, 1 and 0 have depths 1, 2 and 1: the second opens an inner list and
        // the third closes it.
        while (lists.size() > depth)
            closeList();
        // At the same depth a change of kind ends the innermost list, and the loop below opens one
        // of the new kind. Outer lists keep theirs.
        if (lists.size() == depth && lists.last() != *format.list)
            closeList();
        while (lists.size() < depth) {
            body += *format.list == ListKind::number ? QLatin1String("<ol>") : QLatin1String("<ul>");
            lists.append(*format.list);
        }
        body += QLatin1String("<li>") + content + QLatin1String("</li>");
    }
    // Lists may still be open after the last paragraph. They lie inside the quote, so they close
    // first.
    closeAll();
    if (inQuote)
        body += QLatin1String("</blockquote>");
    return QLatin1String("<div dir=\"ltr\">") + body + QLatin1String("</div>");
}

} // namespace ComposeHTML
