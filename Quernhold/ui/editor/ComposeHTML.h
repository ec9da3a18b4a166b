#pragma once

#include <QString>

class QTextDocument;

// E-mail HTML from the editor's text: a fragment wrapped in one left-to-right
// div, paragraphs as divs, lists as nested ul/ol, quotes as blockquotes, and
// b, i, u, s, coloured spans and links inside. Pure functions of the text.
namespace ComposeHTML {

// Whether the text carries anything plain text cannot say (bold, italic,
// underline, strikethrough, a colour, a link, a list, an indent or a quote).
bool hasFormatting(const QTextDocument &document);
QString html(const QTextDocument &document);

} // namespace ComposeHTML
