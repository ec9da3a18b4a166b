/*
 * Turns batches of new mail into desktop notification requests and withdraws them once they are
 * out of date. A batch is narrowed by the notification scope, put in date order, and becomes
 * either a request per mail or one summary, which goes to the centre unless its account is on
 * screen. Mail requests carry a group identifier that starts with the user id and a slash, which
 * lets a later withdrawal pick out one conversation or a whole account. The values stored with a
 * request come back on a click and tell the accounts store what to reveal.
 */
#include "MailNotifications.h"

#include "shell/AccountsStore.h"
#include "shell/DockBadge.h"
#include "store/MailEvents.h"
#include "ui/kit/AppSettings.h"

#include "account/Backend.h"
#include "runtime/Log.h"
#include "runtime/Tasks.h"

#include <QGuiApplication>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>

namespace {

// post writes these keys and activated reads them back, so a key changed on one side alone would
// lose the click's target.
const QString userIdKey = QStringLiteral("userId");
const QString threadIdKey = QStringLiteral("threadId");
const QString categoryKey = QStringLiteral("category");

bool soundIsOn()
{
    return AppSettings::shared().notificationSound();
}

// "A", or "A and B" in the user's language.
QString conjunction(const QStringList &names)
{
    if (names.size() == 1)
        return names.front();
    return QLocale().createSeparatedList(names);
}

} // namespace

// Built on the first call, so mail reported before that call is not seen.
MailNotifications &MailNotifications::shared()
{
    static MailNotifications instance;
    return instance;
}

MailNotifications::MailNotifications()
{
    connect(&MailEvents::shared(), &MailEvents::newMail, this, &MailNotifications::post);
    connect(&MailEvents::shared(), &MailEvents::conversationOpened, this, &MailNotifications::clear);
}

void MailNotifications::setAccounts(AccountsStore *accounts)
{
    accounts_ = accounts;
}

AccountsStore *MailNotifications::accounts() const
{
    return accounts_;
}

// The old centre is disconnected first, so setting the same centre twice does not make one click
// open the mail twice. Null is accepted and leaves no centre.
void MailNotifications::setCenter(NotificationCenter *center)
{
    if (center_)
        disconnect(center_, nullptr, this, nullptr);
    center_ = center;
    if (center_)
        connect(center_, &NotificationCenter::activated, this, &MailNotifications::activated);
}

// Walks from the end of the list, so newest first holds only for a list in ascending date order,
// as post passes it. A name counts once: mails from Ann, Bo, Ann and Cy, oldest first, give "Cy,
// Ann and 1 other".
QString MailNotifications::senders(const QList<NewMail> &mails)
{
    QStringList names;
    for (qsizetype i = mails.size() - 1; i >= 0; --i) {
        const QString name = mails[i].from.displayName();
        if (!names.contains(name))
            names.append(name);
    }
    if (names.isEmpty())
        return QString();
    if (names.size() <= 2)
        return conjunction(names);
    const qsizetype rest = names.size() - 2;
    return names[0] + QStringLiteral(", ") + names[1] + QStringLiteral(" and ") + QString::number(rest) +
           (rest == 1 ? QStringLiteral(" other") : QStringLiteral(" others"));
}

// Holds back only the account that is active while the application is in front. Without an
// accounts store or an active account, nothing is held back.
bool MailNotifications::suppresses(const QString &userId) const
{
    const bool inFront = isActive_ ? isActive_() : QGuiApplication::applicationState() == Qt::ApplicationActive;
    if (!inFront || !accounts_)
        return false;
    MailStore *shown = accounts_->active();
    return shown && shown->userId() == userId;
}

void MailNotifications::post(const QList<NewMail> &batch, const QString &userId)
{
    // Listeners get the whole batch here, before the scope filters it and even when no
    // notification will follow.
    if (!batch.isEmpty())
        emit posted(batch, userId);
    QList<NewMail> mails;
    switch (NotificationScopes::current()) {
    case NotificationScope::off:
        break;
    case NotificationScope::inbox:
        mails = batch;
        break;
    case NotificationScope::primary:
        for (const NewMail &mail : batch) {
            if (mail.category == InboxCategory::primary)
                mails.append(mail);
        }
        break;
    }
    // Later steps rely on this order: the senders line reads from the newest end, the summary
    // takes its category from the last mail, and the sound goes on the last request. Mails with
    // equal dates keep the batch's order.
    std::stable_sort(mails.begin(), mails.end(), [](const NewMail &a, const NewMail &b) { return a.date < b.date; });
    if (mails.isEmpty() || !center_)
        return;

    // The address is added only with two or more accounts, when the user needs it to tell them
    // apart. It stays unset if the matching account has no email.
    std::optional<QString> label;
    if (accounts_ && accounts_->stores().size() >= 2) {
        for (MailStore *store : accounts_->stores()) {
            if (store->userId() != userId)
                continue;
            if (store->account() && store->account()->email && !store->account()->email->isEmpty())
                label = store->account()->email;
            break;
        }
    }
    const bool sound = soundIsOn();

    QList<NotificationRequest> requests;
    // The count is taken after filtering: six mails of which three are primary give three requests
    // under the primary scope, while a fourth primary mail would give one summary.
    if (mails.size() < 4) {
        for (const NewMail &mail : std::as_const(mails)) {
            NotificationRequest request;
            // Built from the message id, so posting the same mail again replaces its notification
            // instead of adding a second.
            request.identifier = userId + QLatin1Char('/') + mail.messageId;
            request.threadIdentifier = userId + QLatin1Char('/') + mail.threadId;
            request.title = mail.from.displayName();
            request.subtitle = mail.subject && !mail.subject->isEmpty() ? *mail.subject : QStringLiteral("(no subject)");
            if (label)
                request.subtitle += QStringLiteral(" · ") + *label;
            request.body = mail.snippet.value_or(QString());
            request.userInfo = {{userIdKey, userId},
                                {threadIdKey, mail.threadId},
                                {categoryKey, mail.category.rawValue()}};
            requests.append(request);
        }
    } else {
        NotificationRequest request;
        // A fresh UUID for each summary keeps a later one from replacing an earlier one.
        request.identifier = userId + QStringLiteral("/summary/") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        // The group names the inbox and not a conversation, so opening one of the mails leaves the
        // summary in place, while clearAll still matches it by its prefix.
        request.threadIdentifier = userId + QStringLiteral("/inbox");
        request.title = QString::number(mails.size()) + QStringLiteral(" new messages");
        request.subtitle = label.value_or(QString());
        request.body = senders(mails);
        // No thread id is stored, so a click on the summary reveals only the category of the
        // newest mail.
        request.userInfo = {{userIdKey, userId}, {categoryKey, mails.last().category.rawValue()}};
        requests.append(request);
    }
    // One sound per batch, however many requests it has. The list cannot be empty here, because an
    // empty mail list has already returned.
    if (sound)
        requests.last().sound = true;
    if (suppresses(userId))
        return;
    for (const NotificationRequest &request : std::as_const(requests))
        center_->add(request);
}

