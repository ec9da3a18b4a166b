// The conversation reader over a large account: a 100,000-message generated
// database plus one 50-message conversation (HTML and text bodies, quoted
// replies, 5 unread, attachments).
// - open: from MailStore.open() to the first frame that shows the toolbar,
//   the subject, every row and the expanded headers (target: median at most
//   100 ms with the account's web profile warm; the first, cold, is printed
//   apart), and on to the last body's final height;
// - memory: the process and its page processes after opening and closing the
//   conversation 20 times, against the first time (target: within 100 MB).
// Needs a display: run it through scripts/with-xvfb.sh. The database is kept
// in $TMPDIR/quernhold-reader-bench, so later runs start at once.
//
// Usage: reader_bench [RUNS]   (default 20)

#include "BenchSupport.h"
#include "Figures.h"
#include "GeneratedMail.h"

#include "account/AppConfig.h"
#include "account/Backend.h"
#include "runtime/Connectivity.h"
#include "runtime/Tasks.h"
#include "shell/QuernholdApp.h"
#include "store/MailStore.h"
#include "ui/reader/ThreadReaderController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <ctime>

// Times a prepared conversation as it appears in a real store, backend and QML window, all in one
// process. prepare() fills the database before the backend opens it. main() then launches the
// store, shows a window whose content follows the store's open thread, and calls its local open()
// once cold and then once for each warm run. main() does not call exec(): events are handled while
// it waits, so the frame count and the reader's items change during those waits. Each open()
// closes the previous conversation first and leaves its own on screen.
Q_IMPORT_QML_PLUGIN(QuernholdPlugin)

