/*
 * Checks how a message record becomes the HTML page that displays it, and what that page may
 * navigate to, load and report back. MessageBodyDocument picks one of the message's bodies and
 * wraps it in fixed texts, and the tests compare the whole result. BodyPolicy then decides on
 * links, forms, frames, resources and the page's reported height. The tests call static functions
 * with values from tables, so they need no web view and the rows share no state.
 */
#include "TestMain.h"

#include "ui/kit/BodyPolicy.h"
#include "ui/kit/MessageBodyDocument.h"

#include <QTest>

// The optionals let a row tell an absent body from an empty one. Like the policy enums they need a
// meta type before they can be table columns.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(BodyPolicy::Navigation)
Q_DECLARE_METATYPE(BodyPolicy::Resource)

using O = std::optional<QString>;

class MessageBodyDocumentTests : public QObject {
    Q_OBJECT

private slots:
    void fixedTexts()
    {
        // The lengths pin both fixed texts, so an edit to either one, even of a single space, has
        // to change its number here.
        QCOMPARE(MessageBodyDocument::headText().size(), 87);
        QCOMPARE(MessageBodyDocument::styleText().size(), 1025);
        // The head stops inside an open attribute and the style text begins with the closing
        // quote. The colour scheme goes between them, so neither text is complete without the
        // other.
        QVERIFY(MessageBodyDocument::headText().endsWith(u"content=\""));
        QVERIFY(MessageBodyDocument::styleText().startsWith(u"\">\n<style>\n"));
        QVERIFY(MessageBodyDocument::styleText().endsWith(u"</style>\n</head><body>"));
    }

    void content_data()
    {
        // The rows fix the order of choice: HTML that is not empty comes first, then the plain
        // text, then the snippet, then an empty block. The trimmed version replaces the chosen
        // body unless the quote is shown.
        QTest::addColumn<O>("html");
        QTest::addColumn<O>("trimmed");
        QTest::addColumn<O>("plain");
        QTest::addColumn<O>("snippet");
        QTest::addColumn<bool>("showsQuote");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("content");
        const O none;
        QTest::newRow("html, trimmed") << O("<p>full</p>") << O("<p>cut</p>") << none << none << false << "light"
                                       << "<p>cut</p>";
        QTest::newRow("html, quote shown") << O("<p>full</p>") << O("<p>cut</p>") << none << none << true << "light"
                                           << "<p>full</p>";
        QTest::newRow("html, nothing trimmed") << O("<p>full</p>") << none << O("text") << none << false << "light"
                                               << "<p>full</p>";
        // A trimmed body that is present but empty is used as it stands and gives an empty page.
        // Falling back to the full text would bring back the part that was cut. Only an absent
        // trimmed body does that, as in the row before.
        QTest::newRow("html, trimmed to nothing") << O("<p>full</p>") << O("") << none << none << false << "light"
                                                  << "";
        // Link elements show nothing; what they name (preloads, prefetches,
        // icons, style sheets) must not be fetched, so none reaches the page.
        QTest::newRow("link elements become inert")
            << O("<link rel=preload as=image href=\"https://t.example/p.png\"><LINK\tREL=prefetch href=x>"
                 "<Link/rel=dns-prefetch href=//t.example><p>a link text</p><linked>")
            << none << none << none << false << "light"
            << "<x-link rel=preload as=image href=\"https://t.example/p.png\"><x-link\tREL=prefetch href=x>"
               "<x-link/rel=dns-prefetch href=//t.example><p>a link text</p><linked>";
        // Empty HTML, unlike an empty trimmed body, counts as missing, so the plain text is shown
        // and the scheme changes with it.
        QTest::newRow("empty html counts as text") << O("") << none << O("a < b && c > d") << none << false
                                                   << "light dark"
                                                   << "<div class=\"plain\">a &lt; b &amp;&amp; c &gt; d</div>";
        // The line break and the runs of spaces reach the page unchanged, with no break tags or
        // space entities put in their place.
        QTest::newRow("text keeps breaks and runs of spaces")
            << none << none << O("line 1\n  line   2") << none << false << "light dark"
            << "<div class=\"plain\">line 1\n  line   2</div>";
        // The message literally holds an ampersand followed by "lt;", and the reader must see just
        // that. Replacing the ampersand last would also hit the entities made from < and >, so a
        // plain < would end up as &amp;lt; and show as &lt;.
        QTest::newRow("escaping is & first, then < and >")
            << none << none << O("&lt;") << none << false << "light dark" << "<div class=\"plain\">&amp;lt;</div>";
        // Quotes have no special meaning in element text, which is where the body goes, so they
        // pass through.
        QTest::newRow("quotes are not escaped") << none << none << O("\"it's\"") << none << false << "light dark"
                                                << "<div class=\"plain\">\"it's\"</div>";
        // Without HTML the trimmed field is treated as text and put in the plain block; with HTML
        // the same field is used as markup.
        QTest::newRow("trimmed text") << none << O("cut") << O("full") << none << false << "light dark"
                                      << "<div class=\"plain\">cut</div>";
        QTest::newRow("text, quote shown") << none << O("cut") << O("full") << none << true << "light dark"
                                           << "<div class=\"plain\">full</div>";
        // The snippet is the last resort and is escaped just like a plain body.
        QTest::newRow("snippet only") << none << none << none << O("Hi <there>") << false << "light dark"
                                      << "<div class=\"plain\">Hi &lt;there&gt;</div>";
        QTest::newRow("nothing at all") << none << none << none << none << false << "light dark"
                                        << "<div class=\"plain\"></div>";
    }
    void content()
    {
        QFETCH(O, html);
        QFETCH(O, trimmed);
        QFETCH(O, plain);
        QFETCH(O, snippet);
        QFETCH(bool, showsQuote);
        QFETCH(QString, scheme);
        QFETCH(QString, content);
        MessageRecord message;
        message.bodyHtml = html;
        message.bodyTrimmed = trimmed;
        message.bodyPlain = plain;
        message.snippet = snippet;
        const QString document = MessageBodyDocument::build(message, showsQuote);
        // Comparing the whole document, not a part of it, makes anything extra around the body
        // fail the test.
        QCOMPARE(document, MessageBodyDocument::headText() + scheme + MessageBodyDocument::styleText() + content +
                               QStringLiteral("</body></html>"));
        // The scheme column doubles as the expected result here: "light" marks the HTML rows and
        // "light dark" the text rows.
        QCOMPARE(MessageBodyDocument::isRich(message), scheme == u"light");
    }

