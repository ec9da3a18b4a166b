/*
 * Lays out an open conversation as one text document and sends it to a printer or a PDF file.
 * buildDocument() writes the subject, then for each message a grey header block and its body, with
 * a divider between messages. print() shows a dialog and prints once it is accepted, while
 * printToPdf() writes straight to a path. Both take their page layout from one shared printer, so
 * paper and margins set there carry over to later jobs.
 */
#include "ThreadPrinter.h"

#include "shell/QuernholdApp.h"
#include "shell/WindowManager.h"

#include "outgoing/ReplyDrafts.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QWindow>

#include <unicode/datefmt.h>

namespace {

// A document that answers every resource with nothing: left to itself it
// reads local files named by a mail's style sheet links, CSS backgrounds and
// table backgrounds.
class PrintDocument final : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

// The secondary text of paper, whatever the screen's look.
const QColor paperSecondary(0x80, 0x80, 0x80);

QFont systemFont(qreal points, bool bold = false)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// Without a colour the foreground stays unset, and the text takes the default one.
QTextCharFormat pieceFormat(const QFont &font, const std::optional<QColor> &colour = std::nullopt)
{
    QTextCharFormat format;
    format.setFont(font);
    if (colour)
        format.setForeground(*colour);
    return format;
}

// An object replacement character stands for an embedded object such as an image, so a fragment of
// nothing but those and white space counts as empty.
bool hasText(const QString &text)
{
    for (QChar c : text) {
        if (!c.isSpace() && c != QChar::ObjectReplacementCharacter)
            return true;
    }
    return false;
}

// The To and Cc lines appear only when filled; From and Date are always written. The closing blank
// line sets the body apart.
QString headerBlock(const MessageRecord &m, const QLocale &locale, const QTimeZone &zone)
{
    QString block = QStringLiteral("From: ") + ThreadPrinter::formatted(m.fromName, m.fromEmail) + u'\n';
    if (m.toRecipients && !m.toRecipients->isEmpty())
        block += QStringLiteral("To: ") + *m.toRecipients + u'\n';
    if (m.ccRecipients && !m.ccRecipients->isEmpty())
        block += QStringLiteral("Cc: ") + *m.ccRecipients + u'\n';
    block += QStringLiteral("Date: ") + ReplyDrafts::dateText(m.internalDate, icu::DateFormat::kFull, locale, zone)
             + QStringLiteral("\n\n");
    return block;
}

// The body: the HTML without its images when that leaves text, else the
// plain text, else the snippet, else nothing.
void appendBody(QTextCursor &cursor, const MessageRecord &m, const QFont &font)
{
    if (m.bodyHtml) {
        // Images go before parsing, so a mail that is just `<p><img src="a"></p>` becomes
        // `<p></p>`, holds no text and falls through to the plain body.
        static const QRegularExpression images(QStringLiteral("<img[^>]*>"), QRegularExpression::CaseInsensitiveOption);
        QString html = *m.bodyHtml;
        html.remove(images);
        // The depth is measured on the raw text before Qt parses it; a mail with deeper table
        // nesting is never parsed and prints its plain text instead.
        if (!html.isEmpty() && ThreadPrinter::tableDepth(html) <= ThreadPrinter::deepestTables) {
            // Parsed against the document, whose resources are all empty.
            const QTextDocumentFragment fragment = QTextDocumentFragment::fromHtml(html, cursor.document());
            if (hasText(fragment.toPlainText())) {
                cursor.insertFragment(fragment);
                return;
            }
        }
    }
    // The snippet stands in only when there is no plain body at all, not when that body is empty.
    const QString text = m.bodyPlain ? *m.bodyPlain : m.snippet.value_or(QString());
    cursor.insertText(text, pieceFormat(font));
}

// The name must end at white space, `>`, `/` or the end of the text, so `<tablet>` does not pass
// for a table. The length test comes first and keeps the later reads within the text.
bool startsTag(QStringView html, qsizetype at, QLatin1String name)
{
    if (at + name.size() > html.size() || html.mid(at, name.size()).compare(name, Qt::CaseInsensitive) != 0)
        return false;
    if (at + name.size() == html.size())
        return true;
    const QChar next = html[at + name.size()];
    return next.isSpace() || next == u'>' || next == u'/';
}

} // namespace

QString ThreadPrinter::formatted(const std::optional<QString> &name, const std::optional<QString> &address)
{
    const QString email = address.value_or(QString());
    if (!name || name->isEmpty())
        return email;
    return *name + QStringLiteral(" <") + email + u'>';
}

