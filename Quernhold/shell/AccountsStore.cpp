#include "AccountsStore.h"

#include "ui/kit/AppSettings.h"

#include "shell/LauncherBadge.h"
#include "shell/MailNotifications.h"
#include "shell/Onboarding.h"

#include "account/AccountRegistry.h"
#include "account/Backend.h"
#include "account/KeychainUnlockMonitor.h"
#include "account/WakeMonitor.h"
#include "cloud/CloudClient.h"
#include "runtime/Clock.h"
#include "runtime/Connectivity.h"
#include "runtime/Log.h"

#include <QGuiApplication>

namespace {

void logLine(const QString &line)
{
    qWarning().noquote() << QStringLiteral("Quernhold: ") + line;
}

} // namespace

AccountsStore::AccountsStore(Options options, QObject *parent)
    : QObject(parent),
      options_(std::move(options)),
      root_(options_.root ? *options_.root : AppConfig::standard()),
      keychain_(options_.keychain ? options_.keychain : SecretServiceKeychain::standard()),
      clock_(options_.clock ? options_.clock : &Clock::system()),
      dockBadge_(DockBadges::current())
{
    isOnboarding_ = Onboarding::state() == Onboarding::State::pending;
    // The launcher's choice may be changed through the settings object too.
    connect(&AppSettings::shared(), &AppSettings::dockBadgeChanged, this, [this] {
        const DockBadge now = DockBadges::current();
        if (now == dockBadge_)
            return;
        dockBadge_ = now;
        emit dockBadgeChanged();
    });
    if (!options_.connectivity)
        ownConnectivity_ = std::make_unique<Connectivity>();
    connectivity_ = options_.connectivity ? options_.connectivity : ownConnectivity_.get();
    if (!options_.launcher)
        ownLauncher_ = std::make_unique<LauncherBadge>();
    launcher_ = options_.launcher ? options_.launcher : ownLauncher_.get();
    if (!options_.wake)
        ownWake_ = std::make_unique<WakeMonitor>();
    wake_ = options_.wake ? options_.wake : ownWake_.get();
    if (!options_.keychainUnlocks)
        ownUnlocks_ = std::make_unique<KeychainUnlockMonitor>();
    KeychainUnlockMonitor *unlocks = options_.keychainUnlocks ? options_.keychainUnlocks : ownUnlocks_.get();
    connect(unlocks, &KeychainUnlockMonitor::unlocked, this, &AccountsStore::startAccountsWaitingForKeychain);
    // Where the desktop tells nothing of an unlock, the user's return to
    // the window is the next chance.
    if (qGuiApp) {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                startAccountsWaitingForKeychain();
        });
    }
    if (!options_.storeOptions.clock)
        options_.storeOptions.clock = clock_;
    MailNotifications::shared().setAccounts(this);
}

AccountsStore::~AccountsStore()
{
    tasks_.cancel();
    // The stores go with this object; their backends stop without waiting.
    const QList<MailStore *> stores = std::exchange(stores_, {});
    for (MailStore *store : stores)
        delete store;
}

QCoro::Task<void> AccountsStore::close()
{
    // Every stop first, then the waits: a sign-out under way waits for its
    // store's work.
    QList<TaskHandle<void>> closing{TaskHandle<void>(tasks_.stop())};
    for (MailStore *store : std::as_const(stores_))
        closing.append(TaskHandle<void>(store->close()));
    for (const TaskHandle<void> &each : closing)
        co_await each.wait();
}

MailStore *AccountsStore::active() const
{
    if (activeUserId_) {
        if (MailStore *found = store(*activeUserId_))
            return found;
    }
    return stores_.isEmpty() ? nullptr : stores_.first();
}

QString AccountsStore::activeEmail() const
{
    MailStore *shown = active();
    if (!shown || !shown->account())
        return QString();
    return shown->account()->email.value_or(QString());
}

bool AccountsStore::isConfirmingSignOut() const
{
    MailStore *shown = active();
    return shown && shown->isConfirmingSignOut();
}

void AccountsStore::setConfirmingSignOut(bool value)
{
    if (MailStore *shown = active())
        shown->setConfirmingSignOut(value);
}

bool AccountsStore::activeIsSigningOut() const
{
    MailStore *shown = active();
    return shown && shown->phase() == MailStore::Phase::SigningOut;
}

