// The mail store over a large account, as the window sees it:
// - switching lists: from select() (or a tab change) to the moment the new
//   list's first page and its count are published, for lists not seen
//   before (a list seen before shows its cached page in the same call);
// - following a commit: from the start of a write that changes one thread
//   of the shown list to the thread model's row change for it, on the first
//   page and on 5,200 loaded rows (the write naming its thread, and not).
// - compose: the reply, reply-all and forward drafts of a 50-message
//   conversation; queueing a draft from the main window to its outbox row,
//   the database write included.
// Prints every figure's median and 90th percentile (targets: 20 ms and 5 ms
// medians for the lists, 5 ms and 10 ms for compose).
//
// The database holds 100,000 generated messages stored through the parser,
// the write path and the thread indexer. It is built once and kept in the
// temporary folder ($TMPDIR/quernhold-store-bench), so later runs start at once.
//
// Usage: mail_store_bench [RUNS]   (default 40)

#include "Figures.h"
#include "BenchAccount.h"

#include "account/AppConfig.h"
#include "account/Backend.h"
#include "account/Keychain.h"
#include "database/MailDatabase.h"
#include "database/MailQueries.h"
#include "runtime/Connectivity.h"
#include "runtime/Tasks.h"
#include "store/MailStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <cstdio>

