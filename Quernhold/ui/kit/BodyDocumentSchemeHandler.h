#pragma once

#include <QByteArray>
#include <QHash>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

// Serves the documents of an account's message bodies under their own
// addresses ("quernhold-body://body/<key>"), so that a body of any length
// loads as it would from a page rather than from a size-limited data: address.
// All of them share one host: the engine gives every other host a page
// process of its own, and starting one for each message shown is slow.
class BodyDocumentSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    // The address the document is served under until it is removed.
    QUrl add(const QString &document);
    void remove(const QUrl &address);

    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    QHash<QString, QByteArray> m_documents;
    quint64 m_next = 0;
};
