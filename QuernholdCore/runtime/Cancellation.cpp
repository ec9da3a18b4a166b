/*
 * Ties the standard stop tokens to CancelledError and chains a child source to its parent.
 */
#include "Cancellation.h"

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancelledError();
}

CancellationRegistration CancellationToken::onCancel(std::function<void()> callback) const
{
    // With no source left to request a stop the callback could not run, so an empty registration
    // will do.
    if (!token_.stop_possible())
        return {};
    return CancellationRegistration(std::make_unique<CancellationRegistration::Callback>(token_, std::move(callback)));
}

// The callback copies source_, which shares its stop state. A parent already cancelled runs it
// during construction, so source_ must be declared before parentRegistration_.
CancellationSource::CancellationSource(const CancellationToken &parent)
    : parentRegistration_(parent.onCancel([source = source_]() mutable { source.request_stop(); }))
{
}
