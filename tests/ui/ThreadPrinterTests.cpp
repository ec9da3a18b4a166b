/*
 * Builds small conversations in memory, has ThreadPrinter turn them into a QTextDocument or a PDF,
 * and checks what comes out. Text checks flatten the document to plain text and compare it whole
 * or cut down to the body; font and colour checks walk its formatted runs instead. Locale, time
 * zone and send time are fixed, so the expected date does not depend on the machine. The tests
 * share nothing that changes and can run in any order; a slot ending in _data supplies the rows
 * for the slot of the same name without that ending.
 */
#include "TestMain.h"

#include "outgoing/ReplyDrafts.h"
#include "ui/mainwindow/ThreadPrinter.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <unicode/datefmt.h>

namespace {

const QLocale english(QStringLiteral("en_US"));
const QTimeZone utc = QTimeZone::utc();
// Tuesday, 14 November 2023, 22:13:20 UTC.
constexpr qint64 sentAt = 1'700'000'000'000;

// The three bodies are optional because absent and empty are different inputs: nullopt means the
// mail has no such part, while an empty string is a part with nothing in it.
MessageDetail message(const QString &id, std::optional<QString> html, std::optional<QString> plain = std::nullopt,
                      std::optional<QString> snippet = std::nullopt)
{
    MessageDetail m;
    m.message.id = id;
    m.message.threadId = QStringLiteral("t");
    m.message.internalDate = sentAt;
    m.message.fromName = QStringLiteral("Ann Lee");
    m.message.fromEmail = QStringLiteral("ann@example.com");
    m.message.bodyHtml = std::move(html);
    m.message.bodyPlain = std::move(plain);
    m.message.snippet = std::move(snippet);
    return m;
}

ThreadDetail conversation(const QString &subject, QList<MessageDetail> messages)
{
    ThreadDetail d;
    d.summary.record.id = QStringLiteral("t");
    d.summary.record.subject = subject;
    d.messages = std::move(messages);
    return d;
}

// toPlainText() puts a line break between blocks, so an empty block shows up as an extra line
// break. The expected strings below therefore also pin down the number of blocks.
QString printed(const ThreadDetail &detail)
{
    return ThreadPrinter::buildDocument(detail, english, utc)->toPlainText();
}

// The body text of a single message's document: what follows the header block.
QString bodyOf(const MessageDetail &m)
{
    // The one-letter subject cannot contain the searched label, so the first match is the real
    // date line. From "Date: X\n\nHi\n" the line break is found at 7, the text from 9 on is
    // "Hi\n", and dropping the last character leaves "Hi". This relies on one blank line after the
    // header and one line break at the end.
    const QString text = printed(conversation(QStringLiteral("S"), {m}));
    const qsizetype date = text.indexOf(QStringLiteral("Date: "));
    return text.mid(text.indexOf(u'\n', date) + 2).chopped(1);
}

QString dateLine()
{
    // The expected date comes from the same dateText() call that reply drafts offer, so it follows
    // the wording of the installed ICU. oneMessage() also compares its start with a literal, which
    // keeps this from being checked only against itself.
    return QStringLiteral("Date: ") + ReplyDrafts::dateText(sentAt, icu::DateFormat::kFull, english, utc);
}

// Opens all the tables before closing them, so each sits in the cell of the one before and the
// word "deep" is in the innermost cell.
QString tables(int depth)
{
    return QStringLiteral("<table><tr><td>").repeated(depth) + QStringLiteral("deep")
           + QStringLiteral("</td></tr></table>").repeated(depth);
}

// One run of text with a single character format. The colour is an invalid QColor when the run
// sets no foreground of its own.
struct Piece {
    QString text;
    qreal points;
    bool bold;
    QColor colour;
};

QList<Piece> pieces(QTextDocument &document)
{
    QList<Piece> list;
    // Walks the blocks in document order, those in table cells included. Qt splits a block into
    // fragments where the format changes, so a line with a grey label and a normal value gives two
    // pieces, and an empty block gives none.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat format = f.charFormat();
            // The property is tested first because a format without a foreground returns a default
            // brush, whose colour is black; unset and black would then look the same.
            list.append({f.text(), format.font().pointSizeF(), format.font().bold(),
                         format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color() : QColor()});
        }
    }
    return list;
}

} // namespace

