/*
 * Opens one QML gallery window per test and checks it from outside, by item properties, simulated
 * clicks and the pixels of grabbed images. One application object lives for the whole run and
 * lends its QML engine to every window, so windows are locals that end with their test. Tests
 * steer the gallery by setting its "page" and "step" properties, then look items up by object name
 * once the change has arrived. Zoom, look, settings and the notification centre are process-wide
 * singletons shared by all tests, so a test that changes zoom, look or centre puts it back at its
 * end. Colour checks compare sampled pixels by a summed channel difference with a tolerance.
 */
#include "AppTestSupport.h"
#include "MockNotificationServer.h"
#include "TestMain.h"

#include "shell/InterfaceZoom.h"
#include "shell/MailNotifications.h"
#include "shell/QuernholdApp.h"
#include "ui/kit/AppSettings.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/Theme.h"
#include "ui/onboarding/ZeroStepModel.h"

#include "runtime/Tasks.h"

#include <QFont>
#include <QLocale>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QGuiApplication>
#include <QTcpServer>
#include <QTest>

// The onboarding's later steps and its live preview in a real window: each
// step's picture at both zooms in both looks, drawing without a GPU, text
// from outside shown as written, and the confetti over live controls.
class OnboardingPreviewTests : public QObject {
    Q_OBJECT

    std::unique_ptr<QuernholdApp> m_app;

    // The caller owns the window and must drop it before m_app, whose engine built it. A load or
    // creation error is logged and gives null, so callers check the result before using it.
    std::unique_ptr<QQuickWindow> show(const QVariantMap &properties)
    {
        QQmlComponent component(&m_app->engine(),
                                QUrl::fromLocalFile(QStringLiteral(QH_TEST_DATA_DIR "/OnboardingPreviewGallery.qml")));
        if (!component.isReady()) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        std::unique_ptr<QQuickWindow> window(
            qobject_cast<QQuickWindow *>(component.createWithInitialProperties(properties)));
        // The exposure result is dropped on purpose: a window that is not exposed in time is still
        // returned, and the test's own checks decide.
        if (!window)
            qWarning().noquote() << component.errorString();
        else
            (void)QTest::qWaitForWindowExposed(window.get());
        return window;
    }

    // Depth-first search that returns the first visible match, or null. An item fully faded by
    // opacity still counts as visible, so during a change of step the outgoing item can still be
    // found. Look items up again after a change instead of keeping the pointer.
    static QQuickItem *find(QQuickItem *root, const QString &name)
    {
        if (root->objectName() == name && root->isVisible())
            return root;
        for (QQuickItem *child : root->childItems()) {
            if (QQuickItem *found = find(child, name))
                return found;
        }
        return nullptr;
    }
    static QQuickItem *named(QQuickWindow &window, const QString &name) { return find(window.contentItem(), name); }

    // Clicks the item's centre in scene coordinates, so whatever lies on top at that point gets
    // the event first.
    static void click(QQuickWindow &window, QQuickItem *item)
    {
        // On null this fails the test but returns from this helper only; the caller's next lines
        // still run.
        QVERIFY(item);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    }

