#pragma once

#include "AttachmentSource.h"

#include <QPointer>
#include <QWebEngineUrlSchemeHandler>

class QWebEngineUrlRequestJob;

// Answers a body's inline images ("quernhold-cid" addresses) from the
// account's attachment copies. A request the page drops while its bytes are
// still coming is never answered.
class CidSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    explicit CidSchemeHandler(AttachmentSource *source, QObject *parent = nullptr);

    void requestStarted(QWebEngineUrlRequestJob *job) override;

    // Requests whose bytes are still being fetched.
    int activeCount() const { return m_active; }

private:
    static QCoro::Task<void> answer(QPointer<CidSchemeHandler> self, QPointer<AttachmentSource> source,
                                    QPointer<QWebEngineUrlRequestJob> job, QString messageId, QString contentId);

    QPointer<AttachmentSource> m_source;
    int m_active = 0;
};
