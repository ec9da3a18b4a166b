#pragma once

#include "DatabaseTestSupport.h"
#include "MemoryKeychain.h"
#include "TestSupport.h"

#include "account/AppConfig.h"
#include "account/Backend.h"
#include "database/MailDatabase.h"
#include "database/MailWriter.h"
#include "database/GmailParser.h"
#include "database/ThreadIndexer.h"
#include "runtime/Clock.h"
#include "runtime/Connectivity.h"
#include "store/MailStore.h"

#include <QSettings>
#include <QTemporaryDir>

#include <future>
#include <latch>

#include <memory>

// 14 November 2023, 22:13:20 UTC, in milliseconds.
inline constexpr qint64 storeEpoch = 1'700'000'000'000;

// One account's store over a real backend and database in a temporary home,
// on the virtual clock, away from any cloud (no session is stored, so the
// services do not start and the outbox keeps what it is given). Mail is written
// straight through the write path and the thread indexer.
struct StoreFixture {
    StoreFixture()
    {
        QSettings().clear();
        AppConfig root = AppConfig::standard(home.path() + "/data", home.path() + "/cache", BundleInfo{});
        root.cloudBaseURL = QUrl(QStringLiteral("http://127.0.0.1:9/"));
        backend = Backend::create(root.account(QStringLiteral("u1")), QStringLiteral("u1"), connectivity,
                                  Backend::Options{keychain, &clock, nullptr});
    }

    ~StoreFixture()
    {
        if (store)
            await(store->close(), 30000);
        store.reset();
        if (backend)
            await(backend->close(), 30000);
    }

    MailStore &make(QTimeZone zone = QTimeZone::utc())
    {
        MailStore::Options options;
        options.clock = &clock;
        options.timeZone = zone;
        options.alertSound = [this] { ++alerts; };
        store = std::make_unique<MailStore>(backend, options);
        return *store;
    }

    // A store launched and showing its first page.
    MailStore &launched()
    {
        MailStore &s = store ? *store : make();
        await(s.launch(), 30000);
        settle();
        return s;
    }

    // Whether addMessage() and relabel() name the threads they change, as
    // sync and the user's actions do, or leave their commits unkeyed.
    bool declaresThreads = false;

    // Lets every fetch that the last commits started deliver.
    void settle() { settleReads(backend->database()->pool()); }

    // One message per thread: `thread` is also the message id's stem. `at`
    // is minutes after the epoch, so later threads sort first.
    void addThread(const QString &thread, QStringList labels, int at, const QString &subject = QStringLiteral("Hello"))
    {
        addMessage(thread + QStringLiteral("-m1"), thread, std::move(labels), at, subject);
    }

    void addMessage(const QString &id, const QString &thread, QStringList labels, int at,
                    const QString &subject = QStringLiteral("Hello"))
    {
        ParsedMessage p;
        p.message.id = id;
        p.message.threadId = thread;
        p.message.internalDate = storeEpoch + qint64(at) * 60'000;
        p.message.fromName = QStringLiteral("Ann");
        p.message.fromEmail = QStringLiteral("ann@example.com");
        p.message.subject = subject;
        p.message.snippet = subject;
        p.message.bodyPlain = subject;
        p.labelIds = std::move(labels);
        backend->database()->pool().writeBlocking([&](Database &tx) {
            const QSet<QString> threads = MailWriter::save(tx, {p});
            if (declaresThreads)
                tx.declareChangedKeys(threads);
            ThreadIndexer::refresh(tx, threads);
        });
    }

    // Many inbox threads in one transaction: "t0" is the oldest.
    void addInboxThreads(int count, const QString &stem = QStringLiteral("t"))
    {
        QList<ParsedMessage> page;
        for (int i = 0; i < count; ++i) {
            ParsedMessage p;
            p.message.id = stem + QString::number(i) + QStringLiteral("-m1");
            p.message.threadId = stem + QString::number(i);
            p.message.internalDate = storeEpoch + qint64(i) * 60'000;
            p.message.fromEmail = QStringLiteral("ann@example.com");
            p.message.subject = QStringLiteral("Subject ") + QString::number(i);
            p.labelIds = {SystemLabel::inbox};
            page.append(p);
        }
        backend->database()->pool().writeBlocking(
            [&](Database &tx) { ThreadIndexer::refresh(tx, MailWriter::save(tx, page)); });
    }

