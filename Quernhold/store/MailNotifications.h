#pragma once

#include "sync/NewMail.h"

#include <QList>
#include <QObject>
#include <QString>

// The application's one object for user notifications of new mail. The mail
// stores hand it each batch that a sync found and ask it to withdraw the
// notifications of a conversation the user opened; the desktop side listens
// to its signals.
class MailNotifications : public QObject {
    Q_OBJECT
public:
    static MailNotifications &shared();

    // Hands a batch of new inbox mail of one account to the desktop side.
    void post(const QList<NewMail> &batch, const QString &userId);
    // Withdraws the delivered notifications of one conversation ("userId/threadId").
    void clear(const QString &threadId, const QString &userId);

signals:
    void posted(const QList<NewMail> &batch, const QString &userId);
    void cleared(const QString &threadIdentifier);
};
