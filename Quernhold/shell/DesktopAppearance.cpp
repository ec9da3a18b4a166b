/*
 * Feeds the desktop's dark or light preference and its animation setting into the shared
 * Appearance. start() sets a value from Qt's palette, subscribes to the portal's changes and sends
 * two asynchronous reads. Read answers and change signals meet in apply(), which picks the
 * converter by group and key and ignores other settings.
 */
#include "DesktopAppearance.h"

#include "ui/kit/Appearance.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString interfaceGroup = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

// Peels nested D-Bus variants down to the plain value, at most four layers deep, so the loop is
// bounded whatever arrives. A value that is not wrapped comes back unchanged.
QVariant unwrap(QVariant value)
{
    // The portal's Read answers a variant inside a variant.
    for (int depth = 0; depth < 4 && value.canConvert<QDBusVariant>() && value.typeId() == qMetaTypeId<QDBusVariant>();
         ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}
} // namespace

DesktopAppearance::DesktopAppearance(QObject *parent) : QObject(parent) {}

void DesktopAppearance::start()
{
    // Set before the bus is tried, so a session without a bus still has a usable value.
    Appearance::shared().setSystemDark(paletteIsDark());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribed before the reads are sent, so a change made in between is not missed. The slot is
    // named in a string and matched at run time: renaming it or changing its argument types would
    // still compile but end the updates.
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    read(appearanceGroup, colorSchemeKey);
    read(interfaceGroup, animationsKey);
}

std::optional<bool> DesktopAppearance::colorSchemeIsDark(const QVariant &value)
{
    const QVariant plain = unwrap(value);
    bool ok = false;
    const uint scheme = plain.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    if (scheme == 1)
        return true;
    if (scheme == 2)
        return false;
    return std::nullopt;
}

std::optional<bool> DesktopAppearance::reduceMotionFrom(const QVariant &value)
{
    const QVariant plain = unwrap(value);
    // Checks the type strictly, since toBool() would also turn numbers and strings into an answer.
    if (plain.typeId() != QMetaType::Bool)
        return std::nullopt;
    return !plain.toBool();
}

bool DesktopAppearance::paletteIsDark()
{
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // Lightness runs from 0 to 255, so this splits it in the middle: a window grey of 32 counts as
    // dark, one of 240 as light.
    return window.lightness() < 128;
}

void DesktopAppearance::settingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    apply(group, key, value.variant());
}

void DesktopAppearance::read(const QString &group, const QString &key)
{
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    call << group << key;
    // Sent without blocking, so a slow portal does not hold up the caller; after 2000 ms the call
    // ends as an error.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, group, key] {
        watcher->deleteLater();
        QDBusPendingReply<QVariant> reply = *watcher;
        if (reply.isError())
            return; // no portal, or a desktop without this setting: keep the fallback
        apply(group, key, reply.value());
    });
}

void DesktopAppearance::apply(const QString &group, const QString &key, const QVariant &value)
{
    if (group == appearanceGroup && key == colorSchemeKey) {
        // With no stated preference, such as scheme 0, the palette is asked afresh.
        Appearance::shared().setSystemDark(colorSchemeIsDark(value).value_or(paletteIsDark()));
    } else if (group == interfaceGroup && key == animationsKey) {
        // A value that is not a boolean leaves the present motion setting alone.
        if (const auto reduce = reduceMotionFrom(value))
            Appearance::shared().setReduceMotion(*reduce);
    }
}
