#pragma once

#include "sync/NewMail.h"

#include <QList>
#include <QObject>
#include <QString>

// What the accounts' mail stores report for the rest of the application to act
// on (notifications, their withdrawal), without a store knowing who listens:
// the shell connects to these signals. One object for all accounts, so that a
// batch found while a store is going away still reaches the listeners.
class MailEvents : public QObject {
    Q_OBJECT
public:
    static MailEvents &shared();

signals:
    // New inbox mail that a sync of account `userId` found.
    void newMail(const QList<NewMail> &batch, const QString &userId);
    // The user opened conversation `threadId` of account `userId`.
    void conversationOpened(const QString &threadId, const QString &userId);

private:
    MailEvents() = default;
};