// The printed conversation: its text, its fonts, its fallbacks, and that it
// loads nothing a mail names.
class ThreadPrinterTests : public QObject {
    Q_OBJECT

private slots:
    void oneMessage()
    {
        MessageDetail m = message("m1", std::nullopt, QStringLiteral("Hi there"));
        m.message.toRecipients = QStringLiteral("bob@example.com");
        // An empty Cc must leave out its line just as a missing one does.
        m.message.ccRecipients = QStringLiteral("");
        // Bcc and Reply-To are filled in so that their absence from the expected text proves they
        // are not printed.
        m.message.bccRecipients = QStringLiteral("secret@example.com");
        m.message.replyTo = QStringLiteral("other@example.com");
        QCOMPARE(printed(conversation(QStringLiteral("Lunch"), {m})),
                 QStringLiteral("Lunch\n\nFrom: Ann Lee <ann@example.com>\nTo: bob@example.com\n") + dateLine()
                     + QStringLiteral("\n\nHi there\n"));
        QVERIFY(dateLine().startsWith(QStringLiteral("Date: Tuesday, November 14, 2023")));
    }

    void threeMessagesWithSeparators()
    {
        MessageDetail a = message("a", std::nullopt, QStringLiteral("One"));
        MessageDetail b = message("b", QStringLiteral("<p>Two</p>"));
        // Without a name the address stands alone, with no angle brackets around it. The third
        // message lacks both, and its From line stays with nothing after the label.
        b.message.fromName = std::nullopt;
        b.message.ccRecipients = QStringLiteral("cc@example.com");
        MessageDetail c = message("c", std::nullopt, std::nullopt, QStringLiteral("Three"));
        c.message.fromName = std::nullopt;
        c.message.fromEmail = std::nullopt;
        // The leading line break follows the one that already ends the body before it, which makes
        // the blank line above the dashes.
        const QString separator = QStringLiteral("\n———\n\n");
        // The missing subject still takes up its block, so the text starts with two line breaks
        // before the first From line.
        QCOMPARE(printed(conversation(QString(), {a, b, c})),
                 QStringLiteral("\n\nFrom: Ann Lee <ann@example.com>\n") + dateLine() + QStringLiteral("\n\nOne\n")
                     + separator + QStringLiteral("From: ann@example.com\nCc: cc@example.com\n") + dateLine()
                     + QStringLiteral("\n\nTwo\n") + separator + QStringLiteral("From: \n") + dateLine()
                     + QStringLiteral("\n\nThree\n"));
    }

    // Paper points per piece; the grey is the paper's, never the screen's.
    void fontsPerPiece()
    {
        // Two messages are the least that produce a separator to look at.
        const auto document = ThreadPrinter::buildDocument(
            conversation(QStringLiteral("Subject"), {message("a", std::nullopt, QStringLiteral("Plain")),
                                                     message("b", std::nullopt, QStringLiteral("B"))}),
            english, utc);
        const QList<Piece> list = pieces(*document);
        const QColor grey(0x80, 0x80, 0x80);
        auto pieceOf = [&](const QString &text) {
            for (const Piece &p : list) {
                if (p.text.startsWith(text))
                    return p;
            }
            // A text that is not found gives zero points, not bold and no colour. For "Plain" the
            // last two would pass the checks below, so it is the size comparison that catches a
            // missing piece.
            return Piece{};
        };
        QCOMPARE(pieceOf("Subject").points, 16.0);
        QVERIFY(pieceOf("Subject").bold);
        QCOMPARE(pieceOf("From: ").points, 10.0);
        QCOMPARE(pieceOf("From: ").colour, grey);
        QCOMPARE(pieceOf("———").points, 11.0);
        QCOMPARE(pieceOf("———").colour, grey);
        QCOMPARE(pieceOf("Plain").points, 11.0);
        QVERIFY(!pieceOf("Plain").bold);
        QCOMPARE(pieceOf("Plain").colour, QColor());
    }

