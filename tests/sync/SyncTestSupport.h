#pragma once

#include "TestSupport.h"

#include "cloud/Session.h"

#include <QList>
#include <QLoggingCategory>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <optional>

// The account's session as the cloud client reads it; tests change it at will.
class TestSessions final : public SessionProvider {
public:
    explicit TestSessions(std::optional<Session> session = Session{QStringLiteral("tok-1"), QStringLiteral("user-1")})
        : current(std::move(session))
    {
    }
    QCoro::Task<std::optional<Session>> session() override
    {
        // A copy: handing the member itself to co_return lets the compiler
        // move it away.
        std::optional<Session> copy = current;
        co_return copy;
    }

    std::optional<Session> current;
};

// Collects the lines logged in one category while it lives.
class LogCapture {
public:
    explicit LogCapture(QString category);
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    // Lines that begin with `prefix`.
    QStringList linesStartingWith(const QString &prefix) const;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text);
    QString category_;
    QtMessageHandler previous_;
    mutable QMutex mutex_;
    QStringList lines_;
};
