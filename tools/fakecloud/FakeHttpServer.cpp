/*
 * Serves HTTP/1.x and WebSocket upgrades from one loopback port. An accepted socket gets an
 * HttpConnection, which gathers bytes in buffer_, parses one request at a time and passes it to
 * the server's handler with a shared HttpReply. The handler may answer at once or later; finishing
 * the reply clears current_, which lets the next buffered request run. An upgrade request is
 * instead handed, still unread, to the WebSocket server. A reply finishes once, whether answered,
 * reset or abandoned by its client, and done_ guards that.
 */
#include "FakeHttpServer.h"

#include "runtime/LargeBuffer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <utility>

namespace {
// 65,536 bytes. This is also how far onReadyRead() peeks, so a header block that doesn't end
// within it is read into the buffer and refused by parseOne() once it exceeds the limit.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
constexpr qsizetype kMaxBodyBytes = 256 * 1024 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // Other codes still give a valid status line, since clients go by the number.
    default: return "Status";
    }
}
} // namespace

// Names match in any case and the first match wins. A missing header and an empty one both give an
// empty value; hasHeader() tells them apart.
QByteArray HttpRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

bool HttpRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

HttpResponse HttpResponse::json(int status, const QByteArray &body)
{
    HttpResponse r;
    r.status = status;
    r.body = body;
    return r;
}

bool HttpReply::connectionAlive() const
{
    return !connection_.isNull();
}

void HttpReply::send(const HttpResponse &response)
{
    if (done_)
        return;
    // Set before anything else runs, so a second answer, or an abandonCurrent() on the same reply,
    // does nothing. The done callback runs even when the connection is gone, so that whoever waits
    // on the reply still learns of its end.
    done_ = true;
    if (connection_) {
        connection_->write(response, head_);
        connection_->finishCurrent();
    }
    if (onDone_)
        onDone_();
}

void HttpReply::sendCutShort(const HttpResponse &response)
{
    if (done_)
        return;
    done_ = true;
    if (connection_) {
        connection_->write(response, head_, true);
        // Set after the write, so the headers don't announce the close on this account;
        // finishCurrent() then closes the connection with half the promised body missing.
        connection_->closeAfter_ = true;
        connection_->finishCurrent();
    }
    if (onDone_)
        onDone_();
}

void HttpReply::beginStream(const HttpResponse &head)
{
    if (done_ || streaming_)
        return;
    streaming_ = true;
    if (connection_) {
        // Must precede the write: a stream has no Content-Length, so the head has to say
        // "Connection: close" and the end of the connection marks the end of the body.
        connection_->closeAfter_ = true;
        connection_->write(head, head_, false, true);
    }
}

void HttpReply::streamData(const QByteArray &data)
{
    if (done_ || !streaming_ || !connection_)
        return;
    connection_->writeRaw(data);
}

void HttpReply::endStream()
{
    if (done_)
        return;
    done_ = true;
    // Closes the connection, because beginStream() set closeAfter_.
    if (connection_)
        connection_->finishCurrent();
    if (onDone_)
        onDone_();
}

void HttpReply::reset()
{
    if (done_)
        return;
    // Set before close(), whose abandonCurrent() would otherwise run the done callback a second
    // time.
    done_ = true;
    if (connection_)
        connection_->close();
    if (onDone_)
        onDone_();
}

FakeHttpServer::FakeHttpServer(QObject *parent) : QObject(parent)
{
    tcp_ = new QTcpServer(this);
    // Never listens itself; its sockets come from upgrade().
    ws_ = new QWebSocketServer(QStringLiteral("fakecloud"), QWebSocketServer::NonSecureMode, this);
    connect(tcp_, &QTcpServer::newConnection, this, &FakeHttpServer::onNewConnection);
    connect(ws_, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket *socket = ws_->nextPendingConnection()) {
            // The QWebSocket doesn't carry our parsed request, so it is found again by the
            // client's port, which tells apart the connections open at one time from the same
            // address.
            const HttpRequest request = pendingUpgrades_.take(socket->peerPort());
            emit webSocketOpened(socket, request);
        }
    });
}

FakeHttpServer::~FakeHttpServer() = default;

// Port 0 lets the system choose a free port, which port() then reports.
bool FakeHttpServer::listen(quint16 port, QString *error)
{
    if (!tcp_->listen(QHostAddress::LocalHost, port)) {
        if (error)
            *error = tcp_->errorString();
        return false;
    }
    return true;
}

quint16 FakeHttpServer::port() const
{
    return tcp_->serverPort();
}

// Only stops accepting; connections already open go on until closeConnections() or their own end.
void FakeHttpServer::close()
{
    tcp_->close();
}

void FakeHttpServer::closeConnections()
{
    for (const auto &c : std::as_const(connections_))
        if (c)
            c->close();
}

void FakeHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = tcp_->nextPendingConnection()) {
        auto *connection = new HttpConnection(this, socket);
        connections_.removeAll(nullptr);
        connections_.append(connection);
    }
}

