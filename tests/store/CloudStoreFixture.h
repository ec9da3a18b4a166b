#pragma once

#include "StoreTestSupport.h"

#include "FakeCloud.h"
#include "FakeMailbox.h"

#include "account/Keychain.h"
#include "account/SessionManager.h"
#include "assistants/AutoDrafts.h"

#include <QUuid>

inline const QString sendRoute = QStringLiteral("api/gmail/drafts/{id}/send");

// One account's store over the stand-in, its session stored so that the
// backend's services run (the draft sender, the auto drafts).
struct CloudStoreFixture {
    CloudStoreFixture()
    {
        QSettings().clear();
        FakeCloud::Options o;
        o.seed = 4;
        o.messages = 10;
        fake = std::make_unique<FakeCloud>(o);
        if (!fake->start())
            qFatal("the stand-in did not start");
        AppConfig root = AppConfig::standard(home.path() + "/data", home.path() + "/cache", BundleInfo{});
        root.cloudBaseURL = fake->baseUrl();
        keychain->items.insert(Keychain::sessionAccount(fake->userId()),
                               SessionManager::encode(Session{fake->token(), fake->userId()}));
        backend = Backend::create(root.account(fake->userId()), fake->userId(), connectivity,
                                  Backend::Options{keychain, &clock, nullptr});
        MailStore::Options options;
        options.clock = &clock;
        store = std::make_unique<MailStore>(backend, options);
        await(store->launch(), 30000);
    }
    ~CloudStoreFixture()
    {
        store.reset();
        await(backend->close(), 30000);
    }

    DraftRecord newDraft(const QString &subject)
    {
        return DraftRecord::make(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), std::nullopt,
                                 std::nullopt, QStringLiteral("bob@example.com"), {}, {}, subject,
                                 QStringLiteral("Hello."), false, {}, std::nullopt, std::nullopt);
    }
    std::optional<DraftRecord> draftRow(const QString &id)
    {
        return backend->database()->pool().readBlocking([&](Database &db) {
            return db.fetchOne<DraftRecord>(QStringLiteral("SELECT * FROM drafts WHERE id = ?"), id);
        });
    }
    // Every send is refused for good.
    void refuseSends()
    {
        fake->addFault(FakeCloud::Fault{QStringLiteral("POST"), sendRoute, 400,
                                        R"({"error":"invalid_request","message":"Recipient refused"})", 0, false, false,
                                        false, -1, 0});
    }
    // Auto drafts on, and the classifier says every new message needs a reply.
    void enableAutoDrafts()
    {
        await(backend->autoDrafts().update(AutoDraftSettings{true, {}, {}}));
        FakeCloud::Fault yes;
        yes.route = QStringLiteral("api/kestrova/v1/systemone");
        yes.status = 200;
        yes.body = R"({"model":"m-1","answers":{"needs_reply":{"type":"noul","noul":0.9}}})";
        yes.times = -1;
        fake->addFault(yes);
        // The stand-in dates new mail by the real clock, after the virtual
        // moment the switch was turned on.
        QVERIFY(QDateTime::currentSecsSinceEpoch() > clock.wallTime());
    }
    // One new message in Gmail, synced; its id.
    QString newMail()
    {
        const QString id = fake->addIncoming(1).first();
        await(backend->refresh(), 30000);
        return id;
    }
    std::optional<AutoDraftRecord> autoDraftOf(const QString &messageId)
    {
        return backend->database()->pool().readBlocking([&](Database &db) {
            return db.fetchOne<AutoDraftRecord>(QStringLiteral("SELECT * FROM auto_drafts WHERE message_id = ?"),
                                                messageId);
        });
    }

    QTemporaryDir home;
    std::unique_ptr<FakeCloud> fake;
    VirtualClock clock;
    Connectivity connectivity{Connectivity::Monitor::None};
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    std::shared_ptr<Backend> backend;
    std::unique_ptr<MailStore> store;
};
