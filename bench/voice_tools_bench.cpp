// The voice tools over a large account:
// - the list tool and the search tool, 25 conversations (median; target 100 ms);
// - "read_thread" of a conversation of 50 messages (median; target 50 ms);
// - "mark_done" to its conversation leaving the shown inbox page (median;
//   target 16 ms), each run taken back with the tools' undo.
// The window's frame time with the glow on needs a window and is not measured here.
//
// The database holds 100,000 generated messages and one conversation of 50,
// built once and kept in the temporary folder ($TMPDIR/quernhold-voice-tools-bench).
//
// Usage: voice_tools_bench [RUNS]   (default 40)

#include "BenchAccount.h"
#include "Figures.h"

#include "account/Backend.h"
#include "runtime/Connectivity.h"
#include "runtime/Tasks.h"
#include "store/MailStore.h"
#include "ui/voice/VoiceTools.h"

#include <QJsonArray>
#include <QLoggingCategory>

namespace {

constexpr qint64 messageCount = 100'000;
constexpr int longThread = 50;
constexpr quint64 seed = 23;
const QString userId = QStringLiteral("bench-user");
const QString longId = QStringLiteral("voicebench-long");

// The generated mail, and one long conversation the generator does not make.
void prepare(const AppConfig &account)
{
    prepareGeneratedAccount(account, seed, messageCount, "voice_tools_bench");
    MailDatabase db(account.databaseURL());
    const qint64 stored = db.pool().readBlocking([](Database &tx) {
        return tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM messages WHERE thread_id = ?"), longId)
            .value_or(0);
    });
    if (stored == longThread)
        return;
    QList<ParsedMessage> page;
    for (int i = 0; i < longThread; ++i) {
        ParsedMessage p;
        p.message.id = QStringLiteral("%1-%2").arg(longId).arg(i);
        p.message.threadId = longId;
        p.message.internalDate = 1'700'000'000'000 + qint64(i) * 60'000;
        p.message.fromName = QStringLiteral("Ann");
        p.message.fromEmail = QStringLiteral("ann@example.com");
        p.message.subject = QStringLiteral("A long conversation");
        p.message.snippet = QStringLiteral("Paragraph after paragraph");
        p.message.bodyPlain = QString(3000, QLatin1Char('x'));
        p.labelIds = {SystemLabel::inbox};
        page.append(p);
    }
    db.pool().writeBlocking([&page](Database &tx) { ThreadIndexer::refresh(tx, MailWriter::save(tx, page)); });
}

void report(const char *what, const Figures &figures, double target)
{
    std::printf("%s: median %.3f ms, p99 %.3f ms (target median <= %.0f ms: %s)\n", what, figures.median(),
                figures.percentile(0.99), target, figures.median() <= target ? "met" : "NOT met");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("quernhold-bench"));
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.debug=false"));
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 40;
    if (runs <= 0) {
        std::fprintf(stderr, "usage: voice_tools_bench [RUNS]\n");
        return 2;
    }
    const QString home = QDir::temp().filePath(QStringLiteral("quernhold-voice-tools-bench"));
    AppConfig root = AppConfig::standard(home + QStringLiteral("/data"), home + QStringLiteral("/cache"), BundleInfo{});
    root.cloudBaseURL = QUrl(QStringLiteral("http://127.0.0.1:9/"));
    const AppConfig account = root.account(userId);
    prepare(account);

    Connectivity connectivity(Connectivity::Monitor::None);
    auto backend = Backend::create(account, userId, connectivity, Backend::Options{std::make_shared<EmptyKeychain>()});
    if (backend->database()->hasSlowMigrations())
        blockOn(backend->database()->finishMigrations());
    MailStore::Options options;
    options.alertSound = [] {};
    MailStore store(backend, options);
    blockOn(store.launch());
    spin([&] { return store.isListLoaded() && !store.threads().isEmpty(); });
    VoiceTools tools(store);

    const auto timed = [&](Figures &figures, const QString &name, const QJsonObject &arguments) {
        QElapsedTimer timer;
        timer.start();
        const QJsonObject answer = blockOn(tools.run(name, arguments));
        figures.ms.append(elapsedMs(timer));
        if (answer.contains(QStringLiteral("error")))
            std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(answer.value("error").toString()));
    };

    Figures listing, searching, reading;
    for (int run = 0; run < runs; ++run) {
        timed(listing, QStringLiteral("list_threads"), {{"limit", 25}, {"unread_only", run % 2 == 0}});
        timed(searching, QStringLiteral("search_mail"),
              {{"query", run % 2 ? "meeting" : "from:a has:attachment"}, {"limit", 25}});
        timed(reading, QStringLiteral("read_thread"), {{"thread_id", longId}});
    }
    report("list_threads, 25 conversations", listing, 100);
    report("search_mail, 25 conversations", searching, 100);
    report("read_thread, 50 messages", reading, 50);

    // Marked done: the conversation leaves the inbox page the store shows.
    Figures done;
    for (int run = 0; run < runs; ++run) {
        const QString id = store.threads().first().record.id;
        QElapsedTimer timer;
        timer.start();
        blockOn(tools.run(QStringLiteral("mark_done"), {{"thread_ids", QJsonArray{id}}}));
        spin([&] { return !store.rowOf(id); });
        done.ms.append(elapsedMs(timer));
        blockOn(tools.run(QStringLiteral("undo"), {}));
        spin([&] { return store.rowOf(id).has_value(); });
    }
    report("mark_done to the row leaving the list", done, 16);
    blockOn(store.close());
    blockOn(backend->close());
    return 0;
}
