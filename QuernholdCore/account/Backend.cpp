/*
 * Runs one account from sign-in to sign-out: it stores the session, starts and stops the
 * background work, and erases the local data. adopt() leads into startServices(), which starts the
 * account's services and then spawns the long-running loops on tasks_; stopServices() cancels
 * both, and awaitStopped() waits for them. A 401 from the cloud client goes to sessionExpired() on
 * expiries_, outside tasks_, because it stops the services itself and may start them again.
 * Attachment fetches run on fetches_ and outlast a plain stop, but not close() or signOut(). The
 * loops share the backend through the Self they receive, and each ends through its cancellation
 * token.
 */
#include "Backend.h"

#include "PendingErasures.h"
#include "WakeMonitor.h"

#include "assistants/AutoDrafts.h"
#include "assistants/LinkedToken.h"
#include "assistants/SmartLabels.h"
#include "cloud/CloudClient.h"
#include "database/MailDatabase.h"
#include "outgoing/OutboxProcessor.h"
#include "runtime/Connectivity.h"
#include "runtime/Log.h"
#include "runtime/WorkerThread.h"
#include "sync/PushChannel.h"
#include "sync/ReminderSync.h"

#include <QFile>

std::shared_ptr<Backend> Backend::create(AppConfig config, QString userId, Connectivity &connectivity, Options options)
{
    // The backend must be owned by a shared_ptr from the start, since most of its coroutines begin
    // with shared_from_this(). The Private tag keeps the constructor usable by make_shared while
    // marking it as internal.
    return std::make_shared<Backend>(Private{}, std::move(config), std::move(userId), connectivity, std::move(options));
}

// Members are initialised in the order the class declares them, so config_ is filled first and the
// later initialisers read it instead of the moved-from parameter. The clock, connectivity and wake
// monitor are kept as references or plain pointers and must outlive the backend.
Backend::Backend(Private, AppConfig config, QString userId, Connectivity &connectivity, Options options)
    : config_(std::move(config)),
      clock_(options.clock ? *options.clock : Clock::system()),
      database_(std::make_shared<MailDatabase>(config_.databaseURL())),
      sessions_(std::make_shared<SessionManager>(
          std::move(userId), options.keychain ? options.keychain : SecretServiceKeychain::standard())),
      cloud_(std::make_shared<CloudClient>(config_.cloudBaseURL, sessions_, CloudClient::Options{&clock_, {}, 60})),
      connectivity_(connectivity),
      wake_(options.wake),
      quotes_(std::make_shared<QuoteBackfill>(database_, cloud_, clock_)),
      attachments_(config_, database_, cloud_)
{
    // Not made here: the draft sender makes it when it first copies an attachment.
    services_ = std::make_unique<AccountServices>(database_, cloud_, connectivity_,
                                                  OutboxFolder(config_.dataURL + QStringLiteral("/outbox")), clock_);
}

Backend::~Backend()
{
    stopServices();
}

QCoro::Task<std::optional<bool>> Backend::isSignedIn()
{
    // This coroutine holds the session manager, not the backend, so the lookup can finish even if
    // the backend goes away during the wait.
    std::shared_ptr<SessionManager> sessions = sessions_;
    const SessionManager::Lookup found = co_await sessions->lookup();
    if (found.state == SessionManager::State::Unknown)
        co_return std::nullopt;
    co_return found.state == SessionManager::State::SignedIn;
}

void Backend::setNewMailHandler(SyncEngine::NewMailHandler handler)
{
    services_->syncEngine().setNewMailHandler(std::move(handler));
}

void Backend::setDraftEventHandler(DraftSender::EventHandler handler)
{
    services_->draftSender().setEventHandler(std::move(handler));
}

QCoro::Task<void> Backend::adopt(Session session)
{
    Self self = shared_from_this();
    // The backend's database and folders belong to one user, so a session for anyone else is
    // refused before anything is stored.
    if (session.userId != self->userId())
        throw AuthError::invalidCallback();
    // The session is stored before the account row changes. If the database write below throws,
    // the new session is already in the keychain but the services have not been started by this
    // call.
    co_await self->sessions_->store(session);
    // The account is back: an erasure left by an earlier sign-out of it must
    // not take its folders or its new session at the next start.
    PendingErasures::withdraw(self->config_, session.userId);
    const QString userId = session.userId;
    co_await self->database_->pool().write([userId](Database &db) {
        std::optional<AccountRecord> row = db.fetchOne<AccountRecord>(QStringLiteral("SELECT * FROM account WHERE id = 1"));
        if (!row) {
            AccountRecord fresh;
            fresh.userId = userId;
            fresh.sessionState = QStringLiteral("active");
            Record::insert(db, fresh);
        } else {
            row->sessionState = QStringLiteral("active");
            Record::update(db, *row);
        }
    });
    co_await self->startServices();
}

