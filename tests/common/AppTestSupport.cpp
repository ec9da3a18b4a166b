/*
 * Gives test processes their own user folders and settings, and helps view tests with screenshots
 * and data rows. The order matters: isolateUserFolders() changes the environment before the
 * application object exists, prepareApplication() then sets the names that locate the settings,
 * and clearSettings() relies on both to reach the right store.
 */
#include "AppTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

void AppTestSupport::isolateUserFolders()
{
    // A process a test starts as the application's earlier run works in the
    // folders of the test that started it.
    if (qEnvironmentVariableIsSet("QH_TEST_INHERIT_FOLDERS"))
        return;
    // Static, so the folder lasts until the process exits and is removed then.
    static QTemporaryDir folder;
    const QDir root(folder.path());
    for (const char *name : {"config", "data", "cache", "runtime"})
        root.mkpath(QString::fromLatin1(name));
    // The XDG rules require a runtime folder that only its owner can access.
    QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", root.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", root.filePath(QStringLiteral("runtime")).toUtf8());
}

void AppTestSupport::prepareApplication()
{
    QApplication::setOrganizationName(QStringLiteral("Quernhold"));
    QApplication::setApplicationName(QStringLiteral("Quernhold"));
    // Has to happen before any QML that imports Qt Quick Controls is loaded.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
}

void AppTestSupport::clearSettings()
{
    QSettings settings;
    settings.clear();
    // Writes the removal out now, so another process reading the same settings sees it.
    settings.sync();
}

QString AppTestSupport::saveScreenshot(const QImage &image, const QString &name)
{
    QString folder = qEnvironmentVariable("QH_SCREENSHOT_DIR");
    if (folder.isEmpty())
        folder = QDir::currentPath();
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    image.save(path);
    return path;
}

QImage AppTestSupport::grab(QQuickWindow *window)
{
    return window->grabWindow();
}

// Call it from a test's _data function. Values are streamed in the order of the columns and must
// have their exact types, hence 1.0 and not 1.
void AppTestSupport::zoomsAndAppearances()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QString>("appearance");
    QTest::newRow("1.0 light") << 1.0 << QStringLiteral("light");
    QTest::newRow("2.0 light") << 2.0 << QStringLiteral("light");
    QTest::newRow("1.0 dark") << 1.0 << QStringLiteral("dark");
    QTest::newRow("2.0 dark") << 2.0 << QStringLiteral("dark");
}
