/*
 * Runs a private dbus-daemon and a Python mock server as child processes and talks to the mock
 * over D-Bus. startBus() has to succeed first, because it sets the address and the connection that
 * the other methods use. After startServer(), calls() reads back what the mock recorded, and
 * emitSignal() makes it send a signal as a real notification server would.
 */
#pragma once

#include "TestSupport.h"

#include "shell/DesktopNotificationCenter.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>

inline const QString mockInterface = QStringLiteral("org.freedesktop.DBus.Mock");

// A session bus of this test's own with a notification server on it: the
// mock server of python3-dbusmock, which records every call.
class MockNotificationServer {
public:
    bool start() { return startBus() && startServer(); }

    // A private session bus without a notification server yet.
    bool startBus()
    {
        // Without forking, the daemon stays the process that daemon_ can kill. It prints its
        // address on standard output, where the lines below read it.
        daemon_.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        if (!daemon_.waitForReadyRead(10000))
            return false;
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        // The connection name is shared within the process, so only one of these objects can be in
        // use at a time; the destructor frees the name.
        bus_ = QDBusConnection::connectToBus(address_, QStringLiteral("notifications-test"));
        return bus_.isConnected();
    }

    // The server appears on the bus.
    bool startServer()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Sends the child to the private bus instead of the desktop's own.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        mock_.setProcessEnvironment(env);
        mock_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Debian's python3 holds the mock module.
        mock_.start(QStringLiteral("/usr/bin/python3"), {"-m", "dbusmock", "--template", "notification_daemon"});
        // A started process has not yet claimed its name on the bus, so this waits for the name.
        // The limit is 10 s, or 50 s in a sanitized build.
        return spinUntil(
            [&] {
                return bus_.interface()->isServiceRegistered(QLatin1String(DesktopNotificationCenter::service)).value();
            },
            10000);
    }

    // Stops things in reverse order of their start. Waiting after each kill keeps a QProcess from
    // being destroyed while its child still runs.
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
                                                          QLatin1String(DesktopNotificationCenter::path), mockInterface,
                                                          QStringLiteral("GetMethodCalls"));
        ask << method;
        const QDBusMessage reply = bus_.call(ask);
        QList<QVariantList> result;
        // An error reply gives an empty list, just as a method that was never called does.
        if (reply.type() != QDBusMessage::ReplyMessage)
            return result;
        // Const, so that beginStructure() and endStructure() pick the overloads that read. The
        // reply is an array of structures, each a time followed by an array of variants.
        const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            list.beginStructure();
            // Read only to step past it to the arguments.
            quint64 time = 0;
            list >> time;
            QVariantList arguments;
            list.beginArray();
            while (!list.atEnd()) {
                // Arguments arrive wrapped in a D-Bus variant; the plain value is taken out for
                // comparison in tests.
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

    // `signature` gives the D-Bus types of `arguments`, for example "uu" for two unsigned
    // integers. The call blocks until the mock replies.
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
    // QDBusConnection has no default constructor; startBus() replaces this placeholder.
    QDBusConnection bus_{QString()};
};
