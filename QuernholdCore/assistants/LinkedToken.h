#pragma once

#include "runtime/Cancellation.h"

#include <memory>

// A token cancelled by either of two others: the service's own (its stop)
// and the caller's. Keep it alive for as long as the token is used.
class LinkedToken {
public:
    LinkedToken(const CancellationToken &service, const CancellationToken &caller)
        : source_(std::make_shared<CancellationSource>(service))
    {
        registration_ = caller.onCancel([source = source_] { source->cancel(); });
    }
    CancellationToken token() const { return source_->token(); }

private:
    std::shared_ptr<CancellationSource> source_;
    CancellationRegistration registration_;
};
