#pragma once

#include "shell/DockBadge.h"
#include "shell/SignIn.h"

#include "account/AppConfig.h"
#include "account/Keychain.h"
#include "cloud/Session.h"
#include "message/Mailbox.h"
#include "runtime/Cancellation.h"
#include "runtime/ServiceLifetime.h"
#include "runtime/Tasks.h"
#include "store/MailStore.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class Connectivity;
class KeychainUnlockMonitor;
class LauncherBadge;
class WakeMonitor;

struct AccountsStoreOptions {
    // The root configuration; made (with its folders) from the desktop's
    // folders when absent.
    std::optional<AppConfig> root;
    // The sessions' secret store; the desktop's Secret Service when absent.
    std::shared_ptr<KeychainStore> keychain;
    // Timers and waits; the system clock when absent.
    Clock *clock = nullptr;
    // The network monitor of the process; one of its own when absent.
    Connectivity *connectivity = nullptr;
    // The computer's wakes from sleep, given to every account; the system's
    // (logind) when absent.
    WakeMonitor *wake = nullptr;
    // Unlocks of the Secret Service; the session bus's when absent.
    KeychainUnlockMonitor *keychainUnlocks = nullptr;
    // Options of every account's mail store (its clock is this one's).
    MailStoreOptions storeOptions;
    // Where the count shows; the desktop's launcher when absent.
    LauncherBadge *launcher = nullptr;
};

// The owner of every signed-in account for the whole run: one MailStore per
// account, which one the windows show, the start-up phase, the sign-in state
// the sign-in controls share, the onboarding decision, and the release of
// this device's sessions of accounts no longer signed in here.
//
// Everything runs on the main thread. Start-ups, sign-ins and sign-outs of one
// account never overlap: a sign-out waits for the account's start (launch or
// adoption) to end and joins a sign-out already running, and adding an
// account waits for a sign-out of the same account to finish. The work this
// object starts on its own (sign-outs asked for by the window, closing an
// account that was not added, the release retries, messages to the cloud) is
// counted by its lifetime, which close() waits for.
class AccountsStore : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made once by the application")
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(MailStore *active READ active NOTIFY activeChanged)
    Q_PROPERTY(bool isSigningIn READ isSigningIn NOTIFY isSigningInChanged)
    // The shown account's address, or empty text.
    Q_PROPERTY(QString activeEmail READ activeEmail NOTIFY activeEmailChanged)
    // The shown account's sign-out: asked for, running, and whether it erases the mail.
    Q_PROPERTY(bool isConfirmingSignOut READ isConfirmingSignOut WRITE setConfirmingSignOut NOTIFY activeStateChanged)
    Q_PROPERTY(bool activeIsSigningOut READ activeIsSigningOut NOTIFY activeStateChanged)
    Q_PROPERTY(bool activeIsRemovingMail READ activeIsRemovingMail NOTIFY activeStateChanged)
    Q_PROPERTY(QString signOutTitle READ signOutTitle NOTIFY activeEmailChanged)
    Q_PROPERTY(bool isOnboarding READ isOnboarding NOTIFY isOnboardingChanged)
    // The shown account's user id, or empty text: the root view rebuilds the
    // account's screen when it changes.
    Q_PROPERTY(QString activeUserId READ activeUserIdText NOTIFY activeUserIdChanged)
    Q_PROPERTY(bool didFinishOnboarding READ didFinishOnboarding NOTIFY didFinishOnboardingChanged)
    Q_PROPERTY(bool celebratesOnboarding READ celebratesOnboarding WRITE setCelebratesOnboarding NOTIFY
                   celebratesOnboardingChanged)