bool AccountsStore::activeIsRemovingMail() const
{
    return activeIsSigningOut() && active()->isRemovingMail();
}

QString AccountsStore::signOutTitle(MailStore *store)
{
    if (store && store->account() && store->account()->email && !store->account()->email->isEmpty())
        return tr("Sign out of %1?").arg(*store->account()->email);
    return tr("Sign out of this account?");
}

void AccountsStore::confirmSignOut(bool removingMail)
{
    MailStore *shown = active();
    if (!shown)
        return;
    startTask([&] { return signOut(shown, removingMail); }, Log::auth(), QStringLiteral("sign-out"));
}

MailStore *AccountsStore::store(const QString &userId) const
{
    for (MailStore *s : stores_) {
        if (s->userId() == userId)
            return s;
    }
    return nullptr;
}

void AccountsStore::setPhase(Phase phase)
{
    if (phase_ == phase)
        return;
    phase_ = phase;
    emit phaseChanged();
}

void AccountsStore::setActiveUserId(std::optional<QString> userId)
{
    if (activeUserId_ == userId)
        return;
    activeUserId_ = std::move(userId);
    emit activeUserIdChanged();
    noteActive();
}

void AccountsStore::noteActive()
{
    MailStore *now = active();
    if (lastActive_.data() == now)
        return;
    lastActive_ = now;
    emit activeChanged();
    emit activeEmailChanged();
    emit activeStateChanged();
}

void AccountsStore::setSigningIn(bool value)
{
    if (isSigningIn_ == value)
        return;
    isSigningIn_ = value;
    emit isSigningInChanged();
}

void AccountsStore::setSignInFailure(std::optional<SignIn::Failure> failure)
{
    if (signInFailure_ == failure)
        return;
    signInFailure_ = std::move(failure);
    emit signInFailureChanged();
}

void AccountsStore::setOnboarding(bool value)
{
    if (isOnboarding_ == value)
        return;
    isOnboarding_ = value;
    emit isOnboardingChanged();
}

void AccountsStore::setCelebratesOnboarding(bool value)
{
    if (celebratesOnboarding_ == value)
        return;
    celebratesOnboarding_ = value;
    emit celebratesOnboardingChanged();
}

void AccountsStore::setDockBadge(DockBadge value)
{
    // Every assignment is stored, also one that changes nothing.
    DockBadges::save(value);
    if (dockBadge_ == value)
        return;
    dockBadge_ = value;
    emit dockBadgeChanged();
}

MailStore *AccountsStore::makeStore(const QString &userId)
{
    const AppConfig config = root_.account(userId);
    std::shared_ptr<Backend> backend =
        Backend::create(config, userId, *connectivity_, Backend::Options{keychain_, clock_, wake_});
    return new MailStore(std::move(backend), options_.storeOptions);
}

void AccountsStore::drop(MailStore *store)
{
    auto closing = [](std::unique_ptr<MailStore> store) -> QCoro::Task<void> { co_await store->close(); };
    // Once this object is closing, the store goes at once and its backend
    // stops without waiting.
    std::unique_ptr<MailStore> owned(store);
    startTask([&] { return closing(std::move(owned)); }, Log::auth(),
              QStringLiteral("closing an account that was not added"));
}

void AccountsStore::appendStore(MailStore *store)
{
    store->setParent(this);
    stores_.append(store);
    connect(store, &MailStore::accountChanged, this, [this, store] {
        if (store == active())
            emit activeEmailChanged();
    });
    for (auto changed : {&MailStore::phaseChanged, &MailStore::isConfirmingSignOutChanged}) {
        connect(store, changed, this, [this, store] {
            if (store == active())
                emit activeStateChanged();
        });
    }
    connect(store, &MailStore::countsChanged, this, [this] {
        emit countsChanged();
        updateLauncher();
    });
    emit storesChanged();
    noteActive();
}

void AccountsStore::save()
{
    AccountRegistry registry;
    for (MailStore *s : stores_)
        registry.userIds.append(s->userId());
    if (MailStore *shown = active())
        registry.activeUserId = shown->userId();
    registry.save(root_);
}

