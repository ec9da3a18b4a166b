// Measures the mail database's live queries and its pool:
//  - with 20 live observations, the time from a commit to the delivery (on
//    the main thread) of every changed result;
//  - how long reads take while a long write transaction is open (readers must
//    not wait for the writer);
//  - the speed of storing message rows and of reading a 50-row list page.
// Prints its figures; run by hand.

#include "database/MailDatabase.h"
#include "runtime/Tasks.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.at(std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5)));
}

// Builds the same row for the same i, so runs stay comparable. Three consecutive numbers share a
// thread and senders repeat after 50: i = 7 gives id m7 in thread t2 from Sender 7, and i = 57 has
// that sender again.
MessageRecord makeMessage(int i)
{
    MessageRecord m;
    m.id = QStringLiteral("m%1").arg(i);
    m.threadId = QStringLiteral("t%1").arg(i / 3);
    m.internalDate = 1'700'000'000'000 + qint64(i) * 60'000;
    m.fromName = QStringLiteral("Sender %1").arg(i % 50);
    m.fromEmail = QStringLiteral("sender%1@example.com").arg(i % 50);
    m.toRecipients = QStringLiteral("me@example.com");
    m.subject = QStringLiteral("Subject number %1 about the quarterly plan").arg(i);
    m.snippet = QStringLiteral("A short snippet of message %1").arg(i);
    m.bodyPlain = QStringLiteral("Hello, this is the body of message %1. ").arg(i).repeated(20);
    m.bodyHtml = QStringLiteral("<p>") + *m.bodyPlain + QStringLiteral("</p>");
    m.sizeBytes = 2048 + i;
    return m;
}

// Fills the database inside one write call, so the caller's timing covers a single transaction
// rather than one per row.
void seed(MailDatabase &db, int messages)
{
    db.pool().writeBlocking([messages](Database &tx) {
        for (int i = 0; i < messages; ++i) {
            const MessageRecord m = makeMessage(i);
            Record::upsert(tx, m);
            tx.execute(QStringLiteral("INSERT OR IGNORE INTO message_labels (message_id, label_id) VALUES (?, 'INBOX')"), m.id);
            // The first message of each three also writes the thread row, so 6000 messages make
            // 2000 threads. Those values of i are 0, 3, 6, 9, so i % 2 makes every second thread
            // unread.
            if (i % 3 == 0) {
                ThreadRecord t;
                t.id = m.threadId;
                t.subject = *m.subject;
                t.snippet = *m.snippet;
                t.lastMessageAt = m.internalDate;
                t.messageCount = 3;
                t.unreadCount = i % 2;
                t.participants = QStringLiteral("[]");
                t.category = QStringLiteral("primary");
                Record::upsert(tx, t);
                tx.execute(QStringLiteral("INSERT OR IGNORE INTO thread_labels (thread_id, label_id) VALUES (?, 'INBOX')"), t.id);
            }
        }
        // The observed fetches dereference the sync_state row with id 1, so it has to exist before
        // an observation starts. The benchmark also waits for its counter to read 0 before the
        // first commit.
        SyncStateRecord s;
        s.status = QStringLiteral("idle");
        Record::upsert(tx, s);
    });
}