namespace {

constexpr qint64 messageCount = 100'000;
constexpr quint64 seed = 7;
const QString userId = QStringLiteral("bench-user");

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("quernhold-bench"));
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.debug=false"));
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 40;
    if (runs <= 0) {
        std::fprintf(stderr, "usage: mail_store_bench [RUNS]\n");
        return 2;
    }

    const QString home = QDir::temp().filePath(QStringLiteral("quernhold-store-bench"));
    AppConfig root = AppConfig::standard(home + QStringLiteral("/data"), home + QStringLiteral("/cache"), BundleInfo{});
    root.cloudBaseURL = QUrl(QStringLiteral("http://127.0.0.1:9/"));
    const AppConfig account = root.account(userId);
    prepareGeneratedAccount(account, seed, messageCount, "mail_store_bench");

    Connectivity connectivity(Connectivity::Monitor::None);
    auto backend = Backend::create(account, userId, connectivity, Backend::Options{std::make_shared<EmptyKeychain>()});
    if (backend->database()->hasSlowMigrations())
        blockOn(backend->database()->finishMigrations());

    const QStringList labels = backend->database()->pool().readBlocking([](Database &tx) {
        return tx.fetchAll<QString>(QStringLiteral("SELECT label_id FROM thread_labels WHERE label_id LIKE 'Label%' "
                                                   "GROUP BY label_id ORDER BY COUNT(*) DESC LIMIT 4"));
    });
    const qint64 inboxTotal = backend->database()->pool().readBlocking(
        [](Database &tx) { return MailQueries::threadCount(tx, ThreadFilter::mailbox(Mailbox::inbox)); });
    std::printf("mail_store_bench: %s: %lld messages, %lld inbox threads, %lld labels visited; %d runs\n",
                qPrintable(account.databaseURL()), static_cast<long long>(messageCount),
                static_cast<long long>(inboxTotal), static_cast<long long>(labels.size()), runs);

    // The read behind each list alone (page and count in one read
    // transaction), for telling the queries' share from the store's.
    Figures reads;
    for (int run = 0; run < runs; ++run) {
        const ThreadFilter filter = ThreadFilter::mailbox(Mailbox::inbox, InboxCategory::primary);
        QElapsedTimer timer;
        timer.start();
        backend->database()->pool().readBlocking([&](Database &tx) {
            return std::pair{MailQueries::threads(tx, filter, MailStore::pageSize), MailQueries::threadCount(tx, filter)};
        });
        reads.ms.append(elapsedMs(timer));
    }
    std::printf("the query alone (inbox page of %d + count, one read): median %.2f ms, p90 %.2f ms\n",
                MailStore::pageSize, reads.median(), reads.percentile(0.9));

    // Switching lists: each run is a fresh store (an empty list cache), and
    // visits every list once.
    Figures switching;
    for (int run = 0; run < runs; ++run) {
        MailStore::Options options;
        options.alertSound = [] {};
        MailStore store(backend, options);
        blockOn(store.launch());
        spin([&] { return store.isListLoaded(); });
        // Let the launch's other first reads (counts, labels, prefetch) end.
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);

        QList<std::function<void()>> switches = {
            [&] { store.setCategory(InboxCategory::social); },
            [&] { store.setCategory(InboxCategory::promotions); },
            [&] { store.setCategory(InboxCategory::updates); },
            [&] { store.select(SidebarItem::mailbox(Mailbox::starred)); },
            [&] { store.select(SidebarItem::mailbox(Mailbox::archive)); },
            [&] { store.select(SidebarItem::mailbox(Mailbox::trash)); },
            [&] { store.select(SidebarItem::mailbox(Mailbox::reminders)); },
            [&] { store.select(SidebarItem::mailbox(Mailbox::inbox)); },
        };
        for (const QString &label : labels)
            switches.append([&store, label] { store.select(SidebarItem::label(label)); });
        for (const auto &change : switches) {
            QElapsedTimer timer;
            timer.start();
            change();
            if (!spin([&] { return store.isListLoaded(); })) {
                std::fprintf(stderr, "mail_store_bench: a list did not load\n");
                return 1;
            }
            switching.ms.append(elapsedMs(timer));
        }
    }
    std::printf("switching lists (first page of %d + count published): median %.2f ms, p90 %.2f ms over %lld "
                "switches (target median < 20 ms: %s)\n",
                MailStore::pageSize, switching.median(), switching.percentile(0.9),
                static_cast<long long>(switching.ms.size()), switching.median() < 20 ? "met" : "NOT met");

    // Following a commit: one thread of the shown page changes its read
    // state; the figure ends at the model's row change. On the inbox's
    // first page, then on 5,200 loaded rows of the largest list twice: by a
    // write that names the thread it changes (as sync and the user's actions
    // write) and by one that names nothing (the whole loaded page is read
    // again).
    const auto follow = [&](MailStore &store, bool names, Figures &figures) {
        ThreadListModel *model = store.threadModel();
        int changes = 0;
        const auto connection = QObject::connect(model, &QAbstractItemModel::dataChanged, model, [&] { ++changes; });
        const qsizetype rows = store.threads().size();
        for (int run = 0; run < runs; ++run) {
            // Spread over the page, the far end included.
            const ThreadSummary &row = store.threads().at((run * 7919) % rows);
            const QString thread = row.record.id;
            const bool unread = row.isUnread();
            const int before = changes;
            QElapsedTimer timer;
            timer.start();
            backend->database()->pool().writeBlocking([&](Database &tx) {
                if (names)
                    tx.declareChangedKeys({thread});
                if (unread)
                    MailWriter::modifyThreadLabels(tx, thread, {}, {SystemLabel::unread});
                else
                    MailWriter::modifyThreadLabels(tx, thread, {SystemLabel::unread}, {});
                ThreadIndexer::refresh(tx, {thread});
            });
            if (!spin([&] { return changes > before; })) {
                std::fprintf(stderr, "mail_store_bench: no row change arrived\n");
                return false;
            }
            figures.ms.append(elapsedMs(timer));
            // The counts and the rest settle before the next commit.
            for (int i = 0; i < 20; ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        QObject::disconnect(connection);
        return true;
    };
    Figures following, namedLong, unnamedLong;
    qsizetype longRows = 0;
    {
        MailStore::Options options;
        options.alertSound = [] {};
        MailStore store(backend, options);
        blockOn(store.launch());
        spin([&] { return store.isListLoaded() && !store.threads().isEmpty(); });
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (!follow(store, false, following))
            return 1;

        if (inboxTotal < 5200)
            store.select(SidebarItem::mailbox(Mailbox::archive));
        spin([&] { return store.isListLoaded() && !store.threads().isEmpty(); });
        while (store.threads().size() < 5200 && store.threads().size() < store.threadTotal()) {
            const qsizetype had = store.threads().size();
            store.loadMoreIfNeeded(store.threads().last().record.id);
            if (!spin([&] { return store.threads().size() > had; }))
                break;
        }
        longRows = store.threads().size();
        if (!follow(store, true, namedLong) || !follow(store, false, unnamedLong))
            return 1;
    }
    std::printf("commit to row change (one thread of the shown page, write included): median %.2f ms, p90 %.2f ms "
                "(target median < 5 ms: %s)\n",
                following.median(), following.percentile(0.9), following.median() < 5 ? "met" : "NOT met");
    std::printf("commit to row change, %lld rows loaded: naming its thread median %.2f ms, p90 %.2f ms; naming "
                "nothing median %.2f ms, p90 %.2f ms\n",
                static_cast<long long>(longRows), namedLong.median(), namedLong.percentile(0.9), unnamedLong.median(),
                unnamedLong.percentile(0.9));

    // Compose: a conversation of 50 messages with bodies of a few
    // kilobytes, the kinds of answer in turn.
    Figures drafting;
    Figures queueing;
    {
        MailStore::Options options;
        options.alertSound = [] {};
        MailStore store(backend, options);
        blockOn(store.launch());
        spin([&] { return store.isListLoaded(); });
        ThreadDetail detail;
        detail.summary.record.id = QStringLiteral("bench-thread");
        detail.summary.record.subject = QStringLiteral("Quarterly plans");
        for (int i = 0; i < 50; ++i) {
            MessageDetail m;
            m.message.id = QStringLiteral("bench-m%1").arg(i);
            m.message.threadId = detail.summary.record.id;
            m.message.internalDate = 1'700'000'000'000 + qint64(i) * 60'000;
            m.message.fromName = QStringLiteral("Sender %1").arg(i % 7);
            m.message.fromEmail = QStringLiteral("sender%1@example.com").arg(i % 7);
            m.message.toRecipients =
                QStringLiteral("Ann <ann@example.com>, \"Doe, Jane\" <jane@example.com>, bob@example.com");
            m.message.ccRecipients = QStringLiteral("cy@example.com, dee@example.com");
            m.message.subject = detail.summary.record.subject;
            m.message.bodyPlain = QStringLiteral("A line of the message, long enough to be read.\n").repeated(60);
            m.labelIds = {SystemLabel::inbox};
            detail.messages.append(m);
        }
        const ReplyKind kinds[] = {ReplyKind::reply, ReplyKind::replyAll, ReplyKind::forward};
        qsizetype quoted = 0;
        for (int run = 0; run < runs * 3; ++run) {
            QElapsedTimer timer;
            timer.start();
            const ComposeDraft draft = store.draft(kinds[run % 3], detail);
            drafting.ms.append(elapsedMs(timer));
            quoted += draft.quote ? draft.quote->text.size() : 0;
        }
        QStringList queued;
        for (int run = 0; run < runs; ++run) {
            ComposeDraft draft = store.draft(ReplyKind::reply, detail);
            draft.body = QStringLiteral("Thanks, that works for me.");
            store.replaceCompose(draft);
            QElapsedTimer timer;
            timer.start();
            blockOn(store.queueSend(draft, std::nullopt, true));
            queueing.ms.append(elapsedMs(timer));
            queued.append(draft.idText());
        }
        // The kept database stays as it was built.
        backend->database()->pool().writeBlocking([&](Database &tx) {
            for (const QString &id : std::as_const(queued))
                tx.execute(QStringLiteral("DELETE FROM drafts WHERE id = ?"), id);
        });
        if (quoted == 0) {
            std::fprintf(stderr, "mail_store_bench: the drafts quoted nothing\n");
            return 1;
        }
    }
    std::printf("draft(_:to:) of a 50-message conversation (reply, reply all, forward): median %.3f ms, p90 %.3f ms "
                "(target median <= 5 ms: %s)\n",
                drafting.median(), drafting.percentile(0.9), drafting.median() <= 5 ? "met" : "NOT met");
    std::printf("queueing a draft to its outbox row (write included): median %.2f ms, p90 %.2f ms "
                "(target median <= 10 ms: %s)\n",
                queueing.median(), queueing.percentile(0.9), queueing.median() <= 10 ? "met" : "NOT met");

    blockOn(backend->close());
    return 0;
}
