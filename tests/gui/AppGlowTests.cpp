/*
 * Draws a VoiceGlow item over the application's own main window and judges the result by its
 * pixels. One picture is taken before the glow exists and one after its presence reaches 1, and
 * both must have the same size so that a position means the same spot in each. Near the bottom
 * edge the second picture must be brighter and coloured, while the centre must stay almost as it
 * was.
 */
#include "AppTestSupport.h"
#include "MemoryKeychain.h"
#include "TestMain.h"

#include "account/AppConfig.h"
#include "shell/QuernholdApp.h"
#include "shell/WindowManager.h"
#include "ui/kit/Appearance.h"

#include "VoiceGlowKit/VoiceGlow.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// The channels are added, so the range is 0 to 765 and the thresholds below are on that scale.
int brightness(QRgb pixel)
{
    return qRed(pixel) + qGreen(pixel) + qBlue(pixel);
}

// The gap between the strongest and the weakest channel: 0 for a grey, 110 for (200, 120, 90). It
// tells coloured light from plain white light.
int spread(QRgb pixel)
{
    return std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}) - std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)});
}

} // namespace

// The voice glow's shader drawn in the application's own main window, set up
// as the program sets up its windows: through OpenGL, which on a machine
// without a graphics device (as here, under Xvfb) is Mesa's llvmpipe.
class AppGlowTests : public QObject {
    Q_OBJECT

private slots:
    void glowDrawsInTheMainWindow()
    {
        Appearance::shared().setSettingText(QStringLiteral("dark"));
        AccountsStore::Options options;
        options.root = AppConfig::standard();
        options.keychain = std::make_shared<MemoryKeychain>();
        QuernholdApp app(nullptr, options);
        QQuickWindow *window = app.windows()->openMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
        // The first picture needs a settled window: a phase change after it would alter pixels
        // that are later put down to the glow.
        QTRY_COMPARE(app.accounts()->phase(), AccountsStore::Phase::SignedOut);
        const QImage before = AppTestSupport::grab(window);

        QQmlComponent component(&app.engine());
        component.setData(R"(
            import QtQuick
            import VoiceGlowKit
            VoiceGlow {
                z: 100
                type: "mobile"
                theme: "dark"
                colorVariant: "colorful"
                cornerRadius: 16
                level: 0.7
                active: true
                options: ({ idle: 0.35, saturation: 2.0, strength: 1.0 })
            }
        )",
                          QUrl(QStringLiteral("qrc:/appglow/Glow.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> made(component.create());
        auto *glow = qobject_cast<VoiceGlow *>(made.get());
        QVERIFY(glow);
        // This sets the visual parent only. `made` still owns the glow and, being declared after
        // `app`, destroys it first.
        glow->setParentItem(window->contentItem());
        glow->setSize(window->contentItem()->size());
        QTRY_VERIFY_WITH_TIMEOUT(glow->presence() >= 1.0, 10000);
        const QImage image = AppTestSupport::grab(window);
        AppTestSupport::saveScreenshot(image, QStringLiteral("glow-in-main-window"));
        QCOMPARE(image.size(), before.size());

        // Along the middle of the bottom edge the glow's band lights the
        // window in colour; the middle of the window shows as before.
        const int w = image.width();
        const int h = image.height();
        int lit = 0;
        int coloured = 0;
        int columns = 0;
        // With w = 1200, x runs from 400 to 796, which is 37 columns; then lit must be at least 28
        // and coloured at least 19.
        for (int x = w / 3; x < w * 2 / 3; x += 11) {
            ++columns;
            const QRgb now = image.pixel(x, h - 4);
            lit += brightness(now) > brightness(before.pixel(x, h - 4)) + 150;
            coloured += spread(now) > 40;
        }
        QVERIFY2(lit > columns * 3 / 4, qPrintable(QStringLiteral("%1 of %2").arg(lit).arg(columns)));
        QVERIFY2(coloured > columns / 2, qPrintable(QStringLiteral("%1 of %2").arg(coloured).arg(columns)));
        const QRgb middle = image.pixel(w / 2, h / 2);
        QVERIFY2(std::abs(brightness(middle) - brightness(before.pixel(w / 2, h / 2))) < 30,
                 qPrintable(QString::number(middle, 16)));
        Appearance::shared().setSettingText(QStringLiteral("light"));
    }
};

QH_TEST(AppGlowTests)
#include "AppGlowTests.moc"
