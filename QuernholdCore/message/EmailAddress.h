#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// A mailbox address: an optional display name and the address as written
// (never validated, case kept, possibly empty).
struct EmailAddress {
    std::optional<QString> name;
    QString email;

    // One address from header text ("Name <address>" or a bare address);
    // nothing only for blank text.
    static std::optional<EmailAddress> parse(const QString &text);
    // Every address of a comma-separated list, in order; blank entries dropped.
    static QList<EmailAddress> parseList(const std::optional<QString> &text);

    // The name when present and not empty, else the local part of the address.
    QString displayName() const;
    // "Name <address>", or the bare address when there is no name; a name
    // holding "," ";" "<" ">" "@" or a quote mark is quoted (quote marks and
    // backslashes escaped), so parse() and parseList() read it back whole.
    QString headerText() const;
    // The addresses' header texts joined by ", ".
    static QString headerList(const QList<EmailAddress> &addresses);

    // {"name"?, "email"}; the name is written only when present.
    QJsonObject toJson() const;
    // A missing or null "name" is absent; a missing "email" fails (JsonDecodeError).
    static EmailAddress fromJson(const QJsonValue &value);
    static QByteArray encodeList(const QList<EmailAddress> &list);
    static QList<EmailAddress> decodeList(const QByteArray &json);

    bool operator==(const EmailAddress &) const = default;
};

size_t qHash(const EmailAddress &address, size_t seed = 0);
