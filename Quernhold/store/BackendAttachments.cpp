/*
 * Passes attachment requests on to the account's backend and converts its inline image into the
 * type the interface expects.
 */
#include "BackendAttachments.h"

#include "account/Backend.h"

BackendAttachments::BackendAttachments(std::shared_ptr<Backend> backend, QObject *parent)
    : AttachmentSource(parent), backend_(std::move(backend))
{
}

QCoro::Task<QString> BackendAttachments::attachmentFile(AttachmentRecord attachment)
{
    // This copy lives in the coroutine's frame, so the backend survives even if this object is
    // destroyed while the call is suspended.
    const std::shared_ptr<Backend> backend = backend_;
    co_return co_await backend->attachmentFile(std::move(attachment));
}

QCoro::Task<AttachmentSource::InlineImage> BackendAttachments::inlineImage(QString messageId, QString contentId)
{
    const std::shared_ptr<Backend> backend = backend_;
    AttachmentCache::InlineImage image = co_await backend->inlineImage(std::move(messageId), std::move(contentId));
    co_return InlineImage{std::move(image.data), std::move(image.mimeType)};
}