    void navigation_data()
    {
        using N = BodyPolicy::Navigation;
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<N>("kind");
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<bool>("allow");
        // An empty address in this column means that nothing is opened outside.
        QTest::addColumn<QUrl>("opened");
        const QUrl none;
        const QUrl https("https://example.com/a?b=1");
        // A link is refused inside the page and handed out instead, so allow is false even though
        // the click has an effect.
        QTest::newRow("https link opens outside") << https << N::linkClicked << true << false << https;
        // QUrl turns the scheme to lower case when it parses, so HTTP is recognised like http and
        // both sides compare equal.
        QTest::newRow("upper-case scheme") << QUrl("HTTP://example.com/") << N::linkClicked << true << false
                                           << QUrl("HTTP://example.com/");
        QTest::newRow("mailto link") << QUrl("mailto:a@example.com") << N::linkClicked << true << false
                                     << QUrl("mailto:a@example.com");
        QTest::newRow("link in a frame") << https << N::linkClicked << false << false << https;
        // This link and the ftp, file and empty ones after it are refused without being opened:
        // among these rows just http, https and mailto addresses go outside.
        QTest::newRow("javascript link") << QUrl("javascript:alert(1)") << N::linkClicked << true << false << none;
        QTest::newRow("ftp link") << QUrl("ftp://example.com/f") << N::linkClicked << true << false << none;
        QTest::newRow("file link") << QUrl("file:///etc/passwd") << N::linkClicked << true << false << none;
        QTest::newRow("link without address") << QUrl() << N::linkClicked << true << false << none;
        QTest::newRow("form in the main frame") << https << N::formSubmitted << true << false << none;
        // The blank address is allowed as an ordinary frame load further down, so it is the form
        // submission that gets it refused here.
        QTest::newRow("form in a frame") << QUrl("about:blank") << N::formSubmitted << false << false << none;
        QTest::newRow("the document") << QUrl("quernhold-body://body/2") << N::other << true << true << none;
        // This address differs from the current document's in the last path part alone, body/1
        // against body/2. Matching by scheme or host would let one message's page move to
        // another's.
        QTest::newRow("another message's document") << QUrl("quernhold-body://body/1") << N::other << true << false
                                                    << none;
        QTest::newRow("about:blank main frame") << QUrl("about:blank") << N::other << true << true << none;
        QTest::newRow("redirect to the web") << https << N::other << true << false << none;
        QTest::newRow("main frame without scheme") << QUrl("page.html") << N::other << true << false << none;
        QTest::newRow("data: main frame") << QUrl("data:text/html,x") << N::other << true << false << none;
        // Frames may hold the two about: pages and nothing else in this table. The document's own
        // address, allowed in the main frame, is refused in a frame.
        QTest::newRow("frame: about:blank") << QUrl("about:blank") << N::other << false << true << none;
        QTest::newRow("frame: about:srcdoc") << QUrl("about:srcdoc") << N::other << false << true << none;
        QTest::newRow("frame: web page") << https << N::other << false << false << none;
        QTest::newRow("frame: data:") << QUrl("data:text/html,<p>x") << N::other << false << false << none;
        QTest::newRow("frame: the document") << QUrl("quernhold-body://body/2") << N::other << false << false
                                             << none;
    }
    void navigation()
    {
        QFETCH(QUrl, url);
        QFETCH(BodyPolicy::Navigation, kind);
        QFETCH(bool, mainFrame);
        QFETCH(bool, allow);
        QFETCH(QUrl, opened);
        // The last argument is the address of the document on display, the one that "the document"
        // rows have to match.
        const BodyPolicy::Decision decision =
            BodyPolicy::navigation(url, kind, mainFrame, QUrl("quernhold-body://body/2"));
        QCOMPARE(decision.allow, allow);
        QCOMPARE(decision.openExternally.value_or(QUrl()), opened);
        // A request for a new window carries no kind or frame, so its whole decision must equal
        // that of a click on the same address.
        if (kind == BodyPolicy::Navigation::linkClicked)
            QCOMPARE(BodyPolicy::newWindow(url), decision); // a new window is a link click
    }