QCoro::Task<void> Backend::startServices()
{
    Self self = shared_from_this();
    // The cloud client belongs to the backend and keeps this handler, so capturing a strong
    // pointer would form a cycle and the backend would not be destroyed.
    Weak weak = self;
    self->cloud_->setUnauthorizedHandler([weak](std::optional<QString> rejected) -> QCoro::Task<void> {
        TaskHandle<void> expiry;
        {
            Self backend = weak.lock();
            if (!backend || backend->expiries_.isStopped())
                co_return;
            expiry = backend->expiries_.spawn(sessionExpired(weak, rejected));
        }
        // Not holding the backend while waiting: the expiry may be the
        // last thing keeping it.
        co_await expiry.wait();
    });
    const SessionManager::Lookup found = co_await self->sessions_->lookup();
    self->waitingForKeychain_ = found.state == SessionManager::State::Unknown;
    if (found.state == SessionManager::State::Unknown) {
        // Neither signed in nor out: nothing is marked, and a later start
        // asks the keychain again.
        Log::error(Log::auth(), "Services not started: the keychain cannot be read");
        co_return;
    }
    if (found.state == SessionManager::State::SignedOut) {
        // With no session there is nothing to run, so the account row is brought in line with the
        // keychain and the start ends without an error.
        co_await self->markSessionExpired();
        co_return;
    }
    self->services_->draftSender().setAttachmentLoader(
        [weak](AttachmentRecord attachment) { return loadAttachment(weak, std::move(attachment)); });
    // This runs on each start that finds a session, even while the loops are already running; the
    // claim below guards just the loops.
    self->services_->start();

    // Claimed under the lock, created outside it: a task runs up to its
    // first wait as soon as it is made, and may stop the services itself.
    const bool claimed = self->loops_.withLock([](Loops &loops) {
        if (loops.running)
            return false;
        loops.running = true;
        return true;
    });
    if (!claimed)
        co_return;
    // Must come before the spawns, because each of them is skipped while tasks_ reports itself
    // stopped.
    self->tasks_.start();
    QList<TaskHandle<void>> tasks;
    self->spawnTask(tasks, "Profile refresh", &Backend::refreshProfile);
    self->spawnTask(tasks, "Periodic sync", &Backend::periodicSync);
    self->spawnTask(tasks, "Connectivity watcher", &Backend::watchConnectivity);
    self->spawnTask(tasks, "Wake watcher", &Backend::watchWake);
    self->spawnTask(tasks, "Heartbeat", &Backend::heartbeatLoop);
    self->spawnTask(tasks, "Reminder check", &Backend::reminderLoop);
    // Checked again before each spawn, since a task made just above may already have stopped the
    // services during its first steps. The shared pointer and token are passed as parameters,
    // which are copied into the coroutine's frame; lambda captures would die with the temporary
    // lambda at the end of this statement.
    if (!self->tasks_.isStopped()) {
        tasks.append(self->tasks_.spawn(
            [](std::shared_ptr<SmartLabels> labels, CancellationToken token) -> QCoro::Task<void> {
                co_await labels->run(token);
            }(self->services_->smartLabels(), self->tasks_.token())));
    }
    if (!self->tasks_.isStopped()) {
        tasks.append(self->tasks_.spawn(
            [](std::shared_ptr<AutoDrafts> autoDrafts, CancellationToken token) -> QCoro::Task<void> {
                co_await autoDrafts->run(token);
            }(self->services_->autoDrafts(), self->tasks_.token())));
    }
    if (!self->tasks_.isStopped()) {
        tasks.append(self->tasks_.spawn(
            [](std::shared_ptr<QuoteBackfill> quotes, CancellationToken token) -> QCoro::Task<void> {
                co_await quotes->run(token);
            }(self->quotes_, self->tasks_.token())));
    }
    // Unlike the loops above, the migrations receive no token, so they are not told of a stop
    // through one.
    if (!self->tasks_.isStopped()) {
        tasks.append(self->tasks_.spawn([](std::shared_ptr<MailDatabase> database) -> QCoro::Task<void> {
            co_await database->finishMigrations();
        }(self->database_)));
    }
    // The handles are published under the lock only if no stop came in between. stopServices()
    // clears running and the list together, so storing them afterwards would leave a stopped
    // backend with a filled list.
    const bool kept = self->loops_.withLock([&](Loops &loops) {
        if (!loops.running)
            return false; // stopped meanwhile: the tasks were cancelled with it
        loops.tasks = tasks;
        return true;
    });
    if (kept)
        Log::info(Log::sync(), "Background services started");
}

