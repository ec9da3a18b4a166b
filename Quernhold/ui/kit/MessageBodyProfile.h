#pragma once

#include "AttachmentSource.h"

#include <QObject>
#include <QPointer>
#include <QQuickWebEngineProfile>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class BodyDocumentSchemeHandler;
class BodyRequestInterceptor;
class CidSchemeHandler;

// The web profile of one account's message bodies: off the record (no
// cookies, caches or storage reach the disk), its documents and inline
// images served by the application, every other fetch filtered.
class MessageBodyProfile : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AttachmentSource *source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QQuickWebEngineProfile *profile READ profile CONSTANT)

public:
    // The schemes must be known before the application object exists.
    static void registerSchemes();

    explicit MessageBodyProfile(QObject *parent = nullptr);
    ~MessageBodyProfile() override;

    AttachmentSource *source() const { return m_source; }
    void setSource(AttachmentSource *source);
    QQuickWebEngineProfile *profile() const { return m_profile; }

    QUrl addDocument(const QString &document);
    void removeDocument(const QUrl &address);

    int blockedCount() const;
    int activeImageRequests() const;

signals:
    void sourceChanged();

private:
    void installImages();

    QPointer<AttachmentSource> m_source;
    QQuickWebEngineProfile *m_profile;
    BodyDocumentSchemeHandler *m_documents;
    BodyRequestInterceptor *m_interceptor;
    CidSchemeHandler *m_images = nullptr;
};
