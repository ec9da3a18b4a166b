#pragma once

#include <QList>
#include <QLoggingCategory>
#include <QMutex>
#include <QString>
#include <QStringList>

// Collects the lines logged in one category while it lives; lines of other
// categories go on to the handler that was installed before.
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