public:
    enum class Phase { Launching, SignedOut, Ready };
    Q_ENUM(Phase)

    struct Reveal {
        std::optional<QString> threadId;
        InboxCategory category = InboxCategory::primary;
        QString userId;
    };

    using Options = AccountsStoreOptions;

    static constexpr double onboardingCheckLimit = 3;
    static constexpr double releaseFirstWait = 60;
    static constexpr double releaseLongestWait = 1800;
    static constexpr int releaseAttempts = 8;

    // Throws FolderError when the data folders cannot be made.
    explicit AccountsStore(Options options = {}, QObject *parent = nullptr);
    // Cancels what still runs without waiting (see close()).
    ~AccountsStore() override;
    // Cancels the work this object started and closes every account's store;
    // ends when all of it has ended.
    QCoro::Task<void> close();

    Phase phase() const { return phase_; }
    const QList<MailStore *> &stores() const { return stores_; }
    const std::optional<QString> &activeUserId() const { return activeUserId_; }
    QString activeUserIdText() const { return activeUserId_.value_or(QString()); }
    MailStore *active() const;
    MailStore *store(const QString &userId) const;
    QString activeEmail() const;
    bool isConfirmingSignOut() const;
    void setConfirmingSignOut(bool value);
    bool activeIsSigningOut() const;
    bool activeIsRemovingMail() const;
    // "Sign out of ADDRESS?", with "this account" when the address is unknown.
    static QString signOutTitle(MailStore *store);
    QString signOutTitle() const { return signOutTitle(active()); }
    // The confirmation's buttons: signs the shown account out in the background.
    Q_INVOKABLE void confirmSignOut(bool removingMail);
    bool isSigningIn() const { return isSigningIn_; }
    void setSigningIn(bool value);
    const std::optional<SignIn::Failure> &signInFailure() const { return signInFailure_; }
    void setSignInFailure(std::optional<SignIn::Failure> failure);
    bool isOnboarding() const { return isOnboarding_; }
    bool didFinishOnboarding() const { return didFinishOnboarding_; }
    bool celebratesOnboarding() const { return celebratesOnboarding_; }
    void setCelebratesOnboarding(bool value);
    DockBadge dockBadge() const { return dockBadge_; }
    void setDockBadge(DockBadge value);
    // The count the launcher shows, as text; none for no count.
    std::optional<QString> dockBadgeLabel() const;
    const AppConfig &root() const { return root_; }
    Connectivity &connectivity() const { return *connectivity_; }
    WakeMonitor &wake() const { return *wake_; }
    // Starts the services of the accounts whose keychain could not be read
    // at their start; called when the keychain is unlocked and when the
    // application becomes active.
    void startAccountsWaitingForKeychain();
    std::function<void()> openMainWindow;

    // Opens the registered accounts and starts them; once per run (a
    // second call, also one made while the first runs, does nothing).
    QCoro::Task<void> launch();
    // How many launches were asked for.
    int launchCount() const { return launchCount_; }
    // Shows a conversation (or the inbox) of an account; kept until the
    // launch has finished when it arrives earlier.
    void reveal(std::optional<QString> threadId, InboxCategory category, const QString &userId);
    const std::optional<Reveal> &pendingReveal() const { return pendingReveal_; }
    void finishOnboarding();

    // Adopts a signed-in session into the account's store, or a new one, and
    // shows it. Throws what the account's folders, backend or adoption threw.
    QCoro::Task<void> addAccount(Session session);
    void switchTo(const QString &userId);
    QCoro::Task<void> signOut(MailStore *store, bool removingMail);

    // The retries of the release after a failed one, while they run.
    bool isRetryingRelease() const { return retrying_.isValid() && !retrying_.isFinished(); }

signals:
    void phaseChanged();
    void storesChanged();
    void activeUserIdChanged();
    void activeChanged();
    void activeEmailChanged();
    void activeStateChanged();
    void isSigningInChanged();
    void signInFailureChanged();
    void isOnboardingChanged();
    void didFinishOnboardingChanged();
    void celebratesOnboardingChanged();
    void dockBadgeChanged();
    // A store's unread count changed.
    void countsChanged();

private:
    // The work of one account's store that must not overlap a sign-out.
    struct Work {
        TaskHandle<void> starting; // launch() or adopt()
        TaskHandle<void> signingOut;
    };

    void setPhase(Phase phase);
    void setActiveUserId(std::optional<QString> userId);
    // Tells when the shown store changed (its id, or the list, moved).
    void noteActive();
    void setOnboarding(bool value);
    void appendStore(MailStore *store);
    MailStore *makeStore(const QString &userId);
    // Ends a store that never joined `stores`, and its backend.
    void drop(MailStore *store);
    // Starts work this object's lifetime counts (`make()` creates the task);
    // nothing once it is closing.
    template<typename Make>
    void startTask(Make make, const QLoggingCategory &category, const QString &what)
    {
        if (!tasks_.isStopped())
            tasks_.spawnDetached(make(), category, what);
    }
    void save();
    void trackDockBadge();
    void updateLauncher();
    QCoro::Task<bool> accountNeedsOnboarding(MailStore *store);
    QCoro::Task<bool> needsOnboarding(MailStore *store);
    void sendOnboarded(MailStore *store);
    QCoro::Task<bool> releaseLostSessions();
    QCoro::Task<void> retryReleasingLostSessions(CancellationToken token);
    QCoro::Task<void> runSignOut(QPointer<MailStore> store, bool removingMail);
    void requestNotificationPermission();

    Options options_;
    AppConfig root_;
    std::shared_ptr<KeychainStore> keychain_;
    Clock *clock_;
    std::unique_ptr<Connectivity> ownConnectivity_;
    Connectivity *connectivity_;
    std::unique_ptr<LauncherBadge> ownLauncher_;
    LauncherBadge *launcher_;
    std::unique_ptr<WakeMonitor> ownWake_;
    WakeMonitor *wake_;
    std::unique_ptr<KeychainUnlockMonitor> ownUnlocks_;

    Phase phase_ = Phase::Launching;
    int launchCount_ = 0;
    QList<MailStore *> stores_;
    QHash<MailStore *, Work> work_;
    std::optional<QString> activeUserId_;
    DockBadge dockBadge_;
    bool isSigningIn_ = false;
    std::optional<SignIn::Failure> signInFailure_;
    bool isOnboarding_ = false;
    bool didFinishOnboarding_ = false;
    bool celebratesOnboarding_ = false;
    std::optional<Reveal> pendingReveal_;
    QPointer<MailStore> lastActive_;
    bool tracksBadge_ = false;
    std::optional<QString> lastLauncherLabel_;
    bool launcherSet_ = false;
    TaskHandle<void> retrying_;
    ServiceLifetime tasks_;
};
