/*
 * Keeps the unfinished removals as one small JSON list that is loaded, changed and saved as a
 * whole. record() and withdraw() change it by user id, so recording an account again leaves it one
 * entry. finish() tries each removal again and writes back the entries that still fail.
 */
#include "PendingErasures.h"

#include "runtime/Log.h"
#include "runtime/Wire.h"

#include <QFile>
#include <QSaveFile>

namespace {
struct EntryWire {
    QString userId;
    bool eraseData = false;
    static auto wireFields()
    {
        return std::tuple{Wire::field(u"userId", &EntryWire::userId), Wire::field(u"eraseData", &EntryWire::eraseData)};
    }
};
struct FileWire {
    QList<EntryWire> pending;
    static constexpr const char *wireName = "PendingErasures";
    static auto wireFields() { return std::tuple{Wire::field(u"pending", &FileWire::pending)}; }
};

QString path(const AppConfig &root)
{
    return root.rootDataURL + QStringLiteral("/pending-erase.json");
}

bool save(const AppConfig &root, const QList<PendingErasures::Entry> &entries)
{
    // An empty list is kept as no file at all, and a file that is already absent counts as saved.
    if (entries.isEmpty())
        return !QFile::exists(path(root)) || QFile::remove(path(root));
    FileWire file;
    for (const auto &entry : entries)
        file.pending.append(EntryWire{entry.userId, entry.eraseData});
    // QSaveFile replaces the target only in commit(), so a failed write leaves the former list in
    // place.
    QSaveFile out(path(root));
    return out.open(QIODevice::WriteOnly) && out.write(Wire::encode(file)) >= 0 && out.commit();
}
} // namespace

QList<PendingErasures::Entry> PendingErasures::load(const AppConfig &root)
{
    QFile in(path(root));
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QList<Entry> entries;
    try {
        // finish() builds folder paths from these ids, so an entry whose id isSafeUserId() refuses
        // is left out.
        for (const EntryWire &entry : Wire::decode<FileWire>(in.readAll()).pending)
            if (AppConfig::isSafeUserId(entry.userId))
                entries.append(Entry{entry.userId, entry.eraseData});
    } catch (const Error &) {
        Log::error(Log::auth(), "Could not read the list of unfinished sign-outs");
    }
    return entries;
}

bool PendingErasures::record(const AppConfig &root, const Entry &entry)
{
    QList<Entry> entries = load(root);
    // The earlier entry goes as a whole and its eraseData is not carried over: true followed by
    // false leaves false.
    entries.removeIf([&](const Entry &e) { return e.userId == entry.userId; });
    entries.append(entry);
    return save(root, entries);
}

bool PendingErasures::withdraw(const AppConfig &root, const QString &userId)
{
    QList<Entry> entries = load(root);
    if (entries.removeIf([&](const Entry &e) { return e.userId == userId; }) == 0)
        return true;
    if (save(root, entries))
        return true;
    Log::error(Log::auth(), "Could not save the list of unfinished sign-outs");
    return false;
}

QCoro::Task<void> PendingErasures::finish(AppConfig root, std::shared_ptr<KeychainStore> keychain, QStringList signedIn)
{
    const QList<Entry> entries = load(root);
    if (entries.isEmpty())
        co_return;
    QList<Entry> remaining;
    for (const Entry &entry : entries) {
        // Skipping the entry without adding it to `remaining` is what drops it from the saved
        // list.
        if (signedIn.contains(entry.userId))
            continue;
        bool done = co_await keychain->remove(Keychain::sessionAccount(entry.userId));
        if (entry.eraseData) {
            // A copy of the root configuration is pointed at the account's own folders. For the id
            // "u1" they are "/accounts/u1" under the data root and "/u1" under the cache root.
            AppConfig account = root;
            account.dataURL = root.rootDataURL + QStringLiteral("/accounts/") + entry.userId;
            account.cacheURL = root.rootCacheURL + u'/' + entry.userId;
            // The removal stands to the left of && so that it runs even when an earlier step
            // failed.
            done = account.removeAccountFolder(account.dataURL) && done;
            done = account.removeAccountFolder(account.cacheURL) && done;
        }
        if (done)
            Log::info(Log::auth(), "Finished an earlier sign-out");
        else
            remaining.append(entry);
    }
    // When this save fails, finished entries can come up again; an absent keychain item then still
    // counts as removed.
    if (!save(root, remaining))
        Log::error(Log::auth(), "Could not save the list of unfinished sign-outs");
}
