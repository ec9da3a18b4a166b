#pragma once

#include <QString>

#include <optional>

// The choices of two stored settings, with the raw values they are stored as.

// Whose unread mail the launcher's count covers.
enum class DockBadge { account, allAccounts, off };

// Which new mail is notified.
enum class NotificationScope { primary, inbox, off };

namespace DockBadges {
QString rawValue(DockBadge value);
std::optional<DockBadge> fromRawValue(const QString &text);
} // namespace DockBadges

namespace NotificationScopes {
QString rawValue(NotificationScope value);
std::optional<NotificationScope> fromRawValue(const QString &text);
} // namespace NotificationScopes
