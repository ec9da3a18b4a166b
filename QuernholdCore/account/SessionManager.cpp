/*
 * Holds one account's session in memory in front of its keychain item. The first lookup() reads
 * the item, and callers that arrive meanwhile wait for the same read; once `loaded` is set,
 * answers come from memory. store() and clear() change both places, and session() and token() pass
 * on parts of what lookup() found.
 */
#include "SessionManager.h"

#include "runtime/Tasks.h"
#include "runtime/Wire.h"

namespace {
// encode() and decode() both go through these field names, so renaming one changes how sessions
// already stored are read.
struct StoredSession {
    QString token;
    QString userId;
    static constexpr const char *wireName = "Session";
    static auto wireFields()
    {
        return std::tuple{Wire::field(u"token", &StoredSession::token), Wire::field(u"userId", &StoredSession::userId)};
    }
};
} // namespace

QString AuthError::message() const
{
    switch (kind_) {
    case Kind::InvalidCallback:
        return QStringLiteral("The sign-in response was incomplete.");
    case Kind::CloudReportedFailure:
        break;
    }
    return QStringLiteral("Sign-in failed. Please try again.");
}

struct SessionManager::Shared {
    QString userId;
    QString keychainAccount;
    std::shared_ptr<KeychainStore> keychain;
    // Empty means signed out only once `loaded` is true; before that it means not yet read.
    std::optional<Session> cached;
    bool loaded = false;
    // Moves with every store() and clear(), so that a read begun before one
    // of them does not put back what it read.
    quint64 generation = 0;
    TaskHandle<Lookup> reading;
};

SessionManager::SessionManager(QString userId, std::shared_ptr<KeychainStore> keychain)
    : state_(std::make_shared<Shared>())
{
    // The item name is built first, because the next line moves userId away.
    state_->keychainAccount = Keychain::sessionAccount(userId);
    state_->userId = std::move(userId);
    state_->keychain = std::move(keychain);
}

SessionManager::~SessionManager() = default;

const QString &SessionManager::userId() const
{
    return state_->userId;
}

const QString &SessionManager::keychainAccount() const
{
    return state_->keychainAccount;
}

QByteArray SessionManager::encode(const Session &session)
{
    return Wire::encode(StoredSession{session.token, session.userId});
}

std::optional<Session> SessionManager::decode(const QByteArray &bytes)
{
    try {
        const auto stored = Wire::decode<StoredSession>(bytes);
        return Session{stored.token, stored.userId};
    } catch (const Error &) {
        return std::nullopt;
    }
}

SessionManager::Lookup SessionManager::current(const Shared &s)
{
    return Lookup{s.cached ? State::SignedIn : State::SignedOut, s.cached};
}

QCoro::Task<SessionManager::Lookup> SessionManager::readIn(std::shared_ptr<Shared> s)
{
    const quint64 generation = s->generation;
    const KeychainRead read = co_await s->keychain->read(s->keychainAccount);
    // If the generation was 3 at the start and clear() made it 4 during the read, the bytes are
    // dropped and the cleared state is returned.
    if (s->generation != generation || s->loaded)
        co_return current(*s);
    // `loaded` stays false here, so a later lookup() asks the keychain again.
    if (read.status == KeychainRead::Status::Unavailable)
        co_return Lookup{State::Unknown, std::nullopt};
    s->loaded = true;
    // An item that cannot be decoded is treated like a missing one: the account counts as signed
    // out.
    s->cached = read.found() ? decode(read.data) : std::nullopt;
    co_return current(*s);
}

QCoro::Task<SessionManager::Lookup> SessionManager::lookup()
{
    std::shared_ptr<Shared> s = state_;
    if (s->loaded)
        co_return current(*s);
    // A finished read with `loaded` still false gave no usable answer, so a new one is started.
    if (!s->reading.isValid() || s->reading.isFinished())
        s->reading = TaskHandle<Lookup>(readIn(s));
    // The handle is copied because another caller may replace s->reading while this one waits.
    TaskHandle<Lookup> reading = s->reading;
    Lookup result = co_await reading.wait();
    // A store() or clear() may have run before this caller resumed, so the state in memory goes
    // before the read's result.
    if (s->loaded)
        co_return current(*s);
    co_return result;
}

QCoro::Task<std::optional<Session>> SessionManager::session()
{
    const Lookup found = co_await lookup();
    std::optional<Session> copy = found.session;
    co_return copy;
}

QCoro::Task<std::optional<QString>> SessionManager::token()
{
    const std::optional<Session> found = co_await session();
    if (!found)
        co_return std::nullopt;
    QString copy = found->token;
    co_return copy;
}

QCoro::Task<void> SessionManager::store(Session session)
{
    std::shared_ptr<Shared> s = state_;
    const QByteArray data = encode(session);
    // The keychain is written first: if that throws, memory and generation keep their former
    // values.
    co_await s->keychain->write(s->keychainAccount, data);
    ++s->generation;
    s->cached = std::move(session);
    s->loaded = true;
}

QCoro::Task<bool> SessionManager::clear()
{
    std::shared_ptr<Shared> s = state_;
    // Memory is cleared before the first suspension, so lookups during the removal already see the
    // account signed out. It stays so when the removal fails, which only the returned false tells.
    ++s->generation;
    s->cached.reset();
    s->loaded = true;
    const bool gone = co_await s->keychain->remove(s->keychainAccount);
    co_return gone;
}
