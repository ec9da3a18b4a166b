#pragma once

#include <QString>

#include <optional>

// The appearance setting: follow the desktop, always light, always dark.
enum class AppAppearance { system, light, dark };

namespace AppAppearances {
// "system", "light" or "dark".
QString rawValue(AppAppearance appearance);
// The case with that raw value; any other text (or none) is `system`.
AppAppearance parse(const std::optional<QString> &raw);
// The look forced on the application: none for `system` (the desktop decides),
// else light (false) or dark (true).
std::optional<bool> forcedDark(AppAppearance appearance);
} // namespace AppAppearances
