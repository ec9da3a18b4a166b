#include "TestMain.h"
#include "TestSupport.h"

#include "ui/kit/AppSettings.h"
#include "ui/onboarding/NotificationsStepModel.h"

#include "runtime/Completion.h"
#include "runtime/Tasks.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using Permission = NotificationsStepModel::Permission;
using Status = NotificationsStepModel::Status;

namespace {

// A step whose desktop answers with `status`, counting what it is asked.
struct Fixture {
    // Members are destroyed in reverse order, so the step goes before the settings object it
    // points to. Keep this one declared first.
    AppSettings settings{nullptr};
    NotificationsStepModel step;
    // The status action reads this field at each call, so a test can change the desktop's answer
    // halfway through.
    Status status = Status::notDetermined;
    int tests = 0;
    int requests = 0;
    int opened = 0;
    int sounds = 0;

    Fixture()
    {
        step.setSettings(&settings);
        NotificationsStepModel::Actions actions;
        // The actions capture this, so a Fixture must stay where it was built: a copy or a moved
        // one would still count into the old object.
        actions.status = [this]() -> QCoro::Task<Status> { co_return status; };
        actions.request = [this]() -> QCoro::Task<void> {
            // Asking also grants the permission, so the next reading after a request is
            // authorized.
            ++requests;
            status = Status::authorized;
            co_return;
        };
        actions.postTest = [this] { ++tests; };
        actions.openSettings = [this] { ++opened; };
        actions.playSound = [this] { ++sounds; };
        step.setActions(std::move(actions));
    }

    // Polls for up to two seconds and returns false when the reading does not come, so the callers
    // wrap it in QVERIFY.
    bool reads(Permission expected)
    {
        return spinUntil([&] { return step.permission() == expected; }, 2000);
    }
};

} // namespace

Q_DECLARE_METATYPE(std::optional<Permission>)

