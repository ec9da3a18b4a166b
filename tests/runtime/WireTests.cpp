/*
 * Checks how structs that list their own fields are written to JSON and read back from it. Leaf,
 * Branch and Sample nest into one another, and their defaulted comparison lets a decoded value be
 * checked whole. The wireForms rows pair a value with its text, while the failure rows mostly
 * append a faulty member to a minimal valid object and compare the message of the error thrown.
 * That appending works because the later of two equal keys wins, so a row can override a valid
 * member without rebuilding the object.
 */
#include "TestMain.h"
#include "TestSupport.h"
#include "WireTestSupport.h"

#include "runtime/Wire.h"

namespace {

struct Leaf {
    QString c;
    std::optional<qint64> n;

    static auto wireFields() { return std::tuple{Wire::field(u"c", &Leaf::c), Wire::field(u"n", &Leaf::n)}; }
    bool operator==(const Leaf &) const = default;
};

// Puts a list between two objects, so that a failure path has an index in the middle, as in
// a.b[1].c.
struct Branch {
    QList<Leaf> b;

    static auto wireFields() { return std::tuple{Wire::field(u"b", &Branch::b)}; }
    bool operator==(const Branch &) const = default;
};

// One field of every kind a wire type can have, required and optional.
struct Sample {
    QString s;
    // The scalars need their initializers: a plain "Sample full;" would otherwise leave them
    // indeterminate.
    qint64 i = 0;
    int small = 0;
    double d = 0;
    bool flag = false;
    QStringList names;
    Branch a;
    QMap<QString, Leaf> byKey;
    // An empty value in this map is written as null and its key is kept, unlike an empty optional
    // field, whose key is left out.
    QMap<QString, std::optional<QString>> notes;
    std::optional<QString> os;
    std::optional<qint64> oi;
    std::optional<double> od;
    std::optional<bool> oflag;
    std::optional<QStringList> onames;
    std::optional<Leaf> oleaf;
    std::optional<QList<Leaf>> oleaves;
    std::optional<QMap<QString, Leaf>> omap;

    // Leaf and Branch have no such name: a fault inside them is reported under Sample, with the
    // path that leads to it.
    static constexpr const char *wireName = "Sample";
    // The order here decides which fault is reported first, so moving an entry can change a
    // failure message. It does not show in the expected texts, where the keys stand in
    // alphabetical order.
    static auto wireFields()
    {
        using W = Sample;
        return std::tuple{Wire::field(u"s", &W::s),           Wire::field(u"i", &W::i),
                          Wire::field(u"small", &W::small),   Wire::field(u"d", &W::d),
                          Wire::field(u"flag", &W::flag),     Wire::field(u"names", &W::names),
                          Wire::field(u"a", &W::a),           Wire::field(u"byKey", &W::byKey),
                          Wire::field(u"notes", &W::notes),   Wire::field(u"os", &W::os),
                          Wire::field(u"oi", &W::oi),         Wire::field(u"od", &W::od),
                          Wire::field(u"oflag", &W::oflag),   Wire::field(u"onames", &W::onames),
                          Wire::field(u"oleaf", &W::oleaf),   Wire::field(u"oleaves", &W::oleaves),
                          Wire::field(u"omap", &W::omap)};
    }
    bool operator==(const Sample &) const = default;
};

// The smallest sample on the wire; a test appends members to it.
const char *minimal = "{'a':{'b':[]},'byKey':{},'d':0,'flag':false,'i':0,'names':[],'notes':{},'s':'','small':0";

QByteArray minimalWith(const char *members)
{
    // The minimal text lacks its closing brace, so the members must begin with a comma. Appending
    // ",'i':null" gives an object that holds i twice, first 0 and then null, and the null counts.
    return J(minimal) + J(members) + '}';
}

// Returns an empty string when the decoding succeeds, so a faulty input that is accepted shows up
// as a mismatch with the expected message.
QString failureOf(const QByteArray &json)
{
    try {
        Wire::decode<Sample>(json);
        return {};
    } catch (const JsonDecodeError &e) {
        return e.message();
    }
}

} // namespace

class WireTests : public QObject {
    Q_OBJECT
private slots:
    void wireForms_data()
    {
        addWireFormColumns();
        addWireForm("every optional field absent", Sample{}, "{'a':{'b':[]},'byKey':{},'d':0,'flag':false,'i':0,'names':[],"
                                                             "'notes':{},'s':'','small':0}");
        Sample full;
        full.s = QStringLiteral("text \"quoted\" \u00e9");
        // This is minus 2 to the power 53. Beyond that size a double cannot hold every integer,
        // and the expected text has all the digits with no exponent.
        full.i = -9007199254740992;
        full.small = 7;
        full.d = 0.5;
        full.flag = true;
        full.names = QStringList{"x", "y"};
        full.a = Branch{{Leaf{"one", 1}, Leaf{"two", std::nullopt}}};
        full.byKey = {{"k", Leaf{"v", std::nullopt}}};
        full.notes = {{"absent", std::nullopt}, {"present", "here"}};
        // An optional that holds an empty or zero value is still present: this null string is
        // written as '', and the 0, the false and the empty containers below are written too.
        full.os = QString();
        full.oi = 0;
        full.od = -2.5e-3;
        full.oflag = false;
        full.onames = QStringList{};
        full.oleaf = Leaf{"leaf", 3};
        full.oleaves = QList<Leaf>{};
        full.omap = QMap<QString, Leaf>{};
        addWireForm("every field present", full,
                    "{'a':{'b':[{'c':'one','n':1},{'c':'two'}]},'byKey':{'k':{'c':'v'}},'d':0.5,'flag':true,"
                    "'i':-9007199254740992,'names':['x','y'],'notes':{'absent':null,'present':'here'},'od':-0.0025,"
                    "'oflag':false,'oi':0,'oleaf':{'c':'leaf','n':3},'oleaves':[],'omap':{},'onames':[],'os':'',"
                    "'s':'text \\'quoted\\' \u00e9','small':7}");
    }

