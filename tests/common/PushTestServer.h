#pragma once

#include "FakeHttpServer.h"

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QWebSocket>

#include <functional>
#include <vector>

// A small cloud for the push channel on one loopback port: WebSocket
// connections on any path, and the watch route over plain HTTP. Everything it
// sees goes into `events` in arrival order.
class PushTestServer : public QObject {
    Q_OBJECT
public:
    PushTestServer();
    ~PushTestServer() override;

    QUrl baseURL() const;
    // Stops accepting: later connections are refused.
    void shutDown() { server_.close(); }

    int connectionCount() const { return int(sockets_.size()); }
    // The newest connection.
    QWebSocket *latest() const { return sockets_.empty() ? nullptr : sockets_.back(); }
    void sendText(const QString &text) { latest()->sendTextMessage(text); }
    void sendBinary(const QByteArray &bytes) { latest()->sendBinaryMessage(bytes); }

    // "watch", "open <path> <authorization>", "text <frame>", "closed <code>".
    QStringList events;
    int watchStatus = 200;
    // Runs for every new connection, once it is recorded.
    std::function<void(QWebSocket *)> onOpen;

private:
    void opened(QWebSocket *socket, const HttpRequest &request);

    FakeHttpServer server_;
    std::vector<QWebSocket *> sockets_;
};
