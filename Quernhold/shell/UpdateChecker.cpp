#include "UpdateChecker.h"

#include "account/AppConfig.h"
#include "runtime/StrictJson.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QVersionNumber>

namespace {
const QString checksKey = QStringLiteral("updatesCheckAutomatically");
const QString downloadsKey = QStringLiteral("updatesDownloadAutomatically");
constexpr qint64 maximumFeedBytes = 64 * 1024;

bool storedBool(const QString &key, bool fallback)
{
    const QVariant value = QSettings().value(key);
    if (!value.isValid())
        return fallback;
    const QString text = value.toString().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return fallback;
}
// Stores the setting unless it already holds `value`; tells whether it wrote.
bool storeBool(const QString &key, bool value, bool fallback)
{
    if (storedBool(key, fallback) == value && QSettings().contains(key))
        return false;
    QSettings().setValue(key, value);
    return true;
}
} // namespace

UpdateChecker::UpdateChecker(Options options, QObject *parent)
    : QObject(parent), options_(std::move(options)),
      network_(options_.network ? options_.network : new QNetworkAccessManager(this))
{
    daily_ = new QTimer(this);
    daily_->setInterval(automaticInterval);
    connect(daily_, &QTimer::timeout, this, [this] {
        if (automaticallyChecksForUpdates())
            check(false);
    });
}

UpdateChecker::~UpdateChecker()
{
    // A check cut short by the end of the run is no failure to report.
    if (running_) {
        running_->disconnect(this);
        running_->abort();
    }
}

QUrl UpdateChecker::bundleFeed()
{
    const QString text = BundleInfo::main().values.value(QStringLiteral("QuernholdUpdateFeedURL")).toString();
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) ? url
                                                                                                                : QUrl();
}

bool UpdateChecker::canCheckForUpdates() const
{
    return options_.feed.isValid() && !running_;
}

bool UpdateChecker::automaticallyChecksForUpdates() const
{
    return storedBool(checksKey, true);
}

void UpdateChecker::setAutomaticallyChecksForUpdates(bool value)
{
    if (storeBool(checksKey, value, true))
        emit automaticallyChecksForUpdatesChanged();
}

bool UpdateChecker::automaticallyDownloadsUpdates() const
{
    return storedBool(downloadsKey, false);
}

void UpdateChecker::setAutomaticallyDownloadsUpdates(bool value)
{
    if (storeBool(downloadsKey, value, false))
        emit automaticallyDownloadsUpdatesChanged();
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
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(30000);
    running_ = network_->get(request);
    emit canCheckForUpdatesChanged();
    QNetworkReply *reply = running_;
    connect(reply, &QNetworkReply::finished, this, [this, reply, byUser] { finished(reply, byUser); });
}

void UpdateChecker::finished(QNetworkReply *reply, bool byUser)
{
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
    if (published > QVersionNumber::fromString(options_.currentVersion)) {
        emit updateFound(published.toString(), page);
        return;
    }
    if (byUser)
        emit noUpdateFound();
}
