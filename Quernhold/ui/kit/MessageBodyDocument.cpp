/*
 * Turns one message record into a complete HTML page held in a single string. The build function
 * picks the content, either the HTML body or escaped plain text, and sets it between fixed head
 * and style text and the closing tags. The colour scheme value falls in the gap between the two
 * fixed texts, so these work only as a pair.
 */
#include "MessageBodyDocument.h"

#include <QRegularExpression>
#include <QStringList>

namespace MessageBodyDocument {

bool isRich(const MessageRecord &message)
{
    return message.bodyHtml && !message.bodyHtml->isEmpty();
}

QString headText()
{
    // The join adds no newline at the end, so the scheme value lands directly inside the open
    // content attribute; styleText() begins with the quote that closes it.
    return QStringList{
        QStringLiteral("<!doctype html>"),
        QStringLiteral("<html><head>"),
        QStringLiteral("<meta charset=\"utf-8\">"),
        QStringLiteral("<meta name=\"color-scheme\" content=\""),
    }.join(u'\n');
}

QString styleText()
{
    return QStringList{
        QStringLiteral("\">"),
        QStringLiteral("<style>"),
        QStringLiteral("  html, body { margin: 0; padding: 0; overflow: hidden; background: transparent; }"),
        QStringLiteral("  /* Mail templates often set `html, body { height: 100% !important }`, which pins the page to the"),
        QStringLiteral("     view's current height so it never measures (or shows) more. The higher specificity wins over it. */"),
        QStringLiteral("  html:root, html:root > body { height: auto !important; min-height: 0 !important; }"),
        QStringLiteral("  body { font: 14px/1.55 -apple-system, system-ui, sans-serif; color: CanvasText; "
                       "-webkit-font-smoothing: antialiased; overflow-wrap: break-word; }"),
        QStringLiteral("  .plain { white-space: pre-wrap; }"),
        QStringLiteral("  a { color: #4F5BD5; }"),
        QStringLiteral("  img { max-width: 100%; }"),
        QStringLiteral("  /* Only when both size attributes are set: their ratio then keeps the image in shape as it shrinks."),
        QStringLiteral("     A lone `height=\"25\"` must stay 25px, not turn into the file's natural size. */"),
        QStringLiteral("  img[width][height] { height: auto; }"),
        QStringLiteral("  table { max-width: 100%; }"),
        QStringLiteral("  blockquote { margin: 8px 0; padding-left: 12px; border-left: 3px solid rgba(128,128,128,.35); }"),
        QStringLiteral("  pre { white-space: pre-wrap; }"),
        QStringLiteral("</style>"),
        QStringLiteral("</head><body>"),
    }.join(u'\n');
}

namespace {

// A <link> element shows nothing, yet the page would fetch what it names
// (a preloaded image passes for an image), telling the sender the mail was
// read. Renamed, the element is an unknown one that fetches nothing.
QString withInertLinks(QString html)
{
    // The lookahead demands a space, slash or ">" after the name, so "<link rel=..." becomes
    // "<x-link rel=..." while "<linked>" stays, and that next character is kept.
    static const QRegularExpression linkTag(QStringLiteral("<link(?=[\\s/>])"),
                                            QRegularExpression::CaseInsensitiveOption);
    html.replace(linkTag, QStringLiteral("<x-link"));
    return html;
}

} // namespace

QString build(const MessageRecord &message, bool showsQuote)
{
    QString content;
    QString scheme;
    if (isRich(message)) {
        content = withInertLinks(message.bodyTrimmed && !showsQuote ? *message.bodyTrimmed : *message.bodyHtml);
        scheme = QStringLiteral("light");
    } else {
        QString text;
        // The first field that is present wins, even if it is empty; with none, the page shows an
        // empty block.
        if (message.bodyTrimmed && !showsQuote)
            text = *message.bodyTrimmed;
        else if (message.bodyPlain)
            text = *message.bodyPlain;
        else if (message.snippet)
            text = *message.snippet;
        // The ampersand must go first, or the ones added by the later steps would be escaped
        // again. "a<b&c" becomes "a&lt;b&amp;c"; in another order "&lt;" would turn into
        // "&amp;lt;".
        text.replace(u'&', QStringLiteral("&amp;"));
        text.replace(u'<', QStringLiteral("&lt;"));
        text.replace(u'>', QStringLiteral("&gt;"));
        content = QStringLiteral("<div class=\"plain\">") + text + QStringLiteral("</div>");
        // Both schemes are offered, so the CanvasText colour of the style can follow a dark look.
        scheme = QStringLiteral("light dark");
    }
    return headText() + scheme + styleText() + content + QStringLiteral("</body></html>");
}

} // namespace MessageBodyDocument
