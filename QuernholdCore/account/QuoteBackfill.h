#pragma once

#include "message/GmailDTO.h"
#include "runtime/Cancellation.h"
#include "runtime/Clock.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class CloudClient;
class Database;
class MailDatabase;

// Has the cloud cut the quoted history off stored messages that arrived
// without it (quote_checked false), and stores the answer in body_trimmed.
// In the background run() works through the replies and forwards of the
// last 90 days, newest first, 20 a call with 1 s between calls, whenever the
// newest of them changes; checkThread() trims one opened conversation at once.
//
// Its work holds the database and the cloud client it was given, so a call
// that ends late touches nothing freed; the clock must outlive its calls.
class QuoteBackfill {
public:
    static constexpr int batchSize = 20;
    static constexpr int maxBodyLength = 400000;
    static constexpr double pause = 1;
    static constexpr double failurePause = 300;
    static constexpr qint64 backgroundAge = 7776000; // 90 days, in seconds

    QuoteBackfill(std::shared_ptr<MailDatabase> database, std::shared_ptr<CloudClient> cloud,
                  Clock &clock = Clock::system());

    // Returns only when cancelled or when its observation of the database
    // fails. Never throws.
    QCoro::Task<void> run(CancellationToken token);
    // Never throws; a failure is logged.
    QCoro::Task<void> checkThread(QString threadId, CancellationToken token = {});

    // The unchecked messages to send, newest first: of one thread, or (none)
    // the recent replies and forwards. `nowSeconds` is wall time.
    static QList<QuoteBody> candidates(Database &db, const std::optional<QString> &threadId, int limit,
                                       double nowSeconds);

private:
    struct Shared;
    static QCoro::Task<int> checkBatch(std::shared_ptr<Shared> s, std::optional<QString> threadId,
                                       CancellationToken token);
    std::shared_ptr<Shared> shared_;
};