template<typename Body>
void Backend::spawnTask(QList<TaskHandle<void>> &tasks, const char *what, Body body)
{
    if (tasks_.isStopped())
        return;
    Weak weak = weak_from_this();
    const CancellationToken token = tasks_.token();
    // The lambda captures nothing and takes all it needs as parameters, which live in the
    // coroutine's frame for as long as the task runs. The weak pointer becomes strong at the first
    // step, so a task whose backend has already gone ends at once.
    auto run = [](Weak weak, CancellationToken token, Body body, const char *what) -> QCoro::Task<void> {
        Self self = weak.lock();
        if (!self)
            co_return;
        try {
            // Moving self hands the reference to the body, which then keeps the backend alive
            // until it returns. An exception other than a cancellation is logged and goes no
            // further, so one failed loop does not take the others down.
            co_await body(std::move(self), token);
        } catch (const CancelledError &) {
        } catch (...) {
            Log::error(Log::sync(), "%{public}s ended: %{public}s", QString::fromLatin1(what),
                       describeException(std::current_exception()));
        }
    };
    tasks.append(tasks_.spawn(run(std::move(weak), token, body, what)));
}

bool Backend::isRunning() const
{
    return loops_.withLock([](const Loops &loops) { return loops.running; });
}

void Backend::stopServices()
{
    // running is cleared before the cancel, so a startServices() still spawning sees the stop when
    // it tries to publish its handles. Nothing here waits, which lets the destructor and
    // sessionExpired() call it.
    loops_.withLock([](Loops &loops) {
        loops.running = false;
        loops.tasks.clear();
    });
    // Cancels every task of the list, and any made by a start in progress.
    tasks_.cancel();
    services_->stop();
}

QCoro::Task<void> Backend::awaitStopped()
{
    Self self = shared_from_this();
    // Both stops first, then the waits: a loop may wait for a service.
    TaskHandle<void> tasks(self->tasks_.stop());
    TaskHandle<void> services(self->services_->close());
    // Once this is stopped, whileOpen() refuses new fetches with CancelledError, so an attachment
    // can no longer be asked for after close() or signOut().
    TaskHandle<void> fetches(self->fetches_.stop());
    co_await tasks.wait();
    co_await services.wait();
    co_await fetches.wait();
}

QCoro::Task<void> Backend::close()
{
    Self self = shared_from_this();
    self->stopServices();
    // Stopped before the waits, so a 401 arriving while the tasks wind down finds expiries_
    // stopped and begins no new expiry that could restart the services.
    TaskHandle<void> expiries(self->expiries_.stop());
    co_await self->awaitStopped();
    co_await expiries.wait();
}

QCoro::Task<void> Backend::sessionExpired(Weak weak, std::optional<QString> rejected)
{
    Self self = weak.lock();
    if (!self)
        co_return;
    const SessionManager::Lookup current = co_await self->sessions_->lookup();
    if (current.state == SessionManager::State::Unknown) {
        // Whether the rejected session is still the stored one cannot be
        // told: the account is left as it is.
        Log::error(Log::auth(), "Kept the account active: the keychain cannot be read");
        co_return;
    }
    // No session and no rejected token compare as equal, so a 401 for a request sent without a
    // token is handled as an expiry as long as nothing is stored.
    const std::optional<QString> token =
        current.session ? std::optional<QString>(current.session->token) : std::nullopt;
    // A slow request may be rejected after a new sign-in. If it was sent with token A and B is
    // stored by now, the 401 says nothing about B and the services keep running.
    if (token != rejected) {
        Log::info(Log::auth(), "Ignored a 401 for a replaced session");
        co_return;
    }
    self->stopServices();
    co_await self->markSessionExpired();
    // A new session may have been stored during the waits above, and its services would have been
    // stopped, or its row marked expired, by this expiry. If the keychain now holds another token
    // than the rejected one, adopting it again marks the account active and restarts the services.
    const SessionManager::Lookup after = co_await self->sessions_->lookup();
    if (!after.session)
        co_return;
    if (rejected && after.session->token == *rejected)
        co_return;
    // A failed adoption is dropped here and does not reach the request that is waiting for this
    // expiry.
    try {
        co_await self->adopt(*after.session);
    } catch (...) {
    }
}