namespace {

constexpr qint64 messageCount = 100'000;
// Not part of the check in prepare(), which compares only the number of messages: after a change
// to the seed or to the text conversation() makes, delete the kept database by hand, or the old
// mail is measured.
constexpr quint64 seed = 11;
constexpr int conversationLength = 50;
const QString userId = QStringLiteral("bench-user");
const QString thread = QStringLiteral("reader-bench-thread");

QString ownText(int i)
{
    return QStringLiteral("Message %1 of the launch thread. The venue moved, the caterers know, and the slides "
                          "for Thursday are in the shared folder; tell me what is missing by noon.")
        .arg(i);
}

// Marks each line one level deeper and ends with a newline. Split again for the next reply, that
// newline gives one more empty line, which is marked too.
QString quotedText(const QString &text)
{
    QString out;
    for (const QString &line : text.split(u'\n'))
        out += QStringLiteral("> ") + line + u'\n';
    return out;
}

// The conversation: every message quotes the one before it.
QList<ParsedMessage> conversation()
{
    // Since `previous` is the full text and not just the sender's own words, the quotes nest:
    // message 0 is one line, message 1 splits into 4, message 2 into 7, and message 49 into 148,
    // its oldest line behind 49 markers. The last message is therefore the heaviest plain text of
    // the thread.
    QList<ParsedMessage> messages;
    QString previous;
    for (int i = 0; i < conversationLength; ++i) {
        ParsedMessage p;
        MessageRecord &m = p.message;
        m.id = QStringLiteral("reader-bench-%1").arg(i);
        m.threadId = thread;
        // Ten minutes apart, so ids, dates and quoting all follow the same order and message 49 is
        // the newest, 8 hours 10 minutes after the first.
        m.internalDate = 1'800'000'000'000 + qint64(i) * 600'000;
        m.fromName = i % 2 ? QStringLiteral("Bob Stone") : QStringLiteral("Ann Lee");
        m.fromEmail = i % 2 ? QStringLiteral("bob@example.com") : QStringLiteral("ann@example.com");
        m.toRecipients = QStringLiteral("Team <team@example.com>, me@example.com");
        m.subject = QStringLiteral("Launch on Thursday");
        const QString own = ownText(i);
        m.snippet = own.left(90);
        const QString full = previous.isEmpty() ? own : own + QStringLiteral("\n\n") + quotedText(previous);
        m.bodyPlain = full;
        // Even messages carry HTML beside the text and odd ones text only, so both kinds of body
        // are laid out. Message 49 is odd: the last body that open() waits for is a plain text
        // one.
        if (i % 2 == 0) {
            m.bodyHtml =
                QStringLiteral("<div><p>%1</p></div>").arg(own.toHtmlEscaped())
                + (previous.isEmpty() ? QString()
                                      : QStringLiteral("<blockquote class=\"gmail_quote\"><p>%1</p></blockquote>")
                                            .arg(previous.toHtmlEscaped()));
            // The trimmed body is the message without its quote. Message 0 quotes nothing and
            // leaves it unset.
            if (!previous.isEmpty())
                m.bodyTrimmed = QStringLiteral("<div><p>%1</p></div>").arg(own.toHtmlEscaped());
        } else if (!previous.isEmpty()) {
            m.bodyTrimmed = own;
        }
        p.labelIds = {SystemLabel::inbox};
        if (i == 10 || i == 20 || i == 30 || i == 40 || i == conversationLength - 1)
            p.labelIds << SystemLabel::unread;
        // Holds for 3, 10, 17, 24, 31, 38 and 45: seven messages with one attachment each. Only
        // the record is made here, with a stated size and no content.
        if (i % 7 == 3) {
            AttachmentRecord a;
            a.messageId = m.id;
            a.attachmentId = QStringLiteral("att-%1").arg(i);
            a.filename = QStringLiteral("notes-%1.pdf").arg(i);
            a.mimeType = QStringLiteral("application/pdf");
            a.sizeBytes = 120'000;
            p.attachments << a;
            m.hasAttachments = true;
        }
        messages << p;
        previous = full;
    }
    return messages;
}

void prepare(const AppConfig &account)
{
    // SQLite creates a missing database file but not the folders above it.
    QDir().mkpath(account.dataURL);
    {
        MailDatabase db(account.databaseURL());
        const qint64 stored = db.pool().readBlocking([](Database &tx) {
            return tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM messages")).value_or(0);
        });
        // 100,050 messages mean a finished build. The conversation is stored last, so a build that
        // was cut short has a lower count and is made again from the start.
        if (stored == messageCount + conversationLength)
            return;
    }
    // The block above has closed its connection by now. The side files go with the database, since
    // a write-ahead log left from the old file does not belong to the new one.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(account.databaseURL() + suffix);
    std::printf("reader_bench: building the database (%lld generated messages)...\n",
                static_cast<long long>(messageCount));
    std::fflush(stdout);
    MailDatabase db(account.databaseURL());
    storeGeneratedMail(db, seed, messageCount);
    const QList<ParsedMessage> messages = conversation();
    // Saving and indexing share one write transaction, so the conversation's messages are not
    // committed without their thread. What save() returns tells refresh() what to index.
    db.pool().writeBlocking([&](Database &tx) { ThreadIndexer::refresh(tx, MailWriter::save(tx, messages)); });
}

// Searches depth first through visual children, not QObject children, because items made by a
// Repeater or a Loader hang in the visual tree. Gives the first match or null; the root itself
// must not be null.
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// The items the reader is made of, the web views' own insides left out: a
// figure that does not swing with the machine's load.
int itemCount(QQuickItem *root)
{
    int count = 1;
    if (root->inherits("QQuickWebEngineView"))
        return count;
    for (QQuickItem *child : root->childItems())
        count += itemCount(child);
    return count;
}

// One opening's figures. The times are in milliseconds; `firstFrame` and `lastBody` both count
// from the same start, just before the store is told to open the thread, so `lastBody` includes
// `firstFrame`.
struct Opening {
    double firstFrame = 0;
    double firstFrameCpu = 0;
    double lastBody = 0;
    int items = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::printf("reader_bench: no display; run it through scripts/with-xvfb.sh\n");
        return 1;
    }
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 20;
    // toInt() gives 0 for text that is no number, so that ends here too. The first run is the cold
    // one, so two runs are the least that leave a warm figure.
    if (runs <= 1) {
        std::fprintf(stderr, "usage: reader_bench [RUNS > 1]\n");
        return 2;
    }
    // The settings and data folders point into a temporary directory, so the user's own settings
    // neither affect the figures nor are changed. This must come before the application objects,
    // which may read these variables as they start. Declared first, the directory is removed after
    // them.
    QTemporaryDir settingsHome;
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        qputenv(name, settingsHome.filePath(QString::fromLatin1(name)).toUtf8());
    QuernholdApp::prepareProcess();
    QApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.debug=false"));
    QuernholdApp app(nullptr);

