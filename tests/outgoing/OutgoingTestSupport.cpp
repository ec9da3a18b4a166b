/*
 * Builds one mail account for the outgoing-mail tests and answers questions about both of its
 * ends. The base fixture starts a fake cloud, fills a local database from it with one real sync,
 * forgets the requests of that sync and then builds the services over one shared database, cloud
 * client and virtual clock. The draft fixture adds a sender, a draft repository and a sync engine
 * on top. The query helpers read either the database or the fake mailbox, so a test can compare
 * the two. On the way out the services are stopped first, while the objects they refer to still
 * exist.
 */
#include "OutgoingTestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QUuid>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Sorts its own copy, so label lists from the two sides can be compared whatever order they arrive
// in.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

namespace {
// Without a clock, nowMs stays unset. With one, the lambda keeps only the pointer and reads the
// time at each call, turning seconds into whole milliseconds: 1800000000.5 becomes 1800000000500.
FakeCloud::Options standInOptions(qint64 messages, const VirtualClock *clock)
{
    FakeCloud::Options o{.seed = 11, .messages = messages};
    if (clock)
        o.nowMs = [clock] { return qint64(clock->wallTime() * 1000); };
    return o;
}
} // namespace

OutgoingFixture::OutgoingFixture(qint64 messages, bool standInOnVirtualClock)
    : fake(standInOptions(messages, standInOnVirtualClock ? &clock : nullptr)),
      clock(double(QDateTime::currentSecsSinceEpoch()) + 86400)
{
    if (!fake.start())
        qFatal("the stand-in did not start");
    db = std::make_unique<MailDatabase>(dir.filePath(QStringLiteral("mail.sqlite")));
    sessions->current = Session{fake.token(), fake.userId()};
    {
        // A temporary client and engine, without the virtual clock, fill the database. The
        // constructor blocks until that sync ends, and the scope destroys both before the services
        // under test are built.
        CloudClient seeding(fake.baseUrl(), sessions);
        SyncEngine engine(*db, seeding);
        blockOn(engine.sync(), 30000);
    }
    // Forgets the seeding requests, so a test that counts requests sees just those made after
    // construction.
    fake.clearRequests();
    CloudClient::Options options;
    options.clock = &clock;
    options.jitter = [] { return -0.5; }; // no back-off between the tries of one call
    cloud = std::make_unique<CloudClient>(fake.baseUrl(), sessions, options);
    outbox = std::make_unique<OutboxProcessor>(*db, *cloud, connectivity, clock);
    outbox->setSyncRequester([this]() -> QCoro::Task<void> {
        ++syncRequests;
        co_return;
    });
    reminderSync = std::make_unique<ReminderSync>(*db, *cloud, connectivity, clock);
    repository = std::make_unique<MailRepository>(db, *outbox, *reminderSync, clock);
}

// The body runs before the members are destroyed, so services that are still stopping can use the
// database, client and clock. Each wait is limited to 10 seconds.
OutgoingFixture::~OutgoingFixture()
{
    // Both stops are called before either is awaited, as the account's owner
    // stops its services; a test may have let a service go already.
    std::optional<TaskHandle<void>> outboxStopped, reminderSyncStopped;
    if (outbox)
        outboxStopped.emplace(outbox->stop());
    if (reminderSync)
        reminderSyncStopped.emplace(reminderSync->stop());
    if (outboxStopped)
        blockOn(outboxStopped->join(), 10000);
    if (reminderSyncStopped)
        blockOn(reminderSyncStopped->join(), 10000);
}

QStringList OutgoingFixture::threads()
{
    return read([](Database &tx) { return tx.fetchAll<QString>(QStringLiteral("SELECT id FROM threads ORDER BY id")); });
}

QStringList OutgoingFixture::inboxThreads()
{
    return read([](Database &tx) {
        return tx.fetchAll<QString>(
            QStringLiteral("SELECT thread_id FROM thread_labels WHERE label_id = 'INBOX' ORDER BY thread_id"));
    });
}

// A thread without any label row is listed too, because the query looks for the absence of an
// INBOX row.
QStringList OutgoingFixture::threadsNotInInbox()
{
    return read([](Database &tx) {
        return tx.fetchAll<QString>(QStringLiteral("SELECT id FROM threads WHERE id NOT IN (SELECT thread_id FROM "
                                                   "thread_labels WHERE label_id = 'INBOX') ORDER BY id"));
    });
}

QStringList OutgoingFixture::threadLabels(const QString &thread)
{
    return sorted(read([thread](Database &tx) {
        return tx.fetchAll<QString>(QStringLiteral("SELECT label_id FROM thread_labels WHERE thread_id = ?"), thread);
    }));
}

QList<OutboxRecord> OutgoingFixture::outboxRows()
{
    return read([](Database &tx) { return tx.fetchAll<OutboxRecord>(QStringLiteral("SELECT * FROM outbox ORDER BY id")); });
}

std::optional<ReminderRecord> OutgoingFixture::reminder(const QString &thread)
{
    return read([thread](Database &tx) {
        return tx.fetchOne<ReminderRecord>(QStringLiteral("SELECT * FROM reminders WHERE thread_id = ?"), thread);
    });
}

QStringList OutgoingFixture::reminderCancels()
{
    return read([](Database &tx) {
        return tx.fetchAll<QString>(QStringLiteral("SELECT thread_id FROM reminder_cancels ORDER BY thread_id"));
    });
}