// The observed fetches: list pages, counts, a conversation, labels, each also
// reading the generation counter that every benchmark commit raises.
QList<std::function<qint64(Database &)>> fetches()
{
    QList<std::function<qint64(Database &)>> out;
    for (int i = 0; i < 20; ++i) {
        out << [i](Database &db) -> qint64 {
            // Returning this counter gives every commit a new value for each fetch, even when the
            // page or count it reads stays the same, and tells the receiver which commit a result
            // belongs to.
            const qint64 generation =
                *db.fetchOne<qint64>(QStringLiteral("SELECT full_sync_processed FROM sync_state WHERE id = 1"));
            // With BENCH_TRIVIAL set, even to nothing, only the counter is read, which leaves the
            // cost of delivery without the queries. Otherwise the 20 fetches split evenly into
            // five of each kind.
            switch (qEnvironmentVariableIsSet("BENCH_TRIVIAL") ? 9 : i % 4) {
            case 9:
                break;
            case 0: {
                const auto page = db.fetchAll<ThreadRecord>(QStringLiteral(
                    "SELECT t.* FROM threads t WHERE EXISTS (SELECT 1 FROM thread_labels x WHERE x.thread_id = t.id "
                    "AND x.label_id = 'INBOX') ORDER BY t.last_message_at DESC LIMIT 50"));
                Q_UNUSED(page);
                break;
            }
            case 1:
                db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM threads WHERE unread_count > 0"));
                break;
            case 2: {
                // Reached by i = 2, 6, 10, 14 and 18, so each of these watches a different
                // conversation; i = 6 reads t6, seeded with messages m18 to m20.
                const auto messages = db.fetchAll<MessageRecord>(
                    QStringLiteral("SELECT * FROM messages WHERE thread_id = ? ORDER BY internal_date"),
                    QStringLiteral("t%1").arg(i));
                Q_UNUSED(messages);
                break;
            }
            default:
                db.fetchAll<QString>(QStringLiteral("SELECT label_id FROM thread_labels WHERE thread_id = ?"),
                                     QStringLiteral("t%1").arg(i));
                break;
            }
            return generation;
        };
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Declared before the database, so it is destroyed after it and the folder is removed only
    // once the database object is gone. BENCH_KEEP leaves the folder in place for a look at the
    // file.
    QTemporaryDir dir;
    dir.setAutoRemove(!qEnvironmentVariableIsSet("BENCH_KEEP"));
    MailDatabase db(dir.filePath(QStringLiteral("mail.sqlite")));

    // Storing rows.
    {
        const auto start = Clock::now();
        seed(db, 6000);
        const double elapsed = ms(Clock::now() - start);
        std::printf("store: 6000 messages (+2000 threads, labels, search index) in %.0f ms = %.0f messages/s\n",
                    elapsed, 6000.0 / (elapsed / 1000.0));
    }

    // A 50-row list page.
    {
        std::vector<double> times;
        for (int i = 0; i < 200; ++i) {
            const auto start = Clock::now();
            db.pool().readBlocking([](Database &tx) {
                return tx.fetchAll<ThreadRecord>(QStringLiteral(
                    "SELECT t.* FROM threads t WHERE EXISTS (SELECT 1 FROM thread_labels x WHERE x.thread_id = t.id "
                    "AND x.label_id = 'INBOX') ORDER BY t.last_message_at DESC LIMIT 50"));
            });
            times.push_back(ms(Clock::now() - start));
        }
        std::printf("read: 50-row thread page, median %.3f ms, p95 %.3f ms (round trip through a reader)\n",
                    percentile(times, 0.5), percentile(times, 0.95));
    }

    // Commit to delivery with 20 live observations.
    {
        constexpr int observers = 20;
        constexpr int commits = 300;
        std::mutex mutex;
        // Indexed directly by generation, 1 to 300, hence the extra element; slot 0 stays unused
        // because the initial results are not timed.
        std::vector<Clock::time_point> committedAt(commits + 1);
        std::vector<std::vector<double>> latency(observers);
        // Starts at -1 so that waiting for generation 0 cannot succeed before every observer has
        // had its first result.
        std::vector<qint64> lastSeen(observers, -1);
        // Declared after the state the callbacks capture by reference, so the handles are
        // destroyed before that state.
        std::vector<ObservationHandle> handles;
        const auto fs = fetches();
        for (int i = 0; i < observers; ++i) {
            handles.push_back(db.observe(fs.at(i)).start(&app, [&, i](const qint64 &generation) {
                // The time is taken before the lock, so waiting for the mutex does not count as
                // latency.
                const auto now = Clock::now();
                lastSeen[i] = generation;
                if (generation > 0) {
                    std::lock_guard lock(mutex);
                    latency[i].push_back(ms(now - committedAt[generation]));
                }
            }));
        }
        // Demands equality, which works because commit k + 1 is made only after all observers have
        // shown k, so no observer runs ahead.
        auto allAt = [&](qint64 generation) {
            return std::all_of(lastSeen.begin(), lastSeen.end(), [&](qint64 g) { return g == generation; });
        };
        if (!detail::spinUntil([&] { return allAt(0); }, 5000)) {
            std::printf("observations did not start\n");
            return 1;
        }
        std::vector<double> whole;
        for (int k = 1; k <= commits; ++k) {
            db.pool().writeBlocking([&, k](Database &tx) {
                tx.execute(QStringLiteral("UPDATE sync_state SET full_sync_processed = ? WHERE id = 1"), k);
                tx.execute(QStringLiteral("UPDATE threads SET unread_count = ? WHERE id = ?"), k % 2,
                           QStringLiteral("t%1").arg(k % 20));
                std::lock_guard lock(mutex);
                // Stamped as the last step inside the transaction, so the cost of the commit
                // itself is part of the latency. The lock pairs with the one in the callbacks,
                // which read this on the main thread.
                committedAt[k] = Clock::now();
            });
            if (!detail::spinUntil([&] { return allAt(k); }, 5000)) {
                std::printf("commit %d was not delivered\n", k);
                return 1;
            }
            std::lock_guard lock(mutex);
            double slowest = 0;
            // Every observer has just reported k, so the last entry of each list belongs to this
            // commit. The slowest one is the time until all 20 results had arrived.
            for (int i = 0; i < observers; ++i)
                slowest = std::max(slowest, latency[i].back());
            whole.push_back(slowest);
        }
        std::vector<double> each;
        for (const auto &l : latency)
            each.insert(each.end(), l.begin(), l.end());
        std::printf("observe: %d observations, %d commits: commit -> last of the 20 results on the main thread: "
                    "median %.3f ms, p95 %.3f ms; per result: median %.3f ms, p95 %.3f ms\n",
                    observers, commits, percentile(whole, 0.5), percentile(whole, 0.95), percentile(each, 0.5),
                    percentile(each, 0.95));
    }

    // Reads while a long write transaction is open.
    {
        std::atomic<bool> writing{true};
        // Starts the write without waiting for it, so the main thread is free to read meanwhile.
        // The closure holds a reference to the flag, which must outlive it; the blockOn below
        // waits for the write before this block ends.
        auto write = db.pool().write([&writing](Database &tx) {
            const auto start = Clock::now();
            // Ids start far above the seeded 0 to 5999, so these upserts add new rows instead of
            // replacing seeded ones.
            int i = 100'000;
            while (ms(Clock::now() - start) < 500) {
                Record::upsert(tx, makeMessage(i++));
            }
            // Cleared while the transaction is still open, so the reading loop stops before the
            // end of the write.
            writing = false;
            return i - 100'000;
        });
        std::vector<double> reads;
        while (writing) {
            const auto start = Clock::now();
            db.pool().readBlocking([](Database &tx) {
                return tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM threads WHERE unread_count > 0"));
            });
            // A read that was still running when the writer cleared the flag is dropped, since it
            // may have ended outside the transaction.
            if (writing)
                reads.push_back(ms(Clock::now() - start));
        }
        const int written = blockOn(std::move(write));
        std::printf("reads during a 500 ms write transaction (%d rows): %zu reads, median %.3f ms, max %.3f ms\n",
                    written, reads.size(), percentile(reads, 0.5), percentile(reads, 1.0));
    }
    return 0;
}
