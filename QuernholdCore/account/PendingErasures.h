#pragma once

#include "AppConfig.h"
#include "Keychain.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>

// What a sign-out could not remove: the account's folders (when its mail was
// to go) or its keychain item. Kept in "pending-erase.json" in the root data
// folder and finished at the next start, for every account that has not been
// signed in again meanwhile.
namespace PendingErasures {
struct Entry {
    QString userId;
    bool eraseData = false; // the data and cache folders go too
    bool operator==(const Entry &) const = default;
};

QList<Entry> load(const AppConfig &root);
// Adds or replaces the account's entry; false when it could not be saved.
bool record(const AppConfig &root, const Entry &entry);
// Drops the account's entry: it signed in again, or a later sign-out of it
// finished (what that one kept must stay). False when it could not be saved.
bool withdraw(const AppConfig &root, const QString &userId);
// Finishes the entries of accounts not in `signedIn`; drops the entries of
// accounts in it (they came back, and their new data stays). Entries that
// still cannot be finished are kept for the next start.
QCoro::Task<void> finish(AppConfig root, std::shared_ptr<KeychainStore> keychain, QStringList signedIn);
} // namespace PendingErasures
