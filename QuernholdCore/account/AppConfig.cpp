/*
 * Works out which folders the application and its accounts use, creates them, and guards their
 * deletion. Bundle information supplies the application id and the cloud address, with built-in
 * values when it has none. The root configuration comes first; account configurations are derived
 * from it and carry the two root paths along. Those root paths are what removal is later checked
 * against, so they must stay unchanged in copies.
 */
#include "AppConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

// A missing, unreadable or malformed file, or JSON that is not an object, gives empty values
// rather than an error, so the callers fall back to the built-in settings.
BundleInfo BundleInfo::fromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    return BundleInfo{document.isObject() ? document.object() : QJsonObject{}};
}

const BundleInfo &BundleInfo::main()
{
    // Qt knows the executable's folder once a QCoreApplication exists, so the first call has to
    // come after that; its result is kept for the whole process.
    static const BundleInfo info = fromFile(QCoreApplication::applicationDirPath() + QStringLiteral("/Info.json"));
    return info;
}

std::optional<QString> BundleInfo::identifier() const
{
    const QJsonValue value = values.value(QStringLiteral("BundleIdentifier"));
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

QString AppConfig::databaseURL() const
{
    return dataURL + QStringLiteral("/mail.sqlite");
}

QString AppConfig::imageCacheURL() const
{
    return cacheURL + QStringLiteral("/images");
}

QString AppConfig::attachmentCacheURL() const
{
    return cacheURL + QStringLiteral("/attachments");
}

QString AppConfig::outboxURL() const
{
    return dataURL + QStringLiteral("/outbox");
}

QString AppConfig::appID(const BundleInfo &bundle)
{
    return bundle.identifier().value_or(QString::fromLatin1(builtInBundleIdentifier));
}

const QString &AppConfig::appID()
{
    static const QString id = appID(BundleInfo::main());
    return id;
}

QUrl AppConfig::cloudURL(const BundleInfo &bundle)
{
    const QJsonValue value = bundle.values.value(QStringLiteral("QuernholdCloudURL"));
    if (value.isString()) {
        const QUrl url(value.toString(), QUrl::StrictMode);
        // Text such as "myhost/api" parses as a valid relative URL without scheme or host, so
        // validity alone is not enough. Such values give way to the built-in address.
        if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty())
            return url;
    }
    return QUrl(QString::fromLatin1(builtInCloudURL));
}

// Walks down from the file system's root: for "/a/b/c" it tries "/a", "/a/b" and "/a/b/c", making
// what is missing. Going step by step gives the folders in between the owner-only mode as well. A
// failure part way leaves those already made.
void makePrivateFolder(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    QString built;
    const QStringList parts = clean.split(u'/', Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        built += u'/' + part;
        if (QFileInfo(built).isDir())
            continue;
        const QByteArray native = QFile::encodeName(built);
        // Another process may make the folder between the check and this call; that counts as
        // success if it is a folder and not a file.
        if (::mkdir(native.constData(), 0700) == 0 || (errno == EEXIST && QFileInfo(built).isDir()))
            continue;
        throw FolderError(QStringLiteral("Could not make the folder ") + built + QStringLiteral(": ")
                          + QString::fromLocal8Bit(std::strerror(errno)));
    }
}

AppConfig AppConfig::standard(const QString &dataHome, const QString &cacheHome, const BundleInfo &bundle)
{
    // An empty base would turn the path into one directly under the file system's root.
    if (dataHome.isEmpty() || cacheHome.isEmpty())
        throw FolderError(QStringLiteral("No data or cache folder is known for this user"));
    AppConfig config;
    const QString id = appID(bundle);
    config.dataURL = QDir::cleanPath(dataHome + u'/' + id);
    config.cacheURL = QDir::cleanPath(cacheHome + u'/' + id);
    config.rootDataURL = config.dataURL;
    config.rootCacheURL = config.cacheURL;
    makePrivateFolder(config.dataURL);
    makePrivateFolder(config.cacheURL);
    config.cloudBaseURL = cloudURL(bundle);
    return config;
}

AppConfig AppConfig::standard()
{
    // The generic locations carry no application name, so the id added by the other overload is
    // the one part that tells applications apart.
    return standard(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                    QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation), BundleInfo::main());
}

// Refusing a leading dot rules out "." and "..", and "/" is not among the allowed characters, so
// an id stays a single path component. Letters are ASCII only: "é" is refused. A length of 255
// passes, 256 does not.
bool AppConfig::isSafeUserId(const QString &userId)
{
    if (userId.isEmpty() || userId.startsWith(u'.') || userId.size() > 255)
        return false;
    for (const QChar c : userId) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.'
                        || u == u'_' || u == u'-' || u == u'@';
        if (!ok)
            return false;
    }
    return true;
}

AppConfig AppConfig::account(const QString &userId) const
{
    if (!isSafeUserId(userId))
        throw FolderError(QStringLiteral("The account id cannot name a folder"));
    AppConfig config = *this;
    // Built from the root paths, not from dataURL, so calling this on an account's configuration
    // gives a sibling and not a nested folder. Data goes under "accounts", while the cache folder
    // lies directly in the cache root.
    config.dataURL = rootDataURL + QStringLiteral("/accounts/") + userId;
    config.cacheURL = rootCacheURL + u'/' + userId;
    makePrivateFolder(config.dataURL);
    makePrivateFolder(config.imageCacheURL());
    makePrivateFolder(config.attachmentCacheURL());
    return config;
}

bool AppConfig::removeAccountFolder(const QString &folder) const
{
    const QFileInfo info(folder);
    // exists() follows links and is false for a dangling one. Asking for the link too sends it on
    // to the refusal below instead of reporting it as removed.
    if (!info.exists() && !info.isSymLink())
        return true;
    // Resolve links before comparing, so that neither a link inside the
    // folders nor a crafted name leads the deletion elsewhere.
    const QString resolvedParent = QFileInfo(info.absolutePath()).canonicalFilePath();
    const QString accounts = QFileInfo(rootDataURL + QStringLiteral("/accounts")).canonicalFilePath();
    const QString caches = QFileInfo(rootCacheURL).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist. Without the first test, an
    // unresolved parent would match an equally unresolved account area.
    const bool inside = !resolvedParent.isEmpty() && (resolvedParent == accounts || resolvedParent == caches);
    // With a data root of "/d", "/d/accounts/u1" passes because its parent is the accounts folder,
    // while "/d/accounts/u1/outbox" lies too deep and is refused.
    if (!inside || info.isSymLink() || !info.isDir() || !isSafeUserId(info.fileName()))
        return false;
    return QDir(info.absoluteFilePath()).removeRecursively();
}
