#include "TestMain.h"

#include "ui/list/AttachmentChipsFit.h"

#include <QTest>

// How many chips a row's attachment line shows for the width it has.
class AttachmentChipsFitTests : public QObject {
    Q_OBJECT

private slots:
    // Chips 50 wide, spacing 6, the count "+n" 20 wide.
    void fitCount_data()
    {
        QTest::addColumn<int>("chips");
        QTest::addColumn<int>("total");
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("shown");
        QTest::newRow("three of three fit exactly") << 3 << 3 << 162.0 << 3;
        QTest::newRow("one short drops a chip for +1") << 3 << 3 << 161.0 << 2;
        QTest::newRow("two and +1 fit exactly") << 3 << 3 << 132.0 << 2;
        QTest::newRow("then one and +2") << 3 << 3 << 131.0 << 1;
        QTest::newRow("one even when nothing fits") << 3 << 3 << 10.0 << 1;
        QTest::newRow("more files than chips need the count") << 3 << 7 << 162.0 << 2;
        QTest::newRow("three chips and +4") << 3 << 7 << 188.0 << 3;
        QTest::newRow("single record") << 1 << 1 << 5.0 << 1;
    }

    void fitCount()
    {
        QFETCH(int, chips);
        QFETCH(int, total);
        QFETCH(double, width);
        QFETCH(int, shown);
        const QList<qreal> widths(chips, 50.0);
        QCOMPARE(AttachmentChipsFit::fitCount(widths, total, width, 6, [](qint64) { return 20.0; }), shown);
    }

    // A long name is cut at 200 points times the zoom; a short one keeps its width.
    void chipWidthIsCapped()
    {
        const QString longName = QString(300, QLatin1Char('x')) + QStringLiteral(".pdf");
        QCOMPARE(AttachmentChipsFit::chipWidth(longName, 1.0), 200.0);
        QCOMPARE(AttachmentChipsFit::chipWidth(longName, 2.0), 400.0);
        QVERIFY(AttachmentChipsFit::chipWidth(QStringLiteral("a.pdf"), 1.0) < 100.0);
        QVERIFY(AttachmentChipsFit::chipWidth(QStringLiteral("a.pdf"), 1.0) > 33.0);
    }
};

QH_TEST(AttachmentChipsFitTests)
#include "AttachmentChipsFitTests.moc"
