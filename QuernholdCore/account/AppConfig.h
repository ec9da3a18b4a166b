#pragma once

#include "runtime/Error.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

// A folder that could not be made, or a user id that cannot name one.
class FolderError final : public Error {
public:
    explicit FolderError(QString text) : text_(std::move(text)) {}
    QString message() const override { return text_; }

private:
    QString text_;
};

// The application's bundle information: a JSON object in "Info.json" beside
// the executable. Its "BundleIdentifier" names the application's folders and
// keychain service; its "QuernholdCloudURL" names the cloud backend.
struct BundleInfo {
    QJsonObject values;

    static BundleInfo fromFile(const QString &path);
    // Read once per process from the executable's folder.
    static const BundleInfo &main();
    std::optional<QString> identifier() const;
};

// Where the application keeps its files and which cloud backend it talks to:
// the root configuration of the whole application, or the configuration of
// one account derived from it. A plain value, copied freely between threads.
//
// Folders follow the desktop's base directories: the data folder lies under
// $XDG_DATA_HOME (~/.local/share), the cache folder under $XDG_CACHE_HOME
// (~/.cache). Every folder made here is made readable by its owner only.
struct AppConfig {
    QUrl cloudBaseURL;
    QString dataURL;  // a folder
    QString cacheURL; // a folder
    // The root configuration's two folders, kept by account configurations
    // too, so that nothing outside them is ever erased.
    QString rootDataURL;
    QString rootCacheURL;

    QString databaseURL() const;       // dataURL + "mail.sqlite"
    QString imageCacheURL() const;     // cacheURL + "images"
    QString attachmentCacheURL() const; // cacheURL + "attachments"
    QString outboxURL() const;         // dataURL + "outbox"

    // The bundle identifier, computed once: the bundle's own, or the
    // built-in one when the bundle names none.
    static const QString &appID();
    static QString appID(const BundleInfo &bundle);
    static constexpr const char *builtInBundleIdentifier = "app.quernhold.Quernhold";
    static constexpr const char *builtInCloudURL = "https://cloud.quernhold.app/";

    // The root configuration after making its two folders; throws FolderError.
    static AppConfig standard();
    // The same from given base folders and bundle information (tests, tools).
    static AppConfig standard(const QString &dataHome, const QString &cacheHome, const BundleInfo &bundle);
    // The cloud base address the bundle names, or the built-in default.
    static QUrl cloudURL(const BundleInfo &bundle);

    // The configuration of one account after making its three folders;
    // throws FolderError, also for a user id that cannot name a folder.
    AppConfig account(const QString &userId) const;

    // Ids that come from outside (the sign-in exchange, "accounts.json", the
    // keychain) name folders that sign-out deletes: only non-empty ids of
    // letters, digits, ".", "_", "-" and "@", not starting with ".", are used.
    static bool isSafeUserId(const QString &userId);

    // Removes an account's data or cache folder with all its content, but
    // only when it resolves to a folder directly inside the root folders'
    // account areas; false when it could not be removed or was refused. A
    // folder that does not exist counts as removed.
    bool removeAccountFolder(const QString &folder) const;
};

// Makes `path` and any missing folder above it, each readable by its owner
// only; folders that exist are left as they are. Throws FolderError.
void makePrivateFolder(const QString &path);
