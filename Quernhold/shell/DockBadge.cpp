/*
 * Passes the badge and notification-scope choices straight through to the shared AppSettings,
 * keeping no copy, so each read asks the settings again.
 */
#include "DockBadge.h"

#include "ui/kit/AppSettings.h"

DockBadge DockBadges::current()
{
    return AppSettings::shared().dockBadge();
}

void DockBadges::save(DockBadge value)
{
    AppSettings::shared().setDockBadge(value);
}

NotificationScope NotificationScopes::current()
{
    return AppSettings::shared().notifications();
}

void NotificationScopes::save(NotificationScope value)
{
    AppSettings::shared().setNotifications(value);
}
