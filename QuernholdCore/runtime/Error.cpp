/*
 * Turns errors into text and tells cancellation apart, rethrowing a stored exception so that the
 * catch clauses can sort it by type.
 */
#include "Error.h"

const char *Error::what() const noexcept
{
    try {
        // The member owns the text, so the returned pointer lasts until the next what() call or
        // the error's end.
        whatCache_ = message().toStdString();
        return whatCache_.c_str();
    } catch (...) {
        return "error";
    }
}

QString describeException(const std::exception_ptr &error)
{
    if (!error)
        return QStringLiteral("no error");
    try {
        std::rethrow_exception(error);
    } catch (const Error &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

bool isCancellation(const std::exception_ptr &error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError &) {
        return true;
    } catch (...) {
        return false;
    }
}