void FakeHttpServer::upgrade(QTcpSocket *socket, const HttpRequest &request)
{
    // Stored before the handover, so the request is there whenever newConnection fires.
    pendingUpgrades_.insert(socket->peerPort(), request);
    ws_->handleConnection(socket);
}

HttpConnection::HttpConnection(FakeHttpServer *server, QTcpSocket *socket)
    : QObject(server), server_(server), socket_(socket)
{
    // The socket is now deleted together with this connection, not with the QTcpServer that made
    // it.
    socket_->setParent(this);
    connect(socket_, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(socket_, &QTcpSocket::disconnected, this, [this] {
        abandonCurrent();
        deleteLater();
    });
    // Bytes that came before the connect raise no new readyRead. The call is queued so that it
    // runs after the constructor and after the server has listed the connection.
    if (socket_->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::onReadyRead, Qt::QueuedConnection);
}

HttpConnection::~HttpConnection()
{
    abandonCurrent();
}

void HttpConnection::abandonCurrent()
{
    // Taken out of current_ before the callback runs, so a nested call finds nothing left to
    // abandon.
    auto reply = std::move(current_);
    current_.reset();
    if (reply && !reply->done_) {
        reply->done_ = true;
        if (reply->onDone_)
            reply->onDone_();
    }
}

void HttpConnection::close()
{
    if (!socket_)
        return;
    QTcpSocket *socket = socket_;
    socket_ = nullptr;
    // Disconnected first, since abort() emits disconnected, whose slot would abandon the reply and
    // schedule the deletion as well.
    disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    abandonCurrent();
    deleteLater();
}

void HttpConnection::onReadyRead()
{
    if (!socket_)
        return;
    // A WebSocket upgrade must reach the WebSocket server with its bytes
    // unread, so the first request of an idle connection is only peeked at.
    if (buffer_.isEmpty() && !current_) {
        const QByteArray peeked = socket_->peek(kMaxHeaderBytes);
        const qsizetype end = peeked.indexOf("\r\n\r\n");
        // Until the header block is complete it stays in the socket, so that
        // an upgrade that arrives in pieces is still handed over whole.
        if (end < 0 && peeked.size() < kMaxHeaderBytes)
            return;
        if (end >= 0) {
            HttpRequest probe;
            bool failed = false;
            QByteArray saved = buffer_;
            // parseOne() works on buffer_, so the peeked header block is put there for the probe
            // and taken out afterwards. A request with a body comes out as incomplete here and
            // takes the normal path below; a malformed one is refused there.
            buffer_ = peeked.left(end + 4);
            const bool parsed = parseOne(probe, failed);
            buffer_ = saved;
            if (parsed && probe.method == "GET" && probe.header("Upgrade").toLower() == "websocket") {
                if (server_->upgradeCheck_) {
                    if (auto refusal = server_->upgradeCheck_(probe)) {
                        // Discards the peeked request, so a later readyRead doesn't find it again.
                        socket_->readAll();
                        closeAfter_ = true;
                        write(*refusal, false);
                        socket_->disconnectFromHost();
                        return;
                    }
                }
                // The socket must lose its slots and its parent here, or it would be deleted along
                // with this connection while the WebSocket server uses it.
                disconnect(socket_, nullptr, this, nullptr);
                QTcpSocket *socket = socket_;
                socket_ = nullptr;
                socket->setParent(nullptr);
                server_->upgrade(socket, probe);
                deleteLater();
                return;
            }
        }
    }
    // Read straight into the buffer: a large body then arrives with one copy
    // (its room is set aside once its length is known).
    const qsizetype held = buffer_.size();
    const qint64 available = socket_->bytesAvailable();
    buffer_.resize(held + available);
    const qint64 got = socket_->read(buffer_.data() + held, available);
    // Trims to what was really read: with 100 bytes held, 50 available and 30 read, the size goes
    // from 150 to 130. A failed read returns -1 and adds nothing.
    buffer_.resize(held + std::max<qint64>(got, 0));
    processBuffer();
}

void HttpConnection::processBuffer()
{
    // Stops while a reply is pending, so pipelined requests are answered in order. A handler that
    // answers at once clears current_, and the loop goes on to the next request.
    while (socket_ && !current_ && !buffer_.isEmpty()) {
        HttpRequest request;
        bool failed = false;
        if (!parseOne(request, failed)) {
            if (failed) {
                closeAfter_ = true;
                write(HttpResponse::json(400, R"({"error":"bad_request","message":"Malformed HTTP request."})"), false);
                socket_->disconnectFromHost();
                buffer_.clear();
            }
            return;
        }
        request.peerPort = socket_->peerPort();
        if (request.header("Connection").toLower() == "close")
            closeAfter_ = true;
        current_ = std::make_shared<HttpReply>();
        current_->connection_ = this;
        current_->head_ = request.method == "HEAD";
        // A second reference keeps the reply alive when finishCurrent() clears current_ in the
        // middle of send().
        auto reply = current_;
        if (server_->handler_)
            server_->handler_(request, reply);
        else
            reply->send(HttpResponse::json(404, "{}"));
    }
}

// True means a whole request was taken off the front of buffer_. False with `failed` unset means
// more bytes are needed: the buffer keeps its content and the next call parses from the start
// again.
bool HttpConnection::parseOne(HttpRequest &request, bool &failed)
{
    const qsizetype end = buffer_.indexOf("\r\n\r\n");
    if (end < 0) {
        failed = buffer_.size() > kMaxHeaderBytes;
        return false;
    }
    const QList<QByteArray> lines = buffer_.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() != 3 || !first[2].startsWith("HTTP/1.")) {
        failed = true;
        return false;
    }
    request.method = first[0];
    request.target = first[1];
    // "/a?b=1" gives rawPath "/a" and query "b=1"; neither is percent-decoded.
    const qsizetype q = request.target.indexOf('?');
    request.rawPath = q < 0 ? request.target : request.target.left(q);
    request.query = q < 0 ? QByteArray() : request.target.mid(q + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            failed = true;
            return false;
        }
        request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    qsizetype consumed = end + 4;
    if (request.header("Transfer-Encoding").toLower().contains("chunked")) {
        QByteArray body;
        qsizetype pos = consumed;
        for (;;) {
            const qsizetype lineEnd = buffer_.indexOf("\r\n", pos);
            if (lineEnd < 0)
                return false;
            bool ok = false;
            // The size is hexadecimal and anything after ';' is dropped: "1a;x" means 26 bytes.
            const qsizetype size = buffer_.mid(pos, lineEnd - pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0 || body.size() + size > kMaxBodyBytes) {
                failed = true;
                return false;
            }
            pos = lineEnd + 2;
            if (size == 0) {
                const qsizetype trailerEnd = buffer_.indexOf("\r\n", pos);
                if (trailerEnd < 0)
                    return false;
                pos = trailerEnd + 2;
                break;
            }
            if (buffer_.size() < pos + size + 2)
                return false;
            body += buffer_.mid(pos, size);
            // Skips the data and its line end: a chunk of 5 bytes moves pos by 7.
            pos += size + 2;
        }
        request.body = body;
        consumed = pos;
    } else if (request.hasHeader("Content-Length")) {
        bool ok = false;
        const qsizetype length = request.header("Content-Length").toLongLong(&ok);
        if (!ok || length < 0 || length > kMaxBodyBytes) {
            failed = true;
            return false;
        }
        if (buffer_.size() < consumed + length) {
            reserveLarge(buffer_, consumed + length);
            if (!continueSent_ && request.header("Expect").toLower() == "100-continue") {
                // parseOne() runs again with each arrival, so this flag keeps the interim answer
                // to one per request.
                continueSent_ = true;
                socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
            }
            return false;
        }
        if (buffer_.size() == consumed + length) {
            // Nothing follows the body: it keeps the buffer's bytes, uncopied.
            request.body = std::exchange(buffer_, QByteArray());
            request.body.remove(0, consumed);
            continueSent_ = false;
            return true;
        }
        // More bytes follow. With consumed 120, length 30 and 200 bytes buffered, the body is
        // bytes 120 to 149, and the 50 after it stay for the next request.
        request.body = buffer_.mid(consumed, length);
        consumed += length;
    }
    buffer_.remove(0, consumed);
    continueSent_ = false;
    return true;
}

