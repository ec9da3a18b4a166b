#pragma once

#include "FakeHttpServer.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QUrl>

// Scripted replies over the stand-in's HTTP server on the loopback
// interface, for tests of a client against exact status codes, bodies and
// transport faults. Every request is recorded as it came over the wire
// (method, raw target, headers, body bytes).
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

    struct Request : HttpRequest {
        QByteArray path; // the target without its query
    };

    explicit TestHttpServer(QObject *parent = nullptr);
    ~TestHttpServer() override;

    quint16 port() const { return server_.port(); }
    // http://127.0.0.1:<port> followed by `path`.
    QUrl url(const QString &path = QStringLiteral("/")) const;

    // Replies for requests to `path` (no query), in turn; the last repeats.
    void script(const QByteArray &path, QList<Reply> replies);
    // The reply for paths without a script (200 with "{}" at first).
    void setFallback(Reply reply) { fallback_ = std::move(reply); }

    const QList<Request> &requests() const { return requests_; }
    QList<Request> requestsTo(const QByteArray &path) const;
    // Requests whose connection the client closed before they had a reply.
    int abandoned() const { return abandoned_; }
    void clear();

private:
    void handle(const HttpRequest &request, std::shared_ptr<HttpReply> reply);
    Reply nextReply(const QByteArray &path);

    FakeHttpServer server_;
    QHash<QByteArray, QList<Reply>> scripts_;
    Reply fallback_;
    QList<Request> requests_;
    QList<std::shared_ptr<HttpReply>> held_;
    int abandoned_ = 0;
};
