#pragma once

#include "cloud/CloudDTO.h"
#include "runtime/Clock.h"
#include "runtime/ServiceLifetime.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>

class CloudClient;

// Keeps one WebSocket open to the cloud for the account, pings it every 30 s,
// reconnects with a capped exponential backoff and turns the frames the cloud
// pushes into calls of three callbacks. Each "connected" frame starts a
// catch-up: the Gmail watch is (re)started, then a sync and both reconciles
// run, so nothing that happened while the socket was down is missed.
//
// The channel follows the services' lifetime model (runtime/ServiceLifetime.h):
// its loops, pings, watchdogs and the callback calls it starts are its tasks,
// and stop() ends when all of them have ended.
class PushChannel : public QObject {
    Q_OBJECT
public:
    // One frame from the cloud.
    struct Message {
        QString type;
        std::optional<QString> message;
        std::optional<ScheduledSend> scheduled;
        std::optional<ReminderStatus> reminder;

        static constexpr const char *wireName = "PushChannel.Message";
        static auto wireFields()
        {
            return std::tuple{Wire::field(u"type", &Message::type), Wire::field(u"message", &Message::message),
                              Wire::field(u"scheduled", &Message::scheduled), Wire::field(u"reminder", &Message::reminder)};
        }
        // Throws JsonDecodeError when the frame is not a JSON object with a
        // string "type", or when any known member does not decode.
        static Message decode(const QByteArray &bytes);
    };

    using SyncNeeded = std::function<QCoro::Task<void>()>;
    using ScheduledHandler = std::function<QCoro::Task<void>(std::optional<ScheduledSend>)>;
    using ReminderHandler = std::function<QCoro::Task<void>(std::optional<ReminderStatus>)>;

    static constexpr double pingInterval = 30;
    static constexpr double signedOutRetryDelay = 30;
    static constexpr double maxBackoff = 30;
    static constexpr double openTimeout = 60;
    static constexpr quint16 goingAwayCode = 1001;

    // The callbacks may be called from several tasks at once; the cloud client
    // and the clock must outlive the channel's tasks (await stop()).
    PushChannel(CloudClient &cloud, SyncNeeded onSyncNeeded, ScheduledHandler onScheduled,
                ReminderHandler onReminder, Clock &clock = Clock::system(), QObject *parent = nullptr);
    // Cancels what still runs, without waiting.
    ~PushChannel() override;

    // Does nothing while a connection loop exists.
    void start();
    // Cancels the loop (its socket closes at once with code 1001) and every
    // task of the channel, and ends when all of them have ended, callbacks
    // it started included.
    QCoro::Task<void> stop();
    // A fresh loop with a fresh attempt counter, at once.
    void reconnect();
    bool isRunning() const { return bool(run_); }

    // The wait after the n-th failure in a row (n from 1).
    static double backoffDelay(qint64 failures);

private:
    struct Shared;
    struct Run;
    static QCoro::Task<void> runLoop(std::shared_ptr<Shared> shared, std::shared_ptr<Run> run);

    std::shared_ptr<Shared> shared_;
    std::shared_ptr<Run> run_;
};
