/*
 * Tests the HTML that ComposeHTML writes for a compose document in two ways that share the table
 * in cases(). The html test loads a row's text into a document and compares the written HTML with
 * the row's string. The read-back test sends those same strings to a Python script, decodes the
 * body it returns and compares that with the source text. The second test therefore relies on the
 * first to show that the strings are what the writer really produces. A last test feeds the script
 * bad markup, so that an empty error list means something.
 */
#include "TestMain.h"

#include "EditorFixture.h"
#include "ui/editor/ComposeDocument.h"
#include "ui/editor/ComposeHTML.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTest>

namespace {

// Opening tag alone: rows that use it must write the closing blockquote tag themselves, or the
// checker will find the row unbalanced.
const QString quote =
    QStringLiteral("<blockquote style=\"margin:0 0 0 0.8ex;border-left:1px solid #ccc;padding-left:1ex\">");

// Adds the outer div that the writer puts around a whole message, so rows hold the body alone. An
// empty body still gives the empty outer div.
QString wrapped(const QString &body)
{
    return QStringLiteral("<div dir=\"ltr\">") + body + QStringLiteral("</div>");
}

struct Case {
    // Also the row's key in the JSON sent to the checker, so it must be unique. With a duplicate,
    // the later HTML would replace the earlier one, and the earlier case would be compared with
    // the wrong result.
    const char *name;
    Text text;
    QString html; // the body inside the wrapper
    // Expected answer of hasFormatting. Line breaks, tabs and runs of spaces leave it false;
    // margins, lists, character styles and links make it true.
    bool formatted;
};

// The documents of the HTML table, shared by the exact-HTML test and the
// read-back through the independent parser.
QList<Case> cases()
{
    // Text for blank paragraphs, whose output depends on their place: in the middle they become a
    // div holding a br, at the end of the document they write nothing, and between list items they
    // stay as an item holding a br.
    const QString e;
    // List levels nest directly inside the parent list, not inside its item. In "deep and back",
    // the bullet at indent 2 opens two ul levels below the ol; the number at indent 1 then closes
    // both, because level 1 was a ul, and opens a new ol there. Margins are 40px a step, so indent
    // 2 gives 80px. A space turns non-breaking at the start of a line or after another space, also
    // when that space ended the previous run: "a " followed by " b" keeps the first space plain
    // and changes the second.
    return {
        {"empty", {P(plainP(), e)}, "", false},
        {"one paragraph", {P("Hello")}, "<div>Hello</div>", false},
        {"blank middle paragraph", {P("a"), P(plainP(), e), P("b")}, "<div>a</div><div><br></div><div>b</div>", false},
        {"trailing break", {P("a"), P(plainP(), e)}, "<div>a</div>", false},
        {"margins",
         {P(indentP(2), "x"), P(quoteP(1), "y")},
         "<div style=\"margin-left:80px\">x</div>" + quote + "<div style=\"margin-left:40px\">y</div></blockquote>",
         true},
        {"nested list",
         {P(bulletP(), "a"), P(bulletP(1), "b"), P("c")},
         "<ul><li>a</li><ul><li>b</li></ul></ul><div>c</div>",
         true},
        {"mixed lists", {P(bulletP(), "a"), P(numberP(), "b")}, "<ul><li>a</li></ul><ol><li>b</li></ol>", true},
        {"number at indent 1 after a paragraph",
         {P("p"), P(numberP(1), "n")},
         "<div>p</div><ol><ol><li>n</li></ol></ol>",
         true},
        {"deep and back",
         {P(numberP(), "a"), P(bulletP(2), "b"), P(numberP(1), "c")},
         "<ol><li>a</li><ul><ul><li>b</li></ul></ul><ol><li>c</li></ol></ol>",
         true},
        {"lists in a quote",
         {P(bulletP(), "a"), P(bulletP(0, true), "b"), P(bulletP(0, true), "c"), P("d")},
         "<ul><li>a</li></ul>" + quote + "<ul><li>b</li><li>c</li></ul></blockquote><div>d</div>",
         true},
        {"empty list item",
         {P(numberP(), "a"), P(numberP(), e), P(numberP(), "c")},
         "<ol><li>a</li><li><br></li><li>c</li></ol>",
         true},
        {"leading and double spaces", {P("  a  b ")}, "<div>&nbsp;&nbsp;a &nbsp;b </div>", false},
        {"tab", {P("a\tb")}, "<div>a&nbsp;&nbsp;&nbsp;&nbsp;b</div>", false},
        {"line separator", {P("a\u2028 b")}, "<div>a<br>&nbsp;b</div>", false},
        {"escapes", {P("<&>\"' \u00e9")}, "<div>&lt;&amp;&gt;&quot;' \u00e9</div>", false},
        {"bold italic", {P(plainP(), {R("w").b().i()})}, "<div><i><b>w</b></i></div>", true},
        {"red underline",
         {P(plainP(), {R("w").u().c(1)})},
         "<div><span style=\"color:#d93025\"><u>w</u></span></div>",
         true},
        {"every inline nesting",
         {P(plainP(), {R("x").b().i().u().s().c(4).link("https://e.org")})},
         "<div><a href=\"https://e.org\"><span style=\"color:#1a73e8\"><s><u><i><b>x</b></i></u></s></span></a></div>",
         true},
        {"spaces carry across runs", {P(plainP(), {R("a "), R(" b").b()})}, "<div>a <b>&nbsp;b</b></div>", true},
        {"palette",
         {P(plainP(), {R("r").c(1), R("o").c(2), R("g").c(3), R("b").c(4), R("p").c(5), R("d")})},
         "<div><span style=\"color:#d93025\">r</span><span style=\"color:#e8710a\">o</span>"
         "<span style=\"color:#188038\">g</span><span style=\"color:#1a73e8\">b</span>"
         "<span style=\"color:#9334e6\">p</span>d</div>",
         true},
        {"link with a quote mark",
         {P(plainP(), {R("l").link("https://e.org/?q=\"x\"")})},
         "<div><a href=\"https://e.org/?q=&quot;x&quot;\">l</a></div>",
         true},
        {"mail link",
         {P(plainP(), {R("ann").link("mailto:ann@example.com")})},
         "<div><a href=\"mailto:ann@example.com\">ann</a></div>",
         true},
    };
}

// What the read-back is expected to give: tabs become spaces and the empty
// paragraph after a final break is gone.
Text readBackForm(Text text)
{
    // The argument is a copy, so the blocks can be changed in place without touching the case. A
    // tab is written as four non-breaking spaces, which a reader can't tell from typed ones:
    // "a\tb" must come back as "a", four spaces, "b".
    for (RichBody::Block &block : text) {
        for (RichBody::Run &run : block.runs)
            run.text.replace('\t', QStringLiteral("    "));
    }
    // The size check keeps the single empty paragraph of the "empty" case, since a body without
    // paragraphs is not what comes back for it.
    if (text.size() > 1 && text.last().runs.isEmpty())
        text.removeLast();
    return text;
}

QString htmlOf(const Text &text)
{
    ComposeDocument document;
    RichBody::load(text, document);
    return ComposeHTML::html(document);
}

// The checker's answer for each case: {"errors": [...], "body": {...}}.
QJsonObject runChecker(const QJsonObject &input)
{
    // Looks in /usr/bin first and falls back to the search path only when nothing is found there.
    QString python = QStandardPaths::findExecutable("python3", {"/usr/bin"});
    if (python.isEmpty())
        python = QStandardPaths::findExecutable("python3");
    // Failures in this function return an empty object. Both callers compare the result's size
    // with their non-empty input, so a missing interpreter fails the test instead of passing it
    // unnoticed.
    if (python.isEmpty()) {
        qWarning("python3 is missing; run scripts/setup.sh");
        return {};
    }
    QTemporaryFile file;
    if (!file.open())
        return {};
    file.write(QJsonDocument(input).toJson());
    // Closing flushes the JSON to disk before the script opens it. The file itself stays until the
    // object goes out of scope, which is after the process has finished.
    file.close();
    QProcess process;
    process.start(python, {QStringLiteral(QH_TEST_DATA_DIR "/compose_html_check.py"), file.fileName()});
    // False after 60 seconds or when the process could not start. Output from a run with a
    // non-zero exit code is dropped, so the script has to exit with 0 even when it reports errors
    // in the markup.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        qWarning("%s", process.readAllStandardError().constData());
        return {};
    }
    // Output that is not JSON parses to a null document, whose object is empty, and so fails the
    // callers' size comparison too.
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

} // namespace

