/*
 * Wraps a QWebSocket that starts connecting in the constructor and holds frames until it is open.
 * Both send methods move to the object's own thread and meet in sendNow(), so the queue and the
 * flags are touched on one thread. Errors, disconnection and close() lead to finish(), which emits
 * ended once.
 */
#include "SpeechSocket.h"

#include <QRegularExpression>
#include <QThread>
#include <QWebSocket>

SpeechSocket::SpeechSocket(const QUrl &url, QObject *parent) : QObject(parent), socket_(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this))
{
    connect(socket_, &QWebSocket::connected, this, &SpeechSocket::onConnected);
    connect(socket_, &QWebSocket::textMessageReceived, this, &SpeechSocket::textReceived);
    connect(socket_, &QWebSocket::binaryMessageReceived, this, &SpeechSocket::binaryReceived);
    connect(socket_, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, &SpeechSocket::onError);
    connect(socket_, &QWebSocket::disconnected, this, [this] {
        closeCode_ = int(socket_->closeCode());
        closeReason_ = redacted(socket_->closeReason());
        // A text already set by onError() is more specific and is kept.
        if (!closedByUs_ && closeCode_ != 1000 && failureText_.isEmpty())
            failureText_ = QStringLiteral("The connection closed unexpectedly (code %1).").arg(closeCode_);
        finish();
    });
    socket_->open(url);
}

SpeechSocket::~SpeechSocket()
{
    // Comes before abort(), which can emit disconnected and would otherwise run finish() on an
    // object being destroyed.
    socket_->disconnect(this);
    socket_->abort();
}

QString SpeechSocket::redacted(const QString &text)
{
    // The first group keeps the key and its separator, and only the value is replaced:
    // "api_key=abc&x=1" loses just "abc". Quotes may be escaped, as in JSON nested inside a
    // string.
    static const QRegularExpression secrets(
        QStringLiteral(R"(((?:access_token|api_key)\\?"?\s*[=:]\s*\\?"?)[^&"\\\s,}]*)"));
    QString out = text;
    out.replace(secrets, QStringLiteral("\\1<redacted>"));
    return out;
}

void SpeechSocket::sendText(const QByteArray &json)
{
    const Frame frame{false, json};
    if (QThread::currentThread() != thread())
        QMetaObject::invokeMethod(this, [this, frame] { sendNow(frame); }, Qt::QueuedConnection);
    else
        sendNow(frame);
}

void SpeechSocket::sendBinary(const QByteArray &bytes)
{
    const Frame frame{true, bytes};
    if (QThread::currentThread() != thread())
        QMetaObject::invokeMethod(this, [this, frame] { sendNow(frame); }, Qt::QueuedConnection);
    else
        sendNow(frame);
}

void SpeechSocket::sendNow(const Frame &frame)
{
    if (ended_ || closedByUs_) {
        emit sendFailed(frame.binary, QStringLiteral("The connection is closed."));
        return;
    }
    if (!open_) {
        pending_.append(frame);
        return;
    }
    const qint64 sent = frame.binary ? socket_->sendBinaryMessage(frame.data)
                                     : socket_->sendTextMessage(QString::fromUtf8(frame.data));
    // Sending an empty frame may report 0 bytes, which is no failure.
    if (sent <= 0 && !frame.data.isEmpty())
        emit sendFailed(frame.binary, redacted(socket_->errorString()));
}

void SpeechSocket::close()
{
    if (closedByUs_ || ended_)
        return;
    // Set first so that the disconnected handler records no failure. Frames still waiting are
    // discarded without a sendFailed.
    closedByUs_ = true;
    pending_.clear();
    // An unconnected socket will emit no disconnected, so the end is announced here.
    if (socket_->state() == QAbstractSocket::UnconnectedState) {
        finish();
        return;
    }
    socket_->close(QWebSocketProtocol::CloseCodeNormal);
}

int SpeechSocket::stateNumber() const
{
    // 3 is ended and 2 is closing; connecting and open both read as 0.
    if (ended_)
        return 3;
    return socket_->state() == QAbstractSocket::ClosingState || closedByUs_ ? 2 : 0;
}

void SpeechSocket::onConnected()
{
    // Must precede the loop, or sendNow() would put the frames back in the queue.
    open_ = true;
    const QList<Frame> waiting = std::exchange(pending_, {});
    for (const Frame &frame : waiting)
        sendNow(frame);
}

void SpeechSocket::onError(QAbstractSocket::SocketError)
{
    const QString text = socket_->errorString();
    static const QRegularExpression status(QStringLiteral(R"(http status code: (\d+))"),
                                           QRegularExpression::CaseInsensitiveOption);
    // An HTTP status replaces any earlier text; otherwise the first error is kept.
    if (const auto match = status.match(text); match.hasMatch()) {
        refusedStatus_ = match.captured(1).toInt();
        failureText_ = QStringLiteral("The server refused the connection (HTTP %1).").arg(refusedStatus_);
    } else if (failureText_.isEmpty()) {
        failureText_ = redacted(text);
    }
    // A connection that never opened sends no "disconnected".
    if (!open_)
        finish();
}

void SpeechSocket::finish()
{
    if (ended_)
        return;
    ended_ = true;
    open_ = false;
    // Taken out before ended is emitted, and reported after it, so a listener learns the cause of
    // the end before the individual lost frames.
    const QList<Frame> lost = std::exchange(pending_, {});
    emit ended();
    // Frames still waiting were never sent.
    for (const Frame &frame : lost)
        emit sendFailed(frame.binary, QStringLiteral("The connection is closed."));
}
