/*
 * Holds a web socket to the push service open and turns its frames into callbacks. start() spawns
 * one receive loop, which fetches an endpoint, connects, reads events from a channel fed by the
 * socket's signals, and after a failure waits and connects again. Callbacks, pings and the
 * handshake watchdog run as separate tasks in one shared lifetime, so a slow callback does not
 * hold up receiving. Cancelling a run ends its loop alone, while stop() ends the whole lifetime.
 */
#include "PushChannel.h"

#include "runtime/Log.h"
#include "cloud/CloudClient.h"
#include "cloud/CloudError.h"
#include "runtime/AsyncChannel.h"

#include <QNetworkRequest>
#include <QWebSocket>

#include <cmath>

namespace {

// What the socket reports to the receive loop.
struct SocketEvent {
    bool failed = false;
    QByteArray bytes; // the frame, when not failed
    QString error;    // why the connection ended, when failed
};

using Socket = std::shared_ptr<QWebSocket>;

// `error` must hold an exception; rethrowing a null pointer is undefined.
bool isNotSignedIn(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CloudError &e) {
        return e.kind() == CloudError::Kind::NotSignedIn;
    } catch (...) {
        return false;
    }
}

QString closeDescription(const QWebSocket &socket)
{
    // UnknownSocketError is the socket's value when no error has occurred, so anything else is a
    // real failure and takes precedence over the close code. Without one, code 1001 with the
    // reason "restart" reads "The server closed the connection (code 1001): restart".
    if (socket.error() != QAbstractSocket::UnknownSocketError)
        return socket.errorString();
    if (socket.closeCode() != QWebSocketProtocol::CloseCodeNormal || !socket.closeReason().isEmpty()) {
        QString text = QStringLiteral("The server closed the connection (code %1)").arg(int(socket.closeCode()));
        if (!socket.closeReason().isEmpty())
            text += QStringLiteral(": ") + socket.closeReason();
        return text;
    }
    return QStringLiteral("The server closed the connection");
}

// Pings every 30 s while the connection lives. A failed send is ignored: a dead
// connection shows up as a failed receive.
QCoro::Task<void> pingLoop(Socket socket, Clock *clock, CancellationToken token)
{
    // The wait comes first, and the state is checked after it, so nothing is sent during the
    // handshake. The token belongs to the connection, not the run, so the loop ends with its
    // socket.
    while (!token.isCancelled()) {
        try {
            co_await clock->sleep(PushChannel::pingInterval, token);
        } catch (const CancelledError &) {
            co_return;
        }
        if (socket->state() == QAbstractSocket::ConnectedState)
            socket->sendTextMessage(QStringLiteral(R"({"type":"ping"})"));
    }
}

// Gives up on an opening handshake that has not finished in time.
QCoro::Task<void> openWatchdog(Socket socket, std::shared_ptr<AsyncChannel<SocketEvent>> events, Clock *clock,
                               CancellationToken token)
{
    try {
        co_await clock->sleep(PushChannel::openTimeout, token);
    } catch (const CancelledError &) {
        co_return;
    }
    if (socket->state() != QAbstractSocket::ConnectedState) {
        // Pushed before abort(), which can itself raise a disconnected event. The receive loop
        // stops at the first failed event, so the timeout is the reason that gets logged.
        events->push(SocketEvent{true, {}, QStringLiteral("The request timed out.")});
        socket->abort();
    }
}

// Callback tasks run on their own; their failures belong to their owners.
QCoro::Task<void> callSyncNeeded(PushChannel::SyncNeeded callback)
{
    try {
        co_await callback();
    } catch (...) {
    }
}

QCoro::Task<void> callScheduled(PushChannel::ScheduledHandler callback, std::optional<ScheduledSend> value)
{
    try {
        co_await callback(std::move(value));
    } catch (...) {
    }
}

QCoro::Task<void> callReminder(PushChannel::ReminderHandler callback, std::optional<ReminderStatus> value)
{
    try {
        co_await callback(std::move(value));
    } catch (...) {
    }
}

