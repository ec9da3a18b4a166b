#pragma once

#include "AccountAttachments.h"

#include "store/MailStore.h"
#include "ui/kit/AttachmentFetch.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// One attachment chip of a thread row: a click fetches the file's local copy
// (one fetch at a time; a failure sounds the alert and the chip can be
// clicked again) and opens it in the preview.
class AttachmentChipModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(MailStore *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QString threadId MEMBER threadId_ NOTIFY storeChanged)
    Q_PROPERTY(int index MEMBER index_ NOTIFY storeChanged)
    Q_PROPERTY(bool isDownloading READ isDownloading NOTIFY isDownloadingChanged)
    Q_PROPERTY(QUrl previewUrl READ previewUrl WRITE setPreviewUrl NOTIFY previewUrlChanged)
    Q_PROPERTY(bool hasPreview READ hasPreview NOTIFY previewUrlChanged)

public:
    explicit AttachmentChipModel(QObject *parent = nullptr);

    MailStore *store() const { return store_; }
    void setStore(MailStore *store);
    bool isDownloading() const { return fetch_.isBusy(); }
    QUrl previewUrl() const { return previewUrl_; }
    bool hasPreview() const { return !previewUrl_.isEmpty(); }
    void setPreviewUrl(const QUrl &url);
    // Where the files come from; the store's backend when none is set.
    void setSource(AttachmentSource *source) { source_ = source; }

    Q_INVOKABLE void open();

signals:
    void storeChanged();
    void isDownloadingChanged();
    void previewUrlChanged();

private:
    QPointer<MailStore> store_;
    QString threadId_;
    int index_ = 0;
    QUrl previewUrl_;
    AttachmentFetch fetch_;
    QPointer<AttachmentSource> source_;
    std::unique_ptr<AccountAttachments> own_;
};
