#pragma once

#include "runtime/Cancellation.h"
#include "runtime/Completion.h"

#include <QCoroTask>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

// Receives the browser's "quernhold:" callbacks. The desktop entry registers
// the application as the scheme's handler; the process the desktop starts for
// a callback hands the address to the running instance over a local socket
// that only this user can open, and exits.
//
// A callback is taken only while a sign-in waits for one and only when it
// carries that sign-in's state; any other is dropped with a log line that
// names neither the address nor its code, and the sign-in keeps waiting.
// A connection that sends no line within a few seconds is closed.
class SignInCallbackServer : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxCallbackBytes = 16 * 1024;
    static constexpr int defaultIdleTimeoutMs = 5000;

    // The socket lies in the user's runtime folder (readable by the user
    // only), named after the application.
    explicit SignInCallbackServer(QString socketPath = defaultSocketPath(), QObject *parent = nullptr);
    ~SignInCallbackServer() override;

    static QString defaultSocketPath();

    // Starts listening. False (with `error`) when another instance already
    // listens, or the socket cannot be made. A socket left by a process that
    // ended is replaced.
    bool listen(QString *error = nullptr);
    bool isListening() const { return server_.isListening(); }
    // How long a connection may stay without sending its line.
    void setIdleTimeout(int ms) { idleTimeoutMs_ = ms; }
    const QString &socketPath() const { return path_; }

    // Sends `url` to the instance that listens on `socketPath`; false when
    // none answers within the time.
    static bool forward(const QUrl &url, const QString &socketPath = defaultSocketPath(), int timeoutMs = 3000);

    // A callback that reached the application another way (the running
    // instance's own hand-over of a later start's arguments): taken under
    // the same rules as one that arrives on the socket.
    void offer(const QUrl &url);

    // The next "quernhold:" callback whose "state" item is `state`. A wait
    // started while another waits takes over: the earlier one ends with
    // CancelledError.
    QCoro::Task<QUrl> nextCallback(QString state, CancellationToken token = {});
    bool isWaiting() const { return bool(pending_); }

signals:
    // A callback that arrived while no sign-in waited, that was not a
    // "quernhold:" address, or that carried another state.
    void callbackIgnored();

private:
    void accept();
    void deliver(const QByteArray &text);

    QString path_;
    QLocalServer server_;
    std::shared_ptr<Completion<QUrl>> pending_;
    QString pendingState_;
    int idleTimeoutMs_ = defaultIdleTimeoutMs;
};
