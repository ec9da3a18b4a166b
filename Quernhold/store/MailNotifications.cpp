/*
 * Relays new-mail batches and withdrawal requests to listeners as signals, dropping empty batches
 * and keying a withdrawn conversation by account and thread.
 */
#include "MailNotifications.h"

MailNotifications &MailNotifications::shared()
{
    static MailNotifications instance;
    return instance;
}

void MailNotifications::post(const QList<NewMail> &batch, const QString &userId)
{
    if (!batch.isEmpty())
        emit posted(batch, userId);
}

void MailNotifications::clear(const QString &threadId, const QString &userId)
{
    emit cleared(userId + QLatin1Char('/') + threadId);
}
