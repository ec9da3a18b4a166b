#pragma once

#include "shell/UpdateChecker.h"

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

// The interface's handle on the update checker: whether a check can start
// now and the two settings, mirrored from the checker (which holds the
// truth). A setting changed here is written to the checker once; a change
// the checker reports is shown without being written back.
class AppUpdater : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made once by the application")
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool checksAutomatically READ checksAutomatically WRITE setChecksAutomatically NOTIFY checksAutomaticallyChanged)
    Q_PROPERTY(bool downloadsAutomatically READ downloadsAutomatically WRITE setDownloadsAutomatically NOTIFY downloadsAutomaticallyChanged)
    // What the updater tells the user, in place of a window of its own:
    // "available" (a newer version, with the page to get it from), and for a
    // check the user asked for "upToDate" or "failed" (with the failure);
    // empty when there is nothing to tell.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(QString availableVersion READ availableVersion NOTIFY noticeChanged)
    Q_PROPERTY(QUrl downloadPage READ downloadPage NOTIFY noticeChanged)
    Q_PROPERTY(QString failure READ failure NOTIFY noticeChanged)

public:
    // Starts the checker at once.
    explicit AppUpdater(std::unique_ptr<UpdateChecker> checker, QObject *parent = nullptr);

    UpdateChecker &controller() const { return *controller_; }
    bool canCheckForUpdates() const { return canCheck_; }
    bool checksAutomatically() const { return checks_; }
    void setChecksAutomatically(bool value);
    bool downloadsAutomatically() const { return downloads_; }
    void setDownloadsAutomatically(bool value);
    QString notice() const { return notice_; }
    QString availableVersion() const { return version_; }
    QUrl downloadPage() const { return page_; }
    QString failure() const { return failure_; }

    // "Check for Updates…".
    Q_INVOKABLE void checkForUpdates();
    // Opens the download page in the user's browser.
    Q_INVOKABLE void openDownloadPage();
    // Closes the notice.
    Q_INVOKABLE void dismiss();

signals:
    void canCheckForUpdatesChanged();
    void checksAutomaticallyChanged();
    void downloadsAutomaticallyChanged();
    void noticeChanged();

private:
    void mirrorCanCheck();
    void mirrorChecks();
    void mirrorDownloads();
    // One of the two settings: the wrapper's copy and its signal, and the
    // checker's own value.
    struct Setting {
        bool AppUpdater::*field;
        void (AppUpdater::*changed)();
        bool (UpdateChecker::*read)() const;
        void (UpdateChecker::*write)(bool);
    };
    static Setting checksSetting();
    static Setting downloadsSetting();
    // Shows `value` (telling only of a change), then writes it back when the
    // checker holds another.
    void assign(const Setting &setting, bool value);
    void tell(const QString &notice, const QString &version = {}, const QUrl &page = {}, const QString &failure = {});

    std::unique_ptr<UpdateChecker> controller_;
    bool canCheck_ = false;
    bool checks_ = false;
    bool downloads_ = false;
    QString notice_;
    QString version_;
    QUrl page_;
    QString failure_;
};
