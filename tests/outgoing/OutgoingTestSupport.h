#pragma once

#include "TestSupport.h"

#include "SyncTestSupport.h"

#include "FakeCloud.h"
#include "cloud/CloudClient.h"
#include "database/MailDatabase.h"
#include "outgoing/MailRepository.h"
#include "outgoing/OutboxProcessor.h"
#include "runtime/Connectivity.h"
#include "sync/ReminderSync.h"

#include <QTemporaryDir>

#include <memory>

// One account for the outgoing services: the stand-in with a generated
// mailbox, a database synced from it, and the outbox processor, reminder sync
// and repository over them, on a virtual clock. The services' cloud client
// runs on that clock too and retries inside a call at once, so a test moves
// every wait itself. Nothing is started.
struct OutgoingFixture {
    explicit OutgoingFixture(qint64 messages = 40);
    ~OutgoingFixture();

    template<typename F>
    auto read(F fn)
    {
        return db->pool().readBlocking(fn);
    }
    template<typename F>
    auto write(F fn)
    {
        return db->pool().writeBlocking(fn);
    }
    // Local threads, in id order; those that carry INBOX.
    QStringList threads();
    QStringList inboxThreads();
    QStringList threadsNotInInbox();
    // The labels of a thread as its thread row shows them, sorted.
    QStringList threadLabels(const QString &thread);
    QList<OutboxRecord> outboxRows();
    std::optional<ReminderRecord> reminder(const QString &thread);
    QStringList reminderCancels();
    // Every message of these threads carries the same labels here as on the
    // stand-in; the first difference otherwise.
    QString labelDifference(const QStringList &threads);
    // Requests that reached the stand-in on the thread routes, as
    // "thread action" texts in arrival order.
    QStringList threadRequests();
    // Runs the event loop until the outbox is empty.
    bool waitForEmptyOutbox(int timeoutMs = 10000);

    FakeCloud fake;
    QTemporaryDir dir;
    std::unique_ptr<MailDatabase> db;
    VirtualClock clock;
    std::shared_ptr<TestSessions> sessions = std::make_shared<TestSessions>();
    Connectivity connectivity{Connectivity::Monitor::None};
    std::unique_ptr<CloudClient> cloud;
    std::unique_ptr<OutboxProcessor> outbox;
    std::unique_ptr<ReminderSync> reminderSync;
    std::unique_ptr<MailRepository> repository;
    int syncRequests = 0;
};
