/*
 * Gives the installation a lasting id, read from the settings on each call, and a display name
 * taken from the system.
 */
#include "DeviceIdentity.h"

#include <QSettings>
#include <QSysInfo>
#include <QUuid>

QString DeviceIdentity::id()
{
    QSettings settings;
    const QString stored = settings.value(QStringLiteral("deviceId")).toString();
    if (!stored.isEmpty())
        return stored;
    // An empty stored value also leads here and is replaced by the new id.
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    settings.setValue(QStringLiteral("deviceId"), made);
    settings.sync();
    return made;
}

QString DeviceIdentity::name()
{
    const QString host = QSysInfo::machineHostName();
    return host.isEmpty() ? QStringLiteral("computer") : host;
}
