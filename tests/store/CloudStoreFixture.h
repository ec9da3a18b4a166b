#pragma once

#include "StoreTestSupport.h"

#include "FakeCloud.h"
#include "FakeMailbox.h"
#include "MessageGenerator.h"

#include "account/Keychain.h"
#include "account/SessionManager.h"
#include "assistants/AutoDrafts.h"

#include <QJsonArray>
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
    // A generated message that carries a file as an attachment, added to the
    // stand-in's inbox (as a reply in `thread` when given), whose bytes the
    // stand-in serves from the attachment's id; its message id.
    QString addMessageWithFile(const QString &thread = {})
    {
        for (QJsonObject wire : MessageGenerator::generate(7, 400)) {
            if (!hasFile(wire.value(QStringLiteral("payload")).toObject()))
                continue;
            wire.remove(QStringLiteral("id"));
            wire.remove(QStringLiteral("threadId"));
            if (!thread.isEmpty())
                wire.insert(QStringLiteral("threadId"), thread);
            wire.insert(QStringLiteral("labelIds"), QJsonArray{SystemLabel::inbox});
            return fake->addMessage(wire);
        }
        return {};
    }
    static bool hasFile(const QJsonObject &part)
    {
        if (!part.value(QStringLiteral("filename")).toString().isEmpty()
            && part.value(QStringLiteral("body")).toObject().contains(QStringLiteral("attachmentId"))) {
            for (const QJsonValue &header : part.value(QStringLiteral("headers")).toArray()) {
                if (header.toObject().value(QStringLiteral("value")).toString().startsWith(QLatin1String("attachment")))
                    return true;
            }
        }
        for (const QJsonValue &child : part.value(QStringLiteral("parts")).toArray()) {
            if (hasFile(child.toObject()))
                return true;
        }
        return false;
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
