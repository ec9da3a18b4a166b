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
    // The web engine's own items below a web view come from a library whose
    // types the sanitizer's checks cannot see; nothing of ours is there.
    if (in->inherits("QQuickWebEngineView"))
        return nullptr;
    for (QQuickItem *child : in->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = find(child, name))
            return found;
    }
    return nullptr;
}

// The first item of that name that is shown; a hidden one of the same name
// (a page being replaced, a closed popup) is passed over.
inline QQuickItem *findShown(QQuickItem *in, const QString &name)
{
    if (in->inherits("QQuickWebEngineView"))
        return nullptr;
    for (QQuickItem *child : in->childItems()) {
        if (child->objectName() == name && child->isVisible())
            return child;
        if (QQuickItem *found = findShown(child, name))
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

// Text typed as a keyboard types it.
inline bool type(const QString &text)
{
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
}

} // namespace MailWindowSupport
