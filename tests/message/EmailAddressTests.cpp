/*
 * Checks how mail address headers are read into a name and an address, written back as header
 * text, shown to the user and stored as JSON. Table rows feed parse, parseList, headerText and
 * displayName, while equality and JSON are checked directly. The headerText test also sends its
 * output back through parse and parseList, so a change to quoting on the writing side has to be
 * matched by the reading side. Throughout, a missing name and an empty name are different values,
 * which is why names travel as optional strings.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "message/EmailAddress.h"
#include "runtime/StrictJson.h"

#include <QJsonDocument>

using OptText = std::optional<QString>;
// Lets the test tables store an optional string, so that a row can tell no name from an empty one.
Q_DECLARE_METATYPE(OptText)

namespace {
OptText none()
{
    return std::nullopt;
}
// Gives a present value even for "", unlike none().
OptText text(const char *t)
{
    return QString::fromUtf8(t);
}
} // namespace

class EmailAddressTests : public QObject {
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("found");
        QTest::addColumn<OptText>("name");
        QTest::addColumn<QString>("email");

        QTest::newRow("empty") << "" << false << none() << "";
        // Unicode's line separator U+2028 counts as blank here, along with the ASCII ones.
        QTest::newRow("blank with line breaks") << " \t\n\r\u2028 " << false << none() << "";
        QTest::newRow("bare address") << "  ann@example.com\n" << true << none() << "ann@example.com";
        QTest::newRow("folded header line") << "\t ann@example.com" << true << none() << "ann@example.com";
        QTest::newRow("brackets only") << "<ann@example.com>" << true << none() << "ann@example.com";
        QTest::newRow("name and address") << "Ann Lee < ann@example.com >" << true << text("Ann Lee")
                                          << "ann@example.com";
        QTest::newRow("quoted name with comma") << "\"Lee, Ann\" <ann@example.com>" << true << text("Lee, Ann")
                                                << "ann@example.com";
        QTest::newRow("escaped quotes") << "\"Ann \\\"Boss\\\" Lee\" <a@x.org>" << true
                                        << text("Ann \"Boss\" Lee") << "a@x.org";
        // Backslash escapes are undone even when no quotes enclose the whole name.
        QTest::newRow("escaped quotes unquoted") << "Ann \\\"B\\\" <a@x.org>" << true << text("Ann \"B\"")
                                                 << "a@x.org";
        // A name that is empty once its quotes are removed becomes absent, not "".
        QTest::newRow("two quotes name") << "\"\" <a@x.org>" << true << none() << "a@x.org";
        // Quotes are removed as a pair, so a lone opening one stays part of the name.
        QTest::newRow("half quoted name") << "\"Ann <a@x.org>" << true << text("\"Ann") << "a@x.org";
        // An address is reported as found although its email is empty, so callers cannot take a
        // result as proof of a usable address.
        QTest::newRow("empty brackets") << "Ann <>" << true << text("Ann") << "";
        QTest::newRow("comment after") << "Ann <a@x.org> (work)" << true << text("Ann") << "a@x.org";
        // The last < opens the address, and what precedes it, earlier brackets included, is the
        // name.
        QTest::newRow("two bracketed") << "Ann <old@x.org> <new@x.org>" << true << text("Ann <old@x.org>")
                                       << "new@x.org";
        // With no > after the last < there is no bracketed address, so the whole input becomes the
        // email; nothing checks that it looks like one.
        QTest::newRow("last < after last >") << "Ann > x <a@x.org" << true << none() << "Ann > x <a@x.org";
        QTest::newRow("name without brackets") << "Ann a@x.org" << true << none() << "Ann a@x.org";
        // The line break before < survives in the name, though breaks at the ends of the whole
        // input are trimmed.
        QTest::newRow("line break before <") << "Ann\n<a@x.org>" << true << text("Ann\n") << "a@x.org";
        QTest::newRow("case kept") << "A@X.ORG" << true << none() << "A@X.ORG";
        // Names in MIME encoded words are read as the text they stand for.
        QTest::newRow("encoded name, base64") << "=?UTF-8?B?WGF2aWVyIMOFa2Vzc29u?= <x@y.org>" << true
                                              << text("Xavier \u00C5kesson") << "x@y.org";
        // The encoding letter may be lower case, _ stands for a space, and =E9 is one Latin-1
        // byte.
        QTest::newRow("encoded name, quoted-printable latin-1") << "=?iso-8859-1?q?Andr=E9_Lee?= <a@x.org>" << true
                                                                << text("Andr\u00E9 Lee") << "a@x.org";
        QTest::newRow("encoded words among plain words") << "Dr. =?UTF-8?Q?J=C3=BCrgen?= Meyer <a@x.org>" << true
                                                         << text("Dr. J\u00FCrgen Meyer") << "a@x.org";
        // The first word holds the byte C3 and the second 85 6B 65. Only when joined do C3 85 form
        // one character, so the bytes of neighbouring words must be put together before the
        // charset is applied. The folded line break between the words disappears.
        QTest::newRow("character split across two words") << "=?UTF-8?B?ww==?=\r\n =?UTF-8?B?hWtl?= <a@x.org>"
                                                          << true << text("\u00C5ke") << "a@x.org";
        // Words of different charsets have to be decoded separately, but the space between them is
        // still dropped.
        QTest::newRow("space between words of two charsets")
            << "=?UTF-8?Q?=C3=85?= =?iso-8859-1?Q?=E9?= <a@x.org>" << true << text("\u00C5\u00E9") << "a@x.org";
        QTest::newRow("quoted encoded name") << "\"=?UTF-8?B?w4Vr?=\" <a@x.org>" << true << text("\u00C5k")
                                             << "a@x.org";
        QTest::newRow("unknown encoding kept") << "=?UTF-8?X?abc?= <a@x.org>" << true << text("=?UTF-8?X?abc?=")
                                               << "a@x.org";
        // The ! is not a base64 character, so the word is kept exactly as written instead of being
        // decoded in part.
        QTest::newRow("broken base64 kept") << "Ann =?UTF-8?B?w4V!?= <a@x.org>" << true
                                            << text("Ann =?UTF-8?B?w4V!?=") << "a@x.org";
        QTest::newRow("unclosed word kept") << "=?UTF-8?B?w4Vr <a@x.org>" << true << text("=?UTF-8?B?w4Vr")
                                            << "a@x.org";
    }

    void parse()
    {
        QFETCH(QString, input);
        QFETCH(bool, found);
        QFETCH(OptText, name);
        QFETCH(QString, email);
        const auto address = EmailAddress::parse(input);
        QCOMPARE(address.has_value(), found);
        // Rows without an address stop here, since there is no value to read a name or email from.
        if (!found)
            return;
        QCOMPARE(address->name, name);
        QCOMPARE(address->email, email);
    }

    void parseList_data()
    {
        QTest::addColumn<OptText>("input");
        // Flattening each address to one string lets a whole list be compared at once, with its
        // order.
        QTest::addColumn<QStringList>("expected"); // "name|email", name "-" when absent

        QTest::newRow("absent") << none() << QStringList{};
        QTest::newRow("empty") << text("") << QStringList{};
        QTest::newRow("commas and blanks") << text(" , ,, \n") << QStringList{};
        QTest::newRow("two plain") << text("a@x.org, b@y.org,") << QStringList{"-|a@x.org", "-|b@y.org"};
        QTest::newRow("quoted comma") << text("\"Lee, Ann\" <a@x.org>, Bob <b@y.org>")
                                      << QStringList{"Lee, Ann|a@x.org", "Bob|b@y.org"};
        // A comma inside angle brackets does not split, so the pair is kept as a single email.
        QTest::newRow("comma in brackets") << text("Ann <a@x.org, b@y.org>") << QStringList{"Ann|a@x.org, b@y.org"};
        // Without quotes the comma splits, and Lee turns into an address of its own; this is the
        // misreading that quoting in headerText prevents.
        QTest::newRow("unquoted comma splits") << text("Lee, Ann <a@x.org>") << QStringList{"-|Lee", "Ann|a@x.org"};
        // The escaped quote must not end the quoted part. If it did, the comma after it would
        // split the name in two.
        QTest::newRow("escaped quote inside quotes")
            << text("\"Ann \\\", Lee\" <a@x.org>, b@y.org") << QStringList{"Ann \", Lee|a@x.org", "-|b@y.org"};
        QTest::newRow("duplicates stay") << text("a@x.org,a@x.org") << QStringList{"-|a@x.org", "-|a@x.org"};
    }

    void parseList()
    {
        QFETCH(OptText, input);
        QFETCH(QStringList, expected);
        QStringList got;
        for (const auto &a : EmailAddress::parseList(input))
            got << a.name.value_or(QStringLiteral("-")) + u'|' + a.email;
        QCOMPARE(got, expected);
    }

    // A name that holds a list's or an address's special characters is
    // written quoted, so that a reply to "Doe, Jane" names one person.
    void headerText_data()
    {
        QTest::addColumn<OptText>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("header");
        QTest::newRow("no name") << none() << "ann@x.org"
                                 << "ann@x.org";
        // An empty name is written like a missing one, without an empty pair of quotes or
        // brackets.
        QTest::newRow("empty name") << text("") << "ann@x.org"
                                    << "ann@x.org";
        QTest::newRow("plain name") << text("Ann Lee") << "ann@x.org"
                                    << "Ann Lee <ann@x.org>";
        QTest::newRow("apostrophe and dot need nothing") << text("Dr. O'Hara") << "o@x.org"
                                                         << "Dr. O'Hara <o@x.org>";
        QTest::newRow("comma") << text("Doe, Jane") << "jane@x.org"
                               << "\"Doe, Jane\" <jane@x.org>";
        QTest::newRow("semicolon") << text("A; B") << "a@x.org"
                                   << "\"A; B\" <a@x.org>";
        QTest::newRow("angle brackets") << text("Ann <boss>") << "a@x.org"
                                        << "\"Ann <boss>\" <a@x.org>";
        QTest::newRow("at sign") << text("ann@x.org") << "ann@x.org"
                                 << "\"ann@x.org\" <ann@x.org>";
        // Once a name is quoted, its own quotes and backslashes each gain a backslash, so that
        // reading can undo them: B\C is written as B\\C.
        QTest::newRow("quote marks and backslash") << text("Ann \"B\\C\", Lee") << "a@x.org"
                                                   << "\"Ann \\\"B\\\\C\\\", Lee\" <a@x.org>";
        // Outside quotes the backslash is not doubled, so reading has to leave one before an
        // ordinary letter alone for the name to come back as A\B.
        QTest::newRow("backslash alone needs nothing") << text("A\\B") << "a@x.org"
                                                       << "A\\B <a@x.org>";
        QTest::newRow("empty address") << text("Ann") << ""
                                       << "Ann <>";
    }

    void headerText()
    {
        QFETCH(OptText, name);
        QFETCH(QString, email);
        QFETCH(QString, header);
        const EmailAddress address{name, email};
        QCOMPARE(address.headerText(), header);
        // Read back whole, alone and in a list between two others.
        if (email.isEmpty())
            return;
        // An empty name leaves no trace in the header, so it is expected back as absent.
        const EmailAddress expected{name && !name->isEmpty() ? name : none(), email};
        QCOMPARE(EmailAddress::parse(header), std::optional<EmailAddress>(expected));
        // This neighbour's name holds a comma too, so a splitting mistake next to the tested
        // address shows up as extra or altered entries.
        const EmailAddress other{text("Bob, Jr."), QStringLiteral("bob@y.org")};
        const QString list = EmailAddress::headerList({other, address, EmailAddress{none(), "c@z.org"}});
        QCOMPARE(EmailAddress::parseList(list), (QList<EmailAddress>{other, expected, {none(), "c@z.org"}}));
    }

    void displayName_data()
    {
        QTest::addColumn<OptText>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("expected");
        QTest::newRow("name") << text("Ann") << "a@x.org" << "Ann";
        QTest::newRow("empty name") << text("") << "ann@x.org" << "ann";
        QTest::newRow("no name") << none() << "ann@x.org" << "ann";
        QTest::newRow("no at") << none() << "ann" << "ann";
        // Leading @ signs are skipped and the text up to the next one is taken, giving host.
        QTest::newRow("leading at") << none() << "@@host@x" << "host";
        // With nothing between the @ signs to show, the whole address is used.
        QTest::newRow("only ats") << none() << "@@" << "@@";
        QTest::newRow("empty") << none() << "" << "";
    }

    void displayName()
    {
        QFETCH(OptText, name);
        QFETCH(QString, email);
        QFETCH(QString, expected);
        QCOMPARE((EmailAddress{name, email}.displayName()), expected);
    }

    void equalityIsExact()
    {
        QVERIFY(!(EmailAddress{none(), "a@x.org"} == EmailAddress{none(), "A@x.org"}));
        // A missing and an empty name compare unequal, although headerText and displayName treat
        // them alike.
        QVERIFY(!(EmailAddress{none(), "a@x.org"} == EmailAddress{text(""), "a@x.org"}));
        QVERIFY((EmailAddress{text("A"), "a@x.org"} == EmailAddress{text("A"), "a@x.org"}));
        // Equal addresses must hash alike, or lookups in a QSet or QHash would miss them.
        QCOMPARE(qHash(EmailAddress{text("A"), "a@x.org"}), qHash(EmailAddress{text("A"), "a@x.org"}));
    }

    void json()
    {
        const QList<EmailAddress> list{{none(), "a@x.org"}, {text("Bo"), "b@y.org"}};
        const QByteArray encoded = EmailAddress::encodeList(list);
        // A missing name is left out of the object altogether, and the comparison is byte for
        // byte, so key order counts as well.
        QCOMPARE(encoded, QByteArray(R"([{"email":"a@x.org"},{"email":"b@y.org","name":"Bo"}])"));
        QCOMPARE(EmailAddress::decodeList(encoded), list);
        // An explicit null is also accepted as a missing name, though encodeList does not write
        // it.
        QCOMPARE(EmailAddress::decodeList(R"([{"name":null,"email":"c@z"}])"), (QList<EmailAddress>{{none(), "c@z"}}));
        // The email is required: an entry without one makes the whole call throw instead of being
        // skipped.
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, EmailAddress::decodeList(R"([{"name":"x"}])"));
        // A name opening with a byte-order mark (a stray one pasted from
        // elsewhere) reads back with it, as stored lists must.
        const QString mark(QChar(0xFEFF));
        // Both fields start with the mark, so losing it from either one fails the comparison.
        const QList<EmailAddress> marked{{OptText(mark + "Bo"), mark + "b@y.org"}};
        QCOMPARE(EmailAddress::decodeList(EmailAddress::encodeList(marked)), marked);
    }
};

QH_TEST(EmailAddressTests)
#include "EmailAddressTests.moc"
