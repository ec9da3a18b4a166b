#pragma once

#include "AttachmentFetch.h"
#include "AttachmentSource.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// The tile of one received attachment under an expanded message: what it
// shows, and its click and menu actions. Every action that needs the file
// goes through one request for its local copy at a time.
class AttachmentTileModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AttachmentSource *source READ source WRITE setSource NOTIFY sourceChanged)
    // The account's address; undefined while the account row carries none.
    Q_PROPERTY(QVariant accountEmail READ accountEmail WRITE setAccountEmail NOTIFY accountEmailChanged)
    Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY attachmentChanged)
    Q_PROPERTY(QString attachmentId READ attachmentId WRITE setAttachmentId NOTIFY attachmentChanged)
    Q_PROPERTY(QString filename READ filename WRITE setFilename NOTIFY attachmentChanged)
    Q_PROPERTY(QVariant mimeType READ mimeType WRITE setMimeType NOTIFY attachmentChanged)
    // QML has no 64-bit integer: the size reaches it as a number.
    Q_PROPERTY(double sizeBytes READ sizeBytesNumber WRITE setSizeBytesNumber NOTIFY attachmentChanged)
    Q_PROPERTY(QString symbol READ symbol NOTIFY attachmentChanged)
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY attachmentChanged)
    Q_PROPERTY(QString help READ help NOTIFY attachmentChanged)
    Q_PROPERTY(bool isDownloading READ isDownloading NOTIFY isDownloadingChanged)
    // The local file shown in the preview window; empty while none is shown.
    Q_PROPERTY(QUrl previewUrl READ previewUrl WRITE setPreviewUrl NOTIFY previewUrlChanged)
    // The message in the Gmail web interface; empty without an account address.
    Q_PROPERTY(QUrl link READ link NOTIFY linkChanged)

public:
    explicit AttachmentTileModel(QObject *parent = nullptr);

    AttachmentSource *source() const { return m_source; }
    void setSource(AttachmentSource *source);
    QVariant accountEmail() const;
    void setAccountEmail(const QVariant &email);
    void setAccountEmail(const std::optional<QString> &email);

    const AttachmentRecord &attachment() const { return m_attachment; }
    void setAttachment(const AttachmentRecord &attachment);
    QString messageId() const { return m_attachment.messageId; }
    void setMessageId(const QString &id);
    QString attachmentId() const { return m_attachment.attachmentId; }
    void setAttachmentId(const QString &id);
    QString filename() const { return m_attachment.filename; }
    void setFilename(const QString &name);
    QVariant mimeType() const;
    void setMimeType(const QVariant &type);
    qint64 sizeBytes() const { return m_attachment.sizeBytes; }
    void setSizeBytes(qint64 bytes);
    double sizeBytesNumber() const { return double(m_attachment.sizeBytes); }
    void setSizeBytesNumber(double bytes) { setSizeBytes(qint64(bytes)); }

    QString symbol() const;
    QString sizeText() const;
    QString help() const;
    bool isDownloading() const { return m_fetch.isBusy(); }
    QUrl previewUrl() const { return m_previewUrl; }
    void setPreviewUrl(const QUrl &url);
    QUrl link() const;

    // Where "Save to Downloads" copies to: the user's downloads folder.
    QString downloadsFolder() const { return m_downloadsFolder; }
    void setDownloadsFolder(const QString &folder) { m_downloadsFolder = folder; }

    // The click and "Preview": the copy in the preview window.
    Q_INVOKABLE void open();
    // The copy in its default application; a file that could run asks first
    // (confirmOpenRequested), and only confirmOpen() then opens it.
    Q_INVOKABLE void openWithDefaultApp();
    Q_INVOKABLE void confirmOpen(const QString &path);
    Q_INVOKABLE void copy();
    Q_INVOKABLE void openLink();
    Q_INVOKABLE void copyLink();
    // A copy under a free name in the downloads folder, then shown in the
    // file manager; a copy that fails sounds the alert and shows nothing.
    Q_INVOKABLE void saveToDownloads();

signals:
    void sourceChanged();
    void accountEmailChanged();
    void attachmentChanged();
    void isDownloadingChanged();
    void previewUrlChanged();
    void linkChanged();
    void confirmOpenRequested(const QString &path);
    void saved(const QString &path);
    void saveFailed();

private:
    QPointer<AttachmentSource> m_source;
    std::optional<QString> m_accountEmail;
    AttachmentRecord m_attachment;
    QUrl m_previewUrl;
    QString m_downloadsFolder;
    AttachmentFetch m_fetch;
};