    // Takes four pictures, light then dark at zoom 1.0 and again at 2.0, named like
    // "onboarding-preview-theme-zoom1.0-light". It ends at zoom 1.0 in light, whatever was set
    // before, so a caller that needs another state must set it again.
    static void screenshots(QQuickWindow &window, const QString &name, const std::function<void()> &settle = {})
    {
        for (double scale : {1.0, 2.0}) {
            for (bool dark : {false, true}) {
                InterfaceZoom::shared().setScale(scale);
                Appearance::shared().setApplied(dark);
                // Gives the new zoom and look time to be applied and drawn; settle, when given,
                // runs after this and just before the grab.
                QTest::qWait(400);
                if (settle)
                    settle();
                AppTestSupport::saveScreenshot(AppTestSupport::grab(&window),
                                               QStringLiteral("onboarding-%1-zoom%2-%3")
                                                   .arg(name)
                                                   .arg(scale, 0, 'f', 1)
                                                   .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
            }
        }
        InterfaceZoom::shared().setScale(1.0);
        Appearance::shared().setApplied(false);
        QTest::qWait(100);
    }

    // Sum of the three channel differences, from 0 for equal colours to 765 for black against
    // white; alpha is ignored. For example 0x808080 against 0xf5f5f5 gives 3 × 117 = 351.
    static int distance(QRgb a, QRgb b)
    {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
    }

private slots:
    void initTestCase()
    {
        // Fixes number formatting whatever the machine's locale: the cutoff test expects "1,492"
        // with an en_US comma. It is set before the application is built.
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        AppTestSupport::clearSettings();
        m_app = std::make_unique<QuernholdApp>(nullptr);
    }
    void cleanupTestCase() { m_app.reset(); }
    void init() { AppTestSupport::clearSettings(); }

    // Each step's preview: the typed reply, the label chips, the banner and
    // the empty window, at both zooms in both looks.
    void previewPerStep()
    {
        auto window = show({{"page", "notifications"}, {"step", "theme"}});
        QVERIFY(window);
        QQuickItem *preview = named(*window, "preview");
        QVERIFY(preview);
        screenshots(*window, "preview-theme");

        window->setProperty("step", "drafts");
        // The reply is typed out over time, so this polls for its end, the sign-off with the name,
        // for up to six seconds. The lookup is repeated on each poll because the item may not be
        // there yet.
        QVERIFY(QTest::qWaitFor(
            [&] {
                QQuickItem *text = named(*window, "draftText");
                return text && text->property("text").toString().contains("Best,<br>Ada");
            },
            6000));
        screenshots(*window, "preview-drafts");

        window->setProperty("step", "labels");
        QTRY_VERIFY(named(*window, "previewWindow_shared"));
        QQuickItem *shared = named(*window, "previewWindow_shared");
        QTRY_COMPARE(shared->property("sidebar").toList().size(), 4);
        // Only the sidebar is waited for. The rows are read once, so at least four must be present
        // by the time the sidebar has its four entries.
        QCOMPARE(shared->property("rows").toList().at(2).toMap().value("labelName").toString(),
                 QStringLiteral("Receipts"));
        QCOMPARE(shared->property("rows").toList().at(3).toMap().value("hasLabel").toBool(), false);
        screenshots(*window, "preview-labels");

        window->setProperty("step", "notifications");
        // Which of the two items shows depends on whether a notification server answers on the
        // machine running the test, so either will do here.
        QTRY_VERIFY(named(*window, "notificationsFooter") || named(*window, "permissionRow"));
        AppSettings::shared().setNotifications(NotificationScope::inbox);
        QTest::qWait(600);
        screenshots(*window, "preview-notifications-inbox");
        // Puts the scope back before the next step's pictures.
        AppSettings::shared().setNotifications(NotificationScope::primary);

        window->setProperty("step", "zero");
        window->setProperty("page", "zero");
        QTRY_VERIFY(named(*window, "previewInboxZero"));
        screenshots(*window, "preview-zero");
    }

    // A window giving way to another fades out with what it showed, not
    // emptied at once into a bare window.
    void anOutgoingWindowFadesWithItsContent()
    {
        // The test has to catch the window at an opacity below 1, so motion must not be reduced.
        Appearance::shared().setReduceMotion(false);
        auto window = show({{"page", "notifications"}, {"step", "labels"}});
        QVERIFY(window);
        QTRY_VERIFY(named(*window, "previewWindow_shared"));
        // The item may be destroyed once its fade ends. QPointer then turns null, which the
        // polling below reads as gone.
        const QPointer<QQuickItem> shared = named(*window, "previewWindow_shared");
        QTRY_VERIFY(!shared->property("rows").toList().isEmpty());
        // Copies taken before the switch are what each later poll is compared with, so any change
        // of content counts, not just an empty list.
        const QVariantList rows = shared->property("rows").toList();
        const QVariantList sidebar = shared->property("sidebar").toList();
        QVERIFY(!sidebar.isEmpty());

        window->setProperty("step", "zero");
        window->setProperty("page", "zero");
        bool sawItFading = false;
        bool emptiedWhileShown = false;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Tested first, because content cleared after the window has gone is allowed; only
                // a change while it is still visible counts.
                if (!shared || !shared->isVisible())
                    return true;
                if (shared->opacity() < 1)
                    sawItFading = true;
                if (shared->property("rows").toList() != rows || shared->property("sidebar").toList() != sidebar)
                    emptiedWhileShown = true;
                return false;
            },
            3000));
        // Without this the test would also pass if the window vanished at once, since no poll
        // would then have seen it emptied.
        QVERIFY(sawItFading);
        QVERIFY(!emptiedWhileShown);
        QTRY_VERIFY(named(*window, "previewInboxZero"));
    }

    // Drawn through the GPU-free path the same: the desktop shows at the
    // window's clipped corner, the sidebar inside it, the shadow below it.
    void roundedCornerAndShadowDraw_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::newRow("1.0") << 1.0;
        QTest::newRow("2.0") << 2.0;
    }
    void roundedCornerAndShadowDraw()
    {
        QFETCH(double, zoom);
        // Set before the window is created, so it is built at this zoom. The corner, sidebar and
        // edge points below are the same at both zooms; only the last point moves with it.
        InterfaceZoom::shared().setScale(zoom);
        auto window = show({{"page", "window"}});
        QVERIFY(window);
        QTest::qWait(300);
        const QImage image = AppTestSupport::grab(window.get()).convertToFormat(QImage::Format_RGB32);
        const qreal dpr = image.devicePixelRatio();
        // Takes logical window coordinates and scales them to the image's device pixels, so the
        // same points hold on a high-density screen.
        const auto at = [&](double x, double y) { return image.pixel(int(x * dpr), int(y * dpr)); };
        const QRgb grey = qRgb(0x80, 0x80, 0x80);
        AppTestSupport::saveScreenshot(image, QStringLiteral("onboarding-window-pixels-zoom%1").arg(zoom, 0, 'f', 1));
        // Were the sidebar's 0xf5 colour to reach this pixel, the distance would be 351. The limit
        // of 30 leaves room for a blended edge and a little shadow over the grey.
        QVERIFY2(distance(at(101, 101), grey) < 30, "the corner is clipped round");
        QVERIFY(distance(at(130, 450), qRgb(0xf5, 0xf5, 0xf5)) < 12);
        QVERIFY2(distance(at(400, 500 + 6), grey) > 12, "a shadow lies below the window");
        // Past the shadow's reach (offset 14, blur 30, both times 1.3 zoom) the grey is clean.
        QVERIFY(distance(at(400, 500 + 74 * 1.3 * zoom + 40), grey) < 6);
        InterfaceZoom::shared().setScale(1.0);
    }

    // Text from outside (the account's name in the reply, label names on
    // chips) shows as written: markup is not read, nothing is fetched.
    void outsideTextIsPlain()
    {
        QTcpServer server;
        // With no port given the system picks a free one, so the markup below can only be built
        // after this call.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        int connections = 0;
        connect(&server, &QTcpServer::newConnection, this, [&] { ++connections; });
        const QString img = QStringLiteral("<img src=\"http://127.0.0.1:%1/x.png\">").arg(server.serverPort());
        // The same markup serves as account name, label name and enabled label; the last two must
        // match for the label to count as enabled.
        auto window = show({{"page", "notifications"},
                            {"step", "drafts"},
                            {"accountName", img + " Mallory"},
                            {"labelOptions", QVariantList{QVariantMap{{"name", img}, {"backgroundColor", "#3c78d8"}}}},
                            {"enabledLabels", QStringList{img}}});
        QVERIFY(window);
        // The line break after "Best," is the reply's own markup and stays a tag, while the name's
        // "<" must arrive as "&lt;". Waiting until U+258D is gone as well keeps the check below
        // from reading the text too early.
        QVERIFY(QTest::qWaitFor(
            [&] {
                QQuickItem *text = named(*window, "draftText");
                return text && text->property("text").toString().contains("Best,<br>&lt;img")
                       && !text->property("text").toString().contains(QChar(0x258D));
            },
            6000));
        const QString shown = named(*window, "draftText")->property("text").toString();
        QVERIFY2(shown.contains("&lt;img") && !shown.contains("<img"), qPrintable(shown));
        window->setProperty("step", "labels");
        // Runs the event loop so that a request started by the chips, or earlier by the reply,
        // would reach the server and be counted before the comparison.
        QTest::qWait(500);
        AppTestSupport::saveScreenshot(AppTestSupport::grab(window.get()), QStringLiteral("onboarding-plain-text"));
        QCOMPARE(connections, 0);
    }

    // The cutoff panel after the first sync, by clicks: counts per row, the
    // summary follows the chosen row.
    void zeroStepChoosesByClicks()
    {
        auto window = show({{"page", "zero"}, {"step", "zero"}});
        QVERIFY(window);
        QQuickItem *loader = named(*window, "zeroLoader");
        QVERIFY(loader);
        // The step is not found by name but taken from the loader's "item", and its model from the
        // step, so the test can feed the model directly.
        auto *step = loader->property("item").value<QQuickItem *>();
        QVERIFY(step);
        auto *model = step->property("model").value<ZeroStepModel *>();
        QVERIFY(model);
        screenshots(*window, "zero-syncing");
        const double now = double(QDateTime::currentSecsSinceEpoch());
        // Conversation i is 3i hours and 30 minutes old. The half hour keeps every age clear of
        // the 24-hour mark, so the seconds the test takes cannot move one across it.
        model->setLoader([now]() -> QCoro::Task<QList<double>> {
            QList<double> dates;
            for (int i = 0; i < 1500; ++i)
                dates.append(now - i * 3600.0 * 3 - 1800);
            co_return dates;
        });
        // A copy of the idle status with the initial sync marked as over. It is handed in after
        // the loader, so anything it sets off finds these dates.
        SyncStatus synced = SyncStatus::idle;
        synced.isInitialSync = false;
        model->setStatus(synced);
        QTRY_VERIFY(model->loaded());
        QTRY_VERIFY(named(*window, "cutoffPanel"));
        click(*window, named(*window, "cutoff_day"));
        QTRY_COMPARE(model->cutoffText(), QStringLiteral("day"));
        // Conversations 0 to 7 are at most 21.5 hours old and stay; number 8 is 24.5 hours old, so
        // 1500 - 8 = 1492 move.
        QCOMPARE(named(*window, "zeroSummary")->property("text").toString(),
                 QStringLiteral("1,492 conversations move to Done; 8 stay in your inbox."));
        screenshots(*window, "zero-panel");
    }

    // No notification server: the denied row, whose button opens the
    // settings; a server appearing and the application active again: allowed,
    // and the server got one test notification.
    void permissionFollowsTheServer()
    {
        MockNotificationServer server;
        // Starts the bus alone. Nothing on it answers for notifications until startServer below,
        // which gives the denied state first.
        QVERIFY(server.startBus());
        DesktopNotificationCenter center(server.bus());
        // Kept to be put back at the end, because the centre set next is a local of this test.
        QPointer<NotificationCenter> previous = MailNotifications::shared().center();
        MailNotifications::shared().setCenter(&center);
        int opened = 0;
        MailNotifications::shared().setSettingsOpener([&] { ++opened; });
        auto window = show({{"page", "notifications"}, {"step", "notifications"}});
        QVERIFY(window);
        QTRY_VERIFY(named(*window, "permissionButton"));
        QCOMPARE(named(*window, "permissionButton")->property("text").toString(),
                 QStringLiteral("Open system settings"));
        QTest::qWait(400);
        screenshots(*window, "notifications-denied");
        click(*window, named(*window, "permissionButton"));
        // Read straight after the click with no wait, so the opener has to run while the click is
        // being handled.
        QCOMPARE(opened, 1);

        QVERIFY(server.startServer());
        // Sends the signal by hand in place of a user coming back to the application; the server
        // appearing is not relied on alone to refresh the row.
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        QTRY_VERIFY(named(*window, "notificationsFooter"));
        QCOMPARE(named(*window, "notificationsFooter")->property("text").toString(),
                 QStringLiteral("Notifications are allowed."));
        QTRY_COMPARE(server.calls(QStringLiteral("Notify")).size(), 1);
        // In the desktop notification interface the fourth argument of Notify, index 3, is the
        // summary line.
        QCOMPARE(server.calls(QStringLiteral("Notify")).front().value(3).toString(),
                 QStringLiteral("Notifications are on"));
        QTRY_VERIFY(!named(*window, "permissionButton"));
        screenshots(*window, "notifications-allowed");
        // Choosing Off hides the footer and dims the sound row.
        AppSettings::shared().setNotifications(NotificationScope::off);
        QTRY_VERIFY(!named(*window, "notificationsFooter"));

        // The order matters: the window goes first, then the opener that refers to the local
        // counter, then the local centre is replaced, all before those locals are destroyed.
        window.reset();
        MailNotifications::shared().setSettingsOpener({});
        MailNotifications::shared().setCenter(previous);
    }

    // The scope picker and the sound switch draw in the theme's colours at
    // every zoom: the control style's own palette stays light in dark mode.
    void notificationControlsFollowTheLook_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<bool>("dark");
        // Gives four rows, tagged "1.0-light" to "2.0-dark"; the tag also ends the screenshot's
        // name.
        for (double zoom : {1.0, 2.0})
            for (bool dark : {false, true})
                QTest::addRow("%.1f-%s", zoom, dark ? "dark" : "light") << zoom << dark;
    }
    void notificationControlsFollowTheLook()
    {
        QFETCH(double, zoom);
        QFETCH(bool, dark);
        // The track is sampled in its off state, where the knob sits left of the point at three
        // quarters of the width.
        AppSettings::shared().setNotificationSound(false);
        InterfaceZoom::shared().setScale(zoom);
        Appearance::shared().setApplied(dark);
        auto window = show({{"page", "notifications"}, {"step", "notifications"}});
        QVERIFY(window);
        // Parks the pointer in the window's corner so that no hover colour falls on the sampled
        // controls.
        QTest::mouseMove(window.get(), QPoint(2, 2));
        QTest::qWait(400);
        QQuickItem *picker = named(*window, "notificationScopePicker");
        QQuickItem *toggle = named(*window, "notificationSoundSwitch");
        QVERIFY(picker && toggle);
        const QImage image = AppTestSupport::grab(window.get()).convertToFormat(QImage::Format_RGB32);
        const qreal dpr = image.devicePixelRatio();
        const auto at = [&](QQuickItem *item, QPointF local) {
            const QPointF scene = item->mapToScene(local);
            return QColor(image.pixel(int(scene.x() * dpr), int(scene.y() * dpr)));
        };
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        AppTestSupport::saveScreenshot(image, QStringLiteral("onboarding-notification-controls-") + tag);

        // The picker's face, between its title and its chevron, is the content colour.
        const QColor face = at(picker, {picker->width() - 26 * zoom, picker->height() / 2});
        const QColor content = Theme().content();
        QVERIFY2(distance(face.rgb(), content.rgb()) < 12, qPrintable(face.name() + " for " + content.name()));
        // The switched-off track, beside its knob, is light in light and dark in dark.
        const QColor track = at(toggle, {toggle->width() * 0.75, toggle->height() / 2});
        // Lightness runs from 0 to 255, and the two bounds do not overlap, so a track that kept
        // one colour in both looks would fail in one of them.
        QVERIFY2(dark ? track.lightness() < 110 : track.lightness() > 180, qPrintable(track.name()));
        // The picker's lengths follow the zoom.
        QCOMPARE(picker->height(), 26 * zoom);
        // Expected heights are 26 and 52, and font sizes 12 and 24 pixels, at zoom 1 and 2.
        QCOMPARE(picker->property("font").value<QFont>().pixelSize(), qRound(12 * zoom));

        InterfaceZoom::shared().setScale(1.0);
        Appearance::shared().setApplied(false);
    }

    // Confetti in both lower corners at 1 s, none after 4 s, and a click
    // meanwhile reaches the control beneath.
    void confettiOverControls()
    {
        auto window = show({{"page", "notifications"}, {"step", "theme"}});
        QVERIFY(window);
        QTest::qWait(300);
        // The reference picture, taken after a short settling time so that later differences come
        // from the celebration.
        const QImage before = AppTestSupport::grab(window.get()).convertToFormat(QImage::Format_RGB32);
        window->setProperty("celebrating", true);
        QTest::qWait(1000);
        const QImage during = AppTestSupport::grab(window.get()).convertToFormat(QImage::Format_RGB32);
        AppTestSupport::saveScreenshot(during, QStringLiteral("onboarding-confetti-1s"));
        // Samples every second point in both directions and counts those whose colour moved by
        // more than 60, which leaves out faint changes. Both pictures must have the same size and
        // pixel ratio.
        const auto changed = [&](const QRect &area) {
            int count = 0;
            const qreal dpr = during.devicePixelRatio();
            for (int y = area.top(); y <= area.bottom(); y += 2)
                for (int x = area.left(); x <= area.right(); x += 2)
                    count +=
                        distance(before.pixel(int(x * dpr), int(y * dpr)), during.pixel(int(x * dpr), int(y * dpr)))
                        > 60;
            return count;
        };
        // Each area is 450 by 500, so 225 × 250 = 56,250 points are sampled and more than 20 must
        // differ. The second one ends at x = 1399, so the window must be at least 1400 wide and
        // 900 high.
        QVERIFY(changed(QRect(0, 400, 450, 500)) > 20);
        QVERIFY(changed(QRect(950, 400, 450, 500)) > 20);
        click(*window, named(*window, "beneath"));
        QCOMPARE(window->property("pressedBeneath").toInt(), 1);
        // The test never clears the property itself; the confetti's end has to do that.
        QTRY_VERIFY_WITH_TIMEOUT(!window->property("celebrating").toBool(), 5000);
        QVERIFY(!named(*window, "confetti"));
    }
};

QH_TEST(OnboardingPreviewTests)
#include "OnboardingPreviewTests.moc"
