#pragma once

#include <QString>

// Plain text from a mail body's HTML, for reading, matching and
// classification (never turned back into HTML), and decoding of HTML
// character references in short texts.
namespace HTMLText {

// Removes style, script and head blocks with their content, turns line
// breaks and the ends of paragraphs, divisions, table rows and list items
// into line feeds and every other tag into a space, decodes character
// references, folds runs of blanks into one space and blank runs holding a
// line feed into one line feed, and trims both ends.
//
// Runs in time linear in the input: every step is a forward scan that never
// looks at a character twice for the same purpose, so unclosed tags and
// blocks (hostile or merely broken mail) cannot make it slow.
QString strip(const QString &html);

// Decodes numeric references ("&#65;", "&#x41;") and the few named references
// mail bodies use. A reference has at most 10 characters between "&" and ";";
// anything not understood stays as written. Text without "&" is returned as
// is, without a copy.
QString decodeEntities(const QString &text);

} // namespace HTMLText
