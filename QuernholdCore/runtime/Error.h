#pragma once

#include <QString>
#include <exception>
#include <string>

// Base of every error the core throws. Each area's error carries the text the
// user sees; `what()` gives the same text in UTF-8 for logs and std handlers.
class Error : public std::exception {
public:
    virtual QString message() const = 0;
    const char *what() const noexcept override;

private:
    mutable std::string whatCache_;
};

// The one error a cancelled operation ends with. Nothing else ever reports a
// cancellation, and a cancellation is never reported as anything else.
class CancelledError final : public Error {
public:
    QString message() const override { return QStringLiteral("Cancelled"); }
};

// Text for any caught exception: an Error's message, a std::exception's what(),
// or a fixed text for anything else.
QString describeException(const std::exception_ptr &error);
bool isCancellation(const std::exception_ptr &error);
