/*
 * Serves the watch route and WebSocket connections on one port and logs what happens as strings in
 * `events`. HTTP requests are answered in the handler set by the constructor, while opened() takes
 * over each new socket and connects its messages and its closing to the log.
 */
#include "PushTestServer.h"

PushTestServer::PushTestServer()
{
    server_.setHandler([this](const HttpRequest &request, std::shared_ptr<HttpReply> reply) {
        if (request.method == "POST" && request.rawPath == "/api/watch/start") {
            events << QStringLiteral("watch");
            // watchStatus is read per request, so a test can change it between two calls; 500, for
            // instance, sends the error body.
            reply->send(HttpResponse::json(watchStatus, watchStatus == 200 ? QByteArrayLiteral(R"({"historyId":"1"})")
                                                                           : QByteArrayLiteral(R"({"error":"x"})")));
            return;
        }
        reply->send(HttpResponse::json(404, R"({"error":"not_found"})"));
    });
    connect(&server_, &FakeHttpServer::webSocketOpened, this, &PushTestServer::opened);
    QString error;
    if (!server_.listen(0, &error))
        qFatal("push test server cannot listen: %s", qPrintable(error));
}

PushTestServer::~PushTestServer()
{
    // The sockets are children and are deleted after `events` is gone, so a late disconnected
    // signal must no longer reach the lambdas.
    for (QWebSocket *socket : sockets_)
        socket->disconnect(this);
}

QUrl PushTestServer::baseURL() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server_.port()));
}

void PushTestServer::opened(QWebSocket *socket, const HttpRequest &request)
{
    socket->setParent(this);
    events << QStringLiteral("open %1 %2").arg(QString::fromUtf8(request.rawPath),
                                               QString::fromUtf8(request.header("Authorization")));
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this](const QString &text) { events << QStringLiteral("text ") + text; });
    connect(socket, &QWebSocket::disconnected, this,
            [this, socket] { events << QStringLiteral("closed %1").arg(int(socket->closeCode())); });
    // Closed sockets are not removed: connectionCount() counts all connections so far. Adding it
    // before onOpen runs lets the callback use latest() and sendText().
    sockets_.push_back(socket);
    if (onOpen)
        onOpen(socket);
}