void MailNotifications::clear(const QString &threadId, const QString &userId)
{
    const QString thread = userId + QLatin1Char('/') + threadId;
    emit cleared(thread);
    clearMatching([thread](const QString &identifier) { return identifier == thread; });
}

// The slash belongs to the prefix: without it, clearing user "12" would also match the groups of
// user "123".
void MailNotifications::clearAll(const QString &userId)
{
    const QString prefix = userId + QLatin1Char('/');
    clearMatching([prefix](const QString &identifier) { return identifier.startsWith(prefix); });
}

// The caller returns before the withdrawal is complete, since the delivered list has to be
// awaited. The centre and the predicate are passed as coroutine parameters, which are kept in the
// coroutine's frame; lambda captures would die with the temporary closure.
void MailNotifications::clearMatching(std::function<bool(const QString &)> matches)
{
    if (!center_)
        return;
    spawnDetached(
        [](QPointer<NotificationCenter> center, std::function<bool(const QString &)> matches) -> QCoro::Task<void> {
            const QList<NotificationRequest> delivered = co_await center->deliveredNotifications();
            QStringList identifiers;
            for (const NotificationRequest &request : delivered) {
                // Requests without a group, such as the one from postTest, are never withdrawn
                // here.
                if (!request.threadIdentifier.isEmpty() && matches(request.threadIdentifier))
                    identifiers.append(request.identifier);
            }
            // The centre may have been destroyed during the wait, so the guarded pointer is tested
            // again.
            if (center && !identifiers.isEmpty())
                center->removeDelivered(identifiers);
        }(center_, std::move(matches)),
        Log::sync(), QStringLiteral("clearing notifications"));
}

// Permission is asked for only if notifications or the dock badge would use it; with both off the
// user sees no request.
QCoro::Task<void> MailNotifications::requestAuthorization()
{
    if (NotificationScopes::current() == NotificationScope::off && DockBadges::current() == DockBadge::off)
        co_return;
    QPointer<NotificationCenter> center = center_;
    if (center)
        co_await center->requestAuthorization();
}

// Having no centre is reported as denied.
QCoro::Task<MailNotifications::AuthorizationStatus> MailNotifications::authorizationStatus()
{
    QPointer<NotificationCenter> center = center_;
    if (!center)
        co_return AuthorizationStatus::denied;
    const AuthorizationStatus status = co_await center->authorizationStatus();
    co_return status;
}

// A set opener replaces the search below. Otherwise the first program found is started with the
// rest of its entry as arguments, and if none is installed nothing happens.
void MailNotifications::openSystemSettings()
{
    if (openSettings_) {
        openSettings_();
        return;
    }
    // The notification settings of the desktops that have a page for them.
    const QList<QStringList> commands{{QStringLiteral("gnome-control-center"), QStringLiteral("notifications")},
                                      {QStringLiteral("systemsettings"), QStringLiteral("kcm_notifications")},
                                      {QStringLiteral("xfce4-notifyd-config")}};
    for (const QStringList &command : commands) {
        if (QStandardPaths::findExecutable(command.front()).isEmpty())
            continue;
        QProcess::startDetached(command.front(), command.mid(1));
        return;
    }
}

void MailNotifications::postTest()
{
    if (!center_)
        return;
    NotificationRequest request;
    // The fixed identifier makes a repeated test replace the previous one. The request has no user
    // id, so activated ignores a click on it.
    request.identifier = QStringLiteral("notifications-test");
    request.title = QStringLiteral("Notifications are on");
    request.body = QStringLiteral("New mail from your inbox shows here.");
    request.sound = soundIsOn();
    center_->add(request);
}

void MailNotifications::activated(const NotificationRequest &request)
{
    const QVariant user = request.userInfo.value(userIdKey);
    if (user.typeId() != QMetaType::QString)
        return;
    const QVariant thread = request.userInfo.value(threadIdKey);
    // Stays unset for a summary, which tells a missing conversation apart from an empty id.
    std::optional<QString> threadId;
    if (thread.typeId() == QMetaType::QString)
        threadId = thread.toString();
    // A missing or unknown category falls back to primary, so the click still leads somewhere.
    const InboxCategory category =
        InboxCategory::fromRawValue(request.userInfo.value(categoryKey).toString()).value_or(InboxCategory::primary);
    if (accounts_)
        accounts_->reveal(threadId, category, user.toString());
}
