/*
 * Builds one signed-in account for a test: a running fake cloud, folders in a temporary home, a
 * mail database and a cloud client, all for the same user id. The constructor wires these together
 * in order. A test then normally calls syncMailbox to fill the database, and reaches its rows
 * through read and write.
 */
#pragma once

#include "TestSessions.h"
#include "TestSupport.h"

#include "FakeCloud.h"
#include "MessageGenerator.h"

#include "account/AppConfig.h"
#include "cloud/CloudClient.h"
#include "database/MailDatabase.h"
#include "runtime/Clock.h"
#include "sync/SyncEngine.h"

#include <QTemporaryDir>

#include <memory>

// One account over the stand-in: its folders in a temporary home, its mail
// database, and a cloud client that holds the stand-in's session.
struct AccountFixture {
    explicit AccountFixture(qint64 messages = 0, Clock *clock = nullptr) : fake(options(messages))
    {
        if (!fake.start())
            qFatal("the stand-in did not start");
        root = AppConfig::standard(home.path() + "/data", home.path() + "/cache", BundleInfo{});
        root.cloudBaseURL = fake.baseUrl();
        config = root.account(fake.userId());
        database = std::make_shared<MailDatabase>(config.databaseURL());
        sessions->current = Session{fake.token(), fake.userId()};
        CloudClient::Options cloudOptions;
        cloudOptions.clock = clock;
        cloud = std::make_shared<CloudClient>(fake.baseUrl(), sessions, cloudOptions);
    }

    static FakeCloud::Options options(qint64 messages)
    {
        FakeCloud::Options o;
        o.seed = 11;
        o.messages = messages;
        return o;
    }

    // Brings the stand-in's mailbox into the database.
    void syncMailbox()
    {
        // The engine lives only inside this call, so its stop is awaited before it is destroyed.
        SyncEngine engine(*database, *cloud);
        await(engine.sync(), 30000);
        await(engine.stop());
    }

    template<typename F>
    auto write(F fn)
    {
        return database->pool().writeBlocking(std::move(fn));
    }
    template<typename F>
    auto read(F fn)
    {
        return database->pool().readBlocking(std::move(fn));
    }

    // Declared first and so destroyed last: the folders go after the members that use them.
    QTemporaryDir home;
    FakeCloud fake;
    AppConfig root;
    AppConfig config;
    std::shared_ptr<MailDatabase> database;
    std::shared_ptr<TestSessions> sessions = std::make_shared<TestSessions>();
    std::shared_ptr<CloudClient> cloud;
};