void HttpConnection::writeRaw(const QByteArray &data)
{
    if (socket_)
        socket_->write(data);
}

void HttpConnection::write(const HttpResponse &response, bool head, bool cutShort, bool unsized)
{
    if (!socket_)
        return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    if (!response.body.isEmpty() || response.status != 204)
        out += "Content-Type: " + response.contentType + "\r\n";
    // Gives the full body size even when a HEAD answer omits the body or a cut-short one sends
    // half: 10 announced, 5 sent.
    if (response.status != 204 && !unsized)
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (const auto &h : response.headers)
        out += h.first + ": " + h.second + "\r\n";
    if (closeAfter_)
        out += "Connection: close\r\n";
    out += "\r\n";
    if (!head && response.status != 204)
        out += cutShort ? response.body.left(response.body.size() / 2) : response.body;
    socket_->write(out);
}

void HttpConnection::finishCurrent()
{
    current_.reset();
    if (!socket_)
        return;
    if (closeAfter_) {
        // Unlike abort() in close(), this lets Qt send the bytes already written before it closes.
        socket_->disconnectFromHost();
        return;
    }
    // Picks up requests that arrived while the reply was pending. Queued, because processBuffer()
    // may be the caller further up the stack.
    if (!buffer_.isEmpty() || socket_->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::onReadyRead, Qt::QueuedConnection);
}
