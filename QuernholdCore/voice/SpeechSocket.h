#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class QWebSocket;

// The one WebSocket of a speech service's client. Frames sent before the
// connection is open wait and go out in order once it is, so nothing said
// while connecting is lost. Sending is allowed from any thread; everything
// else, and every signal, happens on the thread that made the socket.
//
// Its address carries a service's credentials: it is never logged, and every
// text this class gives out has credentials redacted.
class SpeechSocket final : public QObject {
    Q_OBJECT
public:
    explicit SpeechSocket(const QUrl &url, QObject *parent = nullptr);
    ~SpeechSocket() override;

    void sendText(const QByteArray &json);
    void sendBinary(const QByteArray &bytes);
    // Closes with code 1000 and no reason; `ended` follows.
    void close();

    bool closedByUs() const { return closedByUs_; }
    int closeCode() const { return closeCode_; }
    QString closeReason() const { return closeReason_; }
    // The HTTP status of a refused handshake; 0 when there was none.
    int refusedStatus() const { return refusedStatus_; }
    // Why the connection ended, for people; "" after an orderly close.
    QString failureText() const { return failureText_; }
    // 0 open or opening, 2 closing, 3 ended.
    int stateNumber() const;

    // Removes the values of credentials ("access_token", "api_key") from a
    // text meant for a log or a person.
    static QString redacted(const QString &text);

signals:
    void textReceived(const QString &text);
    void binaryReceived(const QByteArray &bytes);
    // A frame could not be sent.
    void sendFailed(bool binary, const QString &description);
    // Once, when the connection is over for any reason.
    void ended();

private:
    struct Frame {
        bool binary = false;
        QByteArray data;
    };
    void sendNow(const Frame &frame);
    void onConnected();
    void onError(QAbstractSocket::SocketError error);
    void finish();

    QWebSocket *socket_;
    QList<Frame> pending_;
    bool open_ = false;
    bool ended_ = false;
    bool closedByUs_ = false;
    int closeCode_ = 0;
    QString closeReason_;
    int refusedStatus_ = 0;
    QString failureText_;
};
