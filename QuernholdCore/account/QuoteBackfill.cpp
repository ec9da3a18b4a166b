/*
 * Sends unchecked messages to the cloud in batches and marks each one when the answer is stored,
 * which takes it out of the next selection and lets the loops end. run() is woken by a database
 * observation, works until no candidate is left, and waits for the next value. checkThread() uses
 * the same batch step for one conversation and does not wait for changes.
 */
#include "QuoteBackfill.h"

#include "cloud/CloudClient.h"
#include "database/MailDatabase.h"
#include "runtime/Log.h"

// The coroutines hold this block through their own shared pointer, so they do not need the
// QuoteBackfill object after they suspend.
struct QuoteBackfill::Shared {
    std::shared_ptr<MailDatabase> database;
    std::shared_ptr<CloudClient> cloud;
    Clock *clock;
};

QuoteBackfill::QuoteBackfill(std::shared_ptr<MailDatabase> database, std::shared_ptr<CloudClient> cloud, Clock &clock)
    : shared_(std::make_shared<Shared>(Shared{std::move(database), std::move(cloud), &clock}))
{
}

QList<QuoteBody> QuoteBackfill::candidates(Database &db, const std::optional<QString> &threadId, int limit,
                                           double nowSeconds)
{
    // The length is measured on the body that would be sent: the HTML, or the plain text when the
    // HTML is null or empty. Messages with no body or one above the limit are not selected and
    // stay unchecked.
    QString sql = QStringLiteral("SELECT id, body_html, body_plain FROM messages\nWHERE NOT quote_checked\n"
                                 "  AND length(coalesce(nullif(body_html, ''), body_plain, '')) BETWEEN 1 AND ")
                  + QString::number(maxBodyLength);
    SqlArguments arguments;
    if (threadId) {
        sql += QStringLiteral(" AND thread_id = ?");
        arguments.push_back(SqlValue(*threadId));
    } else {
        sql += QStringLiteral(" AND internal_date >= ?\n AND (in_reply_to IS NOT NULL OR references_header IS NOT "
                              "NULL OR subject LIKE 'fw%')");
        // The cutoff is in milliseconds, as internal_date is compared with it. With nowSeconds at
        // 10000000 it is (10000000 - 7776000) * 1000 = 2224000000.
        arguments.push_back(SqlValue(qint64((nowSeconds - double(backgroundAge)) * 1000)));
    }
    sql += QStringLiteral(" ORDER BY internal_date DESC LIMIT ") + QString::number(limit);
    QList<QuoteBody> bodies;
    Cursor cursor = db.queryArguments(sql, arguments);
    while (cursor.next()) {
        const Row row = cursor.row();
        QuoteBody body;
        body.id = row.text(0);
        const std::optional<QString> html = row.optionalText(1);
        if (html && !html->isEmpty())
            body.html = html;
        else
            body.plain = row.optionalText(2);
        bodies.append(std::move(body));
    }
    return bodies;
}

QCoro::Task<int> QuoteBackfill::checkBatch(std::shared_ptr<Shared> s, std::optional<QString> threadId,
                                           CancellationToken token)
{
    const double now = s->clock->wallTime();
    const QList<QuoteBody> bodies = co_await s->database->pool().read(
        [threadId, now](Database &db) { return candidates(db, threadId, batchSize, now); });
    if (bodies.isEmpty())
        co_return 0;
    // The cloud is asked between the read and the write, so neither database access stays open
    // during the call. If it throws, nothing has been marked and the same messages can be selected
    // again.
    const QMap<QString, std::optional<QString>> results = co_await s->cloud->trimQuotes(bodies, token);
    co_await s->database->pool().write(
        [bodies, results](Database &db) {
            // Each message sent is marked, also one the cloud gave no result for, whose value is
            // then an empty optional. Left unmarked, it would be selected again and keep the loops
            // from ending.
            for (const QuoteBody &body : bodies)
                db.execute(QStringLiteral("UPDATE messages SET body_trimmed = ?, quote_checked = 1 WHERE id = ?"),
                           results.value(body.id), body.id);
        });
    co_return int(bodies.size());
}

QCoro::Task<void> QuoteBackfill::run(CancellationToken token)
{
    std::shared_ptr<Shared> s = shared_;
    Clock *clock = s->clock;
    auto stream = s->database->pool()
                      .observe(
                          [clock](Database &db) {
                              // Only the id of the newest candidate is observed. With duplicates
                              // removed, changes that leave it the same do not wake run().
                              QStringList ids;
                              for (const QuoteBody &body : candidates(db, std::nullopt, 1, clock->wallTime()))
                                  ids.append(body.id);
                              return ids;
                          },
                          ObservationOptions{.deliverOnMainThread = false, .removeDuplicates = true})
                      .values();
    // This outer try catches a cancellation during the failure pause, which lies outside the inner
    // ones.
    try {
        while (true) {
            std::optional<QStringList> value;
            try {
                value = co_await stream.next(token);
            } catch (const CancelledError &) {
                co_return;
            } catch (...) {
                co_return; // the observation failed
            }
            if (!value)
                co_return;
            bool failed = false;
            try {
                // The delivered value only wakes the loop; each batch makes its own selection. A
                // backlog of 45 goes out as 20, 20 and 5, and the next, empty selection returns 0.
                while (co_await checkBatch(s, std::nullopt, token) > 0)
                    co_await clock->sleep(pause, token);
            } catch (const CancelledError &) {
                co_return;
            } catch (...) {
                Log::error(Log::sync(), "Quote check failed: %{public}s", describeException(std::current_exception()));
                // C++ allows no co_await inside a catch block, so the flag carries the failure to
                // the pause below.
                failed = true;
            }
            // The failed batch comes back with the next value delivered.
            if (failed)
                co_await clock->sleep(failurePause, token);
        }
    } catch (const CancelledError &) {
        co_return;
    }
}

QCoro::Task<void> QuoteBackfill::checkThread(QString threadId, CancellationToken token)
{
    std::shared_ptr<Shared> s = shared_;
    try {
        // Batches follow each other without the pause run() makes, since the conversation is open.
        while (co_await checkBatch(s, threadId, token) > 0) {
        }
    } catch (...) {
        Log::error(Log::sync(), "Quote check failed: %{public}s", describeException(std::current_exception()));
    }
}
