/*
 * Holds the JSON tree parser to the behaviour of Qt's parser, in both what it accepts and what it
 * reads. Each document goes through both parsers, and the results are brought to the same form, an
 * optional QJsonValue, so that verdict and content can be compared directly. A table covers chosen
 * edge cases, and a seeded run of random damage covers combinations nobody listed. The last test
 * turns to the reader on top of the tree: its keys, its paths and its error messages.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "runtime/JsonTree.h"
#include "runtime/StrictJson.h"

#include <QJsonDocument>
#include <QRandomGenerator>

namespace {

// What Qt's own parser makes of `bytes`: the document's value, or nothing
// when it rejects them.
std::optional<QJsonValue> qtParse(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    // Without an error the document is an array or an object, so the second branch needs no check.
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// Converts the whole tree from its root, so a comparison covers every nested value. A
// JsonDecodeError becomes an empty result with its message in reason, if the caller passed one;
// another exception type is not caught here and fails the test.
std::optional<QJsonValue> treeParse(const QByteArray &bytes, QString *reason = nullptr)
{
    try {
        return JsonTree::parse(bytes)->toJsonValue(JsonTree::root);
    } catch (const JsonDecodeError &e) {
        if (reason)
            *reason = e.message();
        return std::nullopt;
    }
}

} // namespace

// The strict reader's parser must accept exactly the documents Qt's parser
// accepts and read the same values from them: replies that decoded before
// must decode the same way, and what Qt refused stays refused.
class JsonTreeTests : public QObject {
    Q_OBJECT
private slots:
    void agreesWithQtsParser_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        const auto row = [](const char *name, const QByteArray &json, bool valid) {
            QTest::newRow(name) << json << valid;
        };
        row("nested values", "{\"a\":[1,-2.5,3e2,true,false,null,\"x\",{}],\"b\":{\"c\":[[]]}}", true);
        row("array at the top", "[1, 2 ,3]", true);
        row("whitespace everywhere", " \t\r\n{ \"a\" : [ 1 , 2 ] }\n ", true);
        row("duplicate keys, the last wins", "{\"a\":1,\"b\":0,\"a\":2}", true);
        row("empty key", "{\"\":1}", true);
        row("escapes", "{\"s\":\"q\\\"b\\\\s\\/b\\bf\\fn\\nr\\rt\\t\"}", true);
        // The pair D83D DE00 stands for the single character U+1F600, and the escaped NUL must not
        // end the string.
        row("unicode escapes and a surrogate pair", "{\"s\":\"\\u00e9\\uD83D\\uDE00\\u0000\"}", true);
        row("lone surrogate escape", "{\"s\":\"\\ud800\"}", true);
        row("unknown escape stands for itself", "{\"s\":\"\\x\\q\"}", true);
        row("raw control character", "{\"s\":\"a\tb\x01\"}", true);
        row("multi-byte UTF-8", "{\"s\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"}", true);
        // The hex escape for the byte A9 ends at the t because t is no hex digit. A letter from a
        // to f in its place would be read as part of the escape.
        row("non-ASCII key", "{\"\xC3\xA9t\xC3\xA9\":1}", true);
        row("escaped key", "{\"\\u0069d\":\"x\"}", true);
        // Here the mark EF BB BF opens the document. The next two rows put it inside a string,
        // after an escape and at the very start, where text decoding could treat it differently.
        row("byte order mark", "\xEF\xBB\xBF{}", true);
        row("byte order mark after an escape", "{\"s\":\"\\t\xEF\xBB\xBFx\"}", true);
        row("byte order mark opening an escaped string", "{\"s\":\"\xEF\xBB\xBF\\tx\"}", true);
        // The JSON grammar wants a digit after the dot, but Qt takes the number without one, and
        // Qt's verdict counts.
        row("trailing dot", "{\"n\":1.}", true);
        row("negative zero and exponents", "[-0,0.5e-3,1E+2,-1.25e1]", true);
        // Limits of number storage: 2^53 + 1, which a double cannot hold exactly; -2^63, the
        // lowest qint64; and 2^64, which is beyond any 64-bit integer.
        row("big integers", "[9007199254740993,-9223372036854775808,18446744073709551616]", true);
        row("scalar at the top", "123", false);
        row("string at the top", "\"x\"", false);
        row("empty", "", false);
        row("only blanks", "   ", false);
        row("garbage after the document", "{} x", false);
        row("unterminated object", "{\"a\":1", false);
        row("unterminated array", "[1,2", false);
        row("unterminated string", "{\"a\":\"x", false);
        row("missing colon", "{\"a\" 1}", false);
        row("missing comma", "[1 2]", false);
        row("trailing comma in object", "{\"a\":1,}", false);
        row("trailing comma in array", "[1,]", false);
        row("leading zero", "{\"a\":01}", false);
        row("bare minus", "[-]", false);
        row("exponent without digits", "[1e]", false);
        // A double ends near 1.8e308, so this would become infinity. The next row is the opposite
        // case, a value so small that it would become zero. Both are refused instead of being
        // rounded.
        row("number too large", "[1e400]", false);
        row("number too small", "[1e-400]", false);
        row("misspelt literal", "[tru]", false);
        row("key that is not a string", "{1:2}", false);
        row("invalid UTF-8 byte", "{\"a\":\"\xFF\"}", false);
        // C0 AF spells the slash, 2F, in two bytes where one is enough, which UTF-8 forbids.
        row("overlong UTF-8", "{\"a\":\"\xC0\xAF\"}", false);
        // These bytes would decode to D800, a surrogate. Written as an escape the same unit is
        // accepted, as in the lone surrogate row above.
        row("UTF-8 surrogate", "{\"a\":\"\xED\xA0\x80\"}", false);
        // E2 announces three bytes, but the closing quote comes after two.
        row("truncated UTF-8", "{\"a\":\"\xE2\x82\"}", false);
        row("short unicode escape", "{\"a\":\"\\u12\"}", false);
        row("single quotes", "{'a':1}", false);
        // This row and the next pin the nesting limit from both sides: 1024 levels pass and one
        // more is refused.
        row("nested 1024 deep", QByteArray(1024, '[') + QByteArray(1024, ']'), true);
        row("nested 1025 deep", QByteArray(1025, '[') + QByteArray(1025, ']'), false);
    }

    void agreesWithQtsParser()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        const std::optional<QJsonValue> qt = qtParse(json);
        QCOMPARE(qt.has_value(), valid); // the table itself states Qt's verdict
        QString reason;
        const std::optional<QJsonValue> tree = treeParse(json, &reason);
        // The reason is shown if the tree refuses a document that it should accept. For invalid
        // documents its opening words are checked as well, so a refusal has to name an offset.
        QVERIFY2(tree.has_value() == valid, qPrintable(reason));
        if (valid)
            QCOMPARE(*tree, *qt);
        else
            QVERIFY2(reason.startsWith(QStringLiteral("invalid JSON at offset ")), qPrintable(reason));
    }

    // Damaged copies of a realistic reply: whatever Qt accepts or refuses,
    // the tree does the same, with the same values.
    void agreesOnDamagedReplies()
    {
        const QByteArray reply = "{\"id\":\"18c1\",\"threadId\":\"18c0\",\"labelIds\":[\"INBOX\",\"UNREAD\"],\"sizeEstimate\":4711,"
                                 "\"payload\":{\"mimeType\":\"multipart/alternative\",\"headers\":[{\"name\":\"Subject\",\"value\":"
                                 "\"R\\u00e9union \\\"Q3\\\"\"},{\"name\":\"From\",\"value\":\"A <a@example.com>\"}],\"parts\":[{\"partId\":\"0\","
                                 "\"body\":{\"size\":5,\"data\":\"aGVsbG8=\"}},{\"partId\":\"1\",\"body\":{\"size\":0.5e1,\"data\":null}}]}}";
        // Mostly characters with a meaning in JSON, so that many damaged copies stay close to
        // valid and reach deep into the parsers.
        const QByteArray alphabet = "{}[]\":,\\-+.eE0123456789 tfnu";
        // A fixed seed repeats the same damage on every run, so a disagreement can be reproduced.
        QRandomGenerator random(20261216);
        for (int round = 0; round < 20000; ++round) {
            QByteArray json = reply;
            const int edits = 1 + int(random.bounded(3));
            for (int e = 0; e < edits; ++e) {
                // The text cannot run empty: three edits remove at most 12 bytes, far fewer than
                // the reply has. The position is therefore always inside it.
                const qsizetype at = random.bounded(json.size());
                switch (random.bounded(3)) {
                case 0:
                    // Takes out one to four bytes; near the end, QByteArray removes just what is
                    // there.
                    json.remove(at, 1 + random.bounded(4));
                    break;
                case 1:
                    json.insert(at, alphabet.at(random.bounded(alphabet.size())));
                    break;
                default:
                    // Half of the replacements are drawn from all 256 byte values, which brings in
                    // broken UTF-8 and control characters.
                    json[at] = random.bounded(2) ? alphabet.at(random.bounded(alphabet.size())) : char(random.bounded(256));
                    break;
                }
            }
            const std::optional<QJsonValue> qt = qtParse(json);
            const std::optional<QJsonValue> tree = treeParse(json);
            // The verdicts are compared first, so both values exist by the time they are
            // dereferenced. Two refusals count as agreement. The failure message percent-encodes
            // unusual bytes to keep the document readable.
            if (qt.has_value() != tree.has_value() || (qt && *qt != *tree))
                QFAIL(qPrintable(QStringLiteral("disagree on %1").arg(QString::fromLatin1(json.toPercentEncoding("{}[]\":,. ")))));
        }
    }

    void readerPathsAndKeys()
    {
        const JsonReader reader = JsonReader::parse("{\"a\":{\"b\":[{\"c\":1},{\"c\":\"x\"}]},\"k\":1,\"k\":2,\"n\":null}");
        // The repeated k is listed once, and reading it gives the last value, 2. A null member is
        // still listed as a key, although has reports it as absent.
        QCOMPARE(reader.keys(), (QStringList{"a", "k", "n"}));
        QCOMPARE(reader.integer(QStringLiteral("k")), qint64(2));
        QVERIFY(!reader.has(QStringLiteral("n")));
        const JsonReader a = reader.objectAt(QStringLiteral("a"));
        QCOMPARE(a.path(), QStringLiteral("a"));
        // Item 0 reads as 1, and item 1 holds a string and throws. The message must give the full
        // path from the top of the document, a.b[1].c, although the read began at the nested
        // reader a.
        try {
            a.list<qint64>(QStringLiteral("b"), [](const JsonReader &r) { return r.integer(QStringLiteral("c")); });
            QFAIL("read a string as an integer");
        } catch (const JsonDecodeError &e) {
            QCOMPARE(e.message(), QStringLiteral("key \"a.b[1].c\": expected an integer, found a string"));
        }
        // The failed read leaves the reader usable, and object returns the whole subtree,
        // including the item that was not an integer.
        QCOMPARE(a.object(), QJsonDocument::fromJson("{\"b\":[{\"c\":1},{\"c\":\"x\"}]}").object());
    }
};

QH_TEST(JsonTreeTests)
#include "JsonTreeTests.moc"
