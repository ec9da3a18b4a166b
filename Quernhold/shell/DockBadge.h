#pragma once

#include <QString>

#include <optional>

// Whose unread mail the launcher's count covers.
enum class DockBadge { account, allAccounts, off };

// Which new mail is notified.
enum class NotificationScope { primary, inbox, off };

namespace DockBadges {
QString rawValue(DockBadge value);
std::optional<DockBadge> fromRawValue(const QString &text);
// The stored setting: "dockBadgeScope", else the older on/off key
// "dockBadge" (false gives off), else account.
DockBadge current();
// Writes the raw value under "dockBadgeScope".
void save(DockBadge value);
} // namespace DockBadges

namespace NotificationScopes {
QString rawValue(NotificationScope value);
// "notifications"; absent or any other text is primary.
NotificationScope current();
void save(NotificationScope value);
} // namespace NotificationScopes
