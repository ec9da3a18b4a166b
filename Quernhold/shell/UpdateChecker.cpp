/*
 * Fetches the update feed over HTTP and compares its version with the running one. Automatic and
 * user checks both go through check, which allows one request at a time, and end in finished. The
 * byUser flag travels with the request: a newer version is announced either way, while failure and
 * "nothing newer" are signalled only to a user who asked. The two settings live in AppSettings,
 * whose change signals are passed on from here.
 */
#include "UpdateChecker.h"

#include "account/AppConfig.h"
#include "runtime/StrictJson.h"
#include "ui/kit/AppSettings.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QVersionNumber>

namespace {
constexpr qint64 maximumFeedBytes = 64 * 1024;
} // namespace

UpdateChecker::UpdateChecker(Options options, QObject *parent)
    : QObject(parent), options_(std::move(options)),
      network_(options_.network ? options_.network : new QNetworkAccessManager(this))
{
    // The settings are kept by the application's settings object; a change
    // made anywhere is told here.
    connect(&AppSettings::shared(), &AppSettings::updatesCheckAutomaticallyChanged, this,
            &UpdateChecker::automaticallyChecksForUpdatesChanged);
    connect(&AppSettings::shared(), &AppSettings::updatesDownloadAutomaticallyChanged, this,
            &UpdateChecker::automaticallyDownloadsUpdatesChanged);
    daily_ = new QTimer(this);
    daily_->setInterval(automaticInterval);
    // The timer ticks whatever the setting says, and the setting is read at each tick. Switching
    // automatic checks on or off therefore needs no restart of the timer.
    connect(daily_, &QTimer::timeout, this, [this] {
        if (automaticallyChecksForUpdates())
            check(false);
    });
}

UpdateChecker::~UpdateChecker()
{
    // A check cut short by the end of the run is no failure to report.
    if (running_) {
        // abort emits finished at once, so the connection is cut first; otherwise finished would
        // run on an object that is being destroyed.
        running_->disconnect(this);
        running_->abort();
    }
}

QUrl UpdateChecker::bundleFeed()
{
    const QString text = BundleInfo::main().values.value(QStringLiteral("QuernholdUpdateFeedURL")).toString();
    const QUrl url(text, QUrl::StrictMode);
    // Any other scheme, or text that is not a strict URL, becomes an empty QUrl. Given as the
    // feed, that keeps canCheckForUpdates false.
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) ? url
                                                                                                                : QUrl();
}

bool UpdateChecker::canCheckForUpdates() const
{
    return options_.feed.isValid() && !running_;
}

bool UpdateChecker::automaticallyChecksForUpdates() const
{
    return AppSettings::shared().updatesCheckAutomatically();
}

void UpdateChecker::setAutomaticallyChecksForUpdates(bool value)
{
    AppSettings::shared().setUpdatesCheckAutomatically(value);
}

bool UpdateChecker::automaticallyDownloadsUpdates() const
{
    return AppSettings::shared().updatesDownloadAutomatically();
}

void UpdateChecker::setAutomaticallyDownloadsUpdates(bool value)
{
    AppSettings::shared().setUpdatesDownloadAutomatically(value);
}

void UpdateChecker::start()
{
    daily_->start();
    if (automaticallyChecksForUpdates())
        check(false);
}

void UpdateChecker::checkForUpdates()
{
    check(true);
}

void UpdateChecker::check(bool byUser)
{
    if (!canCheckForUpdates())
        return;
    QNetworkRequest request(options_.feed);
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(30000);
    // running_ is set before the signal, so a listener that asks canCheckForUpdates again already
    // gets false.
    running_ = network_->get(request);
    emit canCheckForUpdatesChanged();
    QNetworkReply *reply = running_;
    connect(reply, &QNetworkReply::finished, this, [this, reply, byUser] { finished(reply, byUser); });
}

void UpdateChecker::finished(QNetworkReply *reply, bool byUser)
{
    // The reply is still emitting its own signal here, so it may only be deleted later. running_
    // is cleared before the next signal, so listeners see that a new check is possible.
    reply->deleteLater();
    running_.clear();
    emit canCheckForUpdatesChanged();
    auto fail = [&](const QString &message) {
        qWarning("Quernhold: the update check failed: %s", qPrintable(message));
        if (byUser)
            emit checkFailed(message);
    };
    if (reply->error() != QNetworkReply::NoError) {
        fail(reply->errorString());
        return;
    }
    // Asking for one byte beyond the limit tells a full feed from an oversized one: 65536 bytes
    // pass, 65537 are refused.
    const QByteArray body = reply->read(maximumFeedBytes + 1);
    if (body.size() > maximumFeedBytes) {
        fail(QStringLiteral("the update feed is too large"));
        return;
    }
    QString versionText;
    QUrl page;
    try {
        const JsonReader feed = JsonReader::parse(body);
        versionText = feed.string(QStringLiteral("version"));
        page = QUrl(feed.string(QStringLiteral("page")), QUrl::StrictMode);
    } catch (...) {
        fail(QStringLiteral("the update feed cannot be read"));
        return;
    }
    const QVersionNumber published = QVersionNumber::fromString(versionText);
    // Only a web page is offered to open.
    if (published.isNull() || !page.isValid() ||
        (page.scheme() != QLatin1String("https") && page.scheme() != QLatin1String("http"))) {
        fail(QStringLiteral("the update feed cannot be read"));
        return;
    }
    // Versions compare number by number, not as text, so 1.10.0 is newer than 1.9.0. An equal or
    // older published version counts as nothing newer.
    if (published > QVersionNumber::fromString(options_.currentVersion)) {
        emit updateFound(published.toString(), page);
        return;
    }
    if (byUser)
        emit noUpdateFound();
}
