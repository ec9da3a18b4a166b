#include "AppTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>

void AppTestSupport::isolateUserFolders()
{
    static QTemporaryDir folder;
    const QDir root(folder.path());
    for (const char *name : {"config", "data", "cache", "runtime"})
        root.mkpath(QString::fromLatin1(name));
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
    QQuickStyle::setStyle(QStringLiteral("Basic"));
}

void AppTestSupport::clearSettings()
{
    QSettings settings;
    settings.clear();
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
