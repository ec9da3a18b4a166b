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
class SessionProvider {
public:
    virtual ~SessionProvider() = default;
    virtual QCoro::Task<std::optional<Session>> session() = 0;
};
