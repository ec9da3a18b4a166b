/*
 * Translates the appearance setting between its enum, its stored text and the dark-or-light choice
 * forced on the application, with system as the fallback.
 */
#include "AppAppearance.h"

QString AppAppearances::rawValue(AppAppearance appearance)
{
    switch (appearance) {
    case AppAppearance::light:
        return QStringLiteral("light");
    case AppAppearance::dark:
        return QStringLiteral("dark");
    case AppAppearance::system:
        break;
    }
    return QStringLiteral("system");
}

AppAppearance AppAppearances::parse(const std::optional<QString> &raw)
{
    // The comparison is case-sensitive, so "Dark" reads as system. An empty optional equals
    // neither text and ends there too.
    if (raw == QLatin1String("light"))
        return AppAppearance::light;
    if (raw == QLatin1String("dark"))
        return AppAppearance::dark;
    return AppAppearance::system;
}

std::optional<bool> AppAppearances::forcedDark(AppAppearance appearance)
{
    // Without a default label, compilers can warn when a new case is not handled.
    switch (appearance) {
    case AppAppearance::light:
        return false;
    case AppAppearance::dark:
        return true;
    case AppAppearance::system:
        break;
    }
    return std::nullopt;
}
