#pragma once

#include "MailRepository.h"
#include "OutboxFolder.h"

#include "cloud/CloudDTO.h"
#include "DraftRecord.h"
#include "database/Records.h"
#include "runtime/Clock.h"
#include "runtime/QueueServiceLoop.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class CloudClient;
class Connectivity;
class MailDatabase;

// What the draft sender reports to the interface.
struct DraftEvent {
    enum class Kind { sent, failed };
    Kind kind = Kind::sent;
    QString draftId;
    // sent: the thread the message went to, when known.
    std::optional<QString> threadId;
    // failed: the text the user sees.
    QString message;

    bool operator==(const DraftEvent &) const = default;
};

// Moves the account's drafts towards Gmail: keeps a Gmail draft in step with
// each local draft (one upload per draft at a time), sends queued drafts,
// registers scheduled ones with the cloud and withdraws registrations, applies
// the cloud's reports on scheduled sends, deletes discarded drafts from Gmail,
// and retries failures with a growing delay. Rows of the drafts table are the
// only state it shares with the draft repository; guarded statements decide
// every race between them.
//
// A send whose outcome was not known (no reply, a server error, the sender
// stopped or the process ended while the request was on its way) is never
// simply sent again: the row keeps a mark naming the Gmail draft and the
// Message-ID of its message, and the next attempt, in this process or a later
// one, first asks Gmail whether that draft is still there. When it is gone,
// the sync brings home its sent copy, known by that Message-ID, and the draft
// is finished as sent; without such a copy it fails.
//
// The sender follows the services' lifetime model (runtime/ServiceLifetime.h):
// its loop and its operations (sync, deleteFromGmail, handle,
// reconcileScheduled) hold the sender's shared state, stop() ends when all of
// them have ended, and a stopped sender starts no operation until start().
// The database, cloud client, connectivity monitor and clock must outlive it.
class DraftSender {
    struct State;

public:
    using SyncRequester = std::function<QCoro::Task<void>()>;
    using AttachmentLoader = std::function<QCoro::Task<QByteArray>(AttachmentRecord)>;
    using EventHandler = std::function<QCoro::Task<void>(DraftEvent)>;

    // A draft is tried at most this many times in a row.
    static constexpr int maxAttempts = 8;
    static constexpr double readFailureDelay = 30;

    DraftSender(MailDatabase &database, CloudClient &cloud, Connectivity &connectivity, MailRepository repository,
                OutboxFolder outbox, Clock &clock = Clock::system());
    // Cancels what still runs, without waiting.
    ~DraftSender();
    DraftSender(const DraftSender &) = delete;
    DraftSender &operator=(const DraftSender &) = delete;

    // Each replaces the one set before.
    void setEventHandler(EventHandler handler);
    void setSyncRequester(SyncRequester requestSync);
    void setAttachmentLoader(AttachmentLoader loader);

    // Starts the loop unless one runs; its first drain is preceded by putting
    // rows left in "sending" back to "queued" and marking edits and discards
    // that never reached Gmail.
    void start();
    // Cancels the loop and every operation under way and ends when all have
    // ended; until start(), the operations do nothing.
    QCoro::Task<void> stop();
    void kick();
    // A kick for work that may outlive the sender; see QueueServiceLoop.
    std::function<void()> kicker() const;
    bool isRunning() const { return loop_.isRunning(); }

    // Uploads an editing draft that changed since its last upload and records
    // the Gmail ids, the upload mark and any failure in its row. Never fails.
    QCoro::Task<void> sync(QString id);
    // Deletes the Gmail draft of a discarded row (withdrawing its cloud
    // registration first), then the row and its outbox folder; a failure is
    // stored in the row. Never fails.
    QCoro::Task<void> deleteFromGmail(QString id);
    // Applies one status the cloud reported for a scheduled send. Never fails.
    QCoro::Task<void> handle(ScheduledSend scheduled);
    // Compares the registered scheduled rows with the cloud's list; a row the
    // cloud no longer lists was sent by the cloud. Never fails.
    QCoro::Task<void> reconcileScheduled();

