#pragma once

#include "AccountServices.h"
#include "AppConfig.h"
#include "AttachmentCache.h"
#include "Keychain.h"
#include "QuoteBackfill.h"
#include "SessionManager.h"

#include "database/AttachmentRecord.h"
#include "outgoing/DraftError.h"
#include "outgoing/DraftRepository.h"
#include "outgoing/DraftSender.h"
#include "outgoing/MailRepository.h"
#include "runtime/Clock.h"
#include "runtime/Error.h"
#include "runtime/Mutex.h"
#include "runtime/ServiceLifetime.h"
#include "runtime/Tasks.h"
#include "sync/SyncEngine.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class AutoDrafts;
class CloudClient;
class Connectivity;
class MailDatabase;
class SmartLabels;
class WakeMonitor;

struct BackendOptions {
    // The account's secret store; the desktop's Secret Service when absent.
    std::shared_ptr<KeychainStore> keychain;
    // Timers and waits; the system clock when absent.
    Clock *clock = nullptr;
    // Wakes from sleep; none are reported when absent.
    WakeMonitor *wake = nullptr;
};

// Everything of the core that belongs to one signed-in account: its mail
// database, its session, its cloud client and its background services
// (AccountServices.h). It starts the services (the outbox, the draft sender,
// reminder sync, the push channel, and ten long-running tasks:
// profile refresh, sync every 60 s, the back-online and wake watchers, a
// heartbeat every 300 s, the reminder check every 30 s, smart labels, auto
// drafts, the quote backfill and the slow migrations), stops them when the
// cloud rejects the session (the account is then marked expired) and at
// sign-out, and it is the only writer of the database's account row.
//
// Lifetime (runtime/ServiceLifetime.h): the long-running tasks hold the
// backend while they run, so it lives until they have ended. stopServices()
// only cancels; close() cancels and ends when every task of every service
// has ended, and the owner awaits it before dropping the backend. All of it
// lives on the main thread.
class Backend : public std::enable_shared_from_this<Backend> {
    struct Private {};

public:
    using Options = BackendOptions;

    // The error of the outgoing-mail operations for a draft whose
    // attachments are over the size limit.
    using SendError = ::SendError;

    struct SignOutResult {
        // False when the mail or the keychain item could not be removed;
        // the rest is erased at the next start.
        bool complete = true;
    };

    static constexpr double syncInterval = 60;
    static constexpr double heartbeatInterval = 300;
    static constexpr double reminderInterval = 30;
    static constexpr double revokeWait = 2;

    // Opens the account's database (the fast migrations run at once) and
    // builds every service; nothing starts and nothing is read from the
    // keychain. Throws the database's error.
    static std::shared_ptr<Backend> create(AppConfig config, QString userId, Connectivity &connectivity,
                                           Options options = {});
    Backend(Private, AppConfig config, QString userId, Connectivity &connectivity, Options options);
    // Cancels what still runs without waiting (see close()).
    ~Backend();
    Backend(const Backend &) = delete;
    Backend &operator=(const Backend &) = delete;

    const AppConfig &config() const { return config_; }
    const std::shared_ptr<MailDatabase> &database() const { return database_; }
    SessionManager &sessions() const { return *sessions_; }
    CloudClient &cloud() const { return *cloud_; }
    Connectivity &connectivity() const { return connectivity_; }
    QuoteBackfill &quotes() const { return *quotes_; }
    // Mail actions applied locally and queued for Gmail, and local reminders.
    MailRepository repository() const { return services_->repository(); }
    // The smart-label engine: management, suggestions, test runs, backfill.
    SmartLabels &smartLabels() const { return *services_->smartLabels(); }
    // Drafts saved, sent, scheduled and discarded by the interface.
    DraftRepository drafts() const { return services_->drafts(); }
    // Reply drafts written for new mail.
    AutoDrafts &autoDrafts() const { return *services_->autoDrafts(); }
    const QString &userId() const { return sessions_->userId(); }

