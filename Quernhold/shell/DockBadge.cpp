#include "DockBadge.h"

#include "ui/kit/AppSettings.h"

#include <QSettings>

namespace {
const QString scopeKey = QStringLiteral("dockBadgeScope");
const QString olderKey = QStringLiteral("dockBadge");
const QString notificationsKey = QStringLiteral("notifications");
} // namespace

QString DockBadges::rawValue(DockBadge value)
{
    switch (value) {
    case DockBadge::allAccounts:
        return QStringLiteral("allAccounts");
    case DockBadge::off:
        return QStringLiteral("off");
    case DockBadge::account:
        break;
    }
    return QStringLiteral("account");
}

std::optional<DockBadge> DockBadges::fromRawValue(const QString &text)
{
    for (DockBadge value : {DockBadge::account, DockBadge::allAccounts, DockBadge::off}) {
        if (rawValue(value) == text)
            return value;
    }
    return std::nullopt;
}

DockBadge DockBadges::current()
{
    QSettings settings;
    if (const std::optional<QString> text = AppSettings::toText(settings.value(scopeKey))) {
        if (const std::optional<DockBadge> value = fromRawValue(*text))
            return *value;
    }
    // The older on/off form, as the settings file gives a Bool back.
    if (AppSettings::toBool(settings.value(olderKey)) == false)
        return DockBadge::off;
    return DockBadge::account;
}

void DockBadges::save(DockBadge value)
{
    QSettings().setValue(scopeKey, rawValue(value));
}

QString NotificationScopes::rawValue(NotificationScope value)
{
    switch (value) {
    case NotificationScope::inbox:
        return QStringLiteral("inbox");
    case NotificationScope::off:
        return QStringLiteral("off");
    case NotificationScope::primary:
        break;
    }
    return QStringLiteral("primary");
}

NotificationScope NotificationScopes::current()
{
    const std::optional<QString> text = AppSettings::toText(QSettings().value(notificationsKey));
    if (text == rawValue(NotificationScope::inbox))
        return NotificationScope::inbox;
    if (text == rawValue(NotificationScope::off))
        return NotificationScope::off;
    return NotificationScope::primary;
}

void NotificationScopes::save(NotificationScope value)
{
    QSettings().setValue(notificationsKey, rawValue(value));
}