void AccountsStore::startAccountsWaitingForKeychain()
{
    auto busy = [](const TaskHandle<void> &task) { return task.isValid() && !task.isFinished(); };
    for (MailStore *s : std::as_const(stores_)) {
        const Work work = work_.value(s);
        if (!s->backend()->isWaitingForKeychain() || s->phase() != MailStore::Phase::Ready || busy(work.starting)
            || busy(work.signingOut))
            continue;
        TaskHandle<void> starting(s->backend()->startServices());
        if (!starting.isFinished())
            work_[s].starting = starting;
    }
}

// ---- launch ----

QCoro::Task<void> AccountsStore::launch()
{
    if (++launchCount_ > 1 || phase_ != Phase::Launching)
        co_return;
    QPointer<AccountsStore> self(this);
    const AccountRegistry registry = co_await AccountRegistry::load(root_, keychain_);
    if (!self)
        co_return;
    for (const QString &userId : registry.userIds) {
        try {
            appendStore(makeStore(userId));
        } catch (...) {
            logLine(QStringLiteral("could not open account ") + userId + QStringLiteral(": ") +
                    describeException(std::current_exception()));
        }
    }
    setActiveUserId(registry.activeUserId);

    if (MailStore *shown = active(); shown && !Onboarding::state()) {
        const bool needs = co_await accountNeedsOnboarding(shown);
        if (!self)
            co_return;
        if (needs) {
            Onboarding::setState(Onboarding::State::pending);
            setOnboarding(true);
        }
    }
    setPhase(stores_.isEmpty() ? Phase::SignedOut : Phase::Ready);
    if (stores_.size() != registry.userIds.size())
        save();
    trackDockBadge();
    if (pendingReveal_) {
        const Reveal replay = *std::exchange(pendingReveal_, std::nullopt);
        reveal(replay.threadId, replay.category, replay.userId);
    }
    if (!stores_.isEmpty() && !isOnboarding_)
        requestNotificationPermission();
    if (!stores_.isEmpty()) {
        for (MailStore *s : stores_) {
            if (Onboarding::unsent().contains(s->userId()))
                sendOnboarded(s);
        }
    }

    // Every account starts together; the launch ends when all have.
    QList<TaskHandle<void>> launches;
    for (MailStore *s : stores_) {
        TaskHandle<void> launching(s->launch());
        if (!launching.isFinished())
            work_[s].starting = launching;
        launches.append(launching);
    }
    for (const TaskHandle<void> &launching : launches) {
        try {
            co_await launching.wait();
        } catch (...) {
            logLine(QStringLiteral("an account did not start: ") + describeException(std::current_exception()));
        }
    }
    if (!self)
        co_return;

    const bool released = co_await releaseLostSessions();
    if (!self || released)
        co_return;
    if (!tasks_.isStopped())
        retrying_ = tasks_.spawn(retryReleasingLostSessions(tasks_.token()));
}