QCoro::Task<void> Backend::markSessionExpired()
{
    std::shared_ptr<MailDatabase> database = database_;
    bool changed = false;
    try {
        // The second condition leaves an already expired row alone, so changes() is 0 then and the
        // notice is logged just when the state really changes.
        changed = co_await database->pool().write([](Database &db) {
            db.execute(QStringLiteral(
                "UPDATE account SET session_state = 'expired' WHERE id = 1 AND session_state != 'expired'"));
            return db.changes() > 0;
        });
    } catch (...) {
        co_return;
    }
    if (changed)
        Log::notice(Log::auth(), "Session expired");
}

QCoro::Task<void> Backend::refreshProfile(Self self, CancellationToken token)
{
    auto currentToken = [](SessionManager &sessions) -> QCoro::Task<std::optional<QString>> {
        std::optional<QString> value = co_await sessions.token();
        co_return value;
    };
    // The token is read before and after the request to tell whether the answer still speaks for
    // the stored session. If A was replaced by B or removed meanwhile, the profile is still saved,
    // but an existing row keeps its session state, so an expiry recorded during the request is not
    // undone.
    const std::optional<QString> before = co_await currentToken(*self->sessions_);
    UserProfile profile;
    try {
        profile = co_await self->cloud_->userProfile(token);
    } catch (...) {
        // Without a profile the row is left untouched, and this task does not try again until the
        // services are next started.
        co_return;
    }
    const std::optional<QString> after = co_await currentToken(*self->sessions_);
    const bool stillCurrent = before == after;
    const QString userId = self->userId();
    try {
        co_await self->database_->pool().write([userId, profile, stillCurrent](Database &db) {
            std::optional<AccountRecord> row =
                db.fetchOne<AccountRecord>(QStringLiteral("SELECT * FROM account WHERE id = 1"));
            const bool exists = row.has_value();
            if (!row) {
                row = AccountRecord{};
                row->userId = userId;
                row->sessionState = QStringLiteral("active");
            }
            if (stillCurrent)
                row->sessionState = QStringLiteral("active");
            row->email = profile.email;
            row->name = profile.name;
            row->avatarUrl = profile.avatarUrl;
            if (exists)
                Record::update(db, *row);
            else
                Record::insert(db, *row);
        });
    } catch (...) {
    }
}

QCoro::Task<void> Backend::periodicSync(Self self, CancellationToken token)
{
    // The first sync runs at once, without asking whether the device is online. Later ones start
    // 60 s after the previous one has ended, so a sync of 20 s makes the starts 80 s apart.
    co_await self->services_->syncEngine().sync();
    for (;;) {
        if (token.isCancelled())
            co_return;
        // A cancelled sleep is swallowed here, and the token check that follows ends the loop
        // before another sync can begin.
        try {
            co_await self->clock_.sleep(syncInterval, token);
        } catch (const CancelledError &) {
        }
        if (token.isCancelled())
            co_return;
        if (self->connectivity_.isOnline())
            co_await self->services_->syncEngine().sync();
    }
}

QCoro::Task<void> Backend::watchConnectivity(Self self, CancellationToken token)
{
    // The starting state is read before subscribing, so a first update that merely repeats
    // "online" is not taken for a return.
    bool wasOnline = self->connectivity_.isOnline();
    Subscription<bool> updates = self->connectivity_.updates();
    for (;;) {
        const std::optional<bool> online = co_await updates.next(token);
        if (!online)
            co_return;
        // Only a change from offline to online acts: after online, offline, online, online there
        // is one round of kicks and one sync. The kicks come first because the sync is awaited and
        // would hold them back.
        if (*online && !wasOnline) {
            Log::info(Log::sync(), "Back online");
            self->services_->push().reconnect();
            self->services_->outbox().kick();
            self->services_->draftSender().kick();
            self->services_->reminderSync().kick();
            co_await self->services_->syncEngine().sync();
        }
        wasOnline = *online;
    }
}

