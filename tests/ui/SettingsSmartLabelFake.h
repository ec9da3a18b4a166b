/*
 * Lets tests decide when a call to the smart label service ends and with what result. service()
 * hands out callbacks that write a line into calls and then answer from the fields the test has
 * set. Calls are recorded before they wait or fail, so a hanging or failing call can be seen too.
 * The callbacks capture the fake's address, so it must stay in place and outlive them.
 */
#pragma once

#include "ui/settings/SmartLabelService.h"

#include "runtime/Completion.h"
#include "runtime/Error.h"

#include <QStringList>

#include <memory>
#include <optional>

// A failure of the account's cloud as the views get it.
class OfflineFailure final : public Error {
public:
    QString message() const override { return QStringLiteral("You are offline."); }
};

// The account's smart labels, scripted: every call is recorded; counts and
// suggestions answer at once (or fail when absent); a sort, a trial and,
// when gated, an update wait until the test ends them.
struct FakeSmartLabels {
    struct Sort {
        InboxScope scope;
        SmartLabels::InboxProgress progress;
        CancellationToken token;
        Completion<qint64> done;
    };

    QStringList calls;
    // Zero is a valid answer, nothing to sort; an absent value makes the count fail.
    std::optional<qint64> pendingRecent = 0;
    std::optional<qint64> pendingAll = 0;
    std::optional<QList<SmartLabelSuggestion>> suggestions = QList<SmartLabelSuggestion>();
    std::optional<Completion<void>> suggestionsGate;
    bool failsChanges = false;
    std::optional<Completion<void>> changeGate;
    QList<std::shared_ptr<Sort>> sorts;
    std::optional<SmartLabelTest> testResult;
    std::optional<Completion<void>> testGate;

    // The common end of update, remove and create. failsChanges is read after the gate, so a test
    // can still choose the outcome while the call waits. The exception is kept in the task and
    // reaches whoever awaits it.
    QCoro::Task<void> change(QString call)
    {
        calls.append(call);
        if (changeGate)
            co_await changeGate->wait();
        if (failsChanges)
            throw OfflineFailure();
    }
    QCoro::Task<qint64> count(InboxScope scope)
    {
        calls.append(scope.kind == InboxScope::Kind::all ? QStringLiteral("count all")
                                                         : QStringLiteral("count %1").arg(scope.count));
        // The size of a limited scope does not affect the answer, only the recorded line: a scope
        // of 100 is noted as "count 100".
        const std::optional<qint64> answer = scope.kind == InboxScope::Kind::all ? pendingAll : pendingRecent;
        if (!answer)
            throw OfflineFailure();
        co_return *answer;
    }
    QCoro::Task<qint64> sort(InboxScope scope, SmartLabels::InboxProgress progress, CancellationToken token)
    {
        calls.append(scope.kind == InboxScope::Kind::all ? QStringLiteral("sort all")
                                                         : QStringLiteral("sort %1").arg(scope.count));
        // Shared between the list and this waiting coroutine, so the completion lives until the
        // wait is over. Cancelling the token does not end the sort by itself; the test has to set
        // or fail done.
        auto running = std::make_shared<Sort>(Sort{scope, std::move(progress), token, {}});
        sorts.append(running);
        co_return co_await running->done.wait();
    }
    QCoro::Task<QList<SmartLabelSuggestion>> suggest(std::optional<QString> request, bool refresh)
    {
        // An absent request is written as none without quotes, which keeps it apart from an empty
        // text, written as two quotes.
        calls.append(QStringLiteral("suggest %1 %2")
                         .arg(request ? QStringLiteral("\"%1\"").arg(*request) : QStringLiteral("none"),
                              refresh ? QStringLiteral("refresh") : QStringLiteral("cached")));
        if (suggestionsGate)
            co_await suggestionsGate->wait();
        if (!suggestions)
            throw OfflineFailure();
        co_return *suggestions;
    }
    // The limit is only recorded; the scripted result comes back whole whatever its value.
    QCoro::Task<SmartLabelTest> tryOut(QString name, QString description, qint64 limit)
    {
        calls.append(QStringLiteral("test \"%1\" \"%2\" %3").arg(name, description).arg(limit));
        if (testGate)
            co_await testGate->wait();
        if (!testResult)
            throw OfflineFailure();
        co_return *testResult;
    }

    SmartLabelService service()
    {
        SmartLabelService s;
        s.update = [this](QString id, QString description, bool on) {
            return change(QStringLiteral("update %1 \"%2\" %3")
                              .arg(id, description, on ? QStringLiteral("on") : QStringLiteral("off")));
        };
        s.remove = [this](QString id) { return change(QStringLiteral("remove %1").arg(id)); };
        s.create = [this](QString name, QString description) {
            return change(QStringLiteral("create \"%1\" \"%2\"").arg(name, description));
        };
        s.pendingCount = [this](InboxScope scope) { return count(scope); };
        s.applyToInbox = [this](InboxScope scope, SmartLabels::InboxProgress progress, CancellationToken token) {
            return sort(scope, std::move(progress), std::move(token));
        };
        s.suggestions = [this](std::optional<QString> request, bool refresh) {
            return suggest(std::move(request), refresh);
        };
        s.test = [this](QString name, QString description, qint64 limit) {
            return tryOut(std::move(name), std::move(description), limit);
        };
        return s;
    }
};

inline SmartLabel smartLabel(QString id, QString name, QString description, bool on, qint64 applied = 0)
{
    SmartLabel label;
    label.labelId = std::move(id);
    label.name = std::move(name);
    label.description = std::move(description);
    label.isEnabled = on;
    // A label is smart when it is on or has a description. One that is off with an empty
    // description is an ordinary label, while a description of spaces counts as one.
    label.isSmart = on || !label.description.isEmpty();
    label.appliedCount = applied;
    return label;
}
