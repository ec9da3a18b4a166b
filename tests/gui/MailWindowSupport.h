#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QQuickItem>
#include <QStringList>
#include <QUrl>

// What the tests of the real mail window share: the user's browser on the
// stand-in's sign-in page, items found by name, and keys typed into the X
// server as a keyboard would.
namespace MailWindowSupport {

// Follows the sign-in page's redirect to the "quernhold:" address, which the
// desktop hands to the executable.
inline bool browse(const QUrl &page)
{
    auto *network = new QNetworkAccessManager;
    QNetworkRequest request(page);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = network->get(request);
    QObject::connect(reply, &QNetworkReply::finished, network, [network, reply] {
        const QString location = QString::fromUtf8(reply->rawHeader("Location"));
        if (location.startsWith(QLatin1String("quernhold:")))
            QProcess::startDetached(QStringLiteral(QH_APP_EXE), {location});
        reply->deleteLater();
        network->deleteLater();
    });
    return true;
}

inline QQuickItem *find(QQuickItem *in, const QString &name)
{
    for (QQuickItem *child : in->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = find(child, name))
            return found;
    }
    return nullptr;
}

inline bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// Keys one after the other, separated by spaces ("j k", "alt+2").
inline bool key(const QString &keys)
{
    return xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40")}
                   + keys.split(u' ', Qt::SkipEmptyParts));
}

} // namespace MailWindowSupport
