/*
 * Runs a local WebSocket endpoint on its own thread, logging handshakes and frames before the
 * hooks refusal, opened, textFrom, binaryFrom and closed see them. The socket list is touched only
 * on that thread, so callers reach it through runOnServer, which waits for the work to finish. The
 * logs and the refusal status are guarded by mutex_ instead. start must succeed before url gives a
 * usable address.
 */
#include "FakeSpeechServer.h"

#include "FakeHttpServer.h"

#include <QThread>
#include <QWebSocket>

FakeSpeechServer::FakeSpeechServer(QByteArray path) : path_(std::move(path))
{
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("fakespeech"));
    server_ = new FakeHttpServer;
    server_->moveToThread(thread_);
    server_->setHandler([](const HttpRequest &, std::shared_ptr<HttpReply> reply) {
        reply->send(HttpResponse::json(404, R"({"error":"not_found"})"));
    });
    server_->setUpgradeCheck([this](const HttpRequest &request) -> std::optional<HttpResponse> {
        int status = 0;
        {
            // Logged before any check, so refused handshakes appear too. The lock ends before
            // refusal runs, leaving that hook free to call handshakes or received.
            QMutexLocker lock(&mutex_);
            handshakes_.append(request.target);
            status = refuse_;
        }
        // A wrong path wins over refuseWith: with 503 set, it still answers 404, while the right
        // path answers 503. refusal is asked only when the status is still 0.
        if (request.rawPath != path_)
            status = 404;
        if (status == 0)
            status = refusal(request).value_or(0);
        if (status != 0)
            return HttpResponse::json(status, R"({"error":"refused"})");
        return std::nullopt;
    });
    connect(server_, &FakeHttpServer::webSocketOpened, server_, [this](QWebSocket *socket, const HttpRequest &request) {
        sockets_.append(socket);
        connect(socket, &QWebSocket::textMessageReceived, server_, [this, socket](const QString &text) {
            {
                QMutexLocker lock(&mutex_);
                // Logged before the hook, so a client that has seen the hook's reply will find its
                // frame in received.
                received_.append({text.toUtf8(), false});
            }
            textFrom(socket, text.toUtf8());
        });
        connect(socket, &QWebSocket::binaryMessageReceived, server_, [this, socket](const QByteArray &bytes) {
            {
                QMutexLocker lock(&mutex_);
                received_.append({bytes, true});
            }
            binaryFrom(socket, bytes);
        });
        connect(socket, &QWebSocket::disconnected, server_, [this, socket] {
            // Off the list before closed runs; deletion is deferred because the socket is still
            // emitting this signal.
            sockets_.removeAll(socket);
            closed(socket);
            socket->deleteLater();
        });
        opened(socket, request);
    }, Qt::DirectConnection);
    thread_->start();
}

FakeSpeechServer::~FakeSpeechServer()
{
    shutdown();
}

void FakeSpeechServer::shutdown()
{
    if (!thread_)
        return;
    runOnServer([this] {
        for (QWebSocket *s : std::as_const(sockets_)) {
            // Without this, abort could run the disconnected handler, changing sockets_ during the
            // loop.
            s->disconnect();
            s->abort();
            delete s;
        }
        sockets_.clear();
        delete server_;
        server_ = nullptr;
    });
    thread_->quit();
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
}

void FakeSpeechServer::runOnServer(const std::function<void()> &fn)
{
    // A blocking queued call to the current thread would deadlock, so hooks on the server thread
    // run fn directly.
    if (QThread::currentThread() == thread_)
        fn();
    else
        QMetaObject::invokeMethod(server_, fn, Qt::BlockingQueuedConnection);
}

QObject *FakeSpeechServer::serverContext() const
{
    return server_;
}

bool FakeSpeechServer::start(QString *error)
{
    bool ok = false;
    QString why;
    runOnServer([&] {
        ok = server_->listen(0, &why);
        port_ = ok ? server_->port() : 0;
    });
    if (!ok && error)
        *error = why;
    return ok;
}

QUrl FakeSpeechServer::url() const
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port_) + QString::fromLatin1(path_));
}

void FakeSpeechServer::refuseWith(int status)
{
    QMutexLocker lock(&mutex_);
    // Stays in force for later handshakes until changed; 0 accepts again. Open sockets are
    // unaffected.
    refuse_ = status;
}

QList<QByteArray> FakeSpeechServer::handshakes()
{
    QMutexLocker lock(&mutex_);
    return handshakes_;
}

QList<FakeSpeechServer::Frame> FakeSpeechServer::received()
{
    QMutexLocker lock(&mutex_);
    return received_;
}

int FakeSpeechServer::openSockets()
{
    int count = 0;
    runOnServer([&] { count = int(sockets_.size()); });
    return count;
}

void FakeSpeechServer::sendText(const QByteArray &text)
{
    runOnServer([&] {
        for (QWebSocket *s : std::as_const(sockets_))
            s->sendTextMessage(QString::fromUtf8(text));
    });
}

void FakeSpeechServer::closeSockets(int code)
{
    runOnServer([&] {
        // A socket leaves the list only on disconnected, so openSockets may still count it
        // afterwards.
        for (QWebSocket *s : std::as_const(sockets_))
            s->close(QWebSocketProtocol::CloseCode(code));
    });
}

void FakeSpeechServer::opened(QWebSocket *, const HttpRequest &) {}

void FakeSpeechServer::closed(QWebSocket *) {}

std::optional<int> FakeSpeechServer::refusal(const HttpRequest &)
{
    return std::nullopt;
}
