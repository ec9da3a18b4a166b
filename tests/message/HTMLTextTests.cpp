/*
 * Checks the conversion of HTML to plain text and the decoding of character references. Stripping
 * is tested against fixed examples, against a slow regular-expression version of the same steps,
 * and against long hostile input with a time limit. The slow version calls the real entity
 * decoder, so a mistake in decoding would show in both results alike; the separate table of
 * references is what guards that part.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "message/HTMLText.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

// The text pipeline written as plain regular-expression replacements, the
// obvious but slow form: strip() must give exactly the same text.
static QString stripByRegex(QString s)
{
    using RE = QRegularExpression;
    const auto ci = RE::CaseInsensitiveOption | RE::UseUnicodePropertiesOption;
    // The lazy match ends a block at the first closing tag, so two scripts with text between them
    // keep that text. Blocks have to go before single tags: otherwise the tags alone would vanish
    // and the style rules or script code would be left as text.
    s.replace(RE(QStringLiteral("<style[^>]*>[\\s\\S]*?</style>"), ci), QStringLiteral(" "));
    s.replace(RE(QStringLiteral("<script[^>]*>[\\s\\S]*?</script>"), ci), QStringLiteral(" "));
    s.replace(RE(QStringLiteral("<head[^>]*>[\\s\\S]*?</head>"), ci), QStringLiteral(" "));
    // Tags that end a line are turned into line feeds before the general tag pattern can make them
    // spaces. Only the start of the name is compared, so a closing pre tag also matches through
    // its leading p.
    s.replace(RE(QStringLiteral("<(br|/p|/div|/tr|/li)[^>]*>"), ci), QStringLiteral("\n"));
    s.replace(RE(QStringLiteral("<[^>]+>")), QStringLiteral(" "));
    // Decoding comes after tag removal, so an encoded tag such as &lt;b&gt; survives as visible
    // text. It comes before the white space steps, so that spaces made from references are folded
    // as well.
    s = HTMLText::decodeEntities(s);
    s.replace(RE(QStringLiteral("[ \\t\\x{00A0}]+")), QStringLiteral(" "));
    const QString space = QStringLiteral("[\\t\\n\\f\\r\\p{Z}]");
    // A line feed swallows the white space and further line feeds on both sides of it, which is
    // why several breaks in a row give one.
    s.replace(RE(space + QStringLiteral("*\\n") + space + u'*'), QStringLiteral("\n"));
    // Tabs need no place in this class, since an earlier step made them spaces. Vertical tab and
    // U+0085 are trimmed at the ends, although the folding around line feeds leaves them alone.
    s.replace(RE(QStringLiteral("^[\\p{Z}\\x{0A}-\\x{0D}\\x{85}]+|[\\p{Z}\\x{0A}-\\x{0D}\\x{85}]+$")), QString());
    return s;
}

class HTMLTextTests : public QObject {
    Q_OBJECT
private slots:
    void strip_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");

        QTest::newRow("empty") << "" << "";
        QTest::newRow("only tags, styles and scripts")
            << "<html><head><title>T</title></head><style>p{}</style><script>x()</script><div></div></html>" << "";
        QTest::newRow("br between words") << "one<br>two" << "one\ntwo";
        QTest::newRow("br upper case with slash") << "one<BR/>two" << "one\ntwo";
        QTest::newRow("br with attribute and space") << "one <br class=\"x\" /> two" << "one\ntwo";
        QTest::newRow("closing then opening paragraph") << "<p>one</p><p>two</p>" << "one\ntwo";
        QTest::newRow("consecutive br give one line feed") << "one<br><br><br />two" << "one\ntwo";
        QTest::newRow("inline tags between letters") << "a<b>b</b>c" << "a b c";
        QTest::newRow("style rules holding >") << "x<style type=\"text/css\">a > b { color: red }</style>y" << "x y";
        QTest::newRow("style in capitals") << "x<STYLE>p{}</Style>y" << "x y";
        QTest::newRow("block stops at first close") << "<script>a</script>b<script>c</script>d" << "b d";
        // Without a closing tag the block pattern cannot match, so the general pattern removes the
        // opening tag alone and the b after it is kept.
        QTest::newRow("unclosed style is only a tag") << "a<style>b" << "a b";
        QTest::newRow("style tag without >") << "a<style b" << "a<style b";
        QTest::newRow("encoded tag stays visible") << "&lt;b&gt;" << "<b>";
        QTest::newRow("nbsp before a word") << "&nbsp;&nbsp;word" << "word";
        QTest::newRow("nbsp between words") << "one&nbsp;&nbsp;two" << "one two";
        QTest::newRow("closing pre counts as a line break") << "a<pre>b</pre>c" << "a b\nc";
        QTest::newRow("source line feeds stay, folded") << "a \n\n  b" << "a\nb";
        QTest::newRow("tabs and no-break spaces") << QString("a\t\u00a0 b") << "a b";
        QTest::newRow("empty angle brackets stay") << "a <> b" << "a <> b";
        QTest::newRow("lone less-than") << "1 < 2" << "1 < 2";
        // The inner br becomes a line feed first, leaving a less-than sign, the line feed and a
        // greater-than sign. That is itself a tag to the next step and becomes a space, which the
        // trim removes, so just x is left.
        QTest::newRow("nested less-than") << "<<br>>x" << "x";
        QTest::newRow("table rows and list items") << "<table><tr><td>a</td></tr><tr><td>b</td></tr></table><ul><li>c</li></ul>"
                                                   << "a\nb\nc";
        // The block's opening pattern asks for names that begin with head, so header opens a
        // block. Its own closing tag does not end it; the text runs on to the real closing head
        // tag, and a and b are both lost.
        QTest::newRow("header tag taken for head") << "<header>a</header>b</head>c" << "c";
        QTest::newRow("trim keeps inner form feed") << "a\fb" << "a\fb";
        QTest::newRow("trailing separators") << QString("x\u2028") << "x";
        QTest::newRow("entities decoded after tags") << "&amp;lt;p&amp;gt;" << "&lt;p&gt;";
    }

    // Running the reference on the same rows shows that it agrees with the written expectations,
    // which the random test below relies on.
    void strip()
    {
        QFETCH(QString, html);
        QFETCH(QString, text);
        QCOMPARE(HTMLText::strip(html), text);
        QCOMPARE(stripByRegex(html), text);
    }

    // Random markup from a small vocabulary of the constructs that interact:
    // open and close tags of every kind, stray brackets, references and
    // every sort of white space.
    void stripMatchesRegexPipelineOnRandomMarkup()
    {
        const QStringList pieces{
            "<style>", "<style a='>'", "</style>", "</STYLE>", "<script>", "</script>", "<head>", "</head>", "<header>",
            "<br>", "<BR/>", "</p>", "<p>", "</div>", "</tr>", "</li>", "</pre>", "<", ">", "<>", "<b", "b>", "&amp;",
            "&lt;", "&nbsp;", "&#65;", "&", ";", "&#x1F600;", " ", "  ", "\t", "\n", "\r\n", "\f", "\u00a0", "\u2003",
            "\u2028", "\u0085", "\v", "x", "word", "é",
        };
        // The fixed seed gives the same inputs on every run, so a failure can be repeated.
        QRandomGenerator rng(20240611);
        for (int round = 0; round < 3000; ++round) {
            QString html;
            // The upper bound is exclusive, so an input has 1 to 39 pieces.
            const int length = rng.bounded(1, 40);
            for (int k = 0; k < length; ++k)
                html += pieces.at(rng.bounded(pieces.size()));
            const QString expected = stripByRegex(html);
            const QString actual = HTMLText::strip(html);
            if (actual != expected) {
                // Percent encoding makes control characters and unusual spaces visible in the
                // failure text.
                QFAIL(qPrintable(QStringLiteral("input %1\n got %2\nwant %3")
                                     .arg(QString::fromLatin1(html.toUtf8().toPercentEncoding()),
                                          QString::fromLatin1(actual.toUtf8().toPercentEncoding()),
                                          QString::fromLatin1(expected.toUtf8().toPercentEncoding()))));
            }
        }
    }

    // Crafted bodies that make the naive patterns search to the end of the
    // text from every position. A generous bound: the linear scan needs a few
    // milliseconds; the quadratic one minutes.
    void unclosedTagsStripQuickly_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("unitText"); // what each unit strips to
        QTest::newRow("style without >") << "" << "<style" << "<style";
        QTest::newRow("style without close") << "" << "<style>" << "";
        // The unit's leading space comes from the removed tag. The expected text is trimmed as a
        // whole, so the first of these spaces is dropped and the ones between the units stay.
        QTest::newRow("script without close") << "" << "<script>x" << " x";
        QTest::newRow("less-than without >") << "" << "<" << "<";
        QTest::newRow("br without >") << "" << "<br" << "<br";
        QTest::newRow("ampersands") << "" << "&abc" << "&abc";
        QTest::newRow("head opened once then tags") << "<head>" << "<a" << "<a";
    }

    void unclosedTagsStripQuickly()
    {
        QFETCH(QString, start);
        QFETCH(QString, unit);
        QFETCH(QString, unitText);
        // Inputs have about a million characters whatever the unit's length: a unit of six
        // characters is repeated 166666 times.
        const qsizetype units = 1'000'000 / unit.size();
        const QString html = start + unit.repeated(units);
        QElapsedTimer timer;
        timer.start();
        const QString text = HTMLText::strip(html);
        QVERIFY2(timer.elapsed() < 5000 * wallClockAllowance, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(text, unitText.repeated(units).trimmed());
    }

    // A reference that cannot be decoded must be left exactly as written, with its ampersand and
    // semicolon. The rows cover number syntax, the range of valid code points, known and unknown
    // names, and where the scan goes on after a failure.
    void decodeEntities_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("decoded");

        QTest::newRow("empty") << "" << "";
        QTest::newRow("no ampersand") << "plain" << "plain";
        QTest::newRow("decimal") << "&#65;" << "A";
        QTest::newRow("hex lower x") << "&#x41;" << "A";
        QTest::newRow("hex upper X and digits") << "&#X4a;" << "J";
        QTest::newRow("decimal with plus") << "&#+65;" << "A";
        QTest::newRow("minus zero") << "&#-0;" << QString(QChar(0));
        QTest::newRow("negative") << "&#-65;" << "&#-65;";
        QTest::newRow("emoji") << "&#x1F600;" << QString::fromUcs4(U"\U0001F600");
        QTest::newRow("surrogate") << "&#xD800;" << "&#xD800;";
        QTest::newRow("beyond unicode") << "&#x110000;" << "&#x110000;";
        // 4294967361 is 2 to the power of 32 plus 65, so a value cut to 32 bits would wrongly give
        // the letter A.
        QTest::newRow("beyond 32 bits") << "&#4294967361;" << "&#4294967361;";
        QTest::newRow("hex without digits") << "&#x;" << "&#x;";
        QTest::newRow("hash without digits") << "&#;" << "&#;";
        QTest::newRow("hex digit in decimal") << "&#6a;" << "&#6a;";
        QTest::newRow("zero") << "&#0;" << QString(QChar(0));
        QTest::newRow("named") << "&amp;&lt;&gt;&quot;&apos;" << "&<>\"'";
        QTest::newRow("typographic") << "&lsquo;&rsquo;&ldquo;&rdquo;&mdash;&ndash;&hellip;"
                                     << QString::fromUtf8("\u2018\u2019\u201c\u201d\u2014\u2013\u2026");
        QTest::newRow("nbsp is a plain space") << "a&nbsp;b" << "a b";
        QTest::newRow("ZWNJ in capitals removed") << "a&ZWNJ;b" << "ab";
        QTest::newRow("unknown name") << "5&euro;" << "5&euro;";
        QTest::newRow("registered sign unknown") << "&reg;" << "&reg;";
        QTest::newRow("no semicolon") << "Smith & Sons" << "Smith & Sons";
        QTest::newRow("name longer than ten") << "&abcdefghijk;" << "&abcdefghijk;";
        // The hash and nine digits make ten characters between the ampersand and the semicolon,
        // and this length is still accepted.
        QTest::newRow("ten characters of digits") << "&#000000065;" << "A";
        QTest::newRow("encoded ampersand before name") << "&amp;lt;" << "&lt;";
        // The first ampersand starts no reference and is kept. The scan has to go on at the very
        // next character, or the valid reference that begins there would be missed.
        QTest::newRow("failed ampersand resumes scan") << "&&amp;" << "&&";
        QTest::newRow("reference inside failed window") << "&x &amp;" << "&x &";
        QTest::newRow("non-ASCII letter in name") << QString("&ampİ;") << QString("&ampİ;");
    }

    void decodeEntities()
    {
        QFETCH(QString, text);
        QFETCH(QString, decoded);
        QCOMPARE(HTMLText::decodeEntities(text), decoded);
    }

    void decodeEntitiesReturnsInputUntouchedWithoutAmpersand()
    {
        const QString text = QStringLiteral("no references here");
        // Equal data pointers prove that the result shares the input's buffer, so text without
        // references costs no copy. A comparison of contents could not show this.
        QCOMPARE(HTMLText::decodeEntities(text).constData(), text.constData());
    }
};

QH_TEST(HTMLTextTests)
#include "HTMLTextTests.moc"
