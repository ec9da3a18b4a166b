/*
 * Forwards attachment requests to an account's backend, which is held weakly so that a view
 * keeping this source does not keep the account alive.
 */
#include "AccountAttachments.h"

#include "account/Backend.h"

#include <stdexcept>

AccountAttachments::AccountAttachments(std::shared_ptr<Backend> backend, QObject *parent)
    : AttachmentSource(parent), backend_(std::move(backend))
{
}

QCoro::Task<QString> AccountAttachments::attachmentFile(AttachmentRecord attachment)
{
    // The account may be signed out while a view still holds this source.
    std::shared_ptr<Backend> backend = backend_.lock();
    // Thrown inside a coroutine, the error is stored in the task and reaches whoever awaits it.
    if (!backend)
        throw std::runtime_error("the account is closed");
    // The locked pointer lives in the coroutine frame and keeps the backend alive while the
    // download is suspended.
    co_return co_await backend->attachmentFile(std::move(attachment));
}

QCoro::Task<AttachmentSource::InlineImage> AccountAttachments::inlineImage(QString messageId, QString contentId)
{
    std::shared_ptr<Backend> backend = backend_.lock();
    if (!backend)
        throw std::runtime_error("the account is closed");
    const AttachmentCache::InlineImage image =
        co_await backend->inlineImage(std::move(messageId), std::move(contentId));
    co_return InlineImage{image.data, image.mimeType};
}
