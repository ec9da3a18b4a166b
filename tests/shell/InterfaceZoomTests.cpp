/*
 * Checks the zoom scale at three levels. The static functions find the neighbouring step of any
 * scale and turn a stored value into a starting scale. An InterfaceZoom object then moves through
 * the steps, writes each new scale to the settings and signals a change. The last test ties them
 * together by reading back what the object stored, as the next start would.
 */
#include "AppTestSupport.h"
#include "TestMain.h"

#include "shell/InterfaceZoom.h"
#include "ui/kit/AppSettings.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

class InterfaceZoomTests : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test and each data row, so a zoom stored by one row can't reach the next.
    void init() { AppTestSupport::clearSettings(); }

    void stepsInOrder()
    {
        const std::array<double, 9> expected = {0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0};
        QCOMPARE(InterfaceZoom::steps, expected);
    }

    void zoomInAndOut_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("in");
        QTest::addColumn<double>("out");
        QTest::newRow("1.0") << 1.0 << 1.1 << 0.9;
        QTest::newRow("1.25") << 1.25 << 1.5 << 1.1;
        QTest::newRow("largest clamps") << 2.0 << 2.0 << 1.75;
        QTest::newRow("smallest clamps") << 0.75 << 0.8 << 0.75;
        QTest::newRow("1.75 to the top") << 1.75 << 2.0 << 1.5;
        QTest::newRow("0.8 to the bottom") << 0.8 << 0.9 << 0.75;
        // 1.0005 counts as the step 1.0; taken as a value between steps, zooming out would give
        // 1.0 and not 0.9.
        QTest::newRow("within tolerance of a step") << 1.0005 << 1.1 << 0.9;
        QTest::newRow("between steps") << 1.3 << 1.5 << 1.25;
        // Outside the range both directions lead to the nearest end, so even zooming in from 3.0
        // comes down to 2.0.
        QTest::newRow("above the range") << 3.0 << 2.0 << 2.0;
        QTest::newRow("below the range") << 0.5 << 0.75 << 0.75;
    }
    void zoomInAndOut()
    {
        QFETCH(double, from);
        QFETCH(double, in);
        QFETCH(double, out);
        QCOMPARE(InterfaceZoom::zoomedIn(from), in);
        QCOMPARE(InterfaceZoom::zoomedOut(from), out);
    }

    void initialScaleFromStoredValue_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("scale");
        QTest::newRow("absent") << QVariant() << 1.0;
        QTest::newRow("a step") << QVariant(1.25) << 1.25;
        // Settings kept in a text file come back as strings, so a numeric text must work like a
        // number.
        QTest::newRow("a step as text") << QVariant(QStringLiteral("1.75")) << 1.75;
        QTest::newRow("not a step") << QVariant(1.3) << 1.0;
        QTest::newRow("zero") << QVariant(0.0) << 1.0;
        QTest::newRow("not a number") << QVariant(QStringLiteral("big")) << 1.0;
    }
    void initialScaleFromStoredValue()
    {
        QFETCH(QVariant, stored);
        QFETCH(double, scale);
        // An invalid QVariant stands for a missing key: nothing is written, and the last
        // comparison expects the key to be still missing.
        if (stored.isValid())
            QSettings().setValue(QStringLiteral("interfaceZoom"), stored);
        QCOMPARE(InterfaceZoom::initialScale(AppSettings::shared().interfaceZoom()), scale);
        // Reading never rewrites the stored value.
        QCOMPARE(QSettings().value(QStringLiteral("interfaceZoom")), stored);
    }

    void assignmentNotifiesOnlyOnChangeAndAlwaysStores()
    {
        InterfaceZoom zoom(1.0);
        QSignalSpy changed(&zoom, &InterfaceZoom::scaleChanged);
        zoom.zoomIn();
        QCOMPARE(zoom.scale(), 1.1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(AppSettings::shared().interfaceZoom(), 1.1);

        // With the key gone, setting the same scale again shows the two effects apart: the signal
        // count stays at 1, yet 1.1 is back in the settings.
        QSettings().remove(QStringLiteral("interfaceZoom"));
        zoom.setScale(1.1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(AppSettings::shared().interfaceZoom(), 1.1);

        zoom.actualSize();
        QCOMPARE(zoom.scale(), 1.0);
        QCOMPARE(changed.count(), 2);
        // The next start uses the stored scale.
        zoom.zoomOut();
        QCOMPARE(InterfaceZoom::initialScale(AppSettings::shared().interfaceZoom()), 0.9);
    }
};

QH_TEST(InterfaceZoomTests)
#include "InterfaceZoomTests.moc"
