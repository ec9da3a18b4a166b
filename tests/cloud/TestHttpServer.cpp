/*
 * Accepts loopback connections, collects the bytes of a request per socket, records it and answers
 * from the script for its path or from the fallback. onConnection() wires up a socket, onData()
 * parses once headers and body are complete, and respond() carries out the chosen reply, at once
 * or from a timer. buffers_ and answered_ share the state of a socket between them, and the
 * disconnect handler reads both to decide whether the client gave up. A connection carries one
 * request, since a written reply closes it.
 */
#include "TestHttpServer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

bool TestHttpServer::Request::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Returns the first match. An absent header and one with an empty value both give an empty array;
// hasHeader() tells them apart.
QByteArray TestHttpServer::Request::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

TestHttpServer::TestHttpServer(QObject *parent) : QObject(parent)
{
    connect(&server_, &QTcpServer::newConnection, this, &TestHttpServer::onConnection);
    if (!server_.listen(QHostAddress::LocalHost))
        qFatal("test server cannot listen: %s", qPrintable(server_.errorString()));
}

TestHttpServer::~TestHttpServer() = default;

// `path` must begin with a slash, since it is appended directly to the port digits.
QUrl TestHttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

// Replaces an earlier script for `path`, including replies not yet served. An empty list acts like
// no script.
void TestHttpServer::script(const QByteArray &path, QList<Reply> replies)
{
    scripts_.insert(path, std::move(replies));
}

QList<TestHttpServer::Request> TestHttpServer::requestsTo(const QByteArray &path) const
{
    QList<Request> out;
    for (const Request &r : requests_) {
        if (r.path == path)
            out.append(r);
    }
    return out;
}

void TestHttpServer::clear()
{
    requests_.clear();
    scripts_.clear();
    fallback_ = Reply{};
    abandoned_ = 0;
}

void TestHttpServer::onConnection()
{
    while (QTcpSocket *socket = server_.nextPendingConnection()) {
        // Taken from server_, which would otherwise delete the socket in its own destructor, when
        // buffers_ and answered_, declared after it, are already gone.
        socket->setParent(this);
        buffers_.insert(socket, {});
        answered_.insert(socket, false);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // A connection closed before it sent a byte has an empty buffer and does not count;
            // one closed halfway through its request does.
            if (buffers_.contains(socket) && !buffers_.value(socket).isEmpty() && !answered_.value(socket))
                ++abandoned_;
            buffers_.remove(socket);
            answered_.remove(socket);
            // Deferred because this runs inside a signal of the socket itself.
            socket->deleteLater();
        });
    }
}

void TestHttpServer::onData(QTcpSocket *socket)
{
    QByteArray &buffer = buffers_[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0 || answered_.value(socket))
        return;

    Request request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    const qsizetype q = request.target.indexOf('?');
    request.path = q < 0 ? request.target : request.target.left(q);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("content-length", Qt::CaseInsensitive) == 0)
            length = value.toLongLong();
    }
    // The body is still arriving. Nothing has been consumed, so the next readyRead parses the
    // grown buffer from the start. With headerEnd 40 and a length of 5, 49 bytes are needed.
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    // Counts as answered from here on, so a second read does not record it
    // twice; a hung or delayed reply is tracked by `pending`.
    answered_[socket] = true;
    requests_.append(request);

    Reply reply = fallback_;
    auto it = scripts_.find(request.path);
    // The last reply stays in the list and repeats: a script of 503, 200 answers 503 once and 200
    // from then on.
    if (it != scripts_.end() && !it->isEmpty())
        reply = it->size() > 1 ? it->takeFirst() : it->first();

    if (reply.action == Reply::Action::Hang || reply.delayMs > 0) {
        // Not answered yet: a client that closes now abandons the request.
        answered_[socket] = false;
        // With answered_ false again, the check at the top no longer stops a second parse. This
        // text has no blank line, so stray later bytes do not record the request again, and being
        // non-empty it still lets a disconnect count as abandoned.
        buffer = "pending";
    }
    if (reply.delayMs > 0) {
        // The client may close before the timer fires and the socket be deleted; the guard is null
        // then.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(reply.delayMs, this, [this, guard, reply] {
            if (guard && guard->state() == QAbstractSocket::ConnectedState)
                respond(guard, reply);
        });
    } else {
        respond(socket, reply);
    }
}

void TestHttpServer::respond(QTcpSocket *socket, const Reply &reply)
{
    switch (reply.action) {
    case Reply::Action::Hang:
        return;
    case Reply::Action::Reset:
        // Set before abort(), which emits disconnected at once: the handler would otherwise count
        // the reset as abandoned by the client.
        answered_[socket] = true;
        socket->abort();
        return;
    case Reply::Action::Respond:
        break;
    }
    answered_[socket] = true;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
    bool hasType = false;
    for (const auto &h : reply.headers) {
        out += h.first + ": " + h.second + "\r\n";
        hasType = hasType || h.first.compare("content-type", Qt::CaseInsensitive) == 0;
    }
    if (!hasType)
        out += "Content-Type: application/json\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    out += reply.body;
    socket->write(out);
    // Closes only after the pending bytes are written, so the reply is not cut short.
    socket->disconnectFromHost();
}
