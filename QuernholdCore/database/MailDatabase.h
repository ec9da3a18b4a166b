#pragma once

// The mail database of one account: "mail.sqlite" opened as a pool of one
// writer and up to five readers (WAL, foreign keys on), migrated by Schema.
//
// How to use it
// -------------
//   auto db = std::make_shared<MailDatabase>(path);      // opens and migrates; throws DatabaseError
//
//   // Writes: one transaction, committed when the function returns, rolled
//   // back when it throws (the exception reaches the caller).
//   QSet<QString> touched = co_await db->pool().write([=](Database &tx) {
//       tx.execute("DELETE FROM outbox WHERE id = ?", rowId);          // "?" placeholders, values bound
//       Record::upsert(tx, labelRecord);                              // records: insert/update/upsert/save
//       return QSet<QString>{...};                                    // any value may be returned
//   });
//
//   // A write that changes only some threads says which (its commit then
//   // names them, and the thread list reads just those rows again):
//   tx.declareChangedKeys(threadIds);                              // thread ids, every one it touches
//
//   // Reads: run on a reader, see the last commit, never wait for writes.
//   QList<LabelRecord> labels = co_await db->pool().read([](Database &tx) {
//       return tx.fetchAll<LabelRecord>("SELECT * FROM labels ORDER BY name");
//   });
//   std::optional<qint64> n = ...tx.fetchOne<qint64>("SELECT COUNT(*) FROM outbox");
//   Cursor c = tx.query("SELECT id, subject FROM threads WHERE id IN (SELECT value FROM json_each(?))",
//                       sqlJsonArray(ids));  // a list is one bound JSON array; or queryArguments(sql, SqlArguments)
//   while (c.next()) { Row r = c.row(); r.text("id"); r.optionalText(1); r.int64("n"); ... }
//
//   // Programs and tests without a coroutine: db->pool().writeBlocking(fn),
//   // readBlocking(fn), or blockOn(db->pool().write(fn)) on a thread with an
//   // event loop.
//
//   // Live queries: re-run after each commit that touched what they read.
//   auto values = db->observe([](Database &tx) { return MailQueries::counts(tx); }).values();
//   while (auto counts = co_await values.next(token)) { ... }          // delivered on the main thread
//   // or: ObservationHandle h = db->observe(fetch).start(contextObject, onValue, onError);
//   // Services that want only changes, delivered to their own task:
//   db->pool().observe(fetch, {.deliverOnMainThread = false, .removeDuplicates = true})
//
// Statements are prepared once per connection and cached; text is bound with
// its length (NUL characters survive). Id lists go 500 per statement.

#include "sqlite/DatabasePool.h"
#include "sqlite/Record.h"
#include "Records.h"
#include "Schema.h"

#include <QCoroTask>

#include <memory>

class MailDatabase {
public:
    // Opens or creates the file and runs the migrations due at open: all of
    // them on a new file; on an existing one, those before the first slow
    // migration not yet applied (the rest wait for finishMigrations()).
    explicit MailDatabase(const QString &path);

    DatabasePool &pool() const { return *pool_; }
    const QString &path() const { return pool_->path(); }

    // Runs the migrations that opening left for later and logs the outcome;
    // never fails to its caller. Returns at once when none were left.
    QCoro::Task<void> finishMigrations();

    // A live query delivered on the main thread, every result included.
    template<typename F>
    auto observe(F fetch) const
    {
        return pool_->observe(std::move(fetch), ObservationOptions{});
    }

    // Whether opening left migrations for finishMigrations().
    bool hasSlowMigrations() const { return hasSlowMigrations_; }

private:
    std::shared_ptr<DatabasePool> pool_;
    bool hasSlowMigrations_ = false;
};
