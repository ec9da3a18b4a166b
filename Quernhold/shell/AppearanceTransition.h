#pragma once

#include <QList>

#include <optional>

class QQuickWindow;

// Switches the application's look and hides the switch behind a short
// cross-fade: each visible window gets a snapshot of its old look on top,
// which fades out over the new one.
namespace AppearanceTransition {

// Sets the forced look (none: follow the desktop) on the shared Appearance and
// fades every visible window over `duration` seconds; with reduced motion on,
// switches at once. Returns the number of windows that got a fading snapshot.
int apply(std::optional<bool> forcedDark, double duration);

// The windows that would get a snapshot: visible, not minimised.
QList<QQuickWindow *> fadingWindows();

} // namespace AppearanceTransition
