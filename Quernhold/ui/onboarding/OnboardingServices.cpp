/*
 * Turns a mail store into the set of calls the setup makes on its account. The calls that only
 * need the backend capture a shared pointer to it, so it lives on for as long as a copy of them
 * exists. The calls that need the store itself capture a guarded pointer and look at it again when
 * they run. Without a store the set comes back empty, and isValid() is false.
 */
#include "OnboardingServices.h"

#include "shell/MailNotifications.h"
#include "store/MailStore.h"

#include "account/Backend.h"
#include "assistants/SmartLabels.h"
#include "cloud/CloudClient.h"
#include "runtime/Log.h"
#include "runtime/Tasks.h"

#include <QLocale>
#include <QPointer>
#include <QTimeZone>

namespace {

// The backend comes by value so that the running coroutine owns it; once detached, it has no
// caller to keep it alive.
QCoro::Task<void> sortIn(std::shared_ptr<Backend> backend)
{
    // The outcome is nobody's: the setup has usually closed by now.
    co_await backend->smartLabels().applyToInbox(InboxScope::recent(100), {}, {});
}

QCoro::Task<bool> markDoneIn(QPointer<MailStore> store, QDateTime before)
{
    // The store can go between the making of this call and its run; the caller then gets the same
    // false as from a refusal.
    if (!store)
        co_return false;
    co_return co_await store->markDone(std::move(before), true);
}

} // namespace

OnboardingServices OnboardingServices::of(MailStore *store)
{
    OnboardingServices services;
    if (!store)
        return services;
    const std::shared_ptr<Backend> backend = store->backend();
    const QPointer<MailStore> guarded(store);
    services.draftSettings = [backend] { return backend->autoDrafts().settings(); };
    services.updateDrafts = [backend](AutoDraftSettings value) {
        return backend->autoDrafts().update(std::move(value));
    };
    services.profileDetails = [backend](QString url) { return backend->cloud().profileDetails(std::move(url)); };
    services.createLabel = [backend](QString name, QString description, std::optional<LabelColor> color) {
        return backend->smartLabels().create(std::move(name), std::move(description), std::move(color));
    };
    services.sortRecentInbox = [backend] {
        spawnDetached(sortIn(backend), Log::classify(), QStringLiteral("sorting recent inbox mail"));
    };
    services.markDone = [guarded](QDateTime before) { return markDoneIn(guarded, std::move(before)); };
    services.requestNotificationPermission = [] { return MailNotifications::shared().requestAuthorization(); };
    services.cutoffDate = [guarded](GetToZeroCutoff cutoff) {
        // With the store gone, the system's clock, time zone and locale stand in, so a cutoff
        // still gives a date.
        if (!guarded)
            return cutoff.date(QDateTime::currentDateTimeUtc(),
                               Calendar(QString::fromUtf8(QTimeZone::systemTimeZoneId()), QLocale().name()));
        return cutoff.date(guarded->now(), guarded->calendar());
    };
    return services;
}
