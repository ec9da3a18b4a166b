/*
 * Builds the sign-in page's address and later turns the browser's callback into a session. The
 * constructor puts a hash of the verifier and a random state into the address; finish() sends the
 * verifier itself along with the callback's code, so both steps must use the same attempt.
 * finish() does not compare the state, which SignInCallbackServer::offer() does before it hands a
 * callback on. Queries are split and encoded by hand, because codes and device names may hold
 * characters that otherwise separate items.
 */
#include "SignInAttempt.h"

#include "AppConfig.h"
#include "DeviceIdentity.h"
#include "SessionManager.h"

#include "cloud/CloudClient.h"
#include "cloud/CloudError.h"
#include "runtime/Log.h"
#include "runtime/NetworkReply.h"
#include "runtime/Wire.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>

#include <memory>

namespace {

// wireFields() ties each JSON name to its member for Wire::decode. The quoted names are the
// cloud's, so renaming a member must leave them as they are.
struct ExchangeAnswer {
    QString session;
    QString userId;
    static constexpr const char *wireName = "ExchangeAnswer";
    static auto wireFields()
    {
        return std::tuple{Wire::field(u"session", &ExchangeAnswer::session),
                          Wire::field(u"userId", &ExchangeAnswer::userId)};
    }
};

QString urlSafe(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Adds a slash only where the base path lacks one: "/v1" and "/v1/" both give "/v1/auth/google",
// and an empty path gives "/auth/google". The path is read and set in encoded form, so escapes
// already in it are not encoded twice.
QUrl appended(QUrl base, const QString &path)
{
    QString prefix = base.path(QUrl::FullyEncoded);
    if (!prefix.endsWith(u'/'))
        prefix += u'/';
    base.setPath(prefix + path, QUrl::StrictMode);
    return base;
}

// The query's items as written, split at "&" and at the first "=".
QList<std::pair<QString, std::optional<QString>>> rawItems(const QUrl &url)
{
    QList<std::pair<QString, std::optional<QString>>> items;
    if (!url.isValid() || !url.hasQuery())
        return items;
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString &part : query.split(u'&', Qt::SkipEmptyParts)) {
        // Only the first "=" separates, so "code=a%2Bb=c&flag" gives "code" with the value
        // "a+b=c", and "flag" with no value. Decoding comes after the split, so an escaped "&" or
        // "=" stays inside its item.
        const qsizetype eq = part.indexOf(u'=');
        // Percent-decoding only: "+" is a character of a URL's query (codes
        // may hold it), not a space as in a form's body.
        auto decoded = [](const QString &text) {
            return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
        };
        if (eq < 0)
            items.append({decoded(part), std::nullopt});
        else
            items.append({decoded(part.left(eq)), decoded(part.mid(eq + 1))});
    }
    return items;
}

} // namespace

QString SignInAttempt::randomVerifier()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return urlSafe(bytes);
}

QString SignInAttempt::challenge(const QString &verifier)
{
    // The hash covers the verifier's text, not the 32 bytes behind it, because the cloud receives
    // only that text in the exchange and must be able to compute the same value.
    return urlSafe(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

SignInAttempt::SignInAttempt(const QUrl &cloudBaseURL)
    : SignInAttempt(cloudBaseURL, randomVerifier(), DeviceIdentity::id(), DeviceIdentity::name())
{
}

QString SignInAttempt::randomState()
{
    // 16 bytes become 22 characters.
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return urlSafe(bytes);
}

void SignInAttempt::checkAddress(const QUrl &cloudBaseURL)
{
    if (const std::optional<QString> problem = CloudClient::addressProblem(cloudBaseURL))
        throw CloudError::invalidRequest(*problem);
}

SignInAttempt::SignInAttempt(const QUrl &cloudBaseURL, QString verifier_, const QString &deviceId,
                             const QString &deviceName)
    : verifier(std::move(verifier_)), state(randomState())
{
    url = appended(cloudBaseURL, QStringLiteral("auth/google"));
    const std::pair<const char *, QString> items[] = {
        // The cloud knows clients by this origin value.
        {"clientOrigin", QStringLiteral("macos")},
        {"deviceId", deviceId},
        {"deviceName", deviceName},
        {"code_challenge", challenge(verifier)},
        {"code_challenge_method", QStringLiteral("S256")},
        // Comes back with the callback: a callback carrying another value was
        // not made for this attempt (any local process can send one).
        {"state", state},
    };
    // Each value is percent-encoded before joining, so a device name such as "A & B" travels as
    // "A%20%26%20B" and cannot start an item of its own. The result is plain ASCII, which makes
    // the Latin-1 conversion below lossless.
    QByteArray query;
    for (const auto &[name, value] : items) {
        if (!query.isEmpty())
            query += '&';
        query += QByteArray(name) + '=' + QUrl::toPercentEncoding(value);
    }
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
}

std::optional<QString> SignInAttempt::queryItem(const QUrl &url, const QString &name)
{
    for (const auto &[key, value] : rawItems(url))
        if (key == name)
            return value;
    return std::nullopt;
}

bool SignInAttempt::hasQueryItem(const QUrl &url, const QString &name)
{
    // Looks at names alone, so a bare "error" without "=" counts. queryItem() returns none for
    // that item, which finish() could not tell from a callback that reports no error.
    for (const auto &item : rawItems(url))
        if (item.first == name)
            return true;
    return false;
}

QCoro::Task<Session> SignInAttempt::finish(QUrl callbackURL, QUrl cloudBaseURL, CancellationToken token) const
{
    checkAddress(cloudBaseURL);
    if (hasQueryItem(callbackURL, QStringLiteral("error")))
        throw AuthError::cloudReportedFailure();
    const std::optional<QString> code = queryItem(callbackURL, QStringLiteral("code"));
    if (!code)
        throw AuthError::invalidCallback();

    QNetworkRequest request(appended(cloudBaseURL, QStringLiteral("auth/exchange")));
    request.setTransferTimeout(60'000);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("code"), *code},
                                                      {QStringLiteral("code_verifier"), verifier}})
                                .toJson(QJsonDocument::Compact);
    // Declared before the reply so that it is destroyed after it. The manager is the reply's
    // parent, and destroyed first it would delete the reply that the unique_ptr still owns.
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.post(request, body));
    co_await awaitReply(*reply, token);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        // Nothing came back over HTTP: the network's own failure.
        throw CloudError::transport(reply->errorString());
    }
    if (status.toInt() != 200)
        throw AuthError::cloudReportedFailure();
    Session session = decodeExchangeAnswer(reply->readAll());
    Log::info(Log::auth(), "Signed in as %{private}s", session.userId);
    co_return session;
}

Session SignInAttempt::decodeExchangeAnswer(const QByteArray &body)
{
    ExchangeAnswer answer;
    try {
        answer = Wire::decode<ExchangeAnswer>(body);
    } catch (const Error &) {
        // An answer that cannot be decoded is reported like a bad callback, so callers of finish()
        // need not know the decoder's errors.
        throw AuthError::invalidCallback();
    }
    // The id names folders that sign-out deletes: refuse one that could
    // name anything but a folder of its own.
    if (!AppConfig::isSafeUserId(answer.userId))
        throw AuthError::invalidCallback();
    return Session{answer.session, answer.userId};
}
