/*
 * Checks how JSON is decoded into typed values, how failures are worded and how objects are
 * written back. A small sample type and its decoder stand for a real reply; the tests feed them
 * raw bytes through the object and list entry points and compare the fields or the error text.
 * Other tests read single strings, as UTF-8 bytes or as Base64, straight from a parsed reader. The
 * last ones encode objects and read the result back. Almost all cases are table rows, and Qt Test
 * runs the matching function once for each row.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "runtime/StrictJson.h"

namespace {
// Covers the three kinds of field the tests need: a required one, an optional one that stays empty
// when absent, and a list that falls back to empty.
struct Sample {
    QString id;
    std::optional<qint64> size;
    QStringList labels;
};

Sample decodeSample(const JsonReader &r)
{
    // Braced initialisation runs left to right, so a bad id is reported before a bad size or list.
    // A missing list and an empty one both end as an empty list here, so these tests cannot tell
    // them apart.
    return Sample{r.string(QStringLiteral("id")), r.optionalInteger(QStringLiteral("size")),
                  r.optionalStringList(QStringLiteral("labels")).value_or(QStringList())};
}
} // namespace

class StrictJsonTests : public QObject {
    Q_OBJECT
private slots:
    void decodesPresentAbsentAndNull_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("id");
        QTest::addColumn<qint64>("size"); // -1: absent
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("all") << QByteArray(R"({"id":"a","size":12,"labels":["X","Y"]})") << "a" << qint64(12)
                             << QStringList{"X", "Y"};
        QTest::newRow("optional missing") << QByteArray(R"({"id":"b"})") << "b" << qint64(-1) << QStringList{};
        // For optional keys an explicit null means the same as a missing key; the failure table
        // below shows that a required key accepts neither.
        QTest::newRow("optional null") << QByteArray(R"({"id":"c","size":null,"labels":null})") << "c" << qint64(-1)
                                       << QStringList{};
        QTest::newRow("unknown keys ignored") << QByteArray(R"({"id":"d","extra":{"x":[1]}})") << "d" << qint64(-1)
                                              << QStringList{};
    }

    void decodesPresentAbsentAndNull()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, id);
        QFETCH(qint64, size);
        QFETCH(QStringList, labels);
        const Sample s = decodeJson<Sample>(json, QStringLiteral("Sample"), decodeSample);
        QCOMPARE(s.id, id);
        // Turns an absent size into the -1 used in the table. No row may use a real size of -1, as
        // the two would look alike.
        QCOMPARE(s.size.value_or(-1), size);
        QCOMPARE(s.labels, labels);
    }

    void failuresNameTheTypeAndTheKey_data()
    {
        QTest::addColumn<QByteArray>("json");
        // A piece of text the error must contain: the key where the place matters, or the kind of
        // value that was found.
        QTest::addColumn<QString>("mentions");
        QTest::newRow("required missing") << QByteArray(R"({"size":1})") << "\"id\"";
        QTest::newRow("required null") << QByteArray(R"({"id":null})") << "\"id\"";
        QTest::newRow("string as number") << QByteArray(R"({"id":5})") << "found a number";
        // 1.5 is rejected and not rounded, since the field is an integer.
        QTest::newRow("fractional integer") << QByteArray(R"({"id":"a","size":1.5})") << "\"size\"";
        QTest::newRow("integer as string") << QByteArray(R"({"id":"a","size":"12"})") << "found a string";
        // List positions count from zero, so the 3 after "x" is reported as labels[1].
        QTest::newRow("list element wrong") << QByteArray(R"({"id":"a","labels":["x",3]})") << "labels[1]";
        QTest::newRow("not an object") << QByteArray(R"([1,2])") << "expected an object";
        QTest::newRow("invalid JSON") << QByteArray(R"({"id":)") << "invalid JSON";
        // An empty body counts as invalid JSON, not as an empty object with its required key
        // missing.
        QTest::newRow("empty body") << QByteArray() << "invalid JSON";
    }

    void failuresNameTheTypeAndTheKey()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, mentions);
        try {
            decodeJson<Sample>(json, QStringLiteral("Sample"), decodeSample);
            // Reached only when decoding did not throw, which would make the bad input pass
            // unnoticed.
            QFAIL("decoded a bad reply");
        } catch (const JsonDecodeError &e) {
            // The type name handed to decodeJson opens the message, so a log line tells which
            // reply was bad.
            QVERIFY2(e.message().startsWith(QStringLiteral("Sample: ")), qPrintable(e.message()));
            QVERIFY2(e.message().contains(mentions), qPrintable(e.message()));
        }
    }

    // A document whose top is an array of objects decodes element by
    // element; a failure names the element.
    void decodesListsOfObjects_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("mentions"); // empty: decodes
        QTest::newRow("two") << QByteArray(R"([{"id":"a"},{"id":"b","size":2}])") << QStringList{"a", "b"} << QString();
        QTest::newRow("none") << QByteArray("[]") << QStringList{} << QString();
        // When a key is repeated the later value wins, so the id is "b" and the object is still
        // accepted.
        QTest::newRow("last duplicate key") << QByteArray(R"([{"id":"a","id":"b"}])") << QStringList{"b"} << QString();
        // The whole list fails if one element does, even though the first is good. The path in the
        // message joins the position and the key, here [1].id.
        QTest::newRow("element missing a key") << QByteArray(R"([{"id":"a"},{"size":1}])") << QStringList{}
                                               << "\"[1].id\"";
        QTest::newRow("element not an object") << QByteArray(R"([{"id":"a"},3])") << QStringList{} << "[1]: expected an object";
        QTest::newRow("top an object") << QByteArray(R"({"id":"a"})") << QStringList{} << "expected an array, found an object";
        QTest::newRow("invalid JSON") << QByteArray(R"([{"id":"a"})") << QStringList{} << "invalid JSON";
    }

    void decodesListsOfObjects()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, ids);
        QFETCH(QString, mentions);
        try {
            const QList<Sample> samples = decodeJsonList<Sample>(json, QStringLiteral("[Sample]"), decodeSample);
            // Getting this far means decoding succeeded, which is right only for rows that expect
            // no error text; the catch block below makes the opposite check.
            QVERIFY2(mentions.isEmpty(), "decoded a bad list");
            QStringList decoded;
            for (const Sample &s : samples)
                decoded << s.id;
            QCOMPARE(decoded, ids);
        } catch (const JsonDecodeError &e) {
            QVERIFY2(!mentions.isEmpty(), qPrintable(e.message()));
            QVERIFY2(e.message().startsWith(QStringLiteral("[Sample]: ")), qPrintable(e.message()));
            QVERIFY2(e.message().contains(mentions), qPrintable(e.message()));
        }
    }

    void readsAStringAsUtf8Bytes_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ASCII") << QByteArray(R"({"s":"aGVsbG8+/w==","n":5})") << QByteArray("aGVsbG8+/w==");
        QTest::newRow("non-ASCII") << QByteArray("{\"s\":\"caf\xc3\xa9 \xe2\x82\xac\",\"n\":5}") << QByteArray("caf\xc3\xa9 \xe2\x82\xac");
        QTest::newRow("escapes") << QByteArray("{\"s\":\"a\\/b\\\\c\\\"d\\n\\u00e9\\ud83d\\ude00\",\"n\":5}")
                                 << QByteArray("a/b\\c\"d\n\xc3\xa9\xf0\x9f\x98\x80");
        QTest::newRow("empty") << QByteArray(R"({"s":"","n":5})") << QByteArray();
    }

    void readsAStringAsUtf8Bytes()
    {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, bytes);
        const JsonReader r = JsonReader::parse(json);
        QCOMPARE(r.utf8String(QStringLiteral("s")), bytes);
        // The number is not converted to text, and a missing key does not read as empty: both
        // throw.
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, r.utf8String(QStringLiteral("n")));
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, r.utf8String(QStringLiteral("absent")));
    }

    // Base64 text is decoded from the document, escaped or not; text that
    // is not Base64 reads as nothing, a value that is not a string fails.
    void readsABase64String_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        // Each four digits give three bytes: aGVs is "hel", bG8+ is "lo>", and /w== is the single
        // byte ff. The sample uses both + and /, the two digits in which the URL-safe alphabet
        // differs.
        QTest::newRow("plain") << QByteArray(R"({"s":"aGVsbG8+/w==","n":5})") << QByteArray("hello>\xff") << true;
        QTest::newRow("escaped slash") << QByteArray(R"({"s":"aGVsbG8+\/w==","n":5})") << QByteArray("hello>\xff") << true;
        // Empty text is valid Base64 for no bytes, so the result holds an empty array and is not
        // itself empty.
        QTest::newRow("empty") << QByteArray(R"({"s":"","n":5})") << QByteArray() << true;
        // The JSON escape turns into a real line break inside the text, which is refused and not
        // skipped.
        QTest::newRow("a line break") << QByteArray(R"({"s":"aGVs\nbG8=","n":5})") << QByteArray() << false;
        // The same data with - and _ in place of + and / is refused, so only the standard alphabet
        // is accepted.
        QTest::newRow("URL-safe digits") << QByteArray(R"({"s":"aGVsbG8-_w==","n":5})") << QByteArray() << false;
        QTest::newRow("non-ASCII") << QByteArray("{\"s\":\"aGVs\xc3\xa9\",\"n\":5}") << QByteArray() << false;
    }

    void readsABase64String()
    {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        const JsonReader r = JsonReader::parse(json);
        const std::optional<QByteArray> decoded = r.base64String(QStringLiteral("s"));
        QCOMPARE(decoded.has_value(), valid);
        // The bytes column means something only for valid rows; the others leave it empty as a
        // filler.
        if (decoded)
            QCOMPARE(*decoded, bytes);
        // Text that is not Base64 gives an empty optional, but a wrong type or a missing key
        // throws, so a caller has to handle both outcomes.
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, r.base64String(QStringLiteral("n")));
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, r.base64String(QStringLiteral("absent")));
    }

    void encodesCompactly()
    {
        QJsonObject o;
        o.insert(QStringLiteral("maxResults"), 100);
        // The exact bytes are compared, so added spaces or a closing newline would fail.
        QCOMPARE(encodeJson(o), QByteArray(R"({"maxResults":100})"));
        QCOMPARE(encodeJson(QJsonObject()), QByteArray("{}"));
    }

    // A byte-order mark opening a string is dropped by a reader where it stands
    // raw, so what is written must read back as the value that was written.
    void encodedByteOrderMarksReadBack_data()
    {
        QTest::addColumn<QString>("value");
        // Built from its code point because the mark is invisible in source text.
        const QString bom(QChar(0xFEFF));
        QTest::newRow("opening the value") << bom + QStringLiteral("me@example.com");
        // Puts the mark after a backspace, which JSON must write as an escape, so the mark follows
        // an escape and not the opening quote.
        QTest::newRow("inside, after a control character") << QStringLiteral("a\b") + bom + QStringLiteral("b");
        QTest::newRow("alone") << bom;
    }

    void encodedByteOrderMarksReadBack()
    {
        QFETCH(QString, value);
        QJsonObject o;
        o.insert(QStringLiteral("email"), value);
        const QByteArray json = encodeJson(o);
        // Read back by two parsers, the strict reader and Qt's own, so the written form does not
        // depend on how one of them treats the mark.
        QCOMPARE(JsonReader::parse(json).string(QStringLiteral("email")), value);
        QCOMPARE(QJsonDocument::fromJson(json).object().value(u"email").toString(), value);
    }
};

QH_TEST(StrictJsonTests)
#include "StrictJsonTests.moc"