    // What the draft repository reaches of the sender. Copies of the
    // repository may outlive the sender: once it is gone, or while it is
    // stopped, each of these does nothing.
    class Link {
    public:
        void kick() const;
        QCoro::Task<void> sync(QString id) const;
        QCoro::Task<void> deleteFromGmail(QString id) const;

    private:
        friend class DraftSender;
        std::weak_ptr<State> state_;
        std::function<void()> kick_;
    };
    Link link() const;

    // Seconds before the next attempt after the failure that made the
    // attempt count `attempts`: 4, 8, 16, ... up to 300.
    static double retryDelay(qint64 attempts);
    // Recipients as the cloud takes them: "Name <address>" or the bare
    // address, in order; empty entries dropped.
    static QStringList addresses(const QString &text);

private:
    using StatePtr = std::shared_ptr<State>;
    enum class EarlierSend { notSent, sent, unconfirmed };

    static QCoro::Task<std::optional<double>> drain(StatePtr s, CancellationToken token);
    static QCoro::Task<void> startUp(StatePtr s);
    // Marks failed the rows that cannot be decoded (id and reason).
    static QCoro::Task<void> failUnreadable(StatePtr s, QList<QPair<QString, QString>> unreadable);
    static QCoro::Task<void> process(StatePtr s, DraftRecord draft, CancellationToken token);
    static QCoro::Task<bool> claim(StatePtr s, QString id);
    static QCoro::Task<void> setStatus(StatePtr s, QString id, DraftRecord::Status status);
    static QCoro::Task<void> deleteRow(StatePtr s, QString id);
    static QCoro::Task<void> finishSent(StatePtr s, DraftRecord draft, std::optional<QString> threadId);
    static QCoro::Task<void> recordFailure(StatePtr s, DraftRecord draft, std::exception_ptr error);
    // For a row marked with a send of unknown outcome: true when that send
    // went out (the row is then finished as sent); otherwise clears the mark
    // in `draft` and its row, failing when Gmail can no longer tell.
    static QCoro::Task<bool> settleEarlierSend(StatePtr s, DraftRecord &draft, CancellationToken token);
    static QCoro::Task<EarlierSend> checkEarlierSend(StatePtr s, DraftRecord draft, CancellationToken token,
                                                     std::optional<QString> *threadId);
    static QCoro::Task<bool> markUnconfirmed(StatePtr s, DraftRecord uploaded, CancellationToken token);
    static QCoro::Task<void> clearUnconfirmed(StatePtr s, QString id);

    static QCoro::Task<void> cancelInCloud(StatePtr s, DraftRecord draft, CancellationToken token);
    static QCoro::Task<void> handleIn(StatePtr s, ScheduledSend scheduled);
    static QCoro::Task<void> reconcileIn(StatePtr s, CancellationToken token);

    // Makes the Gmail draft match the row, creating one when the row has
    // none or Gmail no longer has it.
    static QCoro::Task<DraftRecord> upload(StatePtr s, DraftRecord draft, CancellationToken token);
    static QCoro::Task<DraftRecord> uploadClaimed(StatePtr s, DraftRecord draft, CancellationToken token);
    static QCoro::Task<DraftPayload> payload(StatePtr s, DraftRecord draft);
    static QCoro::Task<QList<DraftAttachment>> encoded(StatePtr s, QList<OutgoingAttachment> attachments);
    static QCoro::Task<void> syncIn(StatePtr s, QString id, CancellationToken token);
    static QCoro::Task<void> deleteFromGmailIn(StatePtr s, QString id, CancellationToken token);
    static QCoro::Task<void> waitForUpload(StatePtr s, QString id, CancellationToken token);

    static QCoro::Task<void> spawnSync(StatePtr s, QString id);
    static QCoro::Task<void> spawnDeleteFromGmail(StatePtr s, QString id);
    static QCoro::Task<void> stopBoth(QCoro::Task<void> loop, QCoro::Task<void> operations);

    StatePtr state_;
    QueueServiceLoop loop_;
};
