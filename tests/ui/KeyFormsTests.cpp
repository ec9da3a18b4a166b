/*
 * Checks the translation of shortcuts written in Mac symbols into the text and key sequences used
 * on Linux. Command becomes Ctrl, while Option and Control both become Alt.
 */
#include "TestMain.h"

#include "ui/kit/KeyForms.h"

#include <QTest>

class KeyFormsTests : public QObject {
    Q_OBJECT

private slots:
    void linuxForms_data()
    {
        QTest::addColumn<QString>("symbols");
        QTest::addColumn<QString>("text");
        QTest::newRow("Command") << "⌘N" << "Ctrl+N";
        QTest::newRow("Shift-Command") << "⇧⌘D" << "Ctrl+Shift+D";
        // The modifiers come out in a fixed order, whichever way round the symbols stand.
        QTest::newRow("written the other way round") << "⌘⇧D" << "Ctrl+Shift+D";
        QTest::newRow("Option") << "⌥J" << "Alt+J";
        QTest::newRow("Control-Command") << "⌃⌘F" << "Ctrl+Alt+F";
        QTest::newRow("Control with a digit") << "⌃1" << "Alt+1";
        QTest::newRow("Command with a digit") << "⌘2" << "Ctrl+2";
        QTest::newRow("Command-Backspace") << "⌘⌫" << "Ctrl+Backspace";
        QTest::newRow("Command-Return") << "⌘↩" << "Ctrl+Return";
        // The first plus joins the parts and the second is the key itself.
        QTest::newRow("Command-plus") << "⌘+" << "Ctrl++";
        QTest::newRow("lower-case key") << "⌘k" << "Ctrl+K";
        QTest::newRow("plain key") << "E" << "E";
        // Without a key there is no shortcut to translate, so the symbols come back unchanged.
        QTest::newRow("modifiers only") << "⌘" << "⌘";
    }
    void linuxForms()
    {
        QFETCH(QString, symbols);
        QFETCH(QString, text);
        QCOMPARE(KeyForms::textFromSymbols(symbols), text);
    }

    void sequenceMatchesTheKeys()
    {
        // By the sequences expected here, the first flag stands for Ctrl, the second for Shift and
        // the fourth for Alt; the third is false throughout.
        const QKeySequence sequence = KeyForms::sequence({true, true, false, false, QStringLiteral("A")});
        QCOMPARE(sequence, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
        QCOMPARE(KeyForms::sequence({false, false, false, true, QStringLiteral("3")}), QKeySequence(Qt::ALT | Qt::Key_3));
        QCOMPARE(KeyForms::sequence({true, false, false, true, QStringLiteral("F")}),
                 QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F));
    }
};

QH_TEST(KeyFormsTests)
#include "KeyFormsTests.moc"
