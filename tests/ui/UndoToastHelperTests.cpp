/*
 * Checks that the undo toast shows its key hint for one action title and otherwise uses the title
 * alone as the tooltip.
 */
#include "TestMain.h"

#include "ui/triage/UndoToastHelper.h"

#include <QTest>

// The toast's key hint: the Z key is named only beside "Undo".
class UndoToastHelperTests : public QObject {
    Q_OBJECT

private slots:
    void keyHint_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("keyCap");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("Undo") << "Undo" << true << "Undo (Z)";
        QTest::newRow("another action") << "Open" << false << "Open";
        QTest::newRow("View") << "View" << false << "View";
        // The comparison minds upper and lower case, so "undo" gets neither the key cap nor the
        // "(Z)".
        QTest::newRow("only exactly Undo") << "undo" << false << "undo";
        // Without an action the tooltip stays empty.
        QTest::newRow("no action") << "" << false << "";
    }
    void keyHint()
    {
        QFETCH(QString, title);
        QFETCH(bool, keyCap);
        QFETCH(QString, tooltip);
        QCOMPARE(UndoToastHelper().showsKeyCap(title), keyCap);
        QCOMPARE(UndoToastHelper().tooltip(title), tooltip);
    }
};

QH_TEST(UndoToastHelperTests)

#include "UndoToastHelperTests.moc"
