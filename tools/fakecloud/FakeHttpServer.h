#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QWebSocketServer;
class QWebSocket;

// One HTTP/1.1 request as it arrived on the wire.
struct HttpRequest {
    QByteArray method;
    QByteArray target;   // the request target exactly as sent, query included
    QByteArray rawPath;  // the target without its query, still percent-encoded
    QByteArray query;    // the raw query after "?", empty when none
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    quint16 peerPort = 0;

    // First header with this name, ignoring letter case; empty when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
};

struct HttpResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;

    static HttpResponse json(int status, const QByteArray &body);
};

class HttpConnection;

// The answer to one request. A request may be answered at once or later (a
// delayed or held reply); answering a request whose connection is gone does
// nothing. Requests of one connection are answered in the order they came.
class HttpReply {
public:
    void send(const HttpResponse &response);
    // Closes the connection without a reply (a reset).
    void reset();
    // Sends the status line, the headers and half of the body, then closes
    // the connection: a reply broken off in the middle.
    void sendCutShort(const HttpResponse &response);
    // A body sent piece by piece as it is made (an event stream): the head
    // without a length, then the pieces, then the end closes the connection.
    void beginStream(const HttpResponse &head);
    void streamData(const QByteArray &data);
    void endStream();
    bool isDone() const { return done_; }
    bool connectionAlive() const;
    // Called once when the request ends: answered, reset, or its connection lost.
    void setOnDone(std::function<void()> onDone) { onDone_ = std::move(onDone); }

private:
    friend class HttpConnection;
    QPointer<HttpConnection> connection_;
    bool done_ = false;
    bool head_ = false;
    bool streaming_ = false;
    std::function<void()> onDone_;
};

// A small HTTP/1.1 server on 127.0.0.1: persistent connections, bodies by
// Content-Length or chunked transfer, and hand-over of WebSocket upgrades.
// It lives in one thread and does all its work there.
class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const HttpRequest &, std::shared_ptr<HttpReply>)>;
    // Decides on a WebSocket upgrade: return an error response to refuse it,
    // or nothing to accept it.
    using UpgradeCheck = std::function<std::optional<HttpResponse>(const HttpRequest &)>;

    explicit FakeHttpServer(QObject *parent = nullptr);
    ~FakeHttpServer() override;

    bool listen(quint16 port, QString *error);
    quint16 port() const;
    void setHandler(Handler handler) { handler_ = std::move(handler); }
    void setUpgradeCheck(UpgradeCheck check) { upgradeCheck_ = std::move(check); }
    // Stops listening: later connections are refused. Open ones stay.
    void close();
    // Closes every open HTTP connection (not the sockets).
    void closeConnections();

signals:
    // An accepted WebSocket, with the request that opened it.
    void webSocketOpened(QWebSocket *socket, const HttpRequest &request);

private:
    friend class HttpConnection;
    void onNewConnection();
    void upgrade(QTcpSocket *socket, const HttpRequest &request);

    QTcpServer *tcp_ = nullptr;
    QWebSocketServer *ws_ = nullptr;
    Handler handler_;
    UpgradeCheck upgradeCheck_;
    QHash<quint16, HttpRequest> pendingUpgrades_;
    QList<QPointer<HttpConnection>> connections_;
};

class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(FakeHttpServer *server, QTcpSocket *socket);
    ~HttpConnection() override;
    void close();

private:
    friend class HttpReply;
    void onReadyRead();
    void processBuffer();
    bool parseOne(HttpRequest &request, bool &failed);
    void write(const HttpResponse &response, bool head, bool cutShort = false, bool unsized = false);
    void writeRaw(const QByteArray &data);
    void finishCurrent();
    void abandonCurrent();

    FakeHttpServer *server_;
    QTcpSocket *socket_;
    QByteArray buffer_;
    std::shared_ptr<HttpReply> current_;
    bool closeAfter_ = false;
    bool continueSent_ = false;
};
