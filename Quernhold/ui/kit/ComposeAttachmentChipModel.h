/*
 * Exposes one attachment to QML as display texts, a loading flag and a preview URL. The texts are
 * computed from the attachment on each read and share one change signal. preview() returns no
 * result: the view learns of it through previewUrlChanged, at once or after a fetch.
 */
#pragma once

#include "AttachmentFetch.h"
#include "AttachmentSource.h"

#include "outgoing/OutgoingAttachment.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// The chip of one attachment of the message being written: a local file
// previews at once; an attachment of a stored message is fetched first (one
// request at a time, during which the chip cannot be removed).
class ComposeAttachmentChipModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AttachmentSource *source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QString filename READ filename NOTIFY attachmentChanged)
    Q_PROPERTY(QString symbol READ symbol NOTIFY attachmentChanged)
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY attachmentChanged)
    Q_PROPERTY(QString help READ help NOTIFY attachmentChanged)
    Q_PROPERTY(QString removeHelp READ removeHelp NOTIFY attachmentChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QUrl previewUrl READ previewUrl WRITE setPreviewUrl NOTIFY previewUrlChanged)

public:
    explicit ComposeAttachmentChipModel(QObject *parent = nullptr);

    AttachmentSource *source() const { return m_source; }
    void setSource(AttachmentSource *source);
    const OutgoingAttachment &attachment() const { return m_attachment; }
    // Set from C++, as the attachment itself is no QML property; an equal value emits nothing.
    void setAttachment(const OutgoingAttachment &attachment);

    QString filename() const { return m_attachment.filename; }
    QString symbol() const;
    QString sizeText() const;
    QString help() const { return QStringLiteral("Preview ") + m_attachment.filename; }
    QString removeHelp() const { return QStringLiteral("Remove ") + m_attachment.filename; }
    // Mirrors the fetch, so it stays false while a local file is previewed.
    bool isLoading() const { return m_fetch.isBusy(); }
    QUrl previewUrl() const { return m_previewUrl; }
    // Writable from QML as well, so that the view can clear it and have the next preview of the
    // same file signal again.
    void setPreviewUrl(const QUrl &url);

    Q_INVOKABLE void preview();

signals:
    void sourceChanged();
    void attachmentChanged();
    void isLoadingChanged();
    void previewUrlChanged();

private:
    // Not owned; becomes null by itself when the source is destroyed.
    QPointer<AttachmentSource> m_source;
    OutgoingAttachment m_attachment;
    QUrl m_previewUrl;
    // Does the fetching for stored attachments and is the only holder of the busy state.
    AttachmentFetch m_fetch;
};