    void wireForms() { checkWireForm(); }

    // For an optional field, null and a missing key give the same result. The last check also
    // shows that an overridden value is not judged by its type: the 3 given first for os raises no
    // error.
    void nullAndMissingMeanAbsent()
    {
        const Sample fromNulls = Wire::decode<Sample>(
            minimalWith(",'os':null,'oi':null,'od':null,'oflag':null,'onames':null,'oleaf':null,'oleaves':null,'omap':null"));
        QCOMPARE(fromNulls, Sample{});
        // Unknown keys are passed over, whatever they hold.
        QCOMPARE(Wire::decode<Sample>(minimalWith(",'extra':{'deep':[1,{'x':null}]}")), Sample{});
        // The last of duplicate keys counts, as in Qt's parser.
        QCOMPARE(Wire::decode<Sample>(minimalWith(",'os':3,'os':'later'")).os, std::optional<QString>("later"));
    }

    void failuresNameTheTypeTheKeyAndTheReason_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("failure");
        QTest::newRow("required missing") << QByteArray("{}") << "Sample: key \"s\": required value is missing";
        QTest::newRow("required null") << minimalWith(",'i':null") << "Sample: key \"i\": required value is missing";
        QTest::newRow("integer as text") << minimalWith(",'i':'1'") << "Sample: key \"i\": expected an integer, found a string";
        // The message names the JSON kind that was found, so 1.5 is reported as a number although
        // only its fraction is wrong.
        QTest::newRow("integer with a fraction") << minimalWith(",'small':1.5")
                                                 << "Sample: key \"small\": expected an integer, found a number";
        QTest::newRow("number as boolean") << minimalWith(",'d':true") << "Sample: key \"d\": expected a number, found a boolean";
        QTest::newRow("boolean as number") << minimalWith(",'flag':1") << "Sample: key \"flag\": expected a boolean, found a number";
        // Inside a list, null is a value of the wrong kind. For a required field it is reported as
        // missing instead.
        QTest::newRow("string list element") << minimalWith(",'names':['x',null]")
                                             << "Sample: key \"names[1]\": expected a string, found null";
        QTest::newRow("nested element") << minimalWith(",'a':{'b':[{'c':'x'},{'c':1}]}")
                                        << "Sample: key \"a.b[1].c\": expected a string, found a number";
        QTest::newRow("nested element missing") << minimalWith(",'a':{'b':[{'c':'x'},{}]}")
                                                << "Sample: key \"a.b[1].c\": required value is missing";
        // A list element that is itself at fault is named by its path without the word key, while
        // a faulty field, as in the next row, has it.
        QTest::newRow("element not an object") << minimalWith(",'a':{'b':['x']}")
                                               << "Sample: a.b[0]: expected an object, found a string";
        QTest::newRow("object as array") << minimalWith(",'a':[]") << "Sample: key \"a\": expected an object, found an array";
        QTest::newRow("map member") << minimalWith(",'byKey':{'k':{'n':1}}")
                                    << "Sample: key \"byKey.k.c\": required value is missing";
        QTest::newRow("map member of the wrong type") << minimalWith(",'notes':{'k':false}")
                                                      << "Sample: key \"notes.k\": expected a string, found a boolean";
        // Only null or a missing key makes an optional absent; a value of another kind is an
        // error.
        QTest::newRow("optional of the wrong type") << minimalWith(",'oleaves':{}")
                                                    << "Sample: key \"oleaves\": expected an array, found an object";
        QTest::newRow("optional element") << minimalWith(",'oleaves':[{'c':'x','n':'1'}]")
                                          << "Sample: key \"oleaves[0].n\": expected an integer, found a string";
        // Fields are read in the order they are listed: the first fault found is the first field's.
        QTest::newRow("first listed field first") << J("{'oi':'x','i':'x'}") << "Sample: key \"s\": required value is missing";
        QTest::newRow("not an object") << QByteArray("[]") << "Sample: value: expected an object, found an array";
        // The text is five characters long, so offset 5 is its end, where the value should have
        // begun.
        QTest::newRow("not JSON") << QByteArray("{\"s\":") << "Sample: invalid JSON at offset 5: illegal value";
    }

    void failuresNameTheTypeTheKeyAndTheReason()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, failure);
        QCOMPARE(failureOf(json), failure);
    }
};

QH_TEST(WireTests)
#include "WireTests.moc"
