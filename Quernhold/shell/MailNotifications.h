#pragma once

#include "shell/NotificationCenter.h"

#include "sync/NewMail.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class AccountsStore;

// The application's one object for user notifications of new mail: it turns
// each batch a sync found into notifications (one per mail, or one summary
// for four or more), withdraws a conversation's notifications when the user
// opens it and an account's when it signs out, and opens the conversation of
// a clicked notification.
//
// Without a notification centre (no desktop service) everything here does
// nothing. Mail of the account on screen is not shown while the application
// is in front.
class MailNotifications : public QObject {
    Q_OBJECT
public:
    using AuthorizationStatus = NotificationCenter::AuthorizationStatus;

    // Listens to the stores' reports (MailEvents) from its creation on.
    static MailNotifications &shared();

    void setAccounts(AccountsStore *accounts);
    AccountsStore *accounts() const;
    void setCenter(NotificationCenter *center);
    NotificationCenter *center() const { return center_; }
    // Whether the application is in front; Qt's application state unless set.
    void setApplicationActive(std::function<bool()> isActive) { isActive_ = std::move(isActive); }
    // Opens the desktop's notification settings; the known settings programs
    // unless set.
    void setSettingsOpener(std::function<void()> open) { openSettings_ = std::move(open); }

    // Posts one account's new inbox mail.
    void post(const QList<NewMail> &batch, const QString &userId);
    // Withdraws the delivered notifications of one conversation ("userId/threadId").
    void clear(const QString &threadId, const QString &userId);
    // Withdraws every delivered notification of one account.
    void clearAll(const QString &userId);
    QCoro::Task<void> requestAuthorization();
    QCoro::Task<AuthorizationStatus> authorizationStatus();
    void openSystemSettings();
    void postTest();

    // The summary's line of senders, newest first.
    static QString senders(const QList<NewMail> &mails);

signals:
    void posted(const QList<NewMail> &batch, const QString &userId);
    void cleared(const QString &threadIdentifier);

private:
    MailNotifications();
    void activated(const NotificationRequest &request);
    bool suppresses(const QString &userId) const;
    void clearMatching(std::function<bool(const QString &)> matches);

    QPointer<AccountsStore> accounts_;
    QPointer<NotificationCenter> center_;
    std::function<bool()> isActive_;
    std::function<void()> openSettings_;
};
