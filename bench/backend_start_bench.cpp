// Start-up of an account's backend over a large mail database: from the
// moment the backend is built (its database opened and migrated at once) and
// its services started, to the moment the backend stand-in receives the
// first sync request. The database holds generated mail imported as a full
// sync stores it, and a history id, so the first sync is a history sync as
// at an ordinary start. Prints every run and the median (target 300 ms).
//
// Usage: backend_start_bench [MESSAGES [RUNS]]   (defaults 100000 and 7)

#include "FakeCloud.h"
#include "MessageGenerator.h"

#include "account/AppConfig.h"
#include "account/Backend.h"
#include "account/Keychain.h"
#include "database/MailDatabase.h"
#include "database/MailWriter.h"
#include "database/GmailParser.h"
#include "database/ThreadIndexer.h"
#include "runtime/Connectivity.h"
#include "runtime/Tasks.h"
#include "sync/SyncEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// The session the benchmark signs in with, kept in memory.
class GivenKeychain final : public KeychainStore {
public:
    explicit GivenKeychain(QByteArray item) : item_(std::move(item)) {}
    QCoro::Task<KeychainRead> read(QString) override
    {
        KeychainRead found{KeychainRead::Status::Found, item_};
        co_return found;
    }
    QCoro::Task<void> write(QString, QByteArray data) override
    {
        item_ = data;
        co_return;
    }
    QCoro::Task<bool> remove(QString) override { co_return true; }

private:
    QByteArray item_;
};

void importMail(const QString &path, qint64 count, const QString &historyId)
{
    MailDatabase db(path);
    MessageGenerator generator(7, count);
    while (!generator.atEnd()) {
        QList<ParsedMessage> page;
        for (int i = 0; i < 500 && !generator.atEnd(); ++i) {
            const QByteArray json = QJsonDocument(generator.next()).toJson(QJsonDocument::Compact);
            page.append(GmailParser::parse(Wire::decode<GmailMessage>(json)));
        }
        db.pool().writeBlocking([&page](Database &tx) {
            ThreadIndexer::refresh(tx, MailWriter::save(tx, page));
            return 0;
        });
    }
    db.pool().writeBlocking([&historyId](Database &tx) {
        SyncStateRecord state = SyncEngine::defaultState();
        state.lastHistoryId = historyId;
        Record::save(tx, state);
        return 0;
    });
}

bool isSyncRequest(const FakeCloud::RecordedRequest &request)
{
    return request.route.startsWith(QLatin1String("api/gmail/sync/"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.warning=false"));
    const qint64 count = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100000;
    const int runs = argc > 2 ? QByteArray(argv[2]).toInt() : 7;
    if (count <= 0 || runs <= 0) {
        std::fprintf(stderr, "usage: backend_start_bench [MESSAGES [RUNS]]\n");
        return 2;
    }

    FakeCloud::Options options;
    options.messages = 10;
    FakeCloud fake(options);
    if (!fake.start()) {
        std::fprintf(stderr, "backend_start_bench: the stand-in did not start\n");
        return 1;
    }
    QTemporaryDir home;
    AppConfig root = AppConfig::standard(home.filePath("data"), home.filePath("cache"), BundleInfo{});
    root.cloudBaseURL = fake.baseUrl();
    const AppConfig account = root.account(fake.userId());
    QElapsedTimer importing;
    importing.start();
    importMail(account.databaseURL(), count, fake.historyId());
    std::printf("backend_start_bench: %lld messages imported in %.1f s\n", static_cast<long long>(count),
                double(importing.elapsed()) / 1e3);

    auto keychain = std::make_shared<GivenKeychain>(SessionManager::encode(Session{fake.token(), fake.userId()}));
    Connectivity connectivity(Connectivity::Monitor::None);
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        fake.clearRequests();
        QElapsedTimer timer;
        timer.start();
        auto backend = Backend::create(account, fake.userId(), connectivity, Backend::Options{keychain, nullptr, nullptr});
        blockOn(backend->startServices());
        const bool sent = detail::spinUntil(
            [&] {
                const auto requests = fake.requests();
                return std::any_of(requests.cbegin(), requests.cend(), isSyncRequest);
            },
            10000);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        blockOn(backend->close());
        if (!sent) {
            std::fprintf(stderr, "backend_start_bench: no sync request within 10 s\n");
            return 1;
        }
        times.append(ms);
        std::printf("  run %d: first sync request after %.1f ms\n", i + 1, ms);
    }
    std::sort(times.begin(), times.end());
    const double median = times.at(times.size() / 2);
    std::printf("backend_start_bench: median %.1f ms, best %.1f ms over %d starts with %lld messages (target 300 ms: %s)\n",
                median, times.first(), runs, static_cast<long long>(count), median <= 300 ? "met" : "NOT met");
    return 0;
}