// Runs after each "connected" frame, because nothing sent while the socket was down arrived here.
// A failed watch is logged and the callbacks still run, one after the other; only a cancellation
// skips them.
QCoro::Task<void> catchUp(CloudClient *cloud, PushChannel::SyncNeeded onSyncNeeded,
                          PushChannel::ScheduledHandler onScheduled, PushChannel::ReminderHandler onReminder,
                          CancellationToken token)
{
    std::exception_ptr failure;
    try {
        co_await cloud->startWatch(token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (isCancellation(failure))
        co_return;
    if (failure)
        Log::error(Log::push(), "Watch failed: %{public}s", describeException(failure));
    // Empty values name no single item, unlike the status frames, which pass the one they carry.
    const std::optional<ScheduledSend> allScheduled;
    const std::optional<ReminderStatus> allReminders;
    co_await callSyncNeeded(onSyncNeeded);
    co_await callScheduled(onScheduled, allScheduled);
    co_await callReminder(onReminder, allReminders);
}

} // namespace

PushChannel::Message PushChannel::Message::decode(const QByteArray &bytes)
{
    return Wire::decode<Message>(bytes);
}

// State the tasks hold by shared pointer, so it outlives the channel if they do. `cloud` and
// `clock` are plain pointers and must outlive every task that uses them.
struct PushChannel::Shared {
    CloudClient *cloud;
    SyncNeeded onSyncNeeded;
    ScheduledHandler onScheduled;
    ReminderHandler onReminder;
    Clock *clock;
    // The connection loops, their pings and watchdogs, and the callbacks
    // they started.
    ServiceLifetime lifetime;
};

// One receive loop's cancellation, linked to the lifetime's token: cancelling the lifetime ends
// the loop, but cancelling the run leaves the lifetime's other tasks alone.
struct PushChannel::Run {
    explicit Run(const CancellationToken &stopped) : source(stopped) {}
    CancellationSource source;
};

PushChannel::PushChannel(CloudClient &cloud, SyncNeeded onSyncNeeded, ScheduledHandler onScheduled,
                         ReminderHandler onReminder, Clock &clock, QObject *parent)
    : QObject(parent), shared_(std::make_shared<Shared>())
{
    shared_->cloud = &cloud;
    shared_->onSyncNeeded = std::move(onSyncNeeded);
    shared_->onScheduled = std::move(onScheduled);
    shared_->onReminder = std::move(onReminder);
    shared_->clock = &clock;
}

PushChannel::~PushChannel()
{
    // A destructor cannot await, so the tasks are only told to end; they keep `shared_` alive
    // until they have.
    shared_->lifetime.cancel();
}

void PushChannel::start()
{
    // A second start() must not open a second connection. stop() and reconnect() clear `run_` to
    // allow a new one.
    if (run_)
        return;
    shared_->lifetime.start();
    run_ = std::make_shared<Run>(shared_->lifetime.token());
    shared_->lifetime.spawn(runLoop(shared_, run_));
}

QCoro::Task<void> PushChannel::stop()
{
    run_.reset();
    return shared_->lifetime.stop();
}

void PushChannel::reconnect()
{
    // The old loop winds down on its own; a later stop() waits for it too.
    if (auto run = std::exchange(run_, nullptr))
        run->source.cancel();
    start();
}

// Doubles with each failure up to maxBackoff: 1 gives 2, 4 gives 16, and from 5 on the cap
// applies. Negative counts are treated as 0, which gives 1.
double PushChannel::backoffDelay(qint64 failures)
{
    if (failures >= 5)
        return maxBackoff;
    return std::min(maxBackoff, std::pow(2.0, double(std::max<qint64>(failures, 0))));
}

QCoro::Task<void> PushChannel::runLoop(std::shared_ptr<Shared> shared, std::shared_ptr<Run> run)
{
    // Works only on its arguments, never on the channel, which may be destroyed while the loop is
    // suspended.
    const CancellationToken token = run->source.token();
    qint64 attempt = 0;

    while (!token.isCancelled()) {
        std::exception_ptr failure;
        QString failureText;
        bool ended = false;

        std::optional<CloudClient::PushEndpoint> endpoint;
        try {
            // Asked for again on every round, so a reconnect does not reuse the previous URL and
            // token.
            endpoint = co_await shared->cloud->pushEndpoint();
        } catch (...) {
            failure = std::current_exception();
        }

        if (endpoint) {
            auto events = std::make_shared<AsyncChannel<SocketEvent>>();
            // deleteLater leaves the destruction to the event loop, as the last reference may go
            // while the socket is still emitting a signal.
            Socket socket(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest),
                          [](QWebSocket *s) { s->deleteLater(); });
            // The handlers capture the raw pointer; a captured Socket would make the socket own
            // itself and never be freed.
            QWebSocket *raw = socket.get();
            QObject::connect(raw, &QWebSocket::textMessageReceived, raw, [events](const QString &text) {
                events->push(SocketEvent{false, text.toUtf8(), {}});
            });
            QObject::connect(raw, &QWebSocket::binaryMessageReceived, raw, [events](const QByteArray &bytes) {
                events->push(SocketEvent{false, bytes, {}});
            });
            QObject::connect(raw, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), raw,
                             [events, raw](QAbstractSocket::SocketError) {
                                 events->push(SocketEvent{true, {}, raw->errorString()});
                             });
            QObject::connect(raw, &QWebSocket::disconnected, raw, [events, raw] {
                events->push(SocketEvent{true, {}, closeDescription(*raw)});
            });

            QNetworkRequest request(endpoint->url);
            request.setRawHeader("Authorization", "Bearer " + endpoint->token.toUtf8());
            raw->open(request);

            // Ends the ping and watchdog of this one connection while the run goes on to the next.
            CancellationSource connection;
            // The run may have been cancelled during the endpoint request, which takes no token.
            bool cancelled = token.isCancelled();
            if (!cancelled) {
                shared->lifetime.spawn(pingLoop(socket, shared->clock, connection.token()));
                shared->lifetime.spawn(openWatchdog(socket, events, shared->clock, connection.token()));
            }

            while (!cancelled) {
                std::optional<SocketEvent> event;
                try {
                    event = co_await events->next(token);
                } catch (const CancelledError &) {
                    cancelled = true;
                    break;
                }
                // A frame that was already on its way when the channel was
                // stopped starts nothing.
                if (token.isCancelled()) {
                    cancelled = true;
                    break;
                }
                if (!event || event->failed) {
                    failureText = event ? event->error : QStringLiteral("The connection ended");
                    break;
                }
                std::optional<Message> message;
                try {
                    message = Message::decode(event->bytes);
                } catch (const JsonDecodeError &) {
                    // An unreadable frame is dropped and the connection kept.
                    continue;
                }
                const QString &type = message->type;
                if (type == QLatin1String("connected")) {
                    Log::info(Log::push(), "Push connected");
                    // Reset by the server's "connected" frame, not by the open socket, so a server
                    // that accepts the handshake but never sends it still meets growing delays.
                    attempt = 0;
                    // Given the run's token, so a catch-up goes on if only this connection drops.
                    shared->lifetime.spawn(
                        catchUp(shared->cloud, shared->onSyncNeeded, shared->onScheduled, shared->onReminder, token));
                } else if (type == QLatin1String("sync_needed")) {
                    shared->lifetime.spawn(callSyncNeeded(shared->onSyncNeeded));
                } else if (type == QLatin1String("scheduled_status")) {
                    if (message->scheduled)
                        shared->lifetime.spawn(callScheduled(shared->onScheduled, *message->scheduled));
                } else if (type == QLatin1String("reminder_status")) {
                    if (message->reminder)
                        shared->lifetime.spawn(callReminder(shared->onReminder, *message->reminder));
                } else if (type == QLatin1String("error")) {
                    Log::error(Log::push(), "Push error: %{public}s", message->message.value_or(QString()));
                }
                cancelled = token.isCancelled();
            }

            connection.cancel();
            // Done before close(), so that closing from this side pushes no further events.
            QObject::disconnect(raw, nullptr, raw, nullptr);
            raw->close(QWebSocketProtocol::CloseCode(goingAwayCode));
            if (cancelled)
                co_return;
            ended = true;
        }

        // Failure of the endpoint or of the connection.
        if (!ended && failure) {
            if (isCancellation(failure))
                co_return;
            // Being signed out is an expected state: it waits a fixed delay, logs nothing and
            // leaves `attempt` as it was. A cancelled wait falls through to the loop condition,
            // which ends the run.
            if (isNotSignedIn(failure)) {
                try {
                    co_await shared->clock->sleep(signedOutRetryDelay, token);
                } catch (const CancelledError &) {
                }
                continue;
            }
            failureText = describeException(failure);
        }
        if (token.isCancelled())
            co_return;
        Log::error(Log::push(), "Push disconnected: %{public}s", failureText);
        // Counted before the wait, so the first drop after a good connection waits
        // backoffDelay(1), which is at most 2.
        ++attempt;
        try {
            co_await shared->clock->sleep(backoffDelay(attempt), token);
        } catch (const CancelledError &) {
        }
    }
}
