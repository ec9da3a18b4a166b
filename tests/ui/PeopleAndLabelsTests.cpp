/*
 * Checks the small rules that decide how people and labels look: initials, the shown part of a
 * nested label name, the reading of stored colour text and the colour picked from a label's id
 * when no usable one is stored. The first three run from tables, one row per case. It also checks
 * that sidebar items keep mailboxes, labels and the outbox apart in comparison and in hashed sets.
 */
#include "TestMain.h"

#include "store/SidebarItem.h"
#include "ui/kit/Initials.h"
#include "ui/kit/Kit.h"
#include "ui/kit/LabelStyle.h"

#include <QTest>

// Optional columns let a row tell an absent value from an empty one.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<QColor>)

class PeopleAndLabelsTests : public QObject {
    Q_OBJECT

private slots:
    void initials_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("initials");
        QTest::addColumn<QString>("avatar");
        using O = std::optional<QString>;
        QTest::newRow("first and last name") << O(QStringLiteral("ada lovelace")) << QString() << "AL" << "A";
        // The second letter comes from the second word, not from the last one.
        QTest::newRow("three words") << O(QStringLiteral("Jean Luc Picard")) << QString() << "JL" << "J";
        QTest::newRow("extra spaces") << O(QStringLiteral("  grace   hopper ")) << QString() << "GH" << "G";
        QTest::newRow("no name: the address") << O() << QStringLiteral("zoe@example.com") << "Z" << "Z";
        QTest::newRow("empty name: the address") << O(QString()) << QStringLiteral("bob@example.com") << "B" << "B";
        QTest::newRow("nothing at all") << O() << QString() << "?" << "?";
        // A name of spaces counts as given, so the address is not used and the result is a
        // question mark. An absent or empty name does fall back to the address.
        QTest::newRow("spaces only: no fall-back") << O(QStringLiteral("   ")) << QStringLiteral("x@example.com")
                                                   << "?" << "?";
        QTest::newRow("one word") << O(QStringLiteral("support")) << QString() << "S" << "S";
        // This letter takes two UTF-16 units in a QString, so taking a single QChar would cut it
        // in half.
        QTest::newRow("beyond the basic plane") << O(QStringLiteral("𝒜lice Smith")) << QString()
                                                << QStringLiteral("𝒜S") << QStringLiteral("𝒜");
        // The letter and its accent are two code points but one visible character. Upper-casing
        // changes the letter and keeps the accent.
        QTest::newRow("a combining accent stays") << O(QStringLiteral("e\u0301lodie roy")) << QString()
                                                  << QStringLiteral("E\u0301R") << QStringLiteral("E\u0301");
        // Two emoji held together by a zero-width joiner count as one character. The second
        // initial then comes from "dev", and "team" is left out.
        QTest::newRow("an emoji sequence stays")
            << O(QStringLiteral("\U0001F469\u200D\U0001F4BB dev team")) << QString()
            << QStringLiteral("\U0001F469\u200D\U0001F4BBD") << QStringLiteral("\U0001F469\u200D\U0001F4BB");
    }
    void initials()
    {
        QFETCH(std::optional<QString>, name);
        QFETCH(QString, email);
        QFETCH(QString, initials);
        QFETCH(QString, avatar);
        // The global qualifier is needed because the local variable and the slot of the same name
        // hide the free function.
        QCOMPARE(::initials(EmailAddress{name, email}), initials);
        Kit kit;
        // An absent name is passed as an invalid QVariant and an empty one as a valid empty
        // string, so both cases reach the Kit as different inputs.
        QCOMPARE(kit.avatarInitialOf(name ? QVariant(*name) : QVariant(), email), avatar);
    }

    void labelDisplayName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "Receipts" << "Receipts";
        QTest::newRow("nested") << "Work/Clients" << "Clients";
        // The empty part after the last slash is skipped, which leaves "c".
        QTest::newRow("deeply nested, trailing slash") << "a/b/c/" << "c";
        // With no part that holds text, the name is shown unchanged.
        QTest::newRow("slashes only") << "//" << "//";
        QTest::newRow("empty") << "" << "";
    }
    void labelDisplayName()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        LabelRecord label;
        label.name = name;
        QCOMPARE(LabelStyle::displayName(label), shown);
    }

    void readColor_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QColor>>("colour");
        using O = std::optional<QColor>;
        QTest::newRow("hash and six digits") << "#16a766" << O(QColor(0x16, 0xA7, 0x66));
        QTest::newRow("no hash, upper case") << "FB4C2F" << O(QColor(0xFB, 0x4C, 0x2F));
        QTest::newRow("spaces and tabs around") << " \t#000000 " << O(QColor(0, 0, 0));
        QTest::newRow("a trailing space, no hash") << "4986e7 " << O(QColor(0x49, 0x86, 0xE7));
        // Spaces and tabs around the text are dropped, but a line break is not, so the text is no
        // colour.
        QTest::newRow("a trailing line break") << "#000000\n" << O();
        QTest::newRow("a leading line break") << "\n#000000" << O();
        QTest::newRow("two hashes") << "##000000" << O();
        QTest::newRow("three digits") << "#fff" << O();
        QTest::newRow("not hexadecimal") << "#12345g" << O();
        // The sign takes one of the six places and the other five digits are read as 0x012345,
        // which gives 01, 23 and 45.
        QTest::newRow("a sign") << "+12345" << O(QColor(0x01, 0x23, 0x45));
        QTest::newRow("a sign after the hash") << "#+0000F" << O(QColor(0, 0, 0x0F));
        QTest::newRow("a sign inside") << "12+345" << O();
        QTest::newRow("a minus sign") << "-12345" << O();
        // This also has six characters, but the prefix is not accepted as part of the number.
        QTest::newRow("a prefix") << "0x1234" << O();
        QTest::newRow("with alpha") << "#ff000000" << O();
    }
    void readColor()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QColor>, colour);
        QCOMPARE(LabelStyle::readColor(text), colour);
    }

    // A label is never a mailbox, even one named like it, and label ids
    // keep their case; equal items hash alike.
    void sidebarItems()
    {
        const QList<SidebarItem> items = {SidebarItem::mailbox(Mailbox::inbox), SidebarItem::mailbox(Mailbox::trash),
                                          SidebarItem::label(QStringLiteral("INBOX")),
                                          SidebarItem::label(QStringLiteral("inbox")), SidebarItem::outbox()};
        // Compares each item with each, itself included: only the pairs on the diagonal may be
        // equal.
        for (qsizetype i = 0; i < items.size(); ++i) {
            for (qsizetype j = 0; j < items.size(); ++j)
                QCOMPARE(items[i] == items[j], i == j);
        }
        QCOMPARE(SidebarItem::label(QStringLiteral("Label_1")), SidebarItem::label(QStringLiteral("Label_1")));
        QCOMPARE(qHash(SidebarItem::label(QStringLiteral("Label_1"))),
                 qHash(SidebarItem::label(QStringLiteral("Label_1"))));
        QCOMPARE(qHash(SidebarItem::outbox()), qHash(SidebarItem::outbox()));
        // The set keeps its full size only if no two items are taken for the same one.
        QCOMPARE(QSet<SidebarItem>(items.cbegin(), items.cend()).size(), items.size());
    }

    void labelColourFromIdWhenNoneStored()
    {
        LabelRecord label;
        label.id = QStringLiteral("Label_2"); // scalar sum 625: 625 % 8 = 1, green
        QCOMPARE(LabelStyle::color(label, false), LabelStyle::standardColor(1, false));
        QCOMPARE(LabelStyle::color(label, true), LabelStyle::standardColor(1, true));
        label.id = QStringLiteral("Label_3"); // 626 % 8 = 2, orange
        QCOMPARE(LabelStyle::color(label, false), LabelStyle::standardColor(2, false));
        // Text that cannot be read as a colour counts as none, so the id of "Label_3" still
        // decides.
        label.backgroundColor = QStringLiteral("not a colour");
        QCOMPARE(LabelStyle::color(label, false), LabelStyle::standardColor(2, false));
        // A readable stored colour wins over the one from the id.
        label.backgroundColor = QStringLiteral("#4986e7");
        QCOMPARE(LabelStyle::color(label, true), QColor(0x49, 0x86, 0xE7));
        // The system labels' ids pick blue, teal and indigo.
        label.backgroundColor.reset();
        // The character sums are 384, 533 and 702, which leave 0, 5 and 6 when divided by 8.
        for (const auto &[id, index] : {std::pair{"INBOX", 0}, {"STARRED", 5}, {"IMPORTANT", 6}}) {
            label.id = QLatin1String(id);
            QCOMPARE(LabelStyle::color(label, false), LabelStyle::standardColor(index, false));
        }
        // The id is still "IMPORTANT" from the loop's last round, hence index 6. The trailing line
        // break makes the stored colour unreadable.
        label.backgroundColor = QStringLiteral("#4986e7\n");
        QCOMPARE(LabelStyle::color(label, false), LabelStyle::standardColor(6, false));
        // Eight distinct colours, blue first and red last.
        QCOMPARE(LabelStyle::standardColor(0, false), QColor(0x00, 0x7A, 0xFF));
        QCOMPARE(LabelStyle::standardColor(7, false), QColor(0xFF, 0x3B, 0x30));
        // Equal colours would collapse in the set and bring its size below eight.
        QSet<QRgb> distinct;
        for (int i = 0; i < 8; ++i)
            distinct.insert(LabelStyle::standardColor(i, false).rgb());
        QCOMPARE(distinct.size(), 8);
    }
};

QH_TEST(PeopleAndLabelsTests)
#include "PeopleAndLabelsTests.moc"
