#pragma once

#include "NewMail.h"

#include "database/Records.h"
#include "message/GmailDTO.h"
#include "runtime/Cancellation.h"
#include "runtime/Clock.h"
#include "runtime/ServiceLifetime.h"
#include "runtime/Tasks.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include <QCoroTask>

class CloudClient;
class Database;
class MailDatabase;

// Keeps one account's mail database in step with Gmail. Runs are serialised:
// a sync requested while one runs costs one more run, however many requests
// arrive. Each run is a history sync from the stored history id, or a full
// sync when there is none or one is unfinished; its outcome is written to the
// one sync_state row that the interface shows.
//
// The engine follows the services' lifetime model (runtime/ServiceLifetime.h):
// its runs hold the engine's shared state, stop() cancels them and ends when
// they have ended, and a stopped engine starts no run until start().
class SyncEngine : public QObject {
    Q_OBJECT
public:
    // Receives the mail a history sync found newly arrived in the inbox.
    using NewMailHandler = std::function<QCoro::Task<void>(QList<NewMail>)>;

    static constexpr int pageSize = 100;
    static constexpr int idsPerRequest = 10;
    static constexpr int requestsInFlight = 5;
    static constexpr int spamIdLimit = 500;

    // The database, the cloud client and the clock must outlive the engine's
    // tasks: await stop() before closing them.
    SyncEngine(MailDatabase &database, CloudClient &cloud, QObject *parent = nullptr);
    SyncEngine(MailDatabase &database, CloudClient &cloud, Clock &clock, QObject *parent = nullptr);
    // Cancels what still runs, without waiting.
    ~SyncEngine() override;

    // Asks for a run and returns once a run that covers the request has
    // ended. Never fails: the outcome is in the sync_state row. Requests that
    // arrive while a cancelled run winds down share one fresh run after it;
    // a stopped engine starts none.
    QCoro::Task<void> sync();
    // Stores the newest messages of the spam folder that are not stored yet.
    // Never fails: a failure is logged.
    QCoro::Task<void> syncSpam();
    // Cancels the run in progress, if any, without waiting for it.
    void cancel();
    // Cancels every task of the engine and ends when all have ended; until
    // start(), sync() and syncSpam() start nothing.
    QCoro::Task<void> stop();
    // Takes requests again after stop().
    void start();
    bool isStopped() const;
    // An absent handler turns reporting off.
    void setNewMailHandler(NewMailHandler handler);

    // The state a database without a sync_state row stands for.
    static SyncStateRecord defaultState();
    QCoro::Task<SyncStateRecord> loadState();
    // The error the last run that ended failed with, or none when it
    // succeeded or was cancelled: known even when the sync_state row could
    // not be written (a full disk).
    std::optional<QString> lastFailure() const;

    // Full messages for these ids, ten a request and at most five requests at
    // a time. Ids the cloud does not return are missing from the result; so
    // is a message whose reply cannot be decoded (it is logged and skipped).
    QCoro::Task<QList<GmailMessage>> fetchMessages(QStringList ids, CancellationToken token = {});

private:
    struct State;
    struct Run;
    struct Successor;
    using StatePtr = std::shared_ptr<State>;
    static QCoro::Task<void> syncIn(StatePtr s);
    static QCoro::Task<void> startRun(StatePtr s);
    static QCoro::Task<void> runLoop(StatePtr s, std::shared_ptr<Run> run);
    static QCoro::Task<void> runOnce(StatePtr s, CancellationToken token);
    static QCoro::Task<SyncStateRecord> loadStateIn(StatePtr s);
    static QCoro::Task<void> updateState(StatePtr s, std::function<void(SyncStateRecord &)> mutation);
    static QCoro::Task<void> fullSync(StatePtr s, CancellationToken token);
    static QCoro::Task<void> syncLabels(StatePtr s, CancellationToken token);
    static QCoro::Task<void> partialSync(StatePtr s, QString startHistoryId, CancellationToken token);
    static QCoro::Task<QList<GmailMessage>> fetchIn(StatePtr s, QStringList ids, CancellationToken token);
    static QCoro::Task<void> syncSpamIn(StatePtr s, CancellationToken token);

    StatePtr state_;
};
