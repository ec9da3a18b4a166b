// qhtool run: the core headless, as the application runs it. With no account
// registered, it signs one in through the browser flow (the stand-in's sign-in
// page is loaded by a stand-in browser, and its "quernhold:" callback comes
// back over the same local socket the desktop's scheme handler uses); then it
// keeps every registered account's backend running until interrupted, its
// services writing what they do to the log.

#include "QhTool.h"

#include "StandInBrowser.h"

#include "account/AccountRegistry.h"
#include "account/AppConfig.h"
#include "account/Backend.h"
#include "account/BrowserSignIn.h"
#include "account/Keychain.h"
#include "account/SignInCallbackServer.h"
#include "account/WakeMonitor.h"
#include "runtime/Connectivity.h"
#include "runtime/Tasks.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <csignal>

namespace {

// The only state the signal handler shares with the rest of the command: onSignal sets it, and the
// poll timer in runAccounts reads it.
std::atomic<bool> interrupted{false};

void onSignal(int)
{
    // A handler may run between any two instructions, so it only stores a flag; printing,
    // allocating or quitting the event loop here would not be async-signal-safe.
    interrupted = true;
}

QUrl parseCloud(const QStringList &args)
{
    if (args.size() != 2 || args.first() != QLatin1String("--cloud"))
        throw QhTool::UsageError{QStringLiteral("expected --cloud URL")};
    const QString text = args.at(1);
    const QUrl url(text.endsWith(u'/') ? text : text + u'/', QUrl::StrictMode);
    // isValid() alone is not enough: "localhost:8080" parses as a valid URL with the scheme
    // "localhost" and no host.
    if (!url.isValid() || url.host().isEmpty())
        throw QhTool::UsageError{QStringLiteral("not a URL: ") + text};
    return url;
}

void say(const QString &line)
{
    QhTool::out() << line << '\n';
    // The stream buffers, and this command runs until interrupted, so without a flush its lines
    // could stay unseen for a long time.
    QhTool::out().flush();
}

int runAccounts(const QStringList &args)
{
    const QUrl cloud = parseCloud(args);
    AppConfig root = AppConfig::standard();
    root.cloudBaseURL = cloud;
    const std::shared_ptr<KeychainStore> keychain = SecretServiceKeychain::standard();
    AccountRegistry registry = blockOn(AccountRegistry::load(root, keychain));

    Connectivity connectivity;
    WakeMonitor wake;
    SignInCallbackServer callbacks;
    QString problem;
    // Listening comes before any backend exists, so a failure can return at once with nothing to
    // close.
    if (!callbacks.listen(&problem)) {
        QhTool::err() << "Cannot receive sign-in callbacks: " << problem << '\n';
        return 1;
    }

    // Declared after connectivity and wake, which the backends are given, so this list lets go of
    // them before those two are destroyed.
    QList<std::shared_ptr<Backend>> backends;
    auto open = [&](const QString &userId) {
        auto backend = Backend::create(root.account(userId), userId, connectivity, Backend::Options{keychain, nullptr, &wake});
        backend->setNewMailHandler([userId](QList<NewMail> mail) -> QCoro::Task<void> {
            for (const NewMail &m : mail)
                say(QStringLiteral("New mail for %1: %2 | %3").arg(userId, m.from.email, m.subject.value_or(QString())));
            co_return;
        });
        // The backend joins the list before its caller starts it, so an account whose
        // startServices() throws is still closed at the end.
        backends.append(backend);
        return backend;
    };

    if (registry.userIds.isEmpty()) {
        say(QStringLiteral("Signing in at ") + cloud.toString());
        const QString socket = callbacks.socketPath();
        const Session session = blockOn(BrowserSignIn::signIn(
            callbacks, [socket](const QUrl &page) { return StandInBrowser::open(page, socket); }, cloud));
        auto backend = open(session.userId);
        blockOn(backend->adopt(session));
        // The account is recorded only once adopt() has succeeded; an error before this point
        // leaves the saved registry as it was.
        registry.userIds.append(session.userId);
        registry.activeUserId = session.userId;
        registry.save(root);
        say(QStringLiteral("Signed in; the account is registered"));
    } else {
        for (const QString &userId : std::as_const(registry.userIds)) {
            // Errors are caught per account, so one that fails to start does not keep the others
            // from running.
            try {
                blockOn(open(userId)->startServices());
                say(QStringLiteral("Opened ") + userId);
            } catch (const Error &e) {
                QhTool::err() << "Skipped " << userId << ": " << e.message() << '\n';
            }
        }
    }

    // Installed only now, so during sign-in an interrupt still has its default effect and ends the
    // process.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    say(QStringLiteral("Running; interrupt to stop"));
    QTimer poll;
    QEventLoop loop;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (interrupted)
            loop.quit();
    });
    // A signal that arrives before exec() is not lost: the flag stays set and the first tick,
    // about 100 ms later, quits the loop.
    poll.start(100);
    loop.exec();
    for (const auto &backend : backends)
        blockOn(backend->close());
    say(QStringLiteral("Stopped"));
    return 0;
}

} // namespace

// needsApplication is left at its default of true, since the command relies on timers and an event
// loop.
QH_TOOL_COMMAND(run, {"run", "--cloud URL",
                      "Sign an account in through the browser flow when none is registered, then keep every "
                      "account's services running until interrupted.",
                      runAccounts});
