/*
 * Runs the dots' two calculations without a window. nextInterval turns the current frame interval,
 * the measured processor share and the pixel pace into the next interval, and a table of rows
 * covers its limits. position is given a dot and a time and must answer with a point on a canvas
 * whose sides run from 0 up to, but not including, 1.
 */
#include "TestMain.h"

#include "shell/DriftingParticles.h"

#include <QTest>

#include <limits>

// How the welcome screen's dots pace their frames against the processor
// budget (their drawing is checked in a real window: tests/gui).
class DriftingParticlesTests : public QObject {
    Q_OBJECT

private slots:
    void frameIntervalFollowsTheBudget_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<double>("share");
        QTest::addColumn<int>("fastest");
        QTest::addColumn<int>("next");
        const double budget = DriftingParticles::processorBudget;
        QTest::newRow("on budget: unchanged") << 400 << budget << 100 << 400;
        // The interval grows with the share over the budget: 400 at 1.5 times the budget becomes
        // 600, and at 0.75 times it becomes 300.
        QTest::newRow("above: longer") << 400 << budget * 1.5 << 100 << 600;
        QTest::newRow("far above: at most twice") << 400 << budget * 12 << 100 << 800;
        // Doubling would give 3000, so here the cap of 2000 decides.
        QTest::newRow("far above: at most two seconds") << 1500 << budget * 12 << 100 << 2000;
        QTest::newRow("below: shorter") << 400 << budget * 0.75 << 100 << 300;
        QTest::newRow("idle: at most halved") << 400 << 0.0 << 100 << 200;
        QTest::newRow("never faster than the pixel pace") << 150 << 0.0 << 100 << 100;
        // The pixel pace is a lower bound that outranks the cap: 2000 is raised to 2500.
        QTest::newRow("a slow pixel pace wins over the cap") << 3000 << budget * 12 << 2500 << 2500;
        // A NaN share is handled like one far above the budget, so 400 doubles to 800.
        QTest::newRow("no reading") << 400 << std::numeric_limits<double>::quiet_NaN() << 100 << 800;
    }
    void frameIntervalFollowsTheBudget()
    {
        QFETCH(int, current);
        QFETCH(double, share);
        QFETCH(int, fastest);
        QFETCH(int, next);
        QCOMPARE(DriftingParticles::nextInterval(current, share, fastest), next);
    }

    // The dots wrap at the edges: a position is always inside the canvas.
    void positionsWrapIntoTheCanvas()
    {
        for (const DriftingParticles::Particle &p : DriftingParticles::particles()) {
            for (const double t : {0.0, 1.0, 12345.6, 99999.9}) {
                const QPointF at = DriftingParticles::position(p, t);
                QVERIFY(at.x() >= 0 && at.x() < 1);
                QVERIFY(at.y() >= 0 && at.y() < 1);
            }
        }
        // At time 0 a dot stands at its own x and y, so drifting starts from there.
        QCOMPARE(DriftingParticles::position(DriftingParticles::particles().front(), 0),
                 QPointF(DriftingParticles::particles().front().x, DriftingParticles::particles().front().y));
    }
};

QH_TEST(DriftingParticlesTests)
#include "DriftingParticlesTests.moc"
