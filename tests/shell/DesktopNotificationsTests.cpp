#include "AccountsTestSupport.h"
#include "TestMain.h"

#include "shell/DesktopNotificationCenter.h"
#include "shell/Onboarding.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>

namespace {

const QString mockInterface = QStringLiteral("org.freedesktop.DBus.Mock");

// A session bus of this test's own with a notification server on it: the
// mock server of python3-dbusmock, which records every call.
class MockNotificationServer {
public:
    bool start()
    {
        daemon_.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        if (!daemon_.waitForReadyRead(10000))
            return false;
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        bus_ = QDBusConnection::connectToBus(address_, QStringLiteral("notifications-test"));
        if (!bus_.isConnected())
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        mock_.setProcessEnvironment(env);
        mock_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Debian's python3 holds the mock module.
        mock_.start(QStringLiteral("/usr/bin/python3"),
                    {"-m", "dbusmock", "--template", "notification_daemon"});
        return spinUntil([&] {
            return bus_.interface()->isServiceRegistered(QLatin1String(DesktopNotificationCenter::service)).value();
        }, 10000);
    }

    ~MockNotificationServer()
    {
        mock_.kill();
        mock_.waitForFinished();
        QDBusConnection::disconnectFromBus(QStringLiteral("notifications-test"));
        daemon_.kill();
        daemon_.waitForFinished();
    }

    QDBusConnection &bus() { return bus_; }
    const QString &address() const { return address_; }

    // The arguments of each call of `method`, in order.
    QList<QVariantList> calls(const QString &method)
    {
        QDBusMessage ask = QDBusMessage::createMethodCall(QLatin1String(DesktopNotificationCenter::service),
                                                          QLatin1String(DesktopNotificationCenter::path),
                                                          mockInterface, QStringLiteral("GetMethodCalls"));
        ask << method;
        const QDBusMessage reply = bus_.call(ask);
        QList<QVariantList> result;
        if (reply.type() != QDBusMessage::ReplyMessage)
            return result;
        const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            list.beginStructure();
            quint64 time = 0;
            list >> time;
            QVariantList arguments;
            list.beginArray();
            while (!list.atEnd()) {
                QDBusVariant value;
                list >> value;
                arguments.append(value.variant());
            }
            list.endArray();
            list.endStructure();
            result.append(arguments);
        }
        list.endArray();
        return result;
    }

    void emitSignal(const QString &name, const QString &signature, const QVariantList &arguments)
    {
        QDBusMessage emitting = QDBusMessage::createMethodCall(QLatin1String(DesktopNotificationCenter::service),
                                                               QLatin1String(DesktopNotificationCenter::path),
                                                               mockInterface, QStringLiteral("EmitSignal"));
        emitting << QLatin1String(DesktopNotificationCenter::interface) << name << signature << arguments;
        bus_.call(emitting);
    }

private:
    QProcess daemon_;
    QProcess mock_;
    QString address_;
    QDBusConnection bus_{QString()};
};

} // namespace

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

    void aReplacedNotificationKeepsItsServerId()
    {
        MockNotificationServer server;
        QVERIFY(server.start());
        DesktopNotificationCenter center(server.bus());
        center.add(NotificationRequest{"notifications-test", "", "One", "", "", {}, true});
        QTRY_VERIFY(!await(center.deliveredNotifications()).isEmpty());
        QTest::qWait(50);
        center.add(NotificationRequest{"notifications-test", "", "Two", "", "", {}, true});
        QTRY_COMPARE(server.calls("Notify").size(), 2);
        QCOMPARE(server.calls("Notify").at(0).value(1).toUInt(), 0u);
        QCOMPARE(server.calls("Notify").at(1).value(1).toUInt(), 1u);
        QCOMPARE(await(center.deliveredNotifications()).size(), 1);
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
