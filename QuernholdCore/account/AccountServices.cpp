#include "AccountServices.h"

#include "assistants/AutoDrafts.h"
#include "assistants/SmartLabels.h"
#include "cloud/CloudClient.h"
#include "database/MailDatabase.h"
#include "outgoing/DraftSender.h"
#include "outgoing/OutboxProcessor.h"
#include "sync/PushChannel.h"
#include "sync/ReminderSync.h"
#include "sync/SyncEngine.h"

AccountServices::AccountServices(std::shared_ptr<MailDatabase> database, std::shared_ptr<CloudClient> cloud,
                                 Connectivity &connectivity, OutboxFolder outboxFolder, Clock &clock)
    : database_(std::move(database)), cloud_(std::move(cloud))
{
    MailDatabase &db = *database_;
    syncEngine_ = std::make_unique<SyncEngine>(db, *cloud_, clock);
    outbox_ = std::make_unique<OutboxProcessor>(db, *cloud_, connectivity, clock);
    reminderSync_ = std::make_unique<ReminderSync>(db, *cloud_, connectivity, clock);
    repository_.emplace(database_, *outbox_, *reminderSync_, clock);
    smartLabels_ = std::make_shared<SmartLabels>(db, *cloud_, *repository_, clock);
    draftSender_ = std::make_unique<DraftSender>(db, *cloud_, connectivity, *repository_, outboxFolder, clock);
    drafts_.emplace(database_, *draftSender_, outboxFolder, clock);
    autoDrafts_ = std::make_shared<AutoDrafts>(db, *cloud_, *drafts_, connectivity, clock);

    // The callbacks hold the services they call, never their owner; close()
    // ends the channel before the services go.
    SyncEngine *engine = syncEngine_.get();
    DraftSender *sender = draftSender_.get();
    ReminderSync *reminders = reminderSync_.get();
    const auto sync = [engine]() -> QCoro::Task<void> { co_await engine->sync(); };
    outbox_->setSyncRequester(sync);
    draftSender_->setSyncRequester(sync);
    push_ = std::make_unique<PushChannel>(
        *cloud_, sync,
        [sender](std::optional<ScheduledSend> scheduled) -> QCoro::Task<void> {
            // None: the channel has just connected, and the cloud's list of
            // scheduled sends is compared with the drafts.
            if (scheduled)
                co_await sender->handle(*scheduled);
            else
                co_await sender->reconcileScheduled();
        },
        [reminders](std::optional<ReminderStatus> status) -> QCoro::Task<void> {
            // None: the channel has just connected, and the cloud's list is
            // merged at once.
            if (status)
                co_await reminders->handle(*status);
            else
                reminders->requestReconcile();
        },
        clock);
}

AccountServices::~AccountServices()
{
    stop();
}

void AccountServices::start()
{
    if (syncEngine_->isStopped())
        syncEngine_->start();
    outbox_->start();
    draftSender_->start();
    reminderSync_->start();
    push_->start();
}

void AccountServices::stop()
{
    stopping_.removeIf([](const TaskHandle<void> &stop) { return stop.isFinished(); });
    stopping_.append(TaskHandle<void>(push_->stop()));
    stopping_.append(TaskHandle<void>(outbox_->stop()));
    stopping_.append(TaskHandle<void>(draftSender_->stop()));
    stopping_.append(TaskHandle<void>(reminderSync_->stop()));
    syncEngine_->cancel();
}

QCoro::Task<void> AccountServices::close()
{
    stop();
    // Every stop first, then the waits: a task of one service may wait for
    // another (an upload for a sync). The smart labels and auto drafts stop
    // here too, with what the interface started on them (a backfill, a test
    // run, the pass a new composer starts).
    QList<TaskHandle<void>> stopping = stopping_;
    stopping.append(TaskHandle<void>(syncEngine_->stop()));
    stopping.append(TaskHandle<void>(smartLabels_->stop()));
    stopping.append(TaskHandle<void>(autoDrafts_->stop()));
    // Only the copies from here on: the owner may drop the services once
    // the last stop has ended.
    for (const TaskHandle<void> &stop : stopping)
        co_await stop.wait();
}