    void loads_data()
    {
        using R = BodyPolicy::Resource;
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<R>("kind");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("the document") << QUrl("quernhold-body://m1/") << R::mainFrame << true;
        QTest::newRow("a web page as document") << QUrl("https://example.com/") << R::mainFrame << false;
        QTest::newRow("inline image") << QUrl("quernhold-cid://m1/logo%40x") << R::image << true;
        QTest::newRow("data: image") << QUrl("data:image/png;base64,iVBOR") << R::image << true;
        // Images may come from the web, over http as well as https, while the other web addresses
        // in this table are refused.
        QTest::newRow("remote image") << QUrl("https://example.com/p.png") << R::image << true;
        QTest::newRow("plain http image") << QUrl("http://example.com/p.png") << R::image << true;
        QTest::newRow("file image") << QUrl("file:///home/u/p.png") << R::image << false;
        QTest::newRow("remote style sheet") << QUrl("https://example.com/s.css") << R::other << false;
        QTest::newRow("data: style sheet") << QUrl("data:text/css,body{}") << R::other << false;
        // The kind decides along with the scheme: an address of this scheme loads as an image but
        // not as a style sheet.
        QTest::newRow("inline-image address as style") << QUrl("quernhold-cid://m1/x") << R::other << false;
        QTest::newRow("remote frame") << QUrl("https://example.com/") << R::subFrame << false;
        QTest::newRow("empty frame") << QUrl("about:blank") << R::subFrame << true;
    }
    void loads()
    {
        QFETCH(QUrl, url);
        QFETCH(BodyPolicy::Resource, kind);
        QFETCH(bool, allowed);
        QCOMPARE(BodyPolicy::mayLoad(url, kind), allowed);
    }

    void height_data()
    {
        QTest::addColumn<QVariant>("report");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("current");
        QTest::addColumn<std::optional<double>>("height");
        using H = std::optional<double>;
        // The reported height is multiplied by the zoom: 400 x 1.5 = 600.
        QTest::newRow("zoom 1.5") << QVariant(400) << 1.5 << 24.0 << H(600);
        // 401 x 1.25 = 501.25 goes up to 502. Rounding to the nearest would give 501 and cut off
        // the last fraction of the page.
        QTest::newRow("zoom 1.25 rounds up") << QVariant(401.0) << 1.25 << 24.0 << H(502);
        QTest::newRow("already there") << QVariant(401.0) << 1.25 << 502.0 << H();
        // The new height would be 502, just 0.4 from the current one, so no change is reported. At
        // 0.6 away, in the next row, it is, which puts the tolerance between the two.
        QTest::newRow("0.4 away") << QVariant(401.0) << 1.25 << 501.6 << H();
        QTest::newRow("0.6 away") << QVariant(401.0) << 1.25 << 501.4 << H(502);
        QTest::newRow("zero") << QVariant(0) << 1.0 << 24.0 << H();
        QTest::newRow("negative") << QVariant(-5.0) << 1.0 << 24.0 << H();
        // QVariant would convert this string to 400 without complaint, so the result is empty only
        // if the type of the report is checked as well.
        QTest::newRow("text") << QVariant(QStringLiteral("400")) << 1.0 << 24.0 << H();
        QTest::newRow("nothing") << QVariant() << 1.0 << 24.0 << H();
        // NaN compares false with everything, so a test for "zero or less" does not catch it, and
        // infinity passes a test for "greater than zero". Both need a check of their own.
        QTest::newRow("not a number") << QVariant(std::nan("")) << 1.0 << 24.0 << H();
        QTest::newRow("infinite") << QVariant(std::numeric_limits<double>::infinity()) << 1.0 << 24.0 << H();
    }
    void height()
    {
        QFETCH(QVariant, report);
        QFETCH(double, zoom);
        QFETCH(double, current);
        QFETCH(std::optional<double>, height);
        // Optionals are compared exactly, without the tolerance QCOMPARE has for bare doubles.
        // This works because the expected heights are whole numbers.
        QCOMPARE(BodyPolicy::reportedHeight(report, zoom, current), height);
    }
};

QH_TEST(MessageBodyDocumentTests)
#include "MessageBodyDocumentTests.moc"
