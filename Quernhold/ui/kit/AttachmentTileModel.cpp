/*
 * Backs one attachment tile, turning its record into display texts and its menu actions into file
 * or link operations. Field setters all funnel into setAttachment(), which compares whole records
 * and signals once. Actions that need the file share m_fetch, so while one is waiting another is
 * dropped; the link actions need no file and work regardless. Each fetch callback then hands the
 * path on to the preview, the Workspace or the downloads folder.
 */
#include "AttachmentTileModel.h"

#include "AttachmentFiles.h"
#include "AttachmentSymbol.h"
#include "Workspace.h"

#include <QStandardPaths>

AttachmentTileModel::AttachmentTileModel(QObject *parent)
    : QObject(parent)
    , m_downloadsFolder(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
{
    // The fetch object's busy flag is the only download state, so its signal is passed straight
    // on.
    connect(&m_fetch, &AttachmentFetch::busyChanged, this, &AttachmentTileModel::isDownloadingChanged);
}

void AttachmentTileModel::setSource(AttachmentSource *source)
{
    if (m_source == source)
        return;
    m_source = source;
    emit sourceChanged();
}

QVariant AttachmentTileModel::accountEmail() const
{
    return m_accountEmail ? QVariant(*m_accountEmail) : QVariant();
}

void AttachmentTileModel::setAccountEmail(const QVariant &email)
{
    // Undefined and null from QML both mean that there is no address, which leaves link() empty.
    setAccountEmail(email.isValid() && !email.isNull() ? std::optional(email.toString()) : std::nullopt);
}

void AttachmentTileModel::setAccountEmail(const std::optional<QString> &email)
{
    if (m_accountEmail == email)
        return;
    m_accountEmail = email;
    emit accountEmailChanged();
    // The link is built from the address and the message id, so setAttachment() has to emit this
    // as well.
    emit linkChanged();
}

void AttachmentTileModel::setAttachment(const AttachmentRecord &attachment)
{
    if (m_attachment == attachment)
        return;
    m_attachment = attachment;
    emit attachmentChanged();
    emit linkChanged();
}

void AttachmentTileModel::setMessageId(const QString &id)
{
    // Works on a copy so that setAttachment() can still compare old with new; changing the member
    // directly would make them equal and suppress the signals.
    AttachmentRecord next = m_attachment;
    next.messageId = id;
    setAttachment(next);
}

void AttachmentTileModel::setAttachmentId(const QString &id)
{
    AttachmentRecord next = m_attachment;
    next.attachmentId = id;
    setAttachment(next);
}

void AttachmentTileModel::setFilename(const QString &name)
{
    AttachmentRecord next = m_attachment;
    next.filename = name;
    setAttachment(next);
}

QVariant AttachmentTileModel::mimeType() const
{
    return m_attachment.mimeType ? QVariant(*m_attachment.mimeType) : QVariant();
}

void AttachmentTileModel::setMimeType(const QVariant &type)
{
    AttachmentRecord next = m_attachment;
    next.mimeType = type.isValid() && !type.isNull() ? std::optional(type.toString()) : std::nullopt;
    setAttachment(next);
}

void AttachmentTileModel::setSizeBytes(qint64 bytes)
{
    AttachmentRecord next = m_attachment;
    next.sizeBytes = bytes;
    setAttachment(next);
}

QString AttachmentTileModel::symbol() const
{
    return attachmentSymbol(m_attachment.filename, m_attachment.mimeType);
}

QString AttachmentTileModel::sizeText() const
{
    return AttachmentFiles::sizeText(m_attachment.sizeBytes);
}

QString AttachmentTileModel::help() const
{
    return QStringLiteral("Preview ") + m_attachment.filename;
}

void AttachmentTileModel::setPreviewUrl(const QUrl &url)
{
    if (m_previewUrl == url)
        return;
    m_previewUrl = url;
    emit previewUrlChanged();
}

QUrl AttachmentTileModel::link() const
{
    return AttachmentFiles::gmailLink(m_accountEmail, m_attachment.messageId).value_or(QUrl());
}

void AttachmentTileModel::open()
{
    // Capturing this is sound because m_fetch is a member: run() skips the callback once that
    // object is gone. setPreviewUrl() ignores an unchanged address, so the view must clear
    // previewUrl before the same file can be announced again.
    m_fetch.fetch(m_source, m_attachment, [this](const QString &path) { setPreviewUrl(QUrl::fromLocalFile(path)); });
}

void AttachmentTileModel::openWithDefaultApp()
{
    m_fetch.fetch(m_source, m_attachment, [this](const QString &path) {
        // Asked only now because the check reads the file's content, which needs the local copy.
        if (AttachmentFiles::mayRun(path))
            emit confirmOpenRequested(path);
        else
            Workspace::shared().open(QUrl::fromLocalFile(path));
    });
}

void AttachmentTileModel::confirmOpen(const QString &path)
{
    // mayRun() is not asked again here, so call this only once the user has agreed to open that
    // path.
    Workspace::shared().open(QUrl::fromLocalFile(path));
}

void AttachmentTileModel::copy()
{
    m_fetch.fetch(m_source, m_attachment, [](const QString &path) { Workspace::shared().copyFile(path); });
}

void AttachmentTileModel::openLink()
{
    const QUrl url = link();
    if (!url.isEmpty())
        Workspace::shared().open(url);
}

void AttachmentTileModel::copyLink()
{
    const QUrl url = link();
    // Keeps the percent escapes in the copied text, so an encoded "+" in the address stays "%2B".
    if (!url.isEmpty())
        Workspace::shared().copyText(url.toString(QUrl::FullyEncoded));
}

void AttachmentTileModel::saveToDownloads()
{
    m_fetch.fetch(m_source, m_attachment, [this](const QString &path) {
        // QDir takes an empty path as the current directory, so nothing is copied; neither saved
        // nor saveFailed is emitted then.
        if (m_downloadsFolder.isEmpty())
            return;
        const std::optional<QString> copy = AttachmentFiles::copyInto(path, m_downloadsFolder);
        if (!copy) {
            // The fetch beeps only when it got no copy; a failure while writing to the folder has
            // to be told from here.
            Workspace::shared().beep();
            emit saveFailed();
            return;
        }
        Workspace::shared().reveal(*copy);
        emit saved(*copy);
    });
}
