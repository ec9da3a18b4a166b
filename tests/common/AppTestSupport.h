#pragma once

#include <QImage>
#include <QString>

class QQuickWindow;

// Shared pieces of the application's tests.
namespace AppTestSupport {

// Points the user's settings, data, cache and runtime folders at a temporary
// folder of this process (call before the application object exists); with
// QH_TEST_INHERIT_FOLDERS set, the inherited folders are kept.
void isolateUserFolders();
// Names the application and picks the controls style, as the program does.
void prepareApplication();
// Removes every stored setting.
void clearSettings();
// Saves `image` as NAME.png in the screenshot folder (QH_SCREENSHOT_DIR, else
// the current folder); returns the file's path.
QString saveScreenshot(const QImage &image, const QString &name);
// Renders the window's next frame and returns it.
QImage grab(QQuickWindow *window);
// The rows of a data table with a "zoom" (double) and an "appearance"
// ("light" or "dark") column: both zooms in both appearances, for a test that
// looks at a view in each.
void zoomsAndAppearances();

} // namespace AppTestSupport
