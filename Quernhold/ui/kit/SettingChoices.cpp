/*
 * Converts two setting enums to the strings they are stored as and back. Reading back compares
 * against the writing function, so the strings are spelled in one place.
 */
#include "SettingChoices.h"

QString DockBadges::rawValue(DockBadge value)
{
    // With no default label, a compiler can warn when a new enumerator is left out.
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
    // A new enumerator must be added to this list too, or its stored text reads back as nothing.
    // The match is exact, including case.
    for (DockBadge value : {DockBadge::account, DockBadge::allAccounts, DockBadge::off}) {
        if (rawValue(value) == text)
            return value;
    }
    return std::nullopt;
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

std::optional<NotificationScope> NotificationScopes::fromRawValue(const QString &text)
{
    for (NotificationScope value : {NotificationScope::primary, NotificationScope::inbox, NotificationScope::off}) {
        if (rawValue(value) == text)
            return value;
    }
    // Unknown text gives no value, which leaves the choice of a fallback to the caller.
    return std::nullopt;
}
