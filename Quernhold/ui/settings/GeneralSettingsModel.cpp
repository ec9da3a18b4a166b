/*
 * Holds the state of the general settings: a version text built once, the badge choice passed on
 * to the accounts store, and whether notifications are denied. The permission is read in check(),
 * which runs on shown(), when the application becomes active, and after the request that a scope
 * change starts. The answer goes through setDenied(), and then checked() is emitted. The tasks
 * that need the model hold it in a QPointer, since it can be destroyed while they wait.
 */
#include "GeneralSettingsModel.h"

#include "shell/AccountsStore.h"
#include "shell/MailNotifications.h"
#include "ui/kit/AppSettings.h"
#include "ui/kit/ShortcutHints.h"

#include "account/AppConfig.h"
#include "runtime/Log.h"
#include "runtime/Tasks.h"

#include <QGuiApplication>

namespace {
// A value that is not a JSON string counts as missing, so a build number stored as the number 42
// gives "?".
QString textOrQuestionMark(const QJsonObject &info, const QString &key)
{
    const QJsonValue value = info.value(key);
    return value.isString() ? value.toString() : QStringLiteral("?");
}

// Asks for permission (when the scope or the badge is on), then checks; the
// model may be gone by then, and then nothing is written.
QCoro::Task<void> requestThenCheck(QPointer<GeneralSettingsModel> model)
{
    co_await MailNotifications::shared().requestAuthorization();
    // shown() is called by name through the meta-object, so renaming it would fail at run time and
    // not when compiling.
    if (model)
        QMetaObject::invokeMethod(model, "shown");
}

QCoro::Task<void> requestOnly()
{
    co_await MailNotifications::shared().requestAuthorization();
}
} // namespace

GeneralSettingsModel::GeneralSettingsModel(QObject *parent)
    : QObject(parent), appVersion_(versionLine(BundleInfo::main().values))
{
    AppSettings &settings = AppSettings::shared();
    // Every change of the scope while the tab exists asks, then checks; the
    // value the tab starts with is no change.
    connect(&settings, &AppSettings::notificationsChanged, this, [this] {
        emit showsDeniedFooterChanged();
        spawnDetached(requestThenCheck(this), Log::auth(), QStringLiteral("notification permission"));
    });
    // The user can change the permission in the system settings while the application is in the
    // background, so it is read again on return.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            check();
    });
}

GeneralSettingsModel::~GeneralSettingsModel() = default;

// "1.4" and "27" give "1.4 (27)"; with both missing the text is "? (?)".
QString GeneralSettingsModel::versionLine(const QJsonObject &info)
{
    return QStringLiteral("%1 (%2)").arg(textOrQuestionMark(info, QStringLiteral("BundleVersion")),
                                         textOrQuestionMark(info, QStringLiteral("BuildNumber")));
}

void GeneralSettingsModel::setAccounts(AccountsStore *accounts)
{
    if (accounts == accounts_)
        return;
    // Without this the previous accounts store could still signal a badge change here.
    disconnect(badgeConnection_);
    accounts_ = accounts;
    if (accounts_) {
        badgeConnection_ = connect(accounts_, &AccountsStore::dockBadgeChanged, this, [this] {
            emit dockBadgeChanged();
            // A count needs the permission; nothing waits for the answer.
            if (accounts_ && accounts_->dockBadge() != DockBadge::off)
                spawnDetached(requestOnly(), Log::auth(), QStringLiteral("notification permission"));
        });
    }
    emit accountsChanged();
    // dockBadge() reads from the accounts store when there is one, so swapping the store can
    // change its value.
    emit dockBadgeChanged();
}

QString GeneralSettingsModel::dockBadge() const
{
    return DockBadges::rawValue(accounts_ ? accounts_->dockBadge() : AppSettings::shared().dockBadge());
}

void GeneralSettingsModel::setDockBadge(const QString &raw)
{
    // Text that names no badge is ignored, as is a call before an accounts store is set. The view
    // learns of a change through the connection made in setAccounts().
    const std::optional<DockBadge> value = DockBadges::fromRawValue(raw);
    if (!value || !accounts_)
        return;
    accounts_->setDockBadge(*value);
}

bool GeneralSettingsModel::showsDeniedFooter() const
{
    // Depends on two values, so both setDenied() and the scope handler in the constructor emit its
    // signal.
    return isDenied_ && AppSettings::shared().notifications() != NotificationScope::off;
}

void GeneralSettingsModel::setShortcutHintsShown(bool shown)
{
    ShortcutHints::setShown(shown);
}

void GeneralSettingsModel::openSystemSettings()
{
    MailNotifications::shared().openSystemSettings();
}

void GeneralSettingsModel::shown()
{
    check();
}

void GeneralSettingsModel::check()
{
    // The model is a parameter and not a capture: parameters are copied into the coroutine frame,
    // while captures live in the lambda object, which is gone once check() returns.
    auto run = [](QPointer<GeneralSettingsModel> model) -> QCoro::Task<void> {
        const MailNotifications::AuthorizationStatus status =
            co_await MailNotifications::shared().authorizationStatus();
        if (!model)
            co_return;
        // Set before checked() is emitted, so its listeners read the new state.
        model->setDenied(status == MailNotifications::AuthorizationStatus::denied);
        emit model->checked();
    };
    spawnDetached(run(this), Log::auth(), QStringLiteral("notification status"));
}

void GeneralSettingsModel::setDenied(bool denied)
{
    if (denied == isDenied_)
        return;
    isDenied_ = denied;
    emit isDeniedChanged();
    emit showsDeniedFooterChanged();
}

AccountsStore *GeneralSettingsModel::accounts() const
{
    return accounts_;
}