// Qt Test runs the private slots as tests; one ending in _data fills the table for the slot with
// the same name before it. Columns are matched by name and type at run time, so an addColumn and
// its QFETCH must be changed together.
class ComposeHTMLTests : public QObject {
    Q_OBJECT

private slots:
    void html_data()
    {
        QTest::addColumn<Text>("text");
        QTest::addColumn<QString>("html");
        QTest::addColumn<bool>("formatted");
        // The script link row below is added here and not in cases(), because its address is lost
        // in the HTML and could not survive the read-back. It counts as formatted in any case,
        // since its text is bold.
        for (const Case &c : cases())
            QTest::newRow(c.name) << c.text << wrapped(c.html) << c.formatted;
        // Only web and mail addresses become anchors.
        QTest::newRow("script link stays text")
            << Text{P(plainP(), {R("x").b().link("javascript:alert(1)")})} << wrapped("<div><b>x</b></div>") << true;
    }
    void html()
    {
        QFETCH(Text, text);
        QFETCH(QString, html);
        QFETCH(bool, formatted);
        ComposeDocument document;
        RichBody::load(text, document);
        QCOMPARE(ComposeHTML::html(document), html);
        QCOMPARE(ComposeHTML::hasFormatting(document), formatted);
    }

    // Small texts with one kind of formatting apiece. The last row shows that a list style on an
    // empty final line doesn't count, in line with the HTML table, where a trailing blank
    // paragraph writes nothing.
    void hasFormatting_data()
    {
        QTest::addColumn<Text>("text");
        QTest::addColumn<bool>("formatted");
        QTest::newRow("plain") << Text{P("a"), P("b")} << false;
        QTest::newRow("indent 1 only") << Text{P("a"), P(indentP(1), "b")} << true;
        QTest::newRow("one coloured character") << Text{P(plainP(), {R("ab"), R("c").c(3)})} << true;
        QTest::newRow("a link") << Text{P(plainP(), {R("ab").link("https://e.org")})} << true;
        QTest::newRow("strikethrough") << Text{P(plainP(), {R("ab").s()})} << true;
        QTest::newRow("a bullet on the empty last line only") << Text{P("a"), P(bulletP(), QString())} << false;
    }
    void hasFormatting()
    {
        QFETCH(Text, text);
        QFETCH(bool, formatted);
        ComposeDocument document;
        RichBody::load(text, document);
        QCOMPARE(ComposeHTML::hasFormatting(document), formatted);
    }