    void relabel(const QString &thread, const QStringList &add, const QStringList &remove)
    {
        backend->database()->pool().writeBlocking([&](Database &tx) {
            if (declaresThreads)
                tx.declareChangedKeys({thread});
            MailWriter::modifyThreadLabels(tx, thread, add, remove);
            ThreadIndexer::refresh(tx, {thread});
        });
    }

    template<typename... A>
    void sql(const QString &statement, const A &...arguments)
    {
        backend->database()->pool().writeBlocking([&](Database &tx) { tx.execute(statement, arguments...); });
    }

    QStringList labelsOf(const QString &thread)
    {
        return backend->database()->pool().readBlocking([&](Database &tx) {
            QStringList labels = tx.fetchAll<QString>(
                QStringLiteral("SELECT label_id FROM thread_labels WHERE thread_id = ? ORDER BY label_id"), thread);
            return labels;
        });
    }

    qint64 outboxRows()
    {
        return backend->database()->pool().readBlocking(
            [](Database &tx) { return tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM outbox")).value_or(0); });
    }

    // Runs the event loop until the outbox holds `rows` rows.
    bool waitForOutboxRows(qint64 rows) { return spinUntil([&] { return outboxRows() == rows; }); }

    QTemporaryDir home;
    VirtualClock clock{double(storeEpoch) / 1000.0};
    Connectivity connectivity{Connectivity::Monitor::None};
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    std::shared_ptr<Backend> backend;
    std::unique_ptr<MailStore> store;
    int alerts = 0;
};

// Occupies every reader of the pool until release(), so that a read asked
// for meanwhile answers only after the test has acted.
class HeldReaders {
public:
    explicit HeldReaders(DatabasePool &pool)
    {
        const int readers = std::max(1, pool.configuration().maximumReaderCount);
        auto started = std::make_shared<std::latch>(readers + 1);
        std::shared_future<void> gate = gate_.get_future().share();
        for (int i = 0; i < readers; ++i)
            reads_.push_back(pool.read([started, gate](Database &) {
                started->count_down();
                gate.wait();
            }));
        started->arrive_and_wait();
    }
    ~HeldReaders() { release(); }

    void release()
    {
        if (released_)
            return;
        released_ = true;
        gate_.set_value();
        for (auto &read : reads_)
            await(std::move(read));
    }

private:
    std::promise<void> gate_;
    std::vector<QCoro::Task<void>> reads_;
    bool released_ = false;
};

// Occupies the writer of the pool until open(), so that a write asked for
// meanwhile runs only after the test has acted.
class HeldWriter {
public:
    explicit HeldWriter(DatabasePool &pool)
    {
        auto started = std::make_shared<std::latch>(2);
        std::shared_future<void> gate = gate_.get_future().share();
        write_ = TaskHandle<void>(pool.write([started, gate](Database &) {
            started->count_down();
            gate.wait();
        }));
        started->arrive_and_wait();
    }
    ~HeldWriter() { open(); }

    // Lets the writer go on; returns at once, without running the event loop.
    void open()
    {
        if (std::exchange(opened_, true))
            return;
        gate_.set_value();
    }

private:
    std::promise<void> gate_;
    TaskHandle<void> write_;
    bool opened_ = false;
};

inline QStringList idsOf(const QList<ThreadSummary> &rows)
{
    QStringList ids;
    for (const ThreadSummary &row : rows)
        ids << row.record.id;
    return ids;
}

// The compose state as a failed comparison prints it.
inline char *toString(const ComposeState &state)
{
    QString text = QVariant::fromValue(state.kind).toString();
    if (state.end)
        text += QStringLiteral("(%1 %2)").arg(QVariant::fromValue(state.end->kind).toString(), state.end->draftId);
    if (!state.failure.isEmpty())
        text += QStringLiteral("(%1)").arg(state.failure);
    return qstrdup(text.toUtf8().constData());
}
