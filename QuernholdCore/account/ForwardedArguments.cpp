/*
 * Packs an argument list into one line of text, unpacks such a line, and picks the sign-in
 * callbacks out of a list.
 */
#include "ForwardedArguments.h"

#include "SessionManager.h"

#include <QJsonArray>
#include <QJsonDocument>

QByteArray ForwardedArguments::encode(const QStringList &arguments)
{
    // Compact JSON escapes line breaks inside strings, so the newline added here is the only one
    // and can end the message.
    return QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<QStringList> ForwardedArguments::decode(const QByteArray &line)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    // A parse error leaves a null document, which is not an array either, so this test covers both
    // cases.
    if (!document.isArray())
        return std::nullopt;
    QStringList arguments;
    for (const QJsonValue &value : document.array())
        arguments.append(value.toString());
    return arguments;
}

QList<QUrl> ForwardedArguments::callbacks(const QStringList &arguments)
{
    QList<QUrl> out;
    const QString prefix = QLatin1String(SessionManager::callbackScheme) + QLatin1Char(':');
    for (const QString &argument : arguments) {
        if (argument.startsWith(prefix))
            out.append(QUrl::fromEncoded(argument.toUtf8(), QUrl::StrictMode));
    }
    return out;
}