    const QString home = QDir::temp().filePath(QStringLiteral("quernhold-reader-bench"));
    AppConfig root = AppConfig::standard(home + QStringLiteral("/data"), home + QStringLiteral("/cache"), BundleInfo{});
    // A loopback address, so that requests to the cloud service stay on this machine.
    root.cloudBaseURL = QUrl(QStringLiteral("http://127.0.0.1:9/"));
    const AppConfig account = root.account(userId);
    prepare(account);

    Connectivity connectivity(Connectivity::Monitor::None);
    auto backend = Backend::create(account, userId, connectivity, Backend::Options{std::make_shared<EmptyKeychain>()});
    // prepare() only opens and counts a database it keeps, so slow migrations may still be
    // waiting. They finish here, outside the timings.
    if (backend->database()->hasSlowMigrations())
        blockOn(backend->database()->finishMigrations());
    MailStore::Options options;
    options.alertSound = [] {};
    auto store = std::make_unique<MailStore>(backend, options);
    blockOn(store->launch());
    // The thread list is loaded before the first opening, or the cold figure would include that
    // work.
    spin([&] { return store->isListLoaded(); });

    // The Repeater's model holds one thread id while the reader is open and is empty otherwise.
    // Closing thus destroys the whole view and opening builds a new one, which is what makes each
    // run a full opening.
    QQmlComponent component(&app.engine());
    component.setData(R"(
        import QtQuick
        import QtQuick.Window
        import Quernhold
        Window {
            id: window
            required property MailStore store
            width: 1100; height: 820; visible: true
            color: Theme.content
            Repeater {
                model: window.store.reader.isOpen ? [window.store.reader.threadId] : []
                ThreadDetailView {
                    required property string modelData
                    objectName: "threadDetail"
                    width: window.width; height: window.height
                    store: window.store; threadId: modelData
                }
            }
        })",
                      QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(
        component.createWithInitialProperties({{QStringLiteral("store"), QVariant::fromValue(store.get())}})));
    if (!window) {
        std::printf("reader_bench: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    // An unexposed window may draw nothing, and the waits for a frame in open() would then fail.
    spin([&] { return window->isExposed(); });
    int frames = 0;
    // frameSwapped can come from the render thread. With the window as context the call is queued
    // to the interface thread, so `frames` is touched by one thread only and grows while events
    // are handled.
    QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [&] { ++frames; });

    // Looked up afresh on each call, because the view and its controller are destroyed on every
    // close. Null means that no reader is shown, which open() waits for before it starts.
    const auto controller = [&]() -> ThreadReaderController * {
        QQuickItem *view = findItem(window->contentItem(), QStringLiteral("threadDetail"));
        return view ? view->property("controller").value<ThreadReaderController *>() : nullptr;
    };
    const QString lastId = QStringLiteral("reader-bench-%1").arg(conversationLength - 1);

    const auto open = [&]() -> std::optional<Opening> {
        store->setPath({});
        spin([&] { return controller() == nullptr; });
        // The closed reader's items and web views go by deleteLater(), which
        // the application's event loop carries out between events; spinning
        // with processEvents() outside any loop never does, and every
        // conversation's views and page processes would pile up.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Short turns of the loop let work queued by the teardown run before the timer starts, so
        // it is not charged to the next opening.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        Opening result;
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadCpuMs();
        store->open(thread);
        if (!spin([&] { return controller() && controller()->messages()->rowCount() == conversationLength; }))
            return std::nullopt;
        // Read only once all 50 rows are in the model: earlier frames may show an incomplete
        // conversation, so the wait is for a swap counted after this point.
        const int seen = frames;
        if (!spin([&] { return frames > seen; }))
            return std::nullopt;
        result.firstFrame = elapsedMs(timer);
        result.firstFrameCpu = threadCpuMs() - cpuStart;
        // Counted after both first-frame readings, so the walk through the tree is not in them.
        // The view is there, since the wait above found its controller.
        result.items = itemCount(findItem(window->contentItem(), QStringLiteral("threadDetail")));
        // The last body's final height: its last report, once reports stop
        // for half a second.
        QQuickItem *message = findItem(window->contentItem(), QStringLiteral("message-") + lastId);
        QQuickItem *loader = message ? findItem(message, QStringLiteral("bodyLoader")) : nullptr;
        if (!loader || !spin([&] { return loader->property("item").value<QObject *>() != nullptr; }))
            return std::nullopt;
        QObject *body = loader->property("item").value<QObject *>()->property("controller").value<QObject *>();
        // Stands as the result if the height does not change again. With changes at 180 and 240 ms
        // the loop ends near 740 ms, yet 240 is reported: the half second of quiet is not part of
        // the figure.
        double lastChange = elapsedMs(timer);
        double height = body->property("height").toDouble();
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < 500) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const double now = body->property("height").toDouble();
            if (now != height) {
                height = now;
                lastChange = elapsedMs(timer);
                quiet.restart();
            }
        }
        result.lastBody = lastChange;
        return result;
    };

    std::printf("reader_bench: %lld messages; a conversation of %d; %d runs\n",
                static_cast<long long>(messageCount + conversationLength), conversationLength, runs);
    const std::optional<Opening> cold = open();
    if (!cold) {
        std::fprintf(stderr, "reader_bench: the conversation did not open\n");
        return 1;
    }
    // Taken after the first opening, so that what the web engine loads once does not count as
    // growth. The conversation is still open here, as it is at the second measurement, so the two
    // compare like with like.
    const double firstMemory = treeMegabytes(QCoreApplication::applicationPid());
    const int firstProcesses = treeProcesses(QCoreApplication::applicationPid());
    const double firstOwn = residentMegabytes(QCoreApplication::applicationPid());
    Figures firstFrame;
    Figures lastBody;
    Figures firstFrameCpu;
    int items = 0;
    // Starts at 1 because the cold opening was run 0: 20 runs give 19 warm figures.
    for (int run = 1; run < runs; ++run) {
        const std::optional<Opening> warm = open();
        if (!warm) {
            std::fprintf(stderr, "reader_bench: the conversation did not open\n");
            return 1;
        }
        firstFrame.ms.append(warm->firstFrame);
        lastBody.ms.append(warm->lastBody);
        // Overwritten on each run; the report shows the last warm opening's count.
        items = warm->items;
        firstFrameCpu.ms.append(warm->firstFrameCpu);
    }
    const double lastMemory = treeMegabytes(QCoreApplication::applicationPid());
    const int lastProcesses = treeProcesses(QCoreApplication::applicationPid());
    const double lastOwn = residentMegabytes(QCoreApplication::applicationPid());
    std::printf("open, cold (web profile made on the way): first frame %.1f ms, last body's height %.1f ms\n",
                cold->firstFrame, cold->lastBody);
    std::printf("open, warm: first frame median %.1f ms, p90 %.1f ms (target median <= 100 ms: %s); last body's "
                "height median %.1f ms\n",
                firstFrame.median(), firstFrame.percentile(0.9), firstFrame.median() <= 100 ? "met" : "NOT met",
                lastBody.median());
    std::printf("warm, to the first frame: processor time of the interface thread median %.1f ms; items of the "
                "reader %d\n",
                firstFrameCpu.median(), items);
    // Growth is the difference of two snapshots: 900 MB and then 980 MB is 80 MB and meets the
    // target, as does any fall.
    std::printf("memory of the process and its page processes: %.0f MB after the first opening, %.0f MB after %d "
                "(growth %.0f MB; target within 100 MB: %s)\n",
                firstMemory, lastMemory, runs, lastMemory - firstMemory,
                lastMemory - firstMemory <= 100 ? "met" : "NOT met");
    std::printf("of which the application itself: %.0f MB, then %.0f MB; processes (the application and its page "
                "processes): %d after the first opening, %d after %d\n",
                firstOwn, lastOwn, firstProcesses, lastProcesses, runs);
    // Taken down from the outside in: the window's bindings read the store, and the store works on
    // the backend, so each goes before what it uses.
    window.reset();
    blockOn(store->close());
    store.reset();
    blockOn(backend->close());
    // A missed target is only printed and does not change the exit code; the codes above are for a
    // run that could not be measured.
    return 0;
}
