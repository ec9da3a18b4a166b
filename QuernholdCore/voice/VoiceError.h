#pragma once

#include "runtime/Error.h"

// The voice pipeline's own failures; the text is what the user sees when one
// ends a conversation.
class VoiceError final : public Error {
public:
    explicit VoiceError(QString text) : text_(std::move(text)) {}
    QString message() const override { return text_; }

private:
    QString text_;
};
