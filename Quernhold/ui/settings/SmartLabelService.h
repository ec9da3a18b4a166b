#pragma once

#include "assistants/SmartLabels.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Backend;

// The calls the smart-label settings make on an account's smart labels. Each
// call holds the account's backend, so work that outlives a pane or its
// store still reaches the service it started on.
struct SmartLabelService {
    std::function<QCoro::Task<QList<SmartLabelSuggestion>>(std::optional<QString> request, bool refresh)> suggestions;
    std::function<QCoro::Task<void>(QString labelId, QString description, bool isEnabled)> update;
    std::function<QCoro::Task<void>(QString labelId)> remove;
    std::function<QCoro::Task<void>(QString name, QString description)> create;
    std::function<QCoro::Task<SmartLabelTest>(QString name, QString description, qint64 limit)> test;
    std::function<QCoro::Task<qint64>(InboxScope scope)> pendingCount;
    std::function<QCoro::Task<qint64>(InboxScope scope, SmartLabels::InboxProgress progress, CancellationToken token)>
        applyToInbox;

    bool isValid() const { return bool(update); }
    static SmartLabelService of(std::shared_ptr<Backend> backend);
};