    // An independent reader (Python's html.parser) finds only the writer's
    // elements and attributes, balanced, and reads the HTML back into a rich
    // body with the source's paragraphs, formats and text, which gives the
    // same HTML again.
    void readsBackThroughAnotherParser()
    {
        QJsonObject input;
        for (const Case &c : cases())
            input.insert(c.name, wrapped(c.html));
        const QJsonObject output = runChecker(input);
        // Must come before the loop: a name absent from the output would read as an empty object,
        // whose error list is empty as well.
        QCOMPARE(output.size(), input.size());
        for (const Case &c : cases()) {
            const QJsonObject result = output.value(c.name).toObject();
            QVERIFY2(result.value("errors").toArray().isEmpty(),
                     qPrintable(QString(c.name) + ": " + QJsonDocument(result.value("errors").toArray()).toJson()));
            // The body arrives as a parsed object, but decode takes serialised JSON, hence the
            // conversion back to bytes.
            const std::optional<Text> decoded =
                RichBody::decode(QJsonDocument(result.value("body").toObject()).toJson(QJsonDocument::Compact));
            // A failed check leaves the function, so the dereferences below are reached only with
            // a decoded value.
            QVERIFY2(decoded, qPrintable(QString(c.name) + ": the read-back body does not decode"));
            const Text expected = readBackForm(c.text);
            QVERIFY2(describe(*decoded) == describe(expected),
                     qPrintable(QString(c.name) + ": " + describe(*decoded) + " != " + describe(expected)));
            // Compared with the HTML of the expected form, not with c.html: for the tab row, four
            // ordinary spaces after a letter begin with a plain space, while the tab gave four
            // non-breaking ones.
            QCOMPARE(htmlOf(*decoded), htmlOf(expected));
        }
    }

    // The checker is a real check: it refuses what the writer never writes.
    void checkerRefusesForeignMarkup()
    {
        // One fault per entry: a foreign element, a foreign attribute, a missing end tag, a style
        // value outside the writer's set, a link scheme it refuses and an image.
        const QJsonObject input{
            {"script", wrapped("<div>a<script>x()</script></div>")},
            {"event handler", wrapped("<div><b onclick=\"x()\">a</b></div>")},
            {"unbalanced", wrapped("<div><b>a</div>")},
            {"style", wrapped("<div style=\"color:red\">a</div>")},
            {"file link", wrapped("<div><a href=\"file:///etc/passwd\">a</a></div>")},
            {"image", wrapped("<div><img src=\"http://x/y.png\"></div>")},
        };
        const QJsonObject output = runChecker(input);
        QCOMPARE(output.size(), input.size());
        for (const QString &name : input.keys())
            QVERIFY2(!output.value(name).toObject().value("errors").toArray().isEmpty(), qPrintable(name));
    }
};

QH_TEST(ComposeHTMLTests)
#include "ComposeHTMLTests.moc"
