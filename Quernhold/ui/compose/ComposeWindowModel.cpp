/*
 * Picks the mail store a compose window works on. Setting the accounts or the request runs find(),
 * which matches the request's user id against the accounts' stores. The accounts' storesChanged
 * signal runs it again, so the store follows accounts that come and go.
 */
#include "ui/compose/ComposeWindowModel.h"

#include "outgoing/ComposeDraft.h"
#include "shell/AccountsStore.h"
#include "store/MailStore.h"

#include <QJsonDocument>
#include <QJsonObject>

ComposeWindowModel::ComposeWindowModel(QObject *parent) : QObject(parent) {}

void ComposeWindowModel::setAccounts(AccountsStore *accounts)
{
    if (accounts_ == accounts)
        return;
    // The former accounts object must no longer trigger find() on this window.
    if (accounts_)
        disconnect(accounts_, nullptr, this, nullptr);
    accounts_ = accounts;
    if (accounts_)
        connect(accounts_, &AccountsStore::storesChanged, this, &ComposeWindowModel::find);
    find();
}

void ComposeWindowModel::setRequest(const QVariantMap &request)
{
    if (request_ == request)
        return;
    request_ = request;
    find();
}

QVariantMap ComposeWindowModel::draft() const
{
    return request_.value(QStringLiteral("draft")).toMap();
}

void ComposeWindowModel::find()
{
    // Stays null without accounts, a readable request or a matching store, and then replaces a
    // store held before.
    MailStore *found = nullptr;
    // An unreadable request names no account: the notice shows.
    const std::optional<ComposeWindowRequest> request = ComposeWindowRequest::decode(
        QJsonDocument(QJsonObject::fromVariantMap(request_)).toJson(QJsonDocument::Compact));
    if (accounts_ && request) {
        for (MailStore *store : accounts_->stores()) {
            if (store && store->userId() == request->userId) {
                found = store;
                break;
            }
        }
    }
    if (found == store_.data())
        return;
    store_ = found;
    emit storeChanged();
}
