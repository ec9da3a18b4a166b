#pragma once

#include "AppConfig.h"
#include "Keychain.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Which accounts are signed in on this computer, in the order the application
// keeps them, and which one the window shows: "accounts.json" in the root data
// folder, {"userIds": [...], "activeUserId": "..."}.
struct AccountRegistry {
    QStringList userIds;
    std::optional<QString> activeUserId;

    bool operator==(const AccountRegistry &) const = default;

    // Reads "accounts.json"; never fails. A missing or undecodable file
    // converts an installation of the single-account time (its database,
    // caches and keychain item move under the account's own folders) and
    // saves the result. An undecodable file is first kept aside as
    // "accounts.json.damaged". Ids that cannot name a folder and repeated ids
    // are dropped. Sign-outs that could not remove everything are finished
    // here, for the accounts not signed in again (PendingErasures).
    static QCoro::Task<AccountRegistry> load(AppConfig config, std::shared_ptr<KeychainStore> keychain);
    // Writes "accounts.json" atomically; a failure is logged and ignored.
    // False when it failed.
    bool save(const AppConfig &config) const;

    // The file's content, or none when it does not decode.
    static std::optional<AccountRegistry> decode(const QByteArray &bytes);
    QByteArray encode() const;

private:
    static QCoro::Task<std::optional<AccountRegistry>> migrateSingleAccount(AppConfig root,
                                                                           std::shared_ptr<KeychainStore> keychain);
};
