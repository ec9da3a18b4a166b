/*
 * Fetches a page without following its redirect and passes the redirect's target on to the
 * application's socket when its scheme is the callback one. The request runs asynchronously, so
 * the hand-over needs a running event loop after open() has returned.
 */
#include "StandInBrowser.h"

#include "account/SessionManager.h"
#include "account/SignInCallbackServer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

bool StandInBrowser::open(const QUrl &page, const QString &socketPath)
{
    auto *network = new QNetworkAccessManager;
    QNetworkRequest request(page);
    // A followed redirect would hide the Location header that the handler below reads.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = network->get(request);
    QObject::connect(reply, &QNetworkReply::finished, network, [network, reply, socketPath] {
        const QUrl location = QUrl::fromEncoded(reply->rawHeader("Location"), QUrl::StrictMode);
        if (location.scheme() == QLatin1String(SessionManager::callbackScheme))
            SignInCallbackServer::forward(location, socketPath);
        else
            qWarning("The stand-in's sign-in page did not redirect to the application (HTTP %d)",
                     reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
        // Neither object has a parent, so the handler frees both, deferred because it runs inside
        // a signal of the reply.
        reply->deleteLater();
        network->deleteLater();
    });
    return true;
}
