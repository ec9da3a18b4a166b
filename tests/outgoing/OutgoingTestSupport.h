#pragma once

#include "TestSupport.h"

#include "SyncTestSupport.h"

#include "FakeCloud.h"
#include "cloud/CloudClient.h"
#include "database/MailDatabase.h"
#include "outgoing/DraftRepository.h"
#include "outgoing/DraftSender.h"
#include "outgoing/MailRepository.h"
#include "outgoing/OutboxProcessor.h"
#include "outgoing/OutgoingAttachment.h"
#include "runtime/Connectivity.h"
#include "sync/ReminderSync.h"
#include "sync/SyncEngine.h"

#include <QTemporaryDir>

#include <memory>

// A file attachment of fixed id, name and size, whose path holds a space.
inline OutgoingAttachment fileAttachment()
{
    OutgoingAttachment a;
    a.id = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    a.filename = QStringLiteral("notes.txt");
    a.mimeType = QStringLiteral("text/plain");
    a.sizeBytes = 12;
    a.source = QUrl::fromLocalFile(QStringLiteral("/tmp/some dir/notes.txt"));
    return a;
}

// One account for the outgoing services: the stand-in with a generated
// mailbox, a database synced from it, and the outbox processor, reminder sync
// and repository over them, on a virtual clock. The services' cloud client
// runs on that clock too and retries inside a call at once, so a test moves
// every wait itself. Nothing is started.
struct OutgoingFixture {
    // With `standInOnVirtualClock`, the stand-in dates new messages by the
    // fixture's virtual clock.
    explicit OutgoingFixture(qint64 messages = 40, bool standInOnVirtualClock = false);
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
    std::shared_ptr<MailDatabase> db;
    VirtualClock clock;
    std::shared_ptr<TestSessions> sessions = std::make_shared<TestSessions>();
    Connectivity connectivity{Connectivity::Monitor::None};
    std::unique_ptr<CloudClient> cloud;
    std::unique_ptr<OutboxProcessor> outbox;
    std::unique_ptr<ReminderSync> reminderSync;
    std::unique_ptr<MailRepository> repository;
    int syncRequests = 0;
};

// The outgoing fixture with the draft side: a draft sender and repository
// over an outbox folder in the fixture's folder, whose sync requests run a
// real sync of the local database, and the events the sender reported. The
// stand-in dates new mail by the virtual clock. Nothing is started.
struct DraftFixture : OutgoingFixture {
    DraftFixture();
    ~DraftFixture();

    // A new editing draft to bob@example.com with a fresh upper-case UUID id.
    DraftRecord newDraft(const QString &subject, const QString &body = QStringLiteral("Hello Bob"));
    std::optional<DraftRecord> row(const QString &id);
    // Gmail drafts the stand-in holds.
    QStringList gmailDrafts();
    // Messages the stand-in holds in SENT with this subject.
    int sentCopies(const QString &subject);
    QString outboxPath() const { return dir.filePath(QStringLiteral("outbox")); }
    // Runs the event loop until the row is gone.
    bool waitUntilGone(const QString &id, int timeoutMs = 10000);

    std::unique_ptr<SyncEngine> engine;
    std::unique_ptr<DraftSender> sender;
    std::unique_ptr<DraftRepository> drafts;
    QList<DraftEvent> events;
};

// A file of `size` bytes in `folder` (sparse: nothing is written but its
// length).
QUrl sizedFile(const QString &folder, const QString &name, qint64 size);
