/*
 * Wraps the smart-label calls of a backend in plain function objects, so that callers need no
 * backend of their own and other functions can be put in their place.
 */
#include "SmartLabelService.h"

#include "account/Backend.h"

SmartLabelService SmartLabelService::of(std::shared_ptr<Backend> backend)
{
    // Without a backend all functions stay empty, and isValid() is false; calling an empty one
    // would throw std::bad_function_call.
    if (!backend)
        return {};
    SmartLabelService service;
    // The shared pointer is captured by value, so each copy of the function keeps the backend
    // alive. smartLabels() is asked for anew at each call.
    service.suggestions = [backend](std::optional<QString> request, bool refresh) {
        return backend->smartLabels().suggestions(std::move(request), refresh);
    };
    service.update = [backend](QString labelId, QString description, bool isEnabled) {
        return backend->smartLabels().update(std::move(labelId), std::move(description), isEnabled);
    };
    service.remove = [backend](QString labelId) { return backend->smartLabels().remove(std::move(labelId)); };
    service.create = [backend](QString name, QString description) {
        return backend->smartLabels().create(std::move(name), std::move(description));
    };
    service.test = [backend](QString name, QString description, qint64 limit) {
        return backend->smartLabels().test(std::move(name), std::move(description), limit);
    };
    service.pendingCount = [backend](InboxScope scope) { return backend->smartLabels().pendingCount(scope); };
    service.applyToInbox = [backend](InboxScope scope, SmartLabels::InboxProgress progress, CancellationToken token) {
        return backend->smartLabels().applyToInbox(scope, std::move(progress), std::move(token));
    };
    return service;
}
