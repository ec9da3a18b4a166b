#pragma once

#include "outgoing/DraftRepository.h"
#include "outgoing/MailRepository.h"
#include "outgoing/OutboxFolder.h"
#include "runtime/Clock.h"
#include "runtime/Tasks.h"

#include <QCoroTask>
#include <QList>

#include <memory>
#include <optional>

class AutoDrafts;
class CloudClient;
class Connectivity;
class DraftSender;
class MailDatabase;
class OutboxProcessor;
class PushChannel;
class ReminderSync;
class SmartLabels;
class SyncEngine;

// The background services of one account, built in the order they depend on
// each other and wired to each other: the sync engine; the outbox processor
// and reminder sync, which the mail repository kicks; the smart labels; the
// draft sender and the draft repository; auto drafts; and the push channel,
// whose messages start syncs, scheduled-send checks and reminder merges. The
// outbox and the draft sender ask the sync engine for their syncs. Nothing
// runs until it is started: the account's backend starts them all, a program
// that needs only some starts only those.
//
// Lifetime (runtime/ServiceLifetime.h): stop() cancels the queue services,
// the push channel and the sync engine's runs and never waits; close() also
// stops the engines the interface uses (smart labels, auto drafts) and ends
// when every task of every service has ended. The owner awaits close() before
// it drops the services; the database and the cloud client are shared with
// them. All of it lives on the main thread.
class AccountServices {
public:
    AccountServices(std::shared_ptr<MailDatabase> database, std::shared_ptr<CloudClient> cloud,
                    Connectivity &connectivity, OutboxFolder outboxFolder, Clock &clock = Clock::system());
    // Cancels what still runs without waiting (see close()).
    ~AccountServices();
    AccountServices(const AccountServices &) = delete;
    AccountServices &operator=(const AccountServices &) = delete;

    MailDatabase &database() const { return *database_; }
    CloudClient &cloud() const { return *cloud_; }
    SyncEngine &syncEngine() const { return *syncEngine_; }
    OutboxProcessor &outbox() const { return *outbox_; }
    ReminderSync &reminderSync() const { return *reminderSync_; }
    MailRepository repository() const { return *repository_; }
    // Shared: a long-running pass holds the engine while it runs.
    const std::shared_ptr<SmartLabels> &smartLabels() const { return smartLabels_; }
    DraftSender &draftSender() const { return *draftSender_; }
    DraftRepository drafts() const { return *drafts_; }
    const std::shared_ptr<AutoDrafts> &autoDrafts() const { return autoDrafts_; }
    PushChannel &push() const { return *push_; }

    // The sync engine takes work again; the outbox, the draft sender,
    // reminder sync and the push channel start.
    void start();
    // Cancels the work of the services start() starts and the sync engine's
    // runs; never waits.
    void stop();
    // stop(), then stops every service and ends when all have ended.
    QCoro::Task<void> close();

private:
    std::shared_ptr<MailDatabase> database_;
    std::shared_ptr<CloudClient> cloud_;
    std::unique_ptr<SyncEngine> syncEngine_;
    std::unique_ptr<OutboxProcessor> outbox_;
    std::unique_ptr<ReminderSync> reminderSync_;
    std::optional<MailRepository> repository_;
    std::shared_ptr<SmartLabels> smartLabels_;
    std::unique_ptr<DraftSender> draftSender_;
    std::optional<DraftRepository> drafts_;
    std::shared_ptr<AutoDrafts> autoDrafts_;
    std::unique_ptr<PushChannel> push_;
    // Stops in progress, for close() to await.
    QList<TaskHandle<void>> stopping_;
};