    // The rows fix the order of choice: HTML if it yields text, then the plain body, then the
    // snippet, then an empty body. The columns are QVariant so that a row can leave a body out; an
    // invalid variant is not the same as an empty string.
    void bodyFallbacks_data()
    {
        QTest::addColumn<QVariant>("html");
        QTest::addColumn<QVariant>("plain");
        QTest::addColumn<QVariant>("snippet");
        QTest::addColumn<QString>("expected");
        const QVariant none;
        QTest::newRow("html") << QVariant("<p>From <b>HTML</b></p>") << QVariant("plain") << none << "From HTML";
        QTest::newRow("images only") << QVariant("<img src=a.png><IMG SRC=b.png>") << QVariant("plain") << none
                                     << "plain";
        QTest::newRow("images only, snippet") << QVariant("<img src=a.png>") << none << QVariant("snip") << "snip";
        QTest::newRow("images only, nothing") << QVariant("<img src=a.png>") << none << none << "";
        QTest::newRow("empty html") << QVariant("") << QVariant("plain") << none << "plain";
        QTest::newRow("no html") << none << none << QVariant("snip") << "snip";
        // An import that yields no text counts as failed.
        QTest::newRow("wrapped image") << QVariant("<html><body><img src=\"cid:x\"></body></html>") << QVariant("plain")
                                       << none << "plain";
        // The expected text is exactly "Seen", so the image must leave no placeholder character
        // behind, and text beside an image is enough to keep the HTML.
        QTest::newRow("upper-case image beside text")
            << QVariant("<p>Seen<IMG src=\"http://127.0.0.1:9/x.png\"></p>") << QVariant("plain") << none << "Seen";
        QTest::newRow("scripts run and show nothing")
            << QVariant("<script>alert(1)</script><p onclick=\"x()\">Safe</p>") << none << none << "Safe";
        // These two rows sit on either side of the limit: 12 nested tables are still printed from
        // the HTML, 13 make the plain body take over.
        QTest::newRow("tables 12 deep") << QVariant(tables(12)) << QVariant("plain") << none << "deep";
        QTest::newRow("tables 13 deep") << QVariant(tables(13)) << QVariant("plain") << none << "plain";
        // Tables that are never closed count towards the depth as well, in upper case and with
        // attributes.
        QTest::newRow("unclosed tables 40 deep")
            << QVariant(QStringLiteral("<TABLE border=1><tr><td>").repeated(40) + "x") << QVariant("plain") << none
            << "plain";
    }

    void bodyFallbacks()
    {
        QFETCH(QVariant, html);
        QFETCH(QVariant, plain);
        QFETCH(QVariant, snippet);
        QFETCH(QString, expected);
        // Only an invalid variant becomes nullopt; an empty string stays a present but empty body.
        auto text = [](const QVariant &v) { return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt; };
        QCOMPARE(bodyOf(message("m", text(html), text(plain), text(snippet))).trimmed(), expected);
    }

