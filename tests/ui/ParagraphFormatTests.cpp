/*
 * Checks how a paragraph's list kind, indent and quote flag pass between a ParagraphFormat value
 * and the properties of a QTextBlockFormat. One table feeds raw stored values to read, another
 * applies formats over a block that is already filled and checks margins, keys and the way back,
 * and a loop repeats the round trip over a grid of combinations. Qt Test pairs a slot with the
 * _data slot of the same name and runs it once per row, so the columns must match the QFETCH names
 * and types.
 */
#include "TestMain.h"

#include "ui/editor/ParagraphFormat.h"

#include <QTest>

// Table columns travel as QVariant, which needs the type to be known to Qt's metatype system.
Q_DECLARE_METATYPE(ParagraphFormat)

class ParagraphFormatTests : public QObject {
    Q_OBJECT

private slots:
    // Stored formats are read leniently: a key of the wrong type counts as
    // absent and does not spoil the others.
    void reads_data()
    {
        // The three inputs are QVariant so that a row can hold a value of the wrong type, or an
        // invalid one for a key that is absent.
        QTest::addColumn<QVariant>("list");
        QTest::addColumn<QVariant>("indent");
        QTest::addColumn<QVariant>("quote");
        QTest::addColumn<ParagraphFormat>("expected");
        const QVariant none;
        QTest::newRow("nothing: plain") << none << none << none << ParagraphFormat{};
        QTest::newRow("bullet") << QVariant("bullet") << none << none << ParagraphFormat{ListKind::bullet, 0, false};
        QTest::newRow("number, indent 2, quote")
            << QVariant("number") << QVariant(2) << QVariant(true) << ParagraphFormat{ListKind::number, 2, true};
        QTest::newRow("capitalised kind") << QVariant("Bullet") << none << none << ParagraphFormat{};
        QTest::newRow("plural kind") << QVariant("numbers") << none << none << ParagraphFormat{};
        QTest::newRow("kind as a number") << QVariant(1) << none << none << ParagraphFormat{};
        // The value is a qint64 here and an int in the rows above; both are read.
        QTest::newRow("indent 9 not clamped") << none << QVariant(qint64(9)) << none << ParagraphFormat{{}, 9, false};
        // QVariant could turn the text "2" into a number, so this row shows that the stored type
        // is checked rather than converted.
        QTest::newRow("indent as text") << QVariant("bullet") << QVariant("2") << none
                                        << ParagraphFormat{ListKind::bullet, 0, false};
        QTest::newRow("quote false") << none << none << QVariant(false) << ParagraphFormat{};
        QTest::newRow("quote as text") << none << QVariant(3) << QVariant("true") << ParagraphFormat{{}, 3, false};
    }
    void reads()
    {
        QFETCH(QVariant, list);
        QFETCH(QVariant, indent);
        QFETCH(QVariant, quote);
        QFETCH(ParagraphFormat, expected);
        QTextBlockFormat format;
        // An invalid value means the key is missing, so nothing is set for it.
        if (list.isValid())
            format.setProperty(ComposeParagraphKeys::list, list);
        if (indent.isValid())
            format.setProperty(ComposeParagraphKeys::indent, indent);
        if (quote.isValid())
            format.setProperty(ComposeParagraphKeys::quote, quote);
        QVERIFY(ParagraphFormat::read(format) == expected);
    }

    void writesMarginsAndKeys_data()
    {
        QTest::addColumn<ParagraphFormat>("format");
        QTest::addColumn<qreal>("headIndent");
        QTest::addColumn<qreal>("spacing");
        QTest::newRow("plain") << ParagraphFormat{} << 0.0 << 0.0;
        QTest::newRow("quote") << ParagraphFormat{{}, 0, true} << 14.0 << 0.0;
        QTest::newRow("indent 1") << ParagraphFormat{{}, 1, false} << 28.0 << 0.0;
        QTest::newRow("bullet") << ParagraphFormat{ListKind::bullet, 0, false} << 24.0 << 2.0;
        QTest::newRow("number") << ParagraphFormat{ListKind::number, 0, false} << 24.0 << 2.0;
        QTest::newRow("bullet, indent 1") << ParagraphFormat{ListKind::bullet, 1, false} << 52.0 << 2.0;
        // The indents add up: 28 per level, 24 for a list and 14 for a quote, here 2 * 28 + 24 +
        // 14 = 94. The spacing of 2 comes from the list alone.
        QTest::newRow("number, indent 2, quote") << ParagraphFormat{ListKind::number, 2, true} << 94.0 << 2.0;
    }
    void writesMarginsAndKeys()
    {
        QFETCH(ParagraphFormat, format);
        QFETCH(qreal, headIndent);
        QFETCH(qreal, spacing);
        // Written over a block that carried every key, so removal shows too.
        QTextBlockFormat block;
        block.setProperty(ComposeParagraphKeys::list, "bullet");
        block.setProperty(ComposeParagraphKeys::indent, 3);
        block.setProperty(ComposeParagraphKeys::quote, true);
        // No row expects 200, so a left margin that was not overwritten would show.
        block.setLeftMargin(200);
        block.setAlignment(Qt::AlignRight); // not ours: stays
        format.apply(block);
        QCOMPARE(block.leftMargin(), headIndent);
        QCOMPARE(block.bottomMargin(), spacing);
        QCOMPARE(block.textIndent(), 0.0);
        QCOMPARE(block.alignment(), Qt::AlignRight);
        // Only values that differ from the default leave a key behind. For the plain row all three
        // keys set above must be gone.
        QCOMPARE(block.hasProperty(ComposeParagraphKeys::list), format.list.has_value());
        QCOMPARE(block.hasProperty(ComposeParagraphKeys::indent), format.indent > 0);
        QCOMPARE(block.hasProperty(ComposeParagraphKeys::quote), format.quote);
        QVERIFY(ParagraphFormat::read(block) == format);
        QCOMPARE(format.paragraphStyle().leftMargin(), headIndent);
    }

    void everyFormatReadsBackAsWritten()
    {
        // Three list states, nine indents and two quote flags give 54 combinations, each on a
        // fresh block.
        for (const std::optional<ListKind> list :
             {std::optional<ListKind>(), std::optional(ListKind::bullet), std::optional(ListKind::number)}) {
            for (qint64 indent = 0; indent <= 8; ++indent) {
                for (const bool quote : {false, true}) {
                    const ParagraphFormat format{list, indent, quote};
                    QTextBlockFormat block;
                    format.apply(block);
                    QVERIFY2(ParagraphFormat::read(block) == format, qPrintable(QString::number(indent)));
                }
            }
        }
    }

    void equality()
    {
        // The inner parentheses keep the commas between the braces from being taken as separators
        // of macro arguments.
        QVERIFY(!(ParagraphFormat{{}, 1, false} == ParagraphFormat{{}, 1, true}));
        QVERIFY((ParagraphFormat{std::nullopt, 0, false} == ParagraphFormat{}));
        QVERIFY(ParagraphFormat{}.isPlain());
        QCOMPARE(listKindFromRawValue(listKindRawValue(ListKind::number)), std::optional(ListKind::number));
    }
};

// The class with Q_OBJECT is declared in a .cpp, so its generated meta-object code has to be
// included after it.
QH_TEST(ParagraphFormatTests)
#include "ParagraphFormatTests.moc"
