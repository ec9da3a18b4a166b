#pragma once

#include "MemoryKeychain.h"
#include "TestSupport.h"

#include "FakeCloud.h"

#include "account/AccountRegistry.h"
#include "account/AppConfig.h"
#include "account/Backend.h"
#include "account/KeychainUnlockMonitor.h"
#include "account/WakeMonitor.h"
#include "account/SessionManager.h"
#include "database/MailDatabase.h"
#include "database/MailWriter.h"
#include "database/GmailParser.h"
#include "database/ThreadIndexer.h"
#include "runtime/Clock.h"
#include "runtime/Connectivity.h"
#include "shell/AccountsStore.h"
#include "shell/LauncherBadge.h"
#include "shell/MailNotifications.h"
#include "shell/NotificationCenter.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

// Remembers what the launcher was told.
class RecordingLauncher final : public LauncherBadge {
public:
    void setLabel(const std::optional<QString> &label) override { labels.append(label); }
    std::optional<QString> last() const { return labels.isEmpty() ? std::nullopt : labels.last(); }
    QList<std::optional<QString>> labels;
};

// A notification centre in memory: what was added stays delivered until it
// is removed.
class MemoryNotificationCenter final : public NotificationCenter {
public:
    void add(const NotificationRequest &request) override
    {
        added.append(request);
        delivered.removeIf([&](const NotificationRequest &r) { return r.identifier == request.identifier; });
        delivered.append(request);
    }
    QCoro::Task<QList<NotificationRequest>> deliveredNotifications() override
    {
        QList<NotificationRequest> copy = delivered;
        co_return copy;
    }
    void removeDelivered(const QStringList &identifiers) override
    {
        removals.append(identifiers);
        delivered.removeIf([&](const NotificationRequest &r) { return identifiers.contains(r.identifier); });
    }
    QCoro::Task<void> requestAuthorization() override
    {
        ++authorizationRequests;
        co_return;
    }
    QCoro::Task<AuthorizationStatus> authorizationStatus() override { co_return AuthorizationStatus::authorized; }
    void click(const NotificationRequest &request) { emit activated(request); }

    QList<NotificationRequest> added;
    QList<NotificationRequest> delivered;
    QList<QStringList> removals;
    int authorizationRequests = 0;
};

// A secret store whose items of some accounts cannot be read (a locked
// collection of their own).
class PartlyLockedKeychain final : public KeychainStore {
public:
    explicit PartlyLockedKeychain(std::shared_ptr<MemoryKeychain> inner) : inner_(std::move(inner)) {}
    QCoro::Task<KeychainRead> read(QString account) override
    {
        if (locked.contains(account))
            co_return KeychainRead{KeychainRead::Status::Unavailable, {}};
        KeychainRead result = co_await inner_->read(account);
        co_return result;
    }
    QCoro::Task<void> write(QString account, QByteArray data) override { return inner_->write(account, data); }
    QCoro::Task<bool> remove(QString account) override { return inner_->remove(account); }
    QSet<QString> locked;

private:
    std::shared_ptr<MemoryKeychain> inner_;
};

// 14 November 2023, 22:13:20 UTC.
inline constexpr double accountsEpoch = 1'700'000'000;

// An accounts store over a temporary home, a memory keychain, the virtual
// clock and the backend stand-in (its first user is "u1").
struct AccountsFixture {
    AccountsFixture()
    {
        QSettings().clear();
        FakeCloud::Options options;
        options.userId = QStringLiteral("u1");
        options.messages = 3;
        cloud = std::make_unique<FakeCloud>(options);
        QString error;
        if (!cloud->start(&error))
            qFatal("stand-in: %s", qPrintable(error));
        root = AppConfig::standard(home.path() + "/data", home.path() + "/cache", BundleInfo{});
        root.cloudBaseURL = cloud->baseUrl();
        MailNotifications::shared().setCenter(&notifications);
        MailNotifications::shared().setApplicationActive([this] { return appActive; });
    }

    ~AccountsFixture()
    {
        if (accounts) {
            await(accounts->close(), 30000);
            accounts.reset();
        }
        MailNotifications::shared().setCenter(nullptr);
        MailNotifications::shared().setApplicationActive({});
    }

    AccountsStore &make()
    {
        AccountsStore::Options options;
        options.root = root;
        options.keychain = keychainStore ? keychainStore : keychain;
        options.clock = &clock;
        options.connectivity = &connectivity;
        options.launcher = launcherOverride ? launcherOverride : &launcher;
        options.keychainUnlocks = &keychainUnlocks;
        options.storeOptions.alertSound = [] {};
        accounts = std::make_unique<AccountsStore>(options);
        return *accounts;
    }

    // A second user of the stand-in.
    QString addUser(const QString &userId, quint64 seed = 2)
    {
        return cloud->addUser(seed, 3, userId);
    }

    Session session(const QString &userId) { return Session{cloud->issueToken(userId), userId}; }

    // Registers accounts as an earlier run left them: signed in (a stored
    // session) unless listed in `signedOut`.
    void registerAccounts(const QStringList &userIds, const std::optional<QString> &active,
                          const QStringList &signedOut = {})
    {
        AccountRegistry{userIds, active}.save(root);
        for (const QString &userId : userIds) {
            root.account(userId);
            if (!signedOut.contains(userId))
                keychain->items.insert(Keychain::sessionAccount(userId), SessionManager::encode(session(userId)));
        }
    }

    // Runs launch() to its end, moving the virtual clock on while it waits.
    void launch()
    {
        AccountsStore &a = accounts ? *accounts : make();
        TaskHandle<void> launching(a.launch());
        QVERIFY(spinUntil([&] { return launching.isFinished(); }, 20000));
        await(launching.join());
    }

    std::optional<AccountRegistry> registry()
    {
        QFile file(root.dataURL + "/accounts.json");
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return AccountRegistry::decode(file.readAll());
    }

    QStringList userIds()
    {
        QStringList ids;
        for (MailStore *store : accounts->stores())
            ids.append(store->userId());
        return ids;
    }

    // Unread inbox threads written straight into an account's database.
    void addUnread(MailStore &store, int count)
    {
        QList<ParsedMessage> page;
        for (int i = 0; i < count; ++i) {
            ParsedMessage p;
            p.message.id = store.userId() + "-m" + QString::number(i);
            p.message.threadId = store.userId() + "-t" + QString::number(i);
            p.message.internalDate = qint64(accountsEpoch) * 1000 + i;
            p.message.fromEmail = QStringLiteral("ann@example.com");
            p.labelIds = {SystemLabel::inbox, SystemLabel::unread};
            page.append(p);
        }
        store.backend()->database()->pool().writeBlocking(
            [&](Database &tx) { ThreadIndexer::refresh(tx, MailWriter::save(tx, page)); });
    }

    int requestCount(const QString &route) { return int(cloud->requests(route).size()); }

    QTemporaryDir home;
    VirtualClock clock{accountsEpoch};
    Connectivity connectivity{Connectivity::Monitor::None};
    KeychainUnlockMonitor keychainUnlocks{KeychainUnlockMonitor::Monitor::None};
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    std::shared_ptr<KeychainStore> keychainStore;
    std::unique_ptr<FakeCloud> cloud;
    AppConfig root;
    RecordingLauncher launcher;
    LauncherBadge *launcherOverride = nullptr;
    MemoryNotificationCenter notifications;
    bool appActive = false;
    std::unique_ptr<AccountsStore> accounts;
};
