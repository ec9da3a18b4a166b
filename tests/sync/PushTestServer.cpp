/*
 * Serves plain HTTP and WebSocket connections on one local port. A QTcpServer accepts the
 * connection, and route() looks at the request head to hand the socket to the QWebSocketServer or
 * pass a complete request to answerHttp(). Openings, texts, closings and watch requests are noted
 * as text in events, in the order they happen.
 */
#include "PushTestServer.h"

#include <QTcpSocket>

PushTestServer::PushTestServer()
{
    connect(&tcp_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = tcp_.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { route(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    connect(&webSockets_, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket *raw = webSockets_.nextPendingConnection()) {
            raw->setParent(this);
            events << QStringLiteral("open %1 %2")
                          .arg(raw->requestUrl().path(),
                               QString::fromUtf8(raw->request().rawHeader("Authorization")));
            connect(raw, &QWebSocket::textMessageReceived, this,
                    [this](const QString &text) { events << QStringLiteral("text ") + text; });
            connect(raw, &QWebSocket::disconnected, this,
                    [this, raw] { events << QStringLiteral("closed %1").arg(int(raw->closeCode())); });
            // The socket is listed and its signals are connected before onOpen runs, because the
            // hook may abort it at once and the close still has to be noted.
            sockets_.push_back(raw);
            if (onOpen)
                onOpen(raw);
        }
    });
    // Port 0 lets the system pick a free port, which baseURL() reads back.
    tcp_.listen(QHostAddress::LocalHost, 0);
}

PushTestServer::~PushTestServer()
{
    // Otherwise a socket that closes during destruction could still append to events after that
    // member is gone.
    for (QWebSocket *socket : sockets_)
        socket->disconnect(this);
}

QUrl PushTestServer::baseURL() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(tcp_.serverPort()));
}

void PushTestServer::route(QTcpSocket *socket)
{
    // Peeking leaves the bytes in the socket, since the WebSocket server has to read the handshake
    // itself. An incomplete head just waits for the next readyRead.
    const QByteArray seen = socket->peek(socket->bytesAvailable());
    const qsizetype end = seen.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QByteArray head = seen.left(end);
    if (head.toLower().contains("upgrade: websocket")) {
        // From here on the bytes are WebSocket frames, so route() must no longer see them.
        socket->disconnect(this);
        webSockets_.handleConnection(socket);
        return;
    }
    qsizetype length = 0;
    for (const QByteArray &line : head.split('\n')) {
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    }
    // The 4 is the blank line after the head: a head of 100 bytes with a body of 20 needs 124
    // bytes.
    if (seen.size() < end + 4 + length)
        return;
    socket->read(end + 4 + length);
    answerHttp(socket, head);
}

void PushTestServer::answerHttp(QTcpSocket *socket, const QByteArray &head)
{
    int status = 404;
    QByteArray body = QByteArrayLiteral(R"({"error":"not_found"})");
    if (head.startsWith("POST /api/watch/start ")) {
        events << QStringLiteral("watch");
        status = watchStatus;
        body = status == 200 ? QByteArrayLiteral(R"({"historyId":"1"})") : QByteArrayLiteral(R"({"error":"x"})");
    }
    socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\nContent-Length: "
                  + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
}
