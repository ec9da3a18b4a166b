#include "KeychainUnlockMonitor.h"

#include <QDBusConnection>

KeychainUnlockMonitor::KeychainUnlockMonitor(Monitor monitor, QObject *parent) : QObject(parent)
{
    if (monitor != Monitor::SessionBus)
        return;
    // Every collection's object: an empty path matches them all. A lock is
    // reported the same way, with "Locked" true, and is not passed on: a
    // read of a locked collection may ask the user for the password.
    QDBusConnection::sessionBus().connect(QStringLiteral("org.freedesktop.secrets"), QString(),
                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                          QStringLiteral("PropertiesChanged"), this,
                                          SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
}

void KeychainUnlockMonitor::report()
{
    emit unlocked();
}

void KeychainUnlockMonitor::propertiesChanged(const QString &interface, const QVariantMap &changed,
                                              const QStringList &)
{
    if (interface != QLatin1String("org.freedesktop.Secret.Collection"))
        return;
    const auto locked = changed.constFind(QStringLiteral("Locked"));
    if (locked != changed.cend() && !locked->toBool())
        report();
}
