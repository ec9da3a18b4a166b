#pragma once

#include "ui/kit/SettingChoices.h"

namespace DockBadges {
// The stored setting (AppSettings::dockBadge()).
DockBadge current();
void save(DockBadge value);
} // namespace DockBadges

namespace NotificationScopes {
// The stored setting (AppSettings::notifications()).
NotificationScope current();
void save(NotificationScope value);
} // namespace NotificationScopes
