#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// An account's cloud session: the bearer token the backend issued at sign-in
// and the user it belongs to.
struct Session {
    QString token;
    QString userId;

    bool operator==(const Session &) const = default;
};

// Where the cloud client reads the account's current session before each
// call. The account's session store implements it; the read never fails (a
// missing or unreadable session is simply none).
//
// An implementation returns a copy of the session it keeps, never its member
// itself: with the coroutine library we use, `co_return member_;` moves from
// the member, so the first call would empty the store and every later request
// would go out as "Authorization: Bearer " with no token. Write
//     std::optional<Session> copy = current_;
//     co_return copy;
class SessionProvider {
public:
    virtual ~SessionProvider() = default;
    virtual QCoro::Task<std::optional<Session>> session() = 0;
};
