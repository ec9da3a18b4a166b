/*
 * Gives the onboarding tests a scripted set of account services that needs no account and no
 * network. services() packs the fake's coroutines into functions that capture its address, so the
 * fake has to stay in place while one of them can still run. The coroutines go through pass()
 * first and look at the scripted failure or answer only after it, so a test can change the outcome
 * while a call is held at the gate.
 */
#pragma once

#include "ui/onboarding/OnboardingServices.h"

#include "cloud/CloudError.h"
#include "runtime/Completion.h"
#include "runtime/Error.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <optional>

// A failure of a service as the onboarding gets it.
class FakeFailure final : public Error {
public:
    explicit FakeFailure(QString text) : text_(std::move(text)) {}
    QString message() const override { return text_; }

private:
    QString text_;
};

// The account's services as the onboarding calls them, scripted: every call
// is recorded in order; a gate, when set, holds every call until the test
// opens it.
struct FakeOnboardingServices {
    QStringList calls;
    AutoDraftSettings stored{
        false, QStringLiteral("Stored about"), {QStringLiteral("Label_7"), QStringLiteral("Label_9")}};
    std::optional<QString> readFailure;
    std::optional<QString> updateFailure;
    QList<AutoDraftSettings> updates;
    // The profile for an address, or throws.
    std::function<ProfileDetails(const QString &)> profile = [](const QString &) { return ProfileDetails{}; };
    // The label of this place in the order of creation (0 = first) fails.
    std::optional<int> failingLabel;
    QString labelFailure = QStringLiteral("“Inbox” is a built-in Gmail label. Choose another name.");
    bool online = true;
    QDateTime cutoff = QDateTime(QDate(2026, 3, 4), QTime(12, 0), QTimeZone::utc());
    std::optional<Completion<void>> gate;

    // The call is recorded before the wait, so a test can spin until it shows up in calls and then
    // know that it is held.
    QCoro::Task<void> pass(QString call)
    {
        calls.append(call);
        if (gate) {
            // The copy stays in the coroutine's frame, so the wait does not depend on the optional
            // keeping its value; set() on the gate releases the copy too.
            Completion<void> held = *gate;
            co_await held.wait();
        }
    }
    QCoro::Task<AutoDraftSettings> read()
    {
        co_await pass(QStringLiteral("settings"));
        if (readFailure)
            throw FakeFailure(*readFailure);
        co_return stored;
    }
    QCoro::Task<void> update(AutoDraftSettings value)
    {
        co_await pass(QStringLiteral("update"));
        if (updateFailure)
            throw FakeFailure(*updateFailure);
        // A failed update has thrown by now, so updates holds the successful writes alone.
        updates.append(value);
        stored = value;
    }
    QCoro::Task<ProfileDetails> lookUp(QString url)
    {
        co_await pass(QStringLiteral("lookup ") + url);
        co_return profile(url);
    }
    QCoro::Task<void> create(QString name, QString description, std::optional<LabelColor> color)
    {
        // Counted before pass() records this call: with two creates already in calls, the third
        // gets 2. Clearing calls starts the count at 0 again.
        const int place = int(std::count_if(calls.cbegin(), calls.cend(),
                                            [](const QString &call) { return call.startsWith(u"create "); }));
        co_await pass(
            QStringLiteral("create %1 | %2 | %3").arg(name, description, color ? color->backgroundColor : "-"));
        // An empty optional equals no int, so by default no label fails.
        if (failingLabel == place)
            throw FakeFailure(labelFailure);
    }
    QCoro::Task<bool> markDone(QDateTime before)
    {
        co_await pass(QStringLiteral("markDone ") + before.toString(Qt::ISODate));
        co_return online;
    }
    QCoro::Task<void> permission() { co_await pass(QStringLiteral("permission")); }

    OnboardingServices services()
    {
        OnboardingServices s;
        s.draftSettings = [this] { return read(); };
        s.updateDrafts = [this](AutoDraftSettings value) { return update(std::move(value)); };
        s.profileDetails = [this](QString url) { return lookUp(std::move(url)); };
        s.createLabel = [this](QString n, QString d, std::optional<LabelColor> c) { return create(n, d, c); };
        // Recorded at once, without pass(), so the gate does not hold the sorting.
        s.sortRecentInbox = [this] { calls.append(QStringLiteral("sort 100")); };
        s.markDone = [this](QDateTime before) { return markDone(std::move(before)); };
        s.requestNotificationPermission = [this] { return permission(); };
        // The choice passed in is ignored: each one gives the same fixed date.
        s.cutoffDate = [this](GetToZeroCutoff) { return cutoff; };
        return s;
    }
};