// Finds the deepest nesting by scanning for tags, without building a tree.
// `<table><table></table><table>` goes 1, 2, 1, 2 and returns 2. A stray closing tag stops at 0,
// so `</table><table>` still returns 1.
int ThreadPrinter::tableDepth(QStringView html)
{
    int depth = 0;
    int deepest = 0;
    for (qsizetype at = html.indexOf(u'<'); at >= 0; at = html.indexOf(u'<', at + 1)) {
        if (startsTag(html, at + 1, QLatin1String("table")))
            deepest = std::max(deepest, ++depth);
        else if (startsTag(html, at + 1, QLatin1String("/table")))
            depth = std::max(0, depth - 1);
    }
    return deepest;
}

// Keeps the job's name on one line. Breaks are dropped, not replaced by spaces, so "a\nb" becomes
// "ab".
QString ThreadPrinter::jobName(const QString &subject)
{
    QString name = subject;
    name.remove(u'\n');
    name.remove(u'\r');
    name.remove(QChar::LineSeparator);
    name.remove(QChar::ParagraphSeparator);
    return name;
}

std::unique_ptr<QTextDocument> ThreadPrinter::buildDocument(const ThreadDetail &detail, const QLocale &locale,
                                                            const QTimeZone &zone)
{
    auto document = std::make_unique<PrintDocument>();
    const QFont body = systemFont(11);
    document->setDefaultFont(body);
    QTextCursor cursor(document.get());
    cursor.insertText(detail.summary.record.subject + QStringLiteral("\n\n"), pieceFormat(systemFont(16, true)));
    for (qsizetype i = 0; i < detail.messages.size(); ++i) {
        const MessageRecord &m = detail.messages[i].message;
        // The divider goes before every message but the first, so a single message has none.
        if (i > 0)
            cursor.insertText(QStringLiteral("\n———\n\n"), pieceFormat(body, paperSecondary));
        cursor.insertText(headerBlock(m, locale, zone), pieceFormat(systemFont(10), paperSecondary));
        appendBody(cursor, m, body);
        cursor.insertText(QStringLiteral("\n"), QTextCharFormat());
    }
    return document;
}

QPrinter &ThreadPrinter::sharedPrinter()
{
    // Never freed: it outlives every window and may be used until exit.
    static QPrinter *printer = new QPrinter(QPrinter::HighResolution);
    return *printer;
}

namespace {

// The width is that of the printable area in points. It reflects the printer's layout at the time
// of the call and does not follow later changes.
void layOut(QTextDocument &document, const QPrinter &printer)
{
    document.setTextWidth(printer.pageLayout().paintRect(QPageLayout::Point).width());
}

// The window in use comes first, then the main window; null tells print() that there is nothing to
// attach the dialog to.
QWindow *dialogOwner()
{
    if (QWindow *focus = QGuiApplication::focusWindow())
        return focus;
    if (QuernholdApp *app = QuernholdApp::instance())
        return app->windows()->mainWindow();
    return nullptr;
}

} // namespace

// Returns while the dialog is still open; the printing itself happens in the accepted handler.
void ThreadPrinter::print(const ThreadDetail &detail)
{
    QPrinter &printer = sharedPrinter();
    // Shared so that the handler's copy keeps the document alive after this function returns.
    std::shared_ptr<QTextDocument> document = buildDocument(detail);
    layOut(*document, printer);
    printer.setDocName(jobName(detail.summary.record.subject));

    auto *dialog = new QPrintDialog(&printer);
    // Nothing else keeps the dialog's pointer, so it has to delete itself on closing. That also
    // releases the handler and its hold on the document.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Without a printer the dialog still prints to a PDF file.
    dialog->setOption(QAbstractPrintDialog::PrintToFile, true);
    if (QWindow *owner = dialogOwner()) {
        dialog->setWindowModality(Qt::WindowModal);
        // Called for its side effect: it creates the native window, before which windowHandle()
        // would be null on the next line.
        dialog->winId();
        dialog->windowHandle()->setTransientParent(owner);
    } else {
        dialog->setWindowModality(Qt::ApplicationModal);
    }
    // The width is set again because the dialog may have changed the paper or the margins.
    // Capturing the printer by reference works because it is never freed.
    QObject::connect(dialog, &QDialog::accepted, dialog, [document, &printer] {
        layOut(*document, printer);
        document->print(&printer);
    });
    dialog->open();
}

bool ThreadPrinter::printToPdf(const ThreadDetail &detail, const QString &path)
{
    QPrinter pdf(QPrinter::HighResolution);
    pdf.setOutputFormat(QPrinter::PdfFormat);
    // Uses the shared printer's paper and margins, but a separate printer object, so the PDF
    // settings do not leak into the dialog's next job.
    pdf.setPageLayout(sharedPrinter().pageLayout());
    pdf.setOutputFileName(path);
    pdf.setDocName(jobName(detail.summary.record.subject));
    const std::unique_ptr<QTextDocument> document = buildDocument(detail);
    layOut(*document, pdf);
    document->print(&pdf);
    // Success is judged by the file itself: a missing or empty one has size 0 and gives false.
    return QFileInfo(path).size() > 0;
}