QCoro::Task<void> Backend::watchWake(Self self, CancellationToken token)
{
    // Without a wake monitor the task ends immediately, which is a normal end and not logged.
    if (!self->wake_)
        co_return;
    Subscription<bool> wakes = self->wake_->wakes();
    while (co_await wakes.next(token)) {
        // This does not depend on a connectivity change, so a sleep during which the device kept
        // reporting "online" still leads to a reconnect and a sync.
        self->services_->push().reconnect();
        co_await self->services_->syncEngine().sync();
    }
}

QCoro::Task<void> Backend::heartbeatLoop(Self self, CancellationToken token)
{
    for (;;) {
        if (token.isCancelled())
            co_return;
        try {
            // The sleep comes first, so the first heartbeat goes out 300 s after the start. A beat
            // that is skipped offline or fails is not made up; the next chance comes a full
            // interval later.
            co_await self->clock_.sleep(heartbeatInterval, token);
        } catch (const CancelledError &) {
        }
        if (token.isCancelled())
            co_return;
        if (!self->connectivity_.isOnline())
            continue;
        try {
            co_await self->cloud_->heartbeat(token);
        } catch (...) {
        }
    }
}

QCoro::Task<void> Backend::reminderLoop(Self self, CancellationToken token)
{
    for (;;) {
        if (token.isCancelled())
            co_return;
        try {
            // Kicks the outbox when reminders fired and reminder sync when
            // cancellations were recorded.
            co_await self->services_->repository().processReminders(self->clock_.wallTime());
        } catch (const CancelledError &) {
            // Passed on to the wrapper made by spawnTask(), which ends the task quietly. Other
            // errors are logged below and the check runs again after 30 s.
            throw;
        } catch (...) {
            Log::error(Log::outbox(), "Reminders failed: %{public}s", describeException(std::current_exception()));
        }
        try {
            co_await self->clock_.sleep(reminderInterval, token);
        } catch (const CancelledError &) {
        }
    }
}

QCoro::Task<QByteArray> Backend::loadAttachment(Weak weak, AttachmentRecord attachment)
{
    // Held until the bytes are read, so the backend stays alive for the whole load. If it is
    // already gone, the draft sender gets a cancellation.
    const Self self = weak.lock();
    if (!self)
        throw CancelledError();
    // Going through attachmentFile() puts the download on fetches_, so stopping the services alone
    // does not break it off, while closing the account does.
    const QString path = co_await self->attachmentFile(std::move(attachment));
    // The file is opened and read on the worker pool to keep disk access off the main thread.
    QByteArray bytes = co_await runInPool([path]() -> QByteArray {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw DraftError::file(QStringLiteral("Could not read “%1”: %2").arg(path, file.errorString()));
        return file.readAll();
    });
    co_return bytes;
}

QCoro::Task<void> Backend::refresh()
{
    Self self = shared_from_this();
    // The queues are kicked before the sync is awaited, so outgoing mail does not wait for
    // incoming mail. Connectivity is not checked, unlike in the periodic sync.
    self->services_->outbox().kick();
    self->services_->draftSender().kick();
    co_await self->services_->syncEngine().sync();
}

QCoro::Task<void> Backend::refreshSpam()
{
    Self self = shared_from_this();
    co_await self->services_->syncEngine().syncSpam();
}

template<typename T, typename Fetch>
QCoro::Task<T> Backend::whileOpen(Self self, CancellationToken token, Fetch fetch)
{
    if (self->fetches_.isStopped())
        throw CancelledError();
    // Cancelling either token cancels the fetch: the caller's when its result is no longer wanted,
    // or that of fetches_ when the account closes.
    const LinkedToken both(self->fetches_.token(), token);
    // The fetch's frame holds the backend (the lambdas keep `self`), so it
    // runs to its end even if the caller stops awaiting it.
    const TaskHandle<T> running = self->fetches_.spawn([](Fetch fetch, CancellationToken token) -> QCoro::Task<T> {
        co_return co_await fetch(std::move(token));
    }(std::move(fetch), both.token()));
    co_return co_await running.join();
}

QCoro::Task<QString> Backend::attachmentFile(AttachmentRecord attachment, CancellationToken token)
{
    Self self = shared_from_this();
    // The lambda copies the record and the strong pointer, because the fetch may run on after this
    // coroutine and its parameters are gone.
    co_return co_await whileOpen<QString>(self, std::move(token), [self, attachment](CancellationToken both) {
        return self->attachments_.attachmentFile(attachment, std::move(both));
    });
}

