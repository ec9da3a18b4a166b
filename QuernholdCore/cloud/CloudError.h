#pragma once

#include "runtime/Error.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Every failure of a cloud call (besides cancellation). Callers tell failures
// apart by kind() and by the three tests; message() is the one-line text the
// user sees.
class CloudError final : public Error {
public:
    enum class Kind {
        Http,          // a reply other than 2xx and 401
        Transport,     // no reply arrived
        Decoding,      // a 2xx reply that does not hold what was expected
        NotSignedIn,   // the account has no session
        Unauthorized,  // the cloud answered 401
        InvalidRequest // refused before sending: the request would be unsafe
    };

    static CloudError http(int status, std::optional<int> gmailStatus, QString body);
    // The error for a non-2xx reply: keeps the first 4,000 bytes of the body as
    // text and reads the Gmail status the cloud wrapped into it.
    static CloudError fromReply(int status, const QByteArray &reply);
    static CloudError transport(QString text);
    static CloudError decoding(QString text);
    static CloudError notSignedIn();
    static CloudError unauthorized();
    static CloudError invalidRequest(QString text);

    Kind kind() const { return kind_; }
    int status() const { return status_; }
    std::optional<int> gmailStatus() const { return gmailStatus_; }
    // The kept reply text (http), or the case's own text (transport, decoding,
    // invalidRequest).
    const QString &text() const { return text_; }

    QString errorDescription() const;
    QString message() const override { return errorDescription(); }

    // Worth trying again: a transport failure, or a status (Gmail's when the
    // cloud reports one) of 429 or 500 and above.
    bool isTransient() const;
    // The item asked for does not exist (any 404, the cloud's or Gmail's).
    bool isNotFound() const;
    // The history start id is too old for Gmail: the same test as isNotFound.
    bool isHistoryExpired() const { return isNotFound(); }

    // The Gmail status the cloud wrapped into an error reply: its "status"
    // integer, else the "code" of the Gmail error held as JSON text in
    // "details". Never fails.
    static std::optional<int> wrappedGmailStatus(const QByteArray &reply);
    // The first 4,000 bytes of an error reply as text; a sequence that is
    // invalid or cut at the end becomes U+FFFD.
    static QString bodyText(const QByteArray &reply);

private:
    CloudError(Kind kind, QString text) : kind_(kind), text_(std::move(text)) {}
    static std::optional<QString> gmailMessage(const QString &body);
    static std::optional<QString> cloudMessage(const QString &body);

    Kind kind_;
    int status_ = 0;
    std::optional<int> gmailStatus_;
    QString text_;
};
