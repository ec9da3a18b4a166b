#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// A small HTTP/1.1 server on the loopback interface for the cloud client's
// tests. Replies are scripted per path; every request is recorded as it came
// over the wire (method, raw target, headers, body bytes).
class TestHttpServer : public QObject {
    Q_OBJECT
public:
    struct Reply {
        enum class Action { Respond, Reset, Hang };
        int status = 200;
        QByteArray body = "{}";
        int delayMs = 0;
        Action action = Action::Respond;
        QList<QPair<QByteArray, QByteArray>> headers;

        static Reply json(int status, QByteArray body) { return {status, std::move(body)}; }
        static Reply reset() { return {0, {}, 0, Action::Reset}; }
        static Reply hang() { return {0, {}, 0, Action::Hang}; }
    };

    struct Request {
        QByteArray method;
        QByteArray target; // path and query exactly as sent
        QByteArray path;   // the target without its query
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        bool hasHeader(const QByteArray &name) const;
        QByteArray header(const QByteArray &name) const;
    };

    explicit TestHttpServer(QObject *parent = nullptr);
    ~TestHttpServer() override;

    quint16 port() const { return server_.serverPort(); }
    // http://127.0.0.1:<port> followed by `path`.
    QUrl url(const QString &path = QStringLiteral("/")) const;

    // Replies for requests to `path` (no query), in turn; the last repeats.
    void script(const QByteArray &path, QList<Reply> replies);
    // The reply for paths without a script (200 with "{}" at first).
    void setFallback(Reply reply) { fallback_ = std::move(reply); }

    const QList<Request> &requests() const { return requests_; }
    QList<Request> requestsTo(const QByteArray &path) const;
    // Connections the client closed while their request had no reply yet.
    int abandoned() const { return abandoned_; }
    void clear();

private:
    void onConnection();
    void onData(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const Reply &reply);

    QTcpServer server_;
    QHash<QByteArray, QList<Reply>> scripts_;
    Reply fallback_;
    QList<Request> requests_;
    QHash<QTcpSocket *, QByteArray> buffers_;
    QHash<QTcpSocket *, bool> answered_;
    int abandoned_ = 0;
};
