#pragma once

#include <QString>

// Where a sign-in started and how it failed: each control that starts one
// shows only the failures of its own source.
namespace SignIn {
enum class Source { welcome, banner, settings, menu };

struct Failure {
    Source source = Source::welcome;
    QString message;
    // What the user can do about it, or empty text.
    QString advice;
    bool operator==(const Failure &) const = default;
};
} // namespace SignIn