QCoro::Task<AttachmentCache::InlineImage> Backend::inlineImage(QString messageId, QString contentId,
                                                               CancellationToken token)
{
    Self self = shared_from_this();
    co_return co_await whileOpen<AttachmentCache::InlineImage>(
        self, std::move(token), [self, messageId, contentId](CancellationToken both) {
            return self->attachments_.inlineImage(messageId, contentId, std::move(both));
        });
}

QCoro::Task<bool> Backend::eraseLocalData()
{
    Self self = shared_from_this();
    try {
        // The database is emptied and given its schema again while it is still open, before its
        // folder is removed. A failure here is logged but does not stop the folder removal, which
        // alone decides the returned value.
        co_await self->database_->pool().erase();
        co_await self->database_->pool().migrate(Schema::migrator());
    } catch (...) {
        Log::error(Log::database(), "Erase failed: %{public}s", describeException(std::current_exception()));
    }
    const bool data = self->config_.removeAccountFolder(self->config_.dataURL);
    // Both removals run before their results are combined; joining the calls with && would skip
    // the cache folder when the data folder fails.
    const bool cache = self->config_.removeAccountFolder(self->config_.cacheURL);
    co_return data && cache;
}

QCoro::Task<Backend::SignOutResult> Backend::signOut(bool keepingLocalData)
{
    Self self = shared_from_this();
    self->stopServices();
    // Nothing of the account runs on while its data goes.
    co_await self->awaitStopped();

    CancellationSource revoking;
    std::shared_ptr<CloudClient> cloud = self->cloud_;
    // The revoke starts before the erase so that the two overlap, and well before the keychain is
    // cleared, since the cloud client works with the session manager that clear() empties.
    TaskHandle<void> revoke([](std::shared_ptr<CloudClient> cloud, CancellationToken token) -> QCoro::Task<void> {
        co_await cloud->signOut(token);
    }(cloud, revoking.token()));

    // Stays true when the mail is kept, so completeness then depends on the keychain alone.
    bool erased = true;
    if (!keepingLocalData)
        erased = co_await self->eraseLocalData();

    // The revoke gets at most 2 s more, measured from the end of the erase.
    if (!revoke.isFinished()) {
        CancellationSource sleeping;
        Completion<void> first;
        Clock &clock = self->clock_;
        TaskHandle<void> timer([](Clock &clock, CancellationToken token, Completion<void> first) -> QCoro::Task<void> {
            try {
                co_await clock.sleep(revokeWait, token);
            } catch (...) {
            }
            first.set();
        }(clock, sleeping.token(), first));
        // Two small tasks race to set the same completion, one after the sleep and one when the
        // revoke ends in success or failure. Whichever comes first releases the wait, and the
        // other may set it again later.
        TaskHandle<void> answered([](TaskHandle<void> revoke, Completion<void> first) -> QCoro::Task<void> {
            try {
                co_await revoke.wait();
            } catch (...) {
            }
            first.set();
        }(revoke, first));
        co_await first.wait();
        // When the revoke wins, the sleep is cut short instead of running out its 2 s. The timer
        // is awaited because its frame refers to the backend's clock.
        sleeping.cancel();
        co_await timer.wait();
    }
    revoking.cancel();
    // Awaited even after the cancel, so the request has ended before the session is cleared. Its
    // failure is ignored: signing out locally does not depend on the server's answer.
    try {
        co_await revoke.wait();
    } catch (...) {
    }

    const bool keychainCleared = co_await self->sessions_->clear();
    SignOutResult result;
    result.complete = erased && keychainCleared;
    // The entry's flag tells whether the mail is to go as well. With the mail kept and the
    // keychain failing, it is false and the entry asks for no erasure of the mail.
    if (!result.complete) {
        // Replaces any earlier entry: this sign-out's choice is the one that stands.
        PendingErasures::record(self->config_, PendingErasures::Entry{self->userId(), !keepingLocalData});
        Log::error(Log::auth(), "Sign-out could not remove everything; the rest goes at the next start");
    } else {
        // Everything asked for is done, so an entry left by an earlier incomplete sign-out of this
        // user must not act at the next start.
        PendingErasures::withdraw(self->config_, self->userId());
    }
    co_return result;
}
