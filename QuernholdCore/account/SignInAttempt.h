#pragma once

#include "cloud/Session.h"
#include "runtime/Cancellation.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

// One browser sign-in: the authorisation-code flow with a proof key (PKCE,
// method S256). The attempt makes a secret verifier and the sign-in page's
// address; the cloud redirects the browser to the "quernhold" scheme with a
// one-time code, and finish() exchanges code and verifier for a session.
// The verifier is sent only in the exchange; neither it, the code nor the
// callback address is ever logged.
struct SignInAttempt {
    QUrl url;
    QString verifier;
    // A random value the sign-in page hands back in the callback's "state".
    QString state;

    explicit SignInAttempt(const QUrl &cloudBaseURL);
    SignInAttempt(const QUrl &cloudBaseURL, QString verifier, const QString &deviceId, const QString &deviceName);

    // Validates the callback, exchanges its code and returns the session
    // (not yet stored). Throws AuthError, or the transport failure as a
    // CloudError of kind Transport.
    QCoro::Task<Session> finish(QUrl callbackURL, QUrl cloudBaseURL, CancellationToken token = {}) const;

    // The exchange's answer as a session; AuthError (invalid callback) when
    // it is not the expected JSON or its user id could not name a folder.
    static Session decodeExchangeAnswer(const QByteArray &body);

    // 32 bytes of the system's secure random source, URL-safe Base64 without
    // padding: 43 characters.
    static QString randomVerifier();
    // 16 random bytes, URL-safe Base64 without padding.
    static QString randomState();
    // Throws CloudError (invalid request) unless the address may carry
    // codes and sessions: the cloud client's own rule.
    static void checkAddress(const QUrl &cloudBaseURL);
    // URL-safe, unpadded Base64 of the verifier's SHA-256.
    static QString challenge(const QString &verifier);
    // The value of the first query item named `name`; none when there is no
    // such item or it has no "=" at all (an empty value is a value).
    static std::optional<QString> queryItem(const QUrl &url, const QString &name);
    static bool hasQueryItem(const QUrl &url, const QString &name);
};
