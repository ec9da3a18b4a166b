/*
 * Checks the kit's helpers for button texts, combo box completion and symbol icons. The text
 * helpers are plain functions fed from tables. The symbol tests go through the whole icon table
 * and then read the application's QML sources, so a name without an icon fails here and not as an
 * empty spot on screen. They need the source folder given by QH_APP_QML_DIR.
 */
#include "TestMain.h"

#include "ui/kit/ButtonText.h"
#include "ui/kit/ComboCompletion.h"
#include "ui/kit/Symbols.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

// Needed for the optional columns, since the table stores its values in QVariant.
Q_DECLARE_METATYPE(std::optional<QString>)

class KitTextTests : public QObject {
    Q_OBJECT

private slots:
    void hudButtonTexts_data()
    {
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addColumn<std::optional<QString>>("help");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("accessible");
        using O = std::optional<QString>;
        // The two texts prefer opposite sources: the tooltip takes the help first and the
        // accessible name takes the title first. Each falls back on the other.
        QTest::newRow("title and help") << O("Archive") << O("Mark done (E)") << "Mark done (E)" << "Archive";
        QTest::newRow("title only") << O("Archive") << O() << "Archive" << "Archive";
        QTest::newRow("help only") << O() << O("Link (Ctrl+K)") << "Link (Ctrl+K)" << "Link (Ctrl+K)";
        QTest::newRow("neither") << O() << O() << "" << "";
    }
    void hudButtonTexts()
    {
        QFETCH(std::optional<QString>, title);
        QFETCH(std::optional<QString>, help);
        QFETCH(QString, tooltip);
        QFETCH(QString, accessible);
        QCOMPARE(ButtonText::hudTooltip(title, help), tooltip);
        QCOMPARE(ButtonText::hudAccessibleName(title, help), accessible);
    }

    void iconButtonReadsHelpWithoutShortcut_data()
    {
        QTest::addColumn<QString>("help");
        QTest::addColumn<QString>("accessible");
        QTest::newRow("shortcut") << "Star (S)" << "Star";
        QTest::newRow("no shortcut") << "Star" << "Star";
        // Only the last group is cut, so brackets that belong to the name survive.
        QTest::newRow("two groups: the last goes") << "Reply (all) (Shift+R)" << "Reply (all)";
        QTest::newRow("group not at the end") << "Reply (R) now" << "Reply (R) now";
        // The blank before the bracket is part of the pattern. Without it the text counts as one
        // word and stays whole.
        QTest::newRow("no space before") << "Star(S)" << "Star(S)";
        QTest::newRow("Linux shortcut form") << "Back to list (Esc)" << "Back to list";
    }
    void iconButtonReadsHelpWithoutShortcut()
    {
        QFETCH(QString, help);
        QFETCH(QString, accessible);
        QCOMPARE(ButtonText::iconAccessibleName(help), accessible);
    }

    void completion_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("deleting");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("selectionStart");
        // selectionStart equals the typed length: "Re" gives "Receipts" with the selection from 2,
        // so the next keystroke replaces the added "ceipts".
        QTest::newRow("first matching item") << "Re" << false << "Receipts" << 2;
        // The typed "tr" is kept and only "avel" is taken from "Travel", so the result is not the
        // item's own spelling.
        QTest::newRow("ignores case, keeps what was typed") << "tr" << false << "travel" << 2;
        // "News" is shorter but stands after "Newsletters" in the list, and the first match wins.
        QTest::newRow("item order decides") << "N" << false << "Newsletters" << 1;
        // Nothing is left to add, so there is no completion. A selectionStart of -1 stands for
        // that in this table.
        QTest::newRow("whole item typed") << "Receipts" << false << "" << -1;
        QTest::newRow("no match") << "Zz" << false << "" << -1;
        // Completing here would put back the characters the user has just removed.
        QTest::newRow("deleting never completes") << "Re" << true << "" << -1;
        QTest::newRow("empty") << "" << false << "" << -1;
    }
    void completion()
    {
        QFETCH(QString, typed);
        QFETCH(bool, deleting);
        QFETCH(QString, text);
        QFETCH(int, selectionStart);
        const QStringList items{QStringLiteral("Receipts"), QStringLiteral("Newsletters"), QStringLiteral("News"),
                                QStringLiteral("Travel")};
        const auto result = ComboCompletion::complete(typed, items, deleting);
        // The expected text is not looked at in these rows, and the result must not be read
        // because it is empty.
        if (selectionStart < 0) {
            QVERIFY(!result);
            return;
        }
        QVERIFY(result);
        QCOMPARE(result->text, text);
        QCOMPARE(result->selectionStart, selectionStart);
    }

    // Every symbol name written in the application's QML has an icon, and
    // every icon of the table is bundled.
    void everySymbolUsedHasAnIcon()
    {
        QVERIFY(Symbols::table().size() > 50);
        for (auto it = Symbols::table().begin(); it != Symbols::table().end(); ++it)
            QVERIFY2(QFile::exists(it.value()), qPrintable(it.key() + " -> " + it.value()));
        // An unknown name gives an empty path and a null image instead of an error.
        QVERIFY(Symbols::iconPath(QStringLiteral("no.such.symbol")).isEmpty());
        QVERIFY(!Symbols::render(QStringLiteral("star.fill"), Qt::red, QSize(24, 24)).isNull());
        QVERIFY(Symbols::render(QStringLiteral("no.such.symbol"), Qt::red, QSize(24, 24)).isNull());

        // Finds only names written as a literal right after "symbol: ". A name that comes from an
        // expression is not seen by this check.
        const QRegularExpression symbol(QStringLiteral("symbol: \"([a-z0-9.]+)\""));
        int found = 0;
        for (QDirIterator it(QStringLiteral(QH_APP_QML_DIR), {QStringLiteral("*.qml")}, QDir::Files,
                             QDirIterator::Subdirectories);
             it.hasNext();) {
            const QString file = it.next();
            QFile source(file);
            QVERIFY(source.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(source.readAll());
            for (auto match = symbol.globalMatch(text); match.hasNext();) {
                const QString name = match.next().captured(1);
                // The message names the QML file and the symbol, because one loop covers all
                // files.
                QVERIFY2(!Symbols::iconPath(name).isEmpty(), qPrintable(file + ": " + name));
                ++found;
            }
        }
        // Without this a wrong folder or a changed way of writing symbols would match nothing and
        // the test would still pass.
        QVERIFY(found > 0);
    }

    void iconTakesTheColour()
    {
        const QImage image = Symbols::render(QStringLiteral("star.fill"), QColor(0x19, 0x9F, 0x43), QSize(48, 48));
        // The middle of a 48 by 48 star lies well inside the shape, away from its soft edges, so
        // the colour can be compared exactly.
        const QColor centre = image.pixelColor(24, 24);
        QCOMPARE(centre.alpha(), 255);
        QCOMPARE(centre.rgb(), QColor(0x19, 0x9F, 0x43).rgb());
    }
};

QH_TEST(KitTextTests)
#include "KitTextTests.moc"
