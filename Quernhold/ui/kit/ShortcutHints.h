#pragma once

// The keyboard shortcut hint bar's one switch, as the settings turn it.
namespace ShortcutHints {
// Stores "showsShortcutHints"; turning it on also stores `now` (seconds since
// 1970) as "shortcutHintsSince", so that the hint period starts again.
void setShown(bool shown, double now);
// The same at the current time.
void setShown(bool shown);
} // namespace ShortcutHints
