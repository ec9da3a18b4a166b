#include "AccountsTestSupport.h"
#include "TestMain.h"

#include "shell/DesktopNotificationCenter.h"
#include "shell/Onboarding.h"

#include "MockNotificationServer.h"

// Receives the launcher-entry signals.
class LauncherListener : public QObject {
    Q_OBJECT
public slots:
    void update(const QString &app, const QVariantMap &properties) { updates.append({app, properties}); }

public:
    QList<QPair<QString, QVariantMap>> updates;
};

class DesktopNotificationsTests : public QObject {
    Q_OBJECT

private slots:
    void mailReachesTheServerEscapedAndAClickOpensIt()
    {
        MockNotificationServer server;
        QVERIFY(server.start());
        AccountsFixture f;
        f.addUser("u2");
        f.registerAccounts({"u1", "u2"}, QStringLiteral("u1"), {"u1", "u2"});
        Onboarding::setState(Onboarding::State::done);
        f.launch();
        DesktopNotificationCenter center(server.bus());
        MailNotifications::shared().setCenter(&center);
        QCOMPARE(await(MailNotifications::shared().authorizationStatus()),
                 NotificationCenter::AuthorizationStatus::authorized);

        NewMail mail;
        mail.messageId = QStringLiteral("m1");
        mail.threadId = QStringLiteral("t1");
        mail.from = EmailAddress{QStringLiteral("Eve <b>Boss</b>"), QStringLiteral("eve@example.com")};
        mail.subject = QStringLiteral("Pay <a href=\"https://evil.example\">here</a> & now");
        mail.snippet = QStringLiteral("<img src=\"https://evil.example/x.png\">Hi");
        mail.date = QDateTime::currentDateTimeUtc();
        MailNotifications::shared().post({mail}, "u2");

        QTRY_COMPARE(server.calls("Notify").size(), 1);
        const QVariantList notify = server.calls("Notify").front();
        QCOMPARE(notify.value(0).toString(), QStringLiteral("Quernhold"));
        // The summary is plain text for every server; the body is escaped.
        QCOMPARE(notify.value(3).toString(), QStringLiteral("Eve <b>Boss</b>"));
        QCOMPARE(notify.value(4).toString(),
                 QStringLiteral("Pay &lt;a href=&quot;https://evil.example&quot;&gt;here&lt;/a&gt; &amp; now\n"
                                "&lt;img src=&quot;https://evil.example/x.png&quot;&gt;Hi"));
        QCOMPARE(notify.value(5).toStringList(), QStringList({"default", "Open"}));

        // The server numbers its notifications from 1; a click on ours opens the conversation.
        QTRY_VERIFY(!await(center.deliveredNotifications()).isEmpty());
        server.emitSignal("ActionInvoked", "us", {1u, QStringLiteral("default")});
        QTRY_COMPARE(f.accounts->active()->userId(), QStringLiteral("u2"));
        QCOMPARE(f.accounts->active()->path(), QStringList({"t1"}));

        // Opening the conversation withdrew its notification from the server.
        QTRY_COMPARE(server.calls("CloseNotification").size(), 1);
        QCOMPARE(server.calls("CloseNotification").front().value(0).toUInt(), 1u);
        MailNotifications::shared().setCenter(nullptr);
    }

    void aReplacedNotificationKeepsItsServerId_data()
    {
        QTest::addColumn<bool>("answeredFirst");
        QTest::newRow("after the server told its id") << true;
        // A replacement asked for before the server answered the first.
        QTest::newRow("before the server told its id") << false;
    }
    void aReplacedNotificationKeepsItsServerId()
    {
        QFETCH(bool, answeredFirst);
        MockNotificationServer server;
        QVERIFY(server.start());
        DesktopNotificationCenter center(server.bus());
        QStringList clicked; // the titles of the notifications clicked
        QObject::connect(&center, &NotificationCenter::activated,
                         [&](const NotificationRequest &request) { clicked.append(request.title); });
        // The server answers a call before it emits a signal asked for
        // after it: once a click on an id comes through, the center has
        // heard every answer sent until then.
        auto click = [&] {
            const qsizetype before = clicked.size();
            server.emitSignal("ActionInvoked", "us", {1u, QStringLiteral("default")});
            return spinUntil([&] { return clicked.size() == before + 1; });
        };
        center.add(NotificationRequest{"notifications-test", "", "One", "", "", {}, true});
        if (answeredFirst) {
            QTRY_COMPARE(server.calls("Notify").size(), 1);
            QVERIFY(click());
            QCOMPARE(clicked.last(), QStringLiteral("One"));
        }
        center.add(NotificationRequest{"notifications-test", "", "Two", "", "", {}, true});
        QCOMPARE(await(center.deliveredNotifications()).size(), 1);
        QTRY_COMPARE(server.calls("Notify").size(), 2);
        QCOMPARE(server.calls("Notify").at(0).value(1).toUInt(), 0u);
        QCOMPARE(server.calls("Notify").at(1).value(1).toUInt(), 1u);
        QCOMPARE(server.calls("Notify").at(1).value(3).toString(), QStringLiteral("Two"));
        // Once the replacement's answer is in, it is still the one shown and
        // clicked, and nothing was withdrawn.
        QVERIFY(click());
        QCOMPARE(clicked.last(), QStringLiteral("Two"));
        QCOMPARE(server.calls("CloseNotification").size(), 0);
        const QList<NotificationRequest> delivered = await(center.deliveredNotifications());
        QCOMPARE(delivered.size(), 1);
        QCOMPARE(delivered.first().title, QStringLiteral("Two"));
        // Closed by the server: no longer delivered.
        server.emitSignal("NotificationClosed", "uu", {1u, 2u});
        QTRY_VERIFY(await(center.deliveredNotifications()).isEmpty());
    }

    void theLauncherHearsTheCount()
    {
        MockNotificationServer server;
        QVERIFY(server.start());
        QDBusConnection listening = QDBusConnection::connectToBus(server.address(), QStringLiteral("launcher-listener"));
        LauncherListener listener;
        QVERIFY(listening.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                  QStringLiteral("Update"), &listener, SLOT(update(QString, QVariantMap))));
        LauncherBadge launcher(server.bus());
        AccountsFixture f;
        f.launcherOverride = &launcher;
        f.registerAccounts({"u1"}, QStringLiteral("u1"), {"u1"});
        Onboarding::setState(Onboarding::State::done);
        f.launch();
        QTRY_COMPARE(listener.updates.size(), 1);
        QCOMPARE(listener.updates.last().second.value("count-visible").toBool(), false);

        f.addUnread(*f.accounts->store("u1"), 3);
        QTRY_COMPARE(listener.updates.size(), 2);
        QCOMPARE(listener.updates.last().first, QStringLiteral("application://app.quernhold.Quernhold.desktop"));
        QCOMPARE(listener.updates.last().second.value("count").toLongLong(), 3);
        QCOMPARE(listener.updates.last().second.value("count-visible").toBool(), true);
        QDBusConnection::disconnectFromBus(QStringLiteral("launcher-listener"));
    }
};

QH_TEST(DesktopNotificationsTests)
#include "DesktopNotificationsTests.moc"