    void tableDepth_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("depth");
        QTest::newRow("none") << "<p>table</p>" << 0;
        // The first table closes before the second opens, so the deepest point is 1 although there
        // are two.
        QTest::newRow("siblings") << "<table></table><TABLE></TABLE>" << 1;
        QTest::newRow("nested") << tables(3) << 3;
        // The tag name has to end after "table"; longer names that begin with it do not count.
        QTest::newRow("not a table tag") << "<tablet><tables>" << 0;
        // A line break ends the tag name as a space would, and the self-closing form counts as an
        // opening, which puts it at depth 2 inside the first.
        QTest::newRow("attributes and self-closing") << "<table\nwidth=1><table/>" << 2;
    }

    void tableDepth()
    {
        QFETCH(QString, html);
        QFETCH(int, depth);
        QCOMPARE(ThreadPrinter::tableDepth(html), depth);
    }

    void jobNameHasNoLineBreaks()
    {
        // Line breaks are taken out and not replaced by spaces, so "a" and "long" join into
        // "along"; the space before "subject" was already there.
        QCOMPARE(ThreadPrinter::jobName(QStringLiteral("Re: a\r\nlong\n subject")),
                 QStringLiteral("Re: along subject"));
        QCOMPARE(ThreadPrinter::jobName(QString()), QString());
    }

    // A mail's style sheet, CSS background and table background name local
    // files and a loopback server: none is read or asked for.
    void loadsNothing()
    {
        QTemporaryDir dir;
        QFile css(dir.filePath("style.css"));
        QVERIFY(css.open(QIODevice::WriteOnly));
        // Size and colour differ from anything the printer sets, so an applied style sheet would
        // show in the pieces checked below.
        css.write("p { font-size: 40pt; color: #ff0000 }");
        css.close();
        QFile png(dir.filePath("bg.png"));
        QVERIFY(png.open(QIODevice::WriteOnly));
        png.write(QByteArray::fromBase64(
            "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="));
        png.close();
        QTcpServer server;
        // With no port given the system picks a free one, which is why the address is put together
        // only after this call.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QUrl cssUrl = QUrl::fromLocalFile(css.fileName());
        const QUrl pngUrl = QUrl::fromLocalFile(png.fileName());
        const QString remote = QStringLiteral("http://127.0.0.1:%1/x.png").arg(server.serverPort());
        // The three-argument arg() fills its markers in one pass, so a percent sign inside a URL
        // is not taken for a marker. The second URL is used twice.
        const QString html =
            QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"%1\"></head><body>"
                           "<p>Styled</p><table background=\"%2\"><tr><td style=\"background-image: "
                           "url(%3)\">Cell</td></tr></table><div style=\"background-image: url(%2)\">"
                           "Div</div><p style=\"background-image: url(style.css)\">Rel</p></body></html>")
                .arg(cssUrl.toString(), pngUrl.toString(), remote);
        const ThreadDetail detail = conversation(QStringLiteral("Loads"), {message("m", html)});
        const auto document = ThreadPrinter::buildDocument(detail, english, utc);
        QVERIFY(document->toPlainText().contains(QStringLiteral("Styled")));
        for (const Piece &piece : pieces(*document)) {
            QVERIFY2(piece.points != 40.0, qPrintable(piece.text));
            QVERIFY2(piece.colour != QColor(0xff, 0, 0), qPrintable(piece.text));
        }
        // A null resource means the document neither holds nor can supply data for that URL. The
        // relative name is asked for as the mail spells it.
        for (const QUrl &url : {cssUrl, pngUrl, QUrl(remote), QUrl(QStringLiteral("style.css"))}) {
            QVERIFY(document->resource(QTextDocument::StyleSheetResource, url).isNull());
            QVERIFY(document->resource(QTextDocument::ImageResource, url).isNull());
        }
        QVERIFY(ThreadPrinter::printToPdf(detail, dir.filePath("out.pdf")));
        // The event loop has to run for a connection to reach the server, so the check would prove
        // little without this wait. It comes after the PDF is written so that it covers printing
        // too.
        QTest::qWait(200);
        QVERIFY(!server.hasPendingConnections());
    }

    // Large input prints without a crash.
    void largeConversations_data()
    {
        QTest::addColumn<int>("messages");
        QTest::addColumn<int>("bodyBytes");
        QTest::newRow("3 MB body") << 1 << 3'000'000;
        QTest::newRow("200 messages") << 200 << 2'000;
    }

    void largeConversations()
    {
        QFETCH(int, messages);
        QFETCH(int, bodyBytes);
        const QString paragraph = QStringLiteral("<p>Some words of the mail, <b>bold</b> and plain.</p>");
        // The added one rounds up past the wanted size. The paragraph has 53 characters, so 2,000
        // gives 37 + 1 = 38 copies, or 2,014 characters.
        const QString body = paragraph.repeated(bodyBytes / int(paragraph.size()) + 1);
        QList<MessageDetail> list;
        for (int i = 0; i < messages; ++i)
            list.append(message(QString::number(i), body));
        QTemporaryDir dir;
        QVERIFY(ThreadPrinter::printToPdf(conversation(QStringLiteral("Large"), list), dir.filePath("large.pdf")));
    }
};

// The generated moc code is included below because a Q_OBJECT class is defined in this source file
// and not in a header.
QH_TEST(ThreadPrinterTests)
#include "ThreadPrinterTests.moc"
