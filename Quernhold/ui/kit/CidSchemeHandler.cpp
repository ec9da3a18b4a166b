/*
 * Turns an inline image address into a message id and content id, then fetches the bytes in a
 * detached coroutine and replies to the job. A malformed address fails at once; a fetch that
 * throws or yields no image fails the job later.
 */
#include "CidSchemeHandler.h"

#include "database/GmailParser.h"
#include "runtime/Tasks.h"

#include <QBuffer>
#include <QLoggingCategory>
#include <QWebEngineUrlRequestJob>

namespace {
Q_LOGGING_CATEGORY(bodyLog, "quernhold.body")
} // namespace

CidSchemeHandler::CidSchemeHandler(AttachmentSource *source, QObject *parent)
    : QWebEngineUrlSchemeHandler(parent), m_source(source)
{
}

void CidSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const std::optional<CidURL::Parsed> parsed = CidURL::parse(job->requestUrl());
    if (!parsed) {
        job->fail(QWebEngineUrlRequestJob::UrlInvalid);
        return;
    }
    // Counted before the task starts, because answer() takes the request off the count itself.
    ++m_active;
    spawnDetached(answer(this, m_source, job, parsed->messageId, parsed->contentId), bodyLog(),
                  QStringLiteral("Quernhold: inline image"));
}

// Static, with guarded pointers and strings by value, because the handler, source or job may be
// destroyed while the coroutine is suspended. Each pointer is tested again after the wait.
QCoro::Task<void> CidSchemeHandler::answer(QPointer<CidSchemeHandler> self, QPointer<AttachmentSource> source,
                                           QPointer<QWebEngineUrlRequestJob> job, QString messageId,
                                           QString contentId)
{
    std::optional<AttachmentSource::InlineImage> image;
    try {
        if (source)
            image = co_await source->inlineImage(messageId, contentId);
    } catch (const std::exception &error) {
        qCInfo(bodyLog, "Quernhold: Inline image %s unavailable: %s", qPrintable(contentId), error.what());
    }
    // Done before the job is tested, so that dropped and failed requests leave the count too.
    if (self)
        --self->m_active;
    // The page may have dropped the request meanwhile: the job is gone then.
    if (!job)
        co_return;
    if (!image) {
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        co_return;
    }
    // Owned by the job, which reads from it after this coroutine has ended.
    auto *buffer = new QBuffer(job);
    buffer->setData(image->data);
    buffer->open(QIODevice::ReadOnly);
    job->reply(image->mimeType.toUtf8(), buffer);
}
