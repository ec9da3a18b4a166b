#pragma once

#include "cloud/Session.h"

#include <optional>

// The account's session as the cloud client reads it; tests change it at will
// and count the reads.
class TestSessions final : public SessionProvider {
public:
    explicit TestSessions(std::optional<Session> session = Session{QStringLiteral("tok-1"), QStringLiteral("user-1")})
        : current(std::move(session))
    {
    }

    QCoro::Task<std::optional<Session>> session() override
    {
        ++reads;
        // A copy: `co_return current;` moves the member away, and every later
        // call would carry no token.
        std::optional<Session> copy = current;
        co_return copy;
    }

    std::optional<Session> current;
    int reads = 0;
};
