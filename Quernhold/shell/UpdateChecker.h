#pragma once

#include <QObject>
#include <QTimer>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// Finds out whether a newer version of the application is published. It
// reads a small JSON feed, {"version": "1.4.0", "page": "https://..."}, at
// the address the bundle information names ("QuernholdUpdateFeedURL"), and
// reports a newer version with the page to download it from. It never
// downloads or runs anything: the system's package manager installs.
//
// Its two settings are kept in the user's settings; an automatic check runs
// when it starts and then once a day while the application runs.
class UpdateChecker : public QObject {
    Q_OBJECT
public:
    struct Options {
        QUrl feed;               // none: no checks can be made
        QString currentVersion;  // the running version
        QNetworkAccessManager *network = nullptr;
    };

    static constexpr int automaticInterval = 24 * 60 * 60 * 1000;

    explicit UpdateChecker(Options options, QObject *parent = nullptr);
    ~UpdateChecker() override;

    // The feed named by the bundle information beside the executable.
    static QUrl bundleFeed();

    bool canCheckForUpdates() const;
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool value);
    bool automaticallyDownloadsUpdates() const;
    void setAutomaticallyDownloadsUpdates(bool value);

    // Starts the updater: an automatic check at once when that is on.
    void start();
    // A check the user asked for: its answer is always told.
    void checkForUpdates();

signals:
    void canCheckForUpdatesChanged();
    void automaticallyChecksForUpdatesChanged();
    void automaticallyDownloadsUpdatesChanged();
    // A newer version is published (told for every check that finds one).
    void updateFound(const QString &version, const QUrl &page);
    // A check the user asked for found nothing newer, or failed.
    void noUpdateFound();
    void checkFailed(const QString &message);

private:
    void check(bool byUser);
    void finished(QNetworkReply *reply, bool byUser);

    Options options_;
    QNetworkAccessManager *network_;
    QPointer<QNetworkReply> running_;
    QTimer *daily_ = nullptr;
};
