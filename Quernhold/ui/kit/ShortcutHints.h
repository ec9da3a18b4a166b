#pragma once

// The keyboard shortcut hint bar's one switch and its 14-day period, kept in
// "showsShortcutHints" and "shortcutHintsSince" (seconds since 1970; 0 or
// absent while the period never started).
namespace ShortcutHints {
// How long new users see the bar: 14 days, in seconds.
inline constexpr double period = 1'209'600;

// Stores "showsShortcutHints"; turning it on also stores `now` (seconds since
// 1970) as "shortcutHintsSince", so that the hint period starts again.
void setShown(bool shown, double now);
// The same at the current time.
void setShown(bool shown);
// The mail view's check each time it appears: a period that never started
// (no start time, or one not above 0) starts at `now`; one older than the
// period turns the hints off, every time, until setShown(true) starts anew.
// Exactly the period does not yet expire it.
void startOrExpire(double now);
// The same at the current time.
void startOrExpire();
// The bar's close button: off, with the start time left as it is.
void close();
} // namespace ShortcutHints
