/*
 * Keeps copies of an UpdateChecker's state for an interface to bind to, and turns the checker's
 * results into a single notice. The checker's signals run the mirror methods, which compare before
 * they signal, while check results go through tell(). Both settings share assign(), steered by a
 * Setting of member pointers, whether the change comes from a setter here or from the checker.
 */
#include "AppUpdater.h"

#include <QDesktopServices>

AppUpdater::AppUpdater(std::unique_ptr<UpdateChecker> checker, QObject *parent)
    : QObject(parent), controller_(std::move(checker))
{
    // Copied without a signal, since nothing can be connected to this object while it is still
    // being constructed.
    checks_ = controller_->automaticallyChecksForUpdates();
    downloads_ = controller_->automaticallyDownloadsUpdates();
    connect(controller_.get(), &UpdateChecker::canCheckForUpdatesChanged, this, &AppUpdater::mirrorCanCheck);
    connect(controller_.get(), &UpdateChecker::automaticallyChecksForUpdatesChanged, this, &AppUpdater::mirrorChecks);
    connect(controller_.get(), &UpdateChecker::automaticallyDownloadsUpdatesChanged, this,
            &AppUpdater::mirrorDownloads);
    connect(controller_.get(), &UpdateChecker::updateFound, this, [this](const QString &version, const QUrl &page) {
        tell(QStringLiteral("available"), version, page);
    });
    connect(controller_.get(), &UpdateChecker::noUpdateFound, this, [this] { tell(QStringLiteral("upToDate")); });
    connect(controller_.get(), &UpdateChecker::checkFailed, this,
            [this](const QString &message) { tell(QStringLiteral("failed"), {}, {}, message); });
    // The can-check flag is read once at once, as its first observation.
    mirrorCanCheck();
    // Started last, so that a signal emitted from within start() already finds its slot.
    controller_->start();
}

void AppUpdater::mirrorCanCheck()
{
    const bool now = controller_->canCheckForUpdates();
    if (now != canCheck_) {
        canCheck_ = now;
        emit canCheckForUpdatesChanged();
    }
}

void AppUpdater::mirrorChecks()
{
    assign(checksSetting(), controller_->automaticallyChecksForUpdates());
}

void AppUpdater::mirrorDownloads()
{
    assign(downloadsSetting(), controller_->automaticallyDownloadsUpdates());
}

void AppUpdater::setChecksAutomatically(bool value)
{
    assign(checksSetting(), value);
}

void AppUpdater::setDownloadsAutomatically(bool value)
{
    assign(downloadsSetting(), value);
}

AppUpdater::Setting AppUpdater::checksSetting()
{
    return {&AppUpdater::checks_, &AppUpdater::checksAutomaticallyChanged,
            &UpdateChecker::automaticallyChecksForUpdates, &UpdateChecker::setAutomaticallyChecksForUpdates};
}

AppUpdater::Setting AppUpdater::downloadsSetting()
{
    return {&AppUpdater::downloads_, &AppUpdater::downloadsAutomaticallyChanged,
            &UpdateChecker::automaticallyDownloadsUpdates, &UpdateChecker::setAutomaticallyDownloadsUpdates};
}

void AppUpdater::assign(const Setting &setting, bool value)
{
    if (value != this->*setting.field) {
        this->*setting.field = value;
        emit(this->*setting.changed)();
    }
    // Written to the checker only when it differs, so its own report of the
    // change finds equal values and writes nothing back.
    UpdateChecker &checker = *controller_;
    // Compared with the field, not with value, because a slot run by the signal above may have set
    // it again. Turning checks on, for example: the field goes from false to true, the checker
    // still reads false and is given true; if its change signal then re-enters here with true,
    // both comparisons find nothing to do.
    if ((checker.*setting.read)() != this->*setting.field)
        (checker.*setting.write)(this->*setting.field);
}

void AppUpdater::checkForUpdates()
{
    controller_->checkForUpdates();
}

void AppUpdater::openDownloadPage()
{
    // Only an "available" notice carries a page; after any other notice the URL is empty and
    // nothing opens.
    if (page_.isValid())
        QDesktopServices::openUrl(page_);
}

void AppUpdater::tell(const QString &notice, const QString &version, const QUrl &page, const QString &failure)
{
    // The same result twice in a row is told once. dismiss() empties all four values, so the same
    // result shows again after it.
    if (notice == notice_ && version == version_ && page == page_ && failure == failure_)
        return;
    notice_ = notice;
    version_ = version;
    page_ = page;
    failure_ = failure;
    emit noticeChanged();
}

void AppUpdater::dismiss()
{
    tell({});
}
