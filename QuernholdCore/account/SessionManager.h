#pragma once

#include "Keychain.h"

#include "cloud/Session.h"
#include "runtime/Error.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

// The sign-in failures, each with the text the user sees.
class AuthError final : public Error {
public:
    enum class Kind { InvalidCallback, CloudReportedFailure };
    static AuthError invalidCallback() { return AuthError(Kind::InvalidCallback); }
    static AuthError cloudReportedFailure() { return AuthError(Kind::CloudReportedFailure); }
    Kind kind() const { return kind_; }
    QString message() const override;

private:
    explicit AuthError(Kind kind) : kind_(kind) {}
    Kind kind_;
};

// The session of one account: owns the account's keychain item
// ("cloud-session." + user id), reads it once and keeps it in memory, and
// replaces or deletes it. The cloud client reads the token from it before
// every request.
//
// A keychain that cannot be read (locked, no secret service) is neither
// "signed in" nor "signed out": lookup() says Unknown, nothing is cached, and
// the next read asks the keychain again. Reads made while the first read is
// in progress share it.
//
// Lives on the main thread; its reads hold its shared state, so a read that
// ends after the manager is gone touches nothing freed.
class SessionManager final : public SessionProvider {
public:
    enum class State { SignedIn, SignedOut, Unknown };
    struct Lookup {
        State state = State::Unknown;
        std::optional<Session> session;
    };

    static constexpr const char *callbackScheme = "quernhold";

    SessionManager(QString userId, std::shared_ptr<KeychainStore> keychain);
    ~SessionManager() override;

    const QString &userId() const;
    const QString &keychainAccount() const;

    // The session, or none when signed out or when the keychain cannot be read.
    QCoro::Task<std::optional<Session>> session() override;
    QCoro::Task<std::optional<QString>> token();
    // Tells the three answers apart.
    QCoro::Task<Lookup> lookup();
    // Writes the item, then keeps the session; throws KeychainError (or the
    // encoder's error) and keeps the old value then.
    QCoro::Task<void> store(Session session);
    // Deletes the item and keeps no session; the keychain is not read again.
    // True when the item is gone.
    QCoro::Task<bool> clear();

    // The stored form of a session, {"token", "userId"}; decode gives none for
    // anything else.
    static QByteArray encode(const Session &session);
    static std::optional<Session> decode(const QByteArray &bytes);

private:
    struct Shared;
    static QCoro::Task<Lookup> readIn(std::shared_ptr<Shared> s);
    static Lookup current(const Shared &s);
    std::shared_ptr<Shared> state_;
};
