/*
 * Sets up a web engine profile that keeps its data in memory and passes requests through an
 * interceptor. Documents and images are answered by two scheme handlers: the document handler
 * lives as long as the profile object, while the image handler is replaced whenever the attachment
 * source changes.
 */
#include "MessageBodyProfile.h"

#include "BodyDocumentSchemeHandler.h"
#include "BodyPolicy.h"
#include "BodyRequestInterceptor.h"
#include "CidSchemeHandler.h"

#include <QQuickWebEngineProfile>
#include <QWebEngineUrlScheme>

void MessageBodyProfile::registerSchemes()
{
    // Host syntax gives these addresses a host part but no port or user information.
    for (const QString &name : {BodyPolicy::documentScheme, BodyPolicy::cidScheme}) {
        QWebEngineUrlScheme scheme(name.toLatin1());
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
}

MessageBodyProfile::MessageBodyProfile(QObject *parent)
    : QObject(parent)
    , m_profile(new QQuickWebEngineProfile(this))
    , m_documents(new BodyDocumentSchemeHandler(this))
    , m_interceptor(new BodyRequestInterceptor(this))
{
    m_profile->setOffTheRecord(true);
    m_profile->setHttpCacheType(QQuickWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QQuickWebEngineProfile::NoPersistentCookies);
    m_profile->setUrlRequestInterceptor(m_interceptor);
    m_profile->installUrlSchemeHandler(BodyPolicy::documentScheme.toLatin1(), m_documents);
    // No source is set yet, so the first image handler is made with a null one.
    installImages();
}

MessageBodyProfile::~MessageBodyProfile() = default;

void MessageBodyProfile::setSource(AttachmentSource *source)
{
    if (m_source == source)
        return;
    // The new source must be stored first, because installImages() builds the handler from
    // m_source.
    m_source = source;
    installImages();
    emit sourceChanged();
}

void MessageBodyProfile::installImages()
{
    if (m_images) {
        // The old handler leaves the profile before the new one enters, as a scheme takes one
        // handler at a time. Deletion waits for the event loop.
        m_profile->removeUrlSchemeHandler(m_images);
        m_images->deleteLater();
    }
    m_images = new CidSchemeHandler(m_source, this);
    m_profile->installUrlSchemeHandler(BodyPolicy::cidScheme.toLatin1(), m_images);
}

QUrl MessageBodyProfile::addDocument(const QString &document)
{
    return m_documents->add(document);
}

void MessageBodyProfile::removeDocument(const QUrl &address)
{
    m_documents->remove(address);
}

int MessageBodyProfile::blockedCount() const
{
    return m_interceptor->blockedCount();
}

int MessageBodyProfile::activeImageRequests() const
{
    // Counts the current handler only, so the figure starts afresh after a change of source.
    return m_images ? m_images->activeCount() : 0;
}
