/*
 * Carries a callback address from a second process to the coroutine that waits for it. forward()
 * is the sending side; on the receiving side listen() must succeed first, then accept() collects
 * one line per connection, deliver() parses it and offer() decides whether it completes the
 * current wait. nextCallback() creates that wait, and pending_ together with pendingState_ holds
 * the single one that can be open.
 */
#include "SignInCallbackServer.h"

#include "AppConfig.h"
#include "SessionManager.h"
#include "SignInAttempt.h"

#include "runtime/Log.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

SignInCallbackServer::SignInCallbackServer(QString socketPath, QObject *parent)
    : QObject(parent), path_(std::move(socketPath))
{
    // Must be set before listen(), since the access rights are applied when the socket is created.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SignInCallbackServer::accept);
}

SignInCallbackServer::~SignInCallbackServer()
{
    // Ends an open wait with CancelledError; otherwise the coroutine in nextCallback() would wait
    // for a completion that nothing can set any more.
    if (pending_)
        pending_->fail(std::make_exception_ptr(CancelledError()));
}

QString SignInCallbackServer::defaultSocketPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + u'/' + AppConfig::appID() + QStringLiteral(".sign-in");
}

bool SignInCallbackServer::listen(QString *error)
{
    // Listening replaces a socket file that is in the way, so ask first
    // whether an instance answers on it.
    QLocalSocket probe;
    probe.connectToServer(path_);
    if (probe.waitForConnected(500)) {
        probe.abort();
        if (error)
            *error = QStringLiteral("Another instance is running");
        return false;
    }
    // A process that crashed leaves its socket file behind, and listening on that path would fail.
    // Removing it is right only after the probe found nobody answering.
    QLocalServer::removeServer(path_);
    if (server_.listen(path_))
        return true;
    if (error)
        *error = server_.errorString();
    return false;
}

bool SignInCallbackServer::forward(const QUrl &url, const QString &socketPath, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // The newline marks the end of the address for accept(). An encoded URL holds no raw newline,
    // so the first one found is this one.
    socket.write(url.toEncoded() + '\n');
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    socket.disconnectFromServer();
    // The socket may already be closed here, and waiting for a disconnect is valid only while it
    // is not. A true result means that the bytes were written, not that a sign-in took the
    // callback.
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

void SignInCallbackServer::accept()
{
    while (QLocalSocket *socket = server_.nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        // A newline, too many bytes, a disconnect and the timeout can each end the connection, and
        // the first to set this flag wins. It is set before the socket is closed, because closing
        // can emit disconnected() at once and run finish() again.
        auto done = std::make_shared<bool>(false);
        auto finish = [this, socket, buffer, done] {
            if (*done)
                return;
            *done = true;
            const qsizetype end = buffer->indexOf('\n');
            deliver(end >= 0 ? buffer->left(end) : *buffer);
            socket->disconnectFromServer();
            socket->deleteLater();
        };
        connect(socket, &QLocalSocket::readyRead, this, [socket, buffer, finish, done] {
            if (*done)
                return;
            buffer->append(socket->readAll());
            if (buffer->contains('\n') || buffer->size() > maxCallbackBytes)
                finish();
        });
        connect(socket, &QLocalSocket::disconnected, this, [socket, buffer, finish] {
            // The sender may close right after writing, so the last bytes are collected here, and
            // a line without its newline is still delivered.
            buffer->append(socket->readAll());
            finish();
        });
        // A connection that never finishes its line would be held for ever.
        QTimer::singleShot(idleTimeoutMs_, socket, [socket, done] {
            // Bytes that arrived without a newline are dropped here and not delivered.
            if (*done)
                return;
            *done = true;
            Log::info(Log::auth(), "Closed a sign-in callback connection that sent nothing");
            socket->abort();
            socket->deleteLater();
        });
    }
}

void SignInCallbackServer::deliver(const QByteArray &text)
{
    if (text.trimmed().isEmpty())
        return; // a connection that said nothing: another instance asking whether one runs
    if (text.size() > maxCallbackBytes) {
        // An empty QUrl is invalid, so offer() logs the oversized callback and reports it as
        // ignored.
        offer(QUrl());
        return;
    }
    offer(QUrl::fromEncoded(text.trimmed(), QUrl::StrictMode));
}

void SignInCallbackServer::offer(const QUrl &url)
{
    const bool ours = url.isValid() && url.scheme() == QLatin1String(SessionManager::callbackScheme);
    if (!ours || !pending_) {
        if (!ours)
            Log::info(Log::auth(), "Ignored a sign-in callback that is not a quernhold address");
        else
            Log::info(Log::auth(), "Ignored a sign-in callback: no sign-in is in progress");
        emit callbackIgnored();
        return;
    }
    // The sign-in address carries the attempt's state; a callback that hands a
    // different one back was made for another sign-in. A callback without any is
    // taken: the cloud is not bound to hand the state back.
    const std::optional<QString> state = SignInAttempt::queryItem(url, QStringLiteral("state"));
    if (state && *state != pendingState_) {
        Log::info(Log::auth(), "Ignored a sign-in callback made for another sign-in");
        emit callbackIgnored();
        return;
    }
    // The wait is taken out of the member before it is completed. If the waiter resumes inside
    // set() and calls nextCallback() again, clearing the member afterwards would wipe out that new
    // wait.
    std::shared_ptr<Completion<QUrl>> pending = std::move(pending_);
    pending_.reset();
    pending->set(url);
}

QCoro::Task<QUrl> SignInCallbackServer::nextCallback(QString state, CancellationToken token)
{
    if (pending_)
        pending_->fail(std::make_exception_ptr(CancelledError()));
    auto pending = std::make_shared<Completion<QUrl>>();
    pending_ = pending;
    pendingState_ = std::move(state);
    QPointer<SignInCallbackServer> self(this);
    try {
        QUrl url = co_await pending->wait(token);
        co_return url;
    } catch (...) {
        // A wait that was taken over ends here too, when pending_ already belongs to its
        // successor; the comparison keeps it from clearing that one. The server itself may be gone
        // by now, hence the QPointer.
        if (self && self->pending_ == pending)
            self->pending_.reset();
        throw;
    }
}