QCoro::Task<bool> AccountsStore::accountNeedsOnboarding(MailStore *store)
{
    using Answer = std::optional<UserProfile>;
    const std::shared_ptr<Backend> backend = store->backend();
    auto first = std::make_shared<Completion<Answer>>();
    CancellationSource race;
    TaskHandle<void> profile([](std::shared_ptr<Backend> backend, CancellationToken token,
                                std::shared_ptr<Completion<Answer>> first) -> QCoro::Task<void> {
        Answer answer;
        try {
            answer = co_await backend->cloud().userProfile(token);
        } catch (...) {
        }
        first->set(std::move(answer));
    }(backend, race.token(), first));
    TaskHandle<void> timer([](Clock *clock, CancellationToken token,
                              std::shared_ptr<Completion<Answer>> first) -> QCoro::Task<void> {
        try {
            co_await clock->sleep(onboardingCheckLimit, token);
        } catch (...) {
        }
        first->set(std::nullopt);
    }(clock_, race.token(), first));
    const Answer answer = co_await first->wait();
    race.cancel();
    co_await profile.wait();
    co_await timer.wait();
    if (!answer)
        co_return false;
    if (answer->onboardedAt) {
        Onboarding::setState(Onboarding::State::done);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> AccountsStore::needsOnboarding(MailStore *store)
{
    const std::shared_ptr<Backend> backend = store->backend();
    try {
        const UserProfile profile = co_await backend->cloud().userProfile();
        if (profile.onboardedAt) {
            Onboarding::setState(Onboarding::State::done);
            co_return false;
        }
        co_return true;
    } catch (...) {
    }
    co_return !Onboarding::state().has_value();
}

void AccountsStore::finishOnboarding()
{
    Onboarding::setState(Onboarding::State::done);
    if (MailStore *shown = active())
        sendOnboarded(shown);
    setOnboarding(false);
    didFinishOnboarding_ = true;
    emit didFinishOnboardingChanged();
    setCelebratesOnboarding(true);
}

void AccountsStore::sendOnboarded(MailStore *store)
{
    const QString userId = store->userId();
    QSet<QString> unsent = Onboarding::unsent();
    unsent.insert(userId);
    Onboarding::setUnsent(unsent);
    auto mark = [](std::shared_ptr<Backend> backend, QString userId) -> QCoro::Task<void> {
        try {
            co_await backend->cloud().markOnboarded();
        } catch (...) {
            co_return; // sent again at the next launch
        }
        QSet<QString> left = Onboarding::unsent();
        left.remove(userId);
        Onboarding::setUnsent(left);
    };
    startTask([&] { return mark(store->backend(), userId); }, Log::cloud(), QStringLiteral("onboarded mark"));
}

QCoro::Task<bool> AccountsStore::releaseLostSessions()
{
    if (isSigningIn_)
        co_return false;
    QList<std::shared_ptr<Backend>> backends;
    for (MailStore *s : stores_)
        backends.append(s->backend());
    QStringList signedIn;
    std::shared_ptr<Backend> asking;
    for (const std::shared_ptr<Backend> &backend : backends) {
        const std::optional<bool> state = co_await backend->isSignedIn();
        if (!state) {
            // An account whose keychain cannot be read may well be signed
            // in: ending "the others" now could end its session.
            logLine(QStringLiteral("the sessions of accounts not signed in here are kept for now: "
                                   "the keychain cannot be read"));
            co_return false;
        }
        if (*state) {
            signedIn.append(backend->userId());
            if (!asking)
                asking = backend;
        }
    }
    if (signedIn.isEmpty())
        co_return true;
    try {
        co_await asking->cloud().releaseSessions(signedIn);
        co_return true;
    } catch (...) {
        logLine(QStringLiteral("could not end the sessions of accounts not signed in here: ") +
                describeException(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<void> AccountsStore::retryReleasingLostSessions(CancellationToken token)
{
    QPointer<AccountsStore> self(this);
    Clock *clock = clock_;
    double wait = releaseFirstWait;
    for (int attempt = 0; attempt < releaseAttempts; ++attempt) {
        try {
            co_await clock->sleep(wait, token);
        } catch (const CancelledError &) {
        }
        if (!self || token.isCancelled())
            co_return;
        Subscription<bool> updates = connectivity_->updates();
        for (;;) {
            std::optional<bool> online;
            try {
                online = co_await updates.next(token);
            } catch (const CancelledError &) {
                co_return;
            }
            if (!online || *online)
                break;
        }
        if (!self)
            co_return;
        const bool released = co_await releaseLostSessions();
        if (!self || released)
            co_return;
        wait = std::min(wait * 2, releaseLongestWait);
    }
}

// ---- notifications, reveal, badge ----

void AccountsStore::requestNotificationPermission()
{
    startTask([] { return MailNotifications::shared().requestAuthorization(); }, Log::auth(),
              QStringLiteral("notification permission"));
}

void AccountsStore::reveal(std::optional<QString> threadId, InboxCategory category, const QString &userId)
{
    if (phase_ == Phase::Launching) {
        pendingReveal_ = Reveal{std::move(threadId), category, userId};
        return;
    }
    MailStore *target = store(userId);
    if (!target)
        return;
    if (activeUserId_ != userId) {
        setActiveUserId(userId);
        save();
    }
    target->reveal(std::move(threadId), category);
    if (openMainWindow)
        openMainWindow();
}

std::optional<QString> AccountsStore::dockBadgeLabel() const
{
    qint64 count = 0;
    switch (dockBadge_) {
    case DockBadge::off:
        return std::nullopt;
    case DockBadge::account:
        if (MailStore *shown = active())
            count = shown->counts().inboxUnread;
        break;
    case DockBadge::allAccounts:
        for (MailStore *s : stores_)
            count += s->counts().inboxUnread;
        break;
    }
    if (count < 1)
        return std::nullopt;
    return QString::number(count);
}

void AccountsStore::trackDockBadge()
{
    if (tracksBadge_)
        return;
    tracksBadge_ = true;
    connect(this, &AccountsStore::storesChanged, this, &AccountsStore::updateLauncher);
    connect(this, &AccountsStore::activeChanged, this, &AccountsStore::updateLauncher);
    connect(this, &AccountsStore::dockBadgeChanged, this, &AccountsStore::updateLauncher);
    updateLauncher();
}

void AccountsStore::updateLauncher()
{
    if (!tracksBadge_)
        return;
    const std::optional<QString> label = dockBadgeLabel();
    if (launcherSet_ && label == lastLauncherLabel_)
        return;
    launcherSet_ = true;
    lastLauncherLabel_ = label;
    launcher_->setLabel(label);
}

// ---- adding, switching, signing out ----

QCoro::Task<void> AccountsStore::addAccount(Session session)
{
    QPointer<AccountsStore> self(this);
    // A sign-out of this account that is still running ends first: adopting
    // into the leaving store would lose the new session to it.
    for (;;) {
        MailStore *existing = store(session.userId);
        const TaskHandle<void> leaving = existing ? work_.value(existing).signingOut : TaskHandle<void>();
        if (!leaving.isValid() || leaving.isFinished())
            break;
        co_await leaving.wait();
        if (!self)
            co_return;
    }
    const bool hadAccounts = !stores_.isEmpty();
    MailStore *target = store(session.userId);
    if (target) {
        TaskHandle<void> adopting(target->adopt(session));
        if (!adopting.isFinished())
            work_[target].starting = adopting;
        co_await adopting.wait();
        if (!self)
            co_return;
    } else {
        MailStore *fresh = makeStore(session.userId);
        QPointer<MailStore> guard(fresh);
        try {
            co_await fresh->adopt(session);
        } catch (...) {
            if (guard)
                drop(fresh);
            throw;
        }
        if (!self || !guard)
            co_return;
        appendStore(fresh);
        target = fresh;
    }
    if (!hadAccounts) {
        const bool needs = co_await needsOnboarding(target);
        if (!self)
            co_return;
        if (needs) {
            Onboarding::setState(Onboarding::State::pending);
            setOnboarding(true);
        }
    }
    setActiveUserId(session.userId);
    setPhase(Phase::Ready);
    save();
    if (!isOnboarding_)
        requestNotificationPermission();
}

void AccountsStore::switchTo(const QString &userId)
{
    if (activeUserId_ == userId || !store(userId))
        return;
    setActiveUserId(userId);
    save();
}

QCoro::Task<void> AccountsStore::signOut(MailStore *store, bool removingMail)
{
    if (!store || !stores_.contains(store))
        co_return;
    // A second sign-out of the same account joins the first.
    TaskHandle<void> running = work_.value(store).signingOut;
    if (!running.isValid() || running.isFinished()) {
        running = TaskHandle<void>(runSignOut(QPointer<MailStore>(store), removingMail));
        if (!running.isFinished())
            work_[store].signingOut = running;
    }
    co_await running.wait();
}

QCoro::Task<void> AccountsStore::runSignOut(QPointer<MailStore> store, bool removingMail)
{
    QPointer<AccountsStore> self(this);
    // An account still starting (launch or adoption) finishes first, so no
    // service of it starts after the sign-out stopped them.
    const TaskHandle<void> starting = work_.value(store.data()).starting;
    if (starting.isValid() && !starting.isFinished()) {
        try {
            co_await starting.wait();
        } catch (...) {
        }
    }
    if (!self || !store)
        co_return;
    co_await store->signOut(removingMail);
    if (!self || !store)
        co_return;
    const QString userId = store->userId();
    MailNotifications::shared().clearAll(userId);
    stores_.removeOne(store.data());
    work_.remove(store.data());
    emit storesChanged();
    if (activeUserId_ == userId)
        setActiveUserId(stores_.isEmpty() ? std::nullopt : std::optional<QString>(stores_.first()->userId()));
    noteActive();
    if (stores_.isEmpty())
        setPhase(Phase::SignedOut);
    save();
    store->deleteLater();
}
