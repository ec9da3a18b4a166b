#pragma once

#include "BenchSupport.h"

#include "account/AppConfig.h"
#include "account/Backend.h"
#include "database/MailDatabase.h"
#include "runtime/Connectivity.h"
#include "runtime/Tasks.h"
#include "store/MailStore.h"

#include <QString>

#include <memory>

// An account's store over an empty database in `home`, as the views see it:
// no session (its services stay off, the cloud is unreachable), no sound.
struct BenchStore {
    explicit BenchStore(const QString &home)
    {
        AppConfig root =
            AppConfig::standard(home + QStringLiteral("/data"), home + QStringLiteral("/cache"), BundleInfo{});
        root.cloudBaseURL = QUrl(QStringLiteral("http://127.0.0.1:9/"));
        backend = Backend::create(root.account(QStringLiteral("bench-user")), QStringLiteral("bench-user"),
                                  connectivity, Backend::Options{std::make_shared<EmptyKeychain>()});
        if (backend->database()->hasSlowMigrations())
            blockOn(backend->database()->finishMigrations());
        MailStore::Options options;
        options.alertSound = [] {};
        store = std::make_unique<MailStore>(backend, options);
        blockOn(store->launch());
    }

    Connectivity connectivity{Connectivity::Monitor::None};
    std::shared_ptr<Backend> backend;
    std::unique_ptr<MailStore> store;
};
