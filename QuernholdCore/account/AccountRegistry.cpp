/*
 * Reads and writes the list of signed-in accounts, and builds it from a single-account
 * installation when no readable file exists. Loading tries the file first; if it cannot be opened
 * or decoded, the migration moves the database, caches and keychain item into the account's own
 * folders and its result is saved. Decoding filters the ids, because they go on to name folders.
 * Once the accounts are known, either way, unfinished erasures are completed with that list. The
 * configuration passed in must be the root one, since the file's path is built from its data
 * folder.
 */
#include "AccountRegistry.h"

#include "PendingErasures.h"
#include "SessionManager.h"

#include "runtime/Log.h"
#include "runtime/Wire.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// The file's shape, kept apart from AccountRegistry so that raw ids pass through decode()'s checks
// before they reach a registry. The strings in wireFields() are the file's keys; renaming one
// makes existing files unreadable or loses their value.
struct RegistryFile {
    QStringList userIds;
    std::optional<QString> activeUserId;
    static constexpr const char *wireName = "AccountRegistry";
    static auto wireFields()
    {
        return std::tuple{Wire::field(u"userIds", &RegistryFile::userIds),
                          Wire::field(u"activeUserId", &RegistryFile::activeUserId)};
    }
};

QString registryPath(const AppConfig &config)
{
    return config.dataURL + QStringLiteral("/accounts.json");
}

} // namespace

std::optional<AccountRegistry> AccountRegistry::decode(const QByteArray &bytes)
{
    RegistryFile file;
    try {
        file = Wire::decode<RegistryFile>(bytes);
    } catch (const Error &) {
        return std::nullopt;
    }
    AccountRegistry registry;
    // The first occurrence fixes the position: ["b", "../x", "a", "b"] becomes ["b", "a"]. One bad
    // id costs that entry, not the whole file, and an empty list is a valid result.
    for (const QString &id : std::as_const(file.userIds)) {
        if (!AppConfig::isSafeUserId(id)) {
            Log::error(Log::auth(), "Dropped an account id that cannot name a folder");
            continue;
        }
        if (registry.userIds.contains(id))
            continue;
        registry.userIds.append(id);
    }
    // An unusable active id is left unset; the accounts themselves are still returned.
    if (file.activeUserId && AppConfig::isSafeUserId(*file.activeUserId))
        registry.activeUserId = file.activeUserId;
    return registry;
}

QByteArray AccountRegistry::encode() const
{
    return Wire::encode(RegistryFile{userIds, activeUserId});
}

bool AccountRegistry::save(const AppConfig &config) const
{
    // QSaveFile writes to a temporary file that commit() renames into place. On a failed open,
    // write or commit the previous accounts file stays as it was.
    QSaveFile file(registryPath(config));
    QString problem;
    if (!file.open(QIODevice::WriteOnly))
        problem = file.errorString();
    else if (file.write(encode()) < 0 || !file.commit())
        problem = file.errorString();
    if (problem.isEmpty())
        return true;
    Log::error(Log::auth(), "Saving accounts failed: %{public}s", problem);
    return false;
}

QCoro::Task<AccountRegistry> AccountRegistry::load(AppConfig config, std::shared_ptr<KeychainStore> keychain)
{
    const QString path = registryPath(config);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        file.close();
        if (auto registry = decode(bytes)) {
            co_await PendingErasures::finish(config, keychain, registry->userIds);
            co_return *registry;
        }
        // Keep what could not be read, so that a damaged file is not lost
        // when the migration's result replaces it.
        const QString aside = path + QStringLiteral(".damaged");
        // QFile::copy does not overwrite, so an earlier kept file has to go first. Just the latest
        // damaged file is held.
        QFile::remove(aside);
        if (!QFile::copy(path, aside))
            Log::error(Log::auth(), "Could not keep the damaged accounts file aside");
    }
    const std::optional<AccountRegistry> migrated = co_await migrateSingleAccount(config, keychain);
    if (!migrated) {
        // The keychain could not be read: whether an older installation's
        // account is waiting there is unknown, so nothing is saved and the
        // next start asks again.
        co_return AccountRegistry{};
    }
    // The result of the save is not checked: the accounts are used for this run even if they could
    // not be written.
    migrated->save(config);
    co_await PendingErasures::finish(config, keychain, migrated->userIds);
    co_return *migrated;
}

// Returns no value solely when the keychain is unavailable, which tells load() not to save. The
// other endings return a registry, empty if there was no usable session or a step failed.
QCoro::Task<std::optional<AccountRegistry>> AccountRegistry::migrateSingleAccount(AppConfig root,
                                                                                 std::shared_ptr<KeychainStore> keychain)
{
    const QString legacy = QString::fromLatin1(Keychain::legacySessionAccount);
    const KeychainRead item = co_await keychain->read(legacy);
    if (item.status == KeychainRead::Status::Unavailable)
        co_return std::nullopt;
    if (!item.found())
        co_return AccountRegistry{};
    const std::optional<Session> session = SessionManager::decode(item.data);
    if (!session)
        co_return AccountRegistry{};
    auto failed = [](const QString &why) {
        Log::error(Log::auth(), "Account migration failed: %{public}s", why);
        return AccountRegistry{};
    };
    AppConfig account;
    try {
        // This also creates the account's folders, which the moves below need as their
        // destination.
        account = root.account(session->userId);
    } catch (const Error &e) {
        co_return failed(e.message());
    }
    // SQLite's write-ahead log can hold committed changes that are not yet in the main file, so
    // the side files must move with it. A target that already exists is left alone.
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QString source = root.dataURL + QStringLiteral("/mail.sqlite") + QLatin1String(suffix);
        const QString target = account.dataURL + QStringLiteral("/mail.sqlite") + QLatin1String(suffix);
        if (!QFileInfo::exists(source) || QFileInfo::exists(target))
            continue;
        if (!QFile::rename(source, target))
            co_return failed(QStringLiteral("Could not move ") + source);
    }
    for (const char *name : {"images", "attachments"}) {
        const QString source = root.cacheURL + u'/' + QLatin1String(name);
        const QString target = account.cacheURL + u'/' + QLatin1String(name);
        if (!QFileInfo::exists(source))
            continue;
        // root.account() has just made this folder, and the rename does not replace an existing
        // one. A failed rename is ignored, as these are caches.
        QDir(target).removeRecursively();
        QDir().rename(source, target);
    }
    try {
        co_await keychain->write(Keychain::sessionAccount(session->userId), item.data);
    } catch (const Error &e) {
        co_return failed(e.message());
    }
    // The old item goes last: a failure in an earlier step returns before this, with the session
    // still under its old name.
    co_await keychain->remove(legacy);
    Log::info(Log::auth(), "Moved the signed-in account into multi-account storage");
    co_return AccountRegistry{QStringList{session->userId}, session->userId};
}