    // Whether a session is stored; none when the keychain cannot be read.
    QCoro::Task<std::optional<bool>> isSignedIn();

    // Makes a fresh session of this account current and starts the
    // services. Throws AuthError for another user's session, the keychain's
    // or the database's error.
    QCoro::Task<void> adopt(Session session);
    void setNewMailHandler(SyncEngine::NewMailHandler handler);
    // Where the draft sender reports sent and failed drafts.
    void setDraftEventHandler(DraftSender::EventHandler handler);

    // Safe to call again while running.
    QCoro::Task<void> startServices();
    // Cancels the tasks and stops the services; never waits.
    void stopServices();
    // stopServices(), then ends when every task of every service has ended.
    QCoro::Task<void> close();
    // Whether the long-running tasks run.
    bool isRunning() const;
    // The last start found the keychain unreadable (locked): the services
    // wait for a later startServices().
    bool isWaitingForKeychain() const { return waitingForKeychain_; }

    // Kicks the queue services, then syncs; ends after the sync (and a
    // coalesced run) has finished.
    QCoro::Task<void> refresh();
    QCoro::Task<void> refreshSpam();

    // Stops everything, revokes the session in the background (waiting at
    // most 2 s), erases the account's database and folders unless the mail
    // is kept, and removes the session from the keychain.
    QCoro::Task<SignOutResult> signOut(bool keepingLocalData);

    QCoro::Task<QString> attachmentFile(AttachmentRecord attachment, CancellationToken token = {});
    QCoro::Task<AttachmentCache::InlineImage> inlineImage(QString messageId, QString contentId,
                                                          CancellationToken token = {});

private:
    using Self = std::shared_ptr<Backend>;
    using Weak = std::weak_ptr<Backend>;

    static QCoro::Task<void> sessionExpired(Weak weak, std::optional<QString> rejected);
    QCoro::Task<void> markSessionExpired();
    // A task that holds the backend weakly until it starts, strongly while it runs.
    template<typename Body>
    void spawnTask(QList<TaskHandle<void>> &tasks, const char *what, Body body);
    static QCoro::Task<void> refreshProfile(Self self, CancellationToken token);
    static QCoro::Task<void> periodicSync(Self self, CancellationToken token);
    static QCoro::Task<void> watchConnectivity(Self self, CancellationToken token);
    static QCoro::Task<void> watchWake(Self self, CancellationToken token);
    static QCoro::Task<void> heartbeatLoop(Self self, CancellationToken token);
    static QCoro::Task<void> reminderLoop(Self self, CancellationToken token);
    static QCoro::Task<QByteArray> loadAttachment(Weak weak, AttachmentRecord attachment);
    // Runs `fetch` with a token cancelled by the caller's or by closing the
    // account, counted so that closing waits for it.
    template<typename T, typename Fetch>
    static QCoro::Task<T> whileOpen(Self self, CancellationToken token, Fetch fetch);
    QCoro::Task<bool> eraseLocalData();
    QCoro::Task<void> awaitStopped();

    AppConfig config_;
    Clock &clock_;
    std::shared_ptr<MailDatabase> database_;
    std::shared_ptr<SessionManager> sessions_;
    std::shared_ptr<CloudClient> cloud_;
    Connectivity &connectivity_;
    WakeMonitor *wake_;
    bool waitingForKeychain_ = false;
    std::shared_ptr<QuoteBackfill> quotes_;
    AttachmentCache attachments_;
    std::unique_ptr<AccountServices> services_;

    struct Loops {
        bool running = false;
        // The long-running tasks while the services run; empty otherwise.
        QList<TaskHandle<void>> tasks;
    };
    Mutex<Loops> loops_;
    ServiceLifetime tasks_;
    // Rejected-session handling runs beside the services: stopping them
    // must not cancel it.
    ServiceLifetime expiries_;
    // Attachment bytes fetched for a view run while the account is open,
    // whatever the services do, and end with it: a view's fetch that nobody
    // cancels must not go on retrying against a closed account.
    ServiceLifetime fetches_;
};
