#include "AppTestSupport.h"
#include "MemoryKeychain.h"
#include "FrameCounter.h"
#include "TestMain.h"

#include "account/AppConfig.h"
#include "shell/DriftingParticles.h"
#include "shell/QuernholdApp.h"
#include "shell/WindowManager.h"
#include "ui/kit/Appearance.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>

namespace {

QQuickItem *find(QQuickItem *in, const QString &name)
{
    for (QQuickItem *child : in->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = find(child, name))
            return found;
    }
    return nullptr;
}

// The brightest pixel within a pixel of `at`.
int brightestNear(const QImage &image, QPointF at)
{
    int best = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int x = int(at.x()) + dx;
            const int y = int(at.y()) + dy;
            if (image.rect().contains(x, y))
                best = std::max(best, qGray(image.pixel(x, y)));
        }
    }
    return best;
}

} // namespace

// The welcome screen's drifting dots in the main window: drawn where their
// clock places them, and no frames at all while they stand still.
class ParticlesTests : public QObject {
    Q_OBJECT

    std::unique_ptr<QuernholdApp> m_app;
    QQuickWindow *m_window = nullptr;
    QQuickItem *m_dots = nullptr;
    QRectF m_card;

private slots:
    void init()
    {
        Appearance::shared().setSettingText(QStringLiteral("dark"));
        AccountsStore::Options options;
        options.root = AppConfig::standard();
        options.keychain = std::make_shared<MemoryKeychain>();
        m_app = std::make_unique<QuernholdApp>(nullptr, options);
        m_window = m_app->windows()->openMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QTRY_COMPARE(m_app->accounts()->phase(), AccountsStore::Phase::SignedOut);
        QQuickItem *card = nullptr;
        QTRY_VERIFY((card = find(m_window->contentItem(), QStringLiteral("welcomeCard"))));
        QTRY_COMPARE(card->opacity(), 1.0);
        // The card and its guide lines, with room for a dot's edge.
        m_card = card->mapRectToScene(QRectF(0, 0, card->width(), card->height())).adjusted(-30, -30, 30, 30);
        m_dots = find(m_window->contentItem(), QStringLiteral("driftingParticles"));
        QVERIFY(m_dots);
    }

    void cleanup()
    {
        m_app.reset();
        Appearance::shared().setReduceMotion(false);
        Appearance::shared().setSettingText(QStringLiteral("light"));
    }

    void dotsDrawWhereTheirClockPlacesThem_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("drifting") << false;
        QTest::newRow("reduce motion") << true;
    }
    void dotsDrawWhereTheirClockPlacesThem()
    {
        QFETCH(bool, reduceMotion);
        Appearance::shared().setReduceMotion(reduceMotion);
        QCOMPARE(m_dots->property("isAnimated").toBool(), !reduceMotion);
        // Frames come seldom while drifting: the grab draws one now.
        m_dots->update();
        const double before = DriftingParticles::clock();
        const QImage image = AppTestSupport::grab(m_window);
        const double after = DriftingParticles::clock();
        AppTestSupport::saveScreenshot(image, QStringLiteral("particles-%1").arg(reduceMotion ? "still" : "drifting"));
        QVERIFY(after - before < 1.0);
        const double t = reduceMotion ? 0.0 : (before + after) / 2;
        const QPointF origin = m_dots->mapToScene(QPointF(0, 0));
        // The background's own grey, where no dot is: the darkest pixel of
        // the top rows.
        int background = 255;
        for (int x = 0; x < image.width(); x += 7)
            background = std::min(background, qGray(image.pixel(x, 40)));
        int checked = 0;
        int shown = 0;
        for (const DriftingParticles::Particle &p : DriftingParticles::particles()) {
            const QPointF fraction = DriftingParticles::position(p, t);
            const QPointF at = origin + QPointF(fraction.x() * m_dots->width(), fraction.y() * m_dots->height());
            if (p.radius < 1.0 || p.alpha < 0.4 || m_card.contains(at)
                || !image.rect().adjusted(4, 4, -4, -4).contains(at.toPoint()))
                continue;
            ++checked;
            shown += brightestNear(image, at) > background + 25;
        }
        QVERIFY2(checked > 20, qPrintable(QString::number(checked)));
        QVERIFY2(shown >= checked * 9 / 10, qPrintable(QStringLiteral("%1 of %2").arg(shown).arg(checked)));
    }

    // While the dots stand still nothing else moves either: the window draws
    // no frame at all. Drifting, it draws now and then, never faster than the
    // fastest dot moves a pixel.
    void framesFollowTheDrift()
    {
        Appearance::shared().setReduceMotion(true);
        // A frame already under way may land late on a loaded machine: the
        // count starts after a quiet spell.
        FrameCounter settling(m_window);
        for (int i = 0; i < 20; ++i) {
            settling.clear();
            QTest::qWait(300);
            if (settling.count() == 0)
                break;
        }
        QVERIFY(settling.count() == 0);
        FrameCounter still(m_window);
        QTest::qWait(1500);
        QCOMPARE(still.count(), 0);

        Appearance::shared().setReduceMotion(false);
        FrameCounter drifting(m_window);
        QTest::qWait(3000);
        const int fastest = qobject_cast<DriftingParticles *>(m_dots)->pixelInterval();
        QVERIFY2(fastest >= 50, qPrintable(QString::number(fastest)));
        QVERIFY2(drifting.count() >= 1, qPrintable(QString::number(drifting.count())));
        QVERIFY2(drifting.count() <= 3000 / fastest + 3,
                 qPrintable(QStringLiteral("%1 frames, at most one every %2 ms").arg(drifting.count()).arg(fastest)));
    }
};

QH_TEST(ParticlesTests)
#include "ParticlesTests.moc"
