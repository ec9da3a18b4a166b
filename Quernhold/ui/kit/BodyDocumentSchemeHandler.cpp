/*
 * Keeps each document as UTF-8 bytes in a hash keyed by URL path, from add() until remove(), and
 * answers the engine's requests by looking that path up.
 */
#include "BodyDocumentSchemeHandler.h"

#include "BodyPolicy.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

namespace {
const QString documentHost = QStringLiteral("body");
} // namespace

QUrl BodyDocumentSchemeHandler::add(const QString &document)
{
    // The counter only grows, so a removed document's address is not given to a later one; the
    // first key is "/1".
    const QString key = QStringLiteral("/%1").arg(++m_next);
    m_documents.insert(key, document.toUtf8());
    QUrl url;
    url.setScheme(BodyPolicy::documentScheme);
    url.setHost(documentHost);
    url.setPath(key);
    return url;
}

void BodyDocumentSchemeHandler::remove(const QUrl &address)
{
    m_documents.remove(address.path());
}

void BodyDocumentSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QUrl url = job->requestUrl();
    const auto found = m_documents.constFind(url.path());
    if (found == m_documents.constEnd() || url.host() != documentHost) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The job owns the buffer, so the bytes last as long as the request.
    auto *buffer = new QBuffer(job);
    buffer->setData(*found);
    buffer->open(QIODevice::ReadOnly);
    job->reply(QByteArrayLiteral("text/html"), buffer);
}