// The notifications step: its settings, its permission reading and when it
// posts the test notification or plays the sample sound.
class NotificationsStepTests : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function and each table row, so that a scope or sound written by one
    // test is not read by the next.
    void init() { QSettings().clear(); }

    void permissionMapping_data()
    {
        QTest::addColumn<Status>("status");
        QTest::addColumn<Permission>("permission");
        QTest::newRow("not determined") << Status::notDetermined << Permission::notAsked;
        QTest::newRow("denied (no server)") << Status::denied << Permission::denied;
        QTest::newRow("authorized (a server answers)") << Status::authorized << Permission::allowed;
    }
    void permissionMapping()
    {
        QFETCH(Status, status);
        QFETCH(Permission, permission);
        QCOMPARE(NotificationsStepModel::permissionFor(status), permission);
    }

    // Only a change into allowed seen on screen posts; never the first reading.
    void testNotificationRule_data()
    {
        // An empty optional stands for "nothing read yet", which is not the same as notAsked: from
        // notAsked to allowed posts, from empty to allowed does not.
        QTest::addColumn<std::optional<Permission>>("previous");
        QTest::addColumn<Permission>("next");
        QTest::addColumn<bool>("posts");
        const std::optional<Permission> first;
        QTest::newRow("first reading allowed") << first << Permission::allowed << false;
        QTest::newRow("first reading denied") << first << Permission::denied << false;
        QTest::newRow("not asked to allowed") << std::optional(Permission::notAsked) << Permission::allowed << true;
        QTest::newRow("denied to allowed") << std::optional(Permission::denied) << Permission::allowed << true;
        // Reading allowed again is no change, so refreshing the permission does not post a second
        // time.
        QTest::newRow("allowed stays") << std::optional(Permission::allowed) << Permission::allowed << false;
        QTest::newRow("allowed to denied") << std::optional(Permission::allowed) << Permission::denied << false;
        QTest::newRow("not asked to denied") << std::optional(Permission::notAsked) << Permission::denied << false;
    }
    void testNotificationRule()
    {
        QFETCH(std::optional<Permission>, previous);
        QFETCH(Permission, next);
        QFETCH(bool, posts);
        QCOMPARE(NotificationsStepModel::postsTest(previous, next), posts);
    }

    // The permission row and the footer for each scope and reading.
    void rowsAndFooter_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<std::optional<Permission>>("permission");
        QTest::addColumn<bool>("row");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("footer");
        const std::optional<Permission> unread;
        const QString allowed = QStringLiteral("Notifications are allowed.");
        // With the scope off neither row nor footer appears, whatever the permission.
        QTest::newRow("off, allowed") << "off" << std::optional(Permission::allowed) << false << ""
                                      << "";
        QTest::newRow("off, denied") << "off" << std::optional(Permission::denied) << false << ""
                                     << "";
        // Until the first reading ends there is nothing to show, so the row does not flash up for
        // someone who has already allowed notifications.
        QTest::newRow("primary, not read yet") << "primary" << unread << false << ""
                                               << "";
        QTest::newRow("primary, not asked") << "primary" << std::optional(Permission::notAsked) << true << "Allow\u2026"
                                            << "";
        QTest::newRow("inbox, denied") << "inbox" << std::optional(Permission::denied) << true << "Open system settings"
                                       << "";
        // Once allowed, the footer takes the place of the row and its button.
        QTest::newRow("inbox, allowed") << "inbox" << std::optional(Permission::allowed) << false << "" << allowed;
    }
    void rowsAndFooter()
    {
        QFETCH(QString, scope);
        QFETCH(std::optional<Permission>, permission);
        QFETCH(bool, row);
        QFETCH(QString, button);
        QFETCH(QString, footer);
        // The scope is dereferenced without a check, so the table may hold only raw values that
        // NotificationScopes knows.
        const NotificationsStepModel::Rows rows =
            NotificationsStepModel::rowsFor(*NotificationScopes::fromRawValue(scope), permission);
        QCOMPARE(rows.showsRow, row);
        QCOMPARE(rows.button, button);
        QCOMPARE(rows.footer, footer);
        // The row's text is set exactly when the row is shown.
        QCOMPARE(rows.rowText.isEmpty(), !row);
        QVERIFY(!rows.rowText.contains(QStringLiteral("macOS")) && !rows.rowText.contains(QStringLiteral("System S")));
    }

    void defaultsAndWrites()
    {
        Fixture f;
        QCOMPARE(f.step.scope(), QStringLiteral("primary"));
        QVERIFY(f.step.playsSound());
        // Writes past the step, straight to the stored key. An unknown stored value then reads as
        // the default, primary.
        QSettings().setValue(QStringLiteral("notifications"), QStringLiteral("everything"));
        QCOMPARE(f.step.scope(), QStringLiteral("primary"));
        f.step.setScope(QStringLiteral("off"));
        QCOMPARE(QSettings().value(QStringLiteral("notifications")).toString(), QStringLiteral("off"));
        QVERIFY(!f.step.soundRowEnabled());
        // An unknown value passed to the setter is ignored and the scope stays off. It does not
        // fall back to primary as an unknown stored value does.
        f.step.setScope(QStringLiteral("bogus"));
        QCOMPARE(f.step.scope(), QStringLiteral("off"));
        f.step.setPlaysSound(false);
        // Comparing with an optional keeps a stored false apart from a value that cannot be read
        // as a boolean.
        QCOMPARE(AppSettings::toBool(QSettings().value(QStringLiteral("notificationSound"))), std::optional(false));
    }

    // Off to on plays once while on screen; on to off and showing play nothing.
    void sampleSound()
    {
        Fixture f;
        // This goes from off to on as well, but before start(), so it must stay silent.
        f.step.setPlaysSound(false);
        f.step.setPlaysSound(true);
        QCOMPARE(f.sounds, 0); // not on screen yet
        f.step.start();
        QCOMPARE(f.sounds, 0); // showing plays nothing
        f.step.setPlaysSound(false);
        QCOMPARE(f.sounds, 0);
        f.step.setPlaysSound(true);
        QCOMPARE(f.sounds, 1);
        // The sound is already on, so this is no change and the count stays at one.
        f.step.setPlaysSound(true);
        QCOMPARE(f.sounds, 1);
        // A change made elsewhere (the settings window) counts as well.
        f.settings.setNotificationSound(false);
        // This goes through the settings object and not the step's own setter, so the step has to
        // follow changes in the settings to play it.
        f.settings.setNotificationSound(true);
        QCOMPARE(f.sounds, 2);
    }

    // First reading not asked; "Allow…" asks, reads allowed, posts once.
    void allowPostsTheTestOnce()
    {
        Fixture f;
        QCOMPARE(f.step.permissionText(), QString());
        f.step.start();
        QVERIFY(f.reads(Permission::notAsked));
        QCOMPARE(f.step.permissionButton(), QStringLiteral("Allow\u2026"));
        QCOMPARE(f.tests, 0);
        // Pressing runs the request and then reads the permission again. The change from notAsked
        // to allowed is what posts the test.
        f.step.pressPermissionButton();
        QVERIFY(f.reads(Permission::allowed));
        QCOMPARE(f.requests, 1);
        QCOMPARE(f.tests, 1);
        QCOMPARE(f.step.footer(), QStringLiteral("Notifications are allowed."));
        f.step.refreshPermission();
        // The refreshed reading equals the old one, so there is no change to wait for. The pause
        // gives the coroutine time to finish; without it the count could be checked too early.
        QTest::qWait(10);
        QCOMPARE(f.tests, 1);
    }

    // Denied: the button opens the settings; allowed later, seen when the
    // application becomes active again, posts the test.
    void deniedThenAllowedOutside()
    {
        Fixture f;
        f.status = Status::denied;
        f.step.start();
        QVERIFY(f.reads(Permission::denied));
        f.step.pressPermissionButton();
        QCOMPARE(f.opened, 1);
        // Once denied, the button must not ask the desktop again; it leads to the system settings
        // instead.
        QCOMPARE(f.requests, 0);
        f.status = Status::authorized;
        // Called directly here, in place of the application becoming active. The reading goes from
        // denied to allowed and posts.
        f.step.refreshPermission();
        QVERIFY(f.reads(Permission::allowed));
        QCOMPARE(f.tests, 1);

        // The counterpart: here the first reading is already allowed, so nothing has changed on
        // screen and nothing is posted.
        Fixture already;
        already.status = Status::authorized;
        already.step.start();
        QVERIFY(already.reads(Permission::allowed));
        QTest::qWait(10);
        QCOMPARE(already.tests, 0);
    }

    // A reading that ends after the step went changes nothing.
    void lateReadingAfterTheStepWent()
    {
        // The status action waits on this, which keeps the reading unfinished until set() is
        // called. It is declared outside the block so that it outlives the step.
        Completion<Status> answer;
        int posted = 0;
        {
            AppSettings settings{nullptr};
            // Held by pointer so that the step can be destroyed at a chosen moment, while its
            // reading is still waiting.
            auto step = std::make_unique<NotificationsStepModel>();
            step->setSettings(&settings);
            NotificationsStepModel::Actions actions;
            actions.status = [&]() -> QCoro::Task<Status> { co_return co_await answer.wait(); };
            actions.postTest = [&] { ++posted; };
            step->setActions(std::move(actions));
            step->start();
            step.reset();
        }
        // The answer arrives when both the step and its settings are gone. It would have been a
        // first reading, which posts nothing anyway, so the test also relies on the late answer
        // not touching the destroyed step.
        answer.set(Status::authorized);
        // Lets whatever the answer wakes up run before the count is checked.
        QTest::qWait(20);
        QCOMPARE(posted, 0);
    }
};

QH_TEST(NotificationsStepTests)
#include "NotificationsStepTests.moc"
