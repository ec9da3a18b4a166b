#pragma once

#include <QWebEngineUrlRequestInterceptor>

// Blocks every fetch of a body's page that BodyPolicy::mayLoad refuses:
// remote style sheets, fonts, media, objects, frames, scripts, prefetches.
class BodyRequestInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT

public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

    // Fetches refused so far.
    int blockedCount() const { return m_blocked.loadRelaxed(); }

private:
    QAtomicInt m_blocked;
};
