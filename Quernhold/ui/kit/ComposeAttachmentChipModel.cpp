/*
 * Holds one outgoing attachment and turns a preview request into a preview URL. A local file's URL
 * is set directly, while a stored attachment goes through m_fetch, whose callback sets the URL of
 * the fetched path.
 */
#include "ComposeAttachmentChipModel.h"

#include "AttachmentFiles.h"
#include "AttachmentSymbol.h"

ComposeAttachmentChipModel::ComposeAttachmentChipModel(QObject *parent)
    : QObject(parent)
{
    // isLoading reads m_fetch directly, so its change signal has to be passed on from there.
    connect(&m_fetch, &AttachmentFetch::busyChanged, this, &ComposeAttachmentChipModel::isLoadingChanged);
}

void ComposeAttachmentChipModel::setSource(AttachmentSource *source)
{
    if (m_source == source)
        return;
    m_source = source;
    emit sourceChanged();
}

void ComposeAttachmentChipModel::setAttachment(const OutgoingAttachment &attachment)
{
    if (m_attachment == attachment)
        return;
    m_attachment = attachment;
    emit attachmentChanged();
}

QString ComposeAttachmentChipModel::symbol() const
{
    return attachmentSymbol(m_attachment.filename, m_attachment.mimeType);
}

QString ComposeAttachmentChipModel::sizeText() const
{
    return AttachmentFiles::sizeText(m_attachment.sizeBytes);
}

void ComposeAttachmentChipModel::setPreviewUrl(const QUrl &url)
{
    // Previewing the same file again signals nothing unless previewUrl was changed or cleared in
    // between.
    if (m_previewUrl == url)
        return;
    m_previewUrl = url;
    emit previewUrlChanged();
}

void ComposeAttachmentChipModel::preview()
{
    if (const auto *file = std::get_if<QUrl>(&m_attachment.source)) {
        setPreviewUrl(*file);
        return;
    }
    // The source holds either a QUrl or an AttachmentRecord; std::get would throw for anything
    // else.
    m_fetch.fetch(m_source, std::get<AttachmentRecord>(m_attachment.source),
                  [this](const QString &path) { setPreviewUrl(QUrl::fromLocalFile(path)); });
}
