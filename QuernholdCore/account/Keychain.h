#pragma once

#include "runtime/Error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>

// A refused write (or a store that cannot be reached) with the store's status
// code. The text names only the code, never the item's content.
class KeychainError final : public Error {
public:
    explicit KeychainError(int status) : status_(status) {}
    int status() const { return status_; }
    QString message() const override { return QStringLiteral("Keychain error ") + QString::number(status_); }
    // What the user can do about it, shown under the message: the code alone
    // tells nobody that a keyring prompt was dismissed or no keyring runs.
    QString advice() const;

private:
    int status_;
};

// What reading an item found. A store that cannot be read (locked, refused,
// no secret service running) is Unavailable, never NotFound: the caller must
// not take it for "signed out".
struct KeychainRead {
    enum class Status { Found, NotFound, Unavailable };
    Status status = Status::NotFound;
    QByteArray data;

    bool found() const { return status == Status::Found; }
};

// The secret store that holds the accounts' sessions, one item per account
// name under the application's service. There is no plain-file fallback: an
// item lives in the secret store or nowhere.
class KeychainStore {
public:
    virtual ~KeychainStore() = default;
    virtual QCoro::Task<KeychainRead> read(QString account) = 0;
    // Replaces or creates the item; throws KeychainError.
    virtual QCoro::Task<void> write(QString account, QByteArray data) = 0;
    // True when the item is gone afterwards (also when there was none).
    virtual QCoro::Task<bool> remove(QString account) = 0;
};

// The desktop's Secret Service (through QtKeychain), under the service name
// AppConfig::appID().
class SecretServiceKeychain final : public KeychainStore {
public:
    explicit SecretServiceKeychain(QString service);
    QCoro::Task<KeychainRead> read(QString account) override;
    QCoro::Task<void> write(QString account, QByteArray data) override;
    QCoro::Task<bool> remove(QString account) override;

    // The process-wide store over the application's service.
    static std::shared_ptr<KeychainStore> standard();

private:
    QString service_;
};

namespace Keychain {
// The item name of an account's session, and of the single-account legacy item.
QString sessionAccount(const QString &userId);
inline constexpr const char *legacySessionAccount = "cloud-session";
} // namespace Keychain