QString OutgoingFixture::labelDifference(const QStringList &threads)
{
    for (const QString &thread : threads) {
        const QStringList ids = fake.withMailbox([&](FakeMailbox &m) { return m.threadMessageIds(thread); });
        for (const QString &id : ids) {
            const QStringList remote =
                sorted(fake.withMailbox([&](FakeMailbox &m) { return m.message(id)->labels; }));
            const QStringList local = sorted(read([id](Database &tx) {
                return tx.fetchAll<QString>(QStringLiteral("SELECT label_id FROM message_labels WHERE message_id = ?"), id);
            }));
            if (remote != local)
                return QStringLiteral("%1/%2: local %3, stand-in %4")
                    .arg(thread, id, local.join(u','), remote.join(u','));
        }
    }
    return {};
}

QStringList OutgoingFixture::threadRequests()
{
    QStringList out;
    for (const FakeCloud::RecordedRequest &r : fake.requests()) {
        if (!r.route.startsWith(QLatin1String("api/gmail/threads/")))
            continue;
        // The action is the last path segment and the thread id the one before it: a path ending
        // in "t5/trash" becomes "t5 trash".
        const QStringList parts = QString::fromUtf8(r.rawPath).split(u'/', Qt::SkipEmptyParts);
        QString what = parts.value(parts.size() - 1);
        if (what == QLatin1String("modify")) {
            const QJsonObject body = QJsonDocument::fromJson(r.body).object();
            // A modify request shows its labels instead of its name: removing INBOX from t5 gives
            // "t5 +-INBOX", adding STARRED gives "t5 +STARRED-".
            what = QStringLiteral("+%1-%2")
                       .arg(body.value("addLabels").toVariant().toStringList().join(u','),
                            body.value("removeLabels").toVariant().toStringList().join(u','));
        }
        out << parts.value(parts.size() - 2) + u' ' + what;
    }
    return out;
}

bool OutgoingFixture::waitForEmptyOutbox(int timeoutMs)
{
    return spinUntil([this] { return outboxRows().isEmpty(); }, timeoutMs);
}

DraftFixture::DraftFixture() : OutgoingFixture(40, true)
{
    engine = std::make_unique<SyncEngine>(*db, *cloud, clock);
    sender = std::make_unique<DraftSender>(*db, *cloud, connectivity, *repository, OutboxFolder(outboxPath()), clock);
    // The sender gets a real sync here, and the requester returns only when that sync has ended.
    sender->setSyncRequester([this]() -> QCoro::Task<void> {
        ++syncRequests;
        co_await engine->sync();
    });
    sender->setEventHandler([this](DraftEvent event) -> QCoro::Task<void> {
        events.append(event);
        co_return;
    });
    // The repository has its own OutboxFolder object, but on the same path as the sender's, so
    // both work with the same files.
    drafts = std::make_unique<DraftRepository>(db, *sender, OutboxFolder(outboxPath()), clock);
}

// Runs before the base destructor, so the sender and engine are stopped and destroyed while the
// client, repository and database of the base still exist.
DraftFixture::~DraftFixture()
{
    // Every stop is called before any is awaited: a send may wait for a sync.
    const TaskHandle<void> senderStopped(sender->stop());
    const TaskHandle<void> engineStopped(engine->stop());
    blockOn(senderStopped.join(), 10000);
    blockOn(engineStopped.join(), 10000);
}

// Only builds the record; the caller has to store it. One clock reading fills all three times, so
// they are equal and the next attempt is already due.
DraftRecord DraftFixture::newDraft(const QString &subject, const QString &body)
{
    DraftRecord d = DraftRecord::make(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), std::nullopt,
                                      std::nullopt, QStringLiteral("Bob <bob@example.com>"), QString(), QString(),
                                      subject, body, false, {}, std::nullopt, std::nullopt);
    const double now = clock.wallTime();
    d.nextAttemptAt = now;
    d.createdAt = now;
    d.updatedAt = now;
    return d;
}

std::optional<DraftRecord> DraftFixture::row(const QString &id)
{
    return read([id](Database &tx) { return Record::fetchOne<DraftRecord>(tx, id); });
}

QStringList DraftFixture::gmailDrafts()
{
    return fake.withMailbox([](FakeMailbox &m) { return m.draftIds(); });
}

// Counts exact matches of the Subject header over the sent messages, so a draft that was sent
// twice shows as 2.
int DraftFixture::sentCopies(const QString &subject)
{
    int count = 0;
    for (const QString &id : fake.withMailbox([](FakeMailbox &m) { return m.sentIds(); })) {
        const QJsonObject wire = fake.withMailbox([&](FakeMailbox &m) { return m.messageJson(id); });
        for (const QJsonValue h : wire.value(QStringLiteral("payload")).toObject().value(QStringLiteral("headers")).toArray())
            if (h.toObject().value(QStringLiteral("name")).toString() == QLatin1String("Subject")
                && h.toObject().value(QStringLiteral("value")).toString() == subject)
                ++count;
    }
    return count;
}

// An id that never had a row satisfies this as well, so a test should know that the row existed.
bool DraftFixture::waitUntilGone(const QString &id, int timeoutMs)
{
    return spinUntil([&] { return !row(id); }, timeoutMs);
}

QUrl sizedFile(const QString &folder, const QString &name, qint64 size)
{
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    // Opening for writing empties a file that is already there, so after the resize the whole
    // content is zero bytes. A failure aborts the test program.
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        qFatal("cannot make %s", qPrintable(path));
    return QUrl::fromLocalFile(path);
}
