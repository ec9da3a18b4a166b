#pragma once

#include "Error.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The one strict JSON decoder of the project. A missing key and null both mean
// "absent"; a required key that is absent, or any value of the wrong JSON type,
// fails the whole decode with a text naming where and why. Unknown keys are
// ignored.
class JsonDecodeError final : public Error {
public:
    explicit JsonDecodeError(QString text) : text_(std::move(text)) {}
    QString message() const override { return text_; }

private:
    QString text_;
};

QString jsonTypeName(const QJsonValue &value);

// Reads one JSON object. `path` names it in failure texts ("payload.parts[2]").
class JsonReader {
public:
    JsonReader(const QJsonValue &value, QString path = {});

    const QJsonObject &object() const { return object_; }
    const QString &path() const { return path_; }
    bool has(const QString &key) const;

    QString string(const QString &key) const;
    std::optional<QString> optionalString(const QString &key) const;
    qint64 integer(const QString &key) const;
    std::optional<qint64> optionalInteger(const QString &key) const;
    double number(const QString &key) const;
    std::optional<double> optionalNumber(const QString &key) const;
    bool boolean(const QString &key) const;
    std::optional<bool> optionalBoolean(const QString &key) const;
    JsonReader objectAt(const QString &key) const;
    std::optional<JsonReader> optionalObjectAt(const QString &key) const;
    QJsonArray array(const QString &key) const;
    std::optional<QJsonArray> optionalArray(const QString &key) const;
    QStringList stringList(const QString &key) const;
    std::optional<QStringList> optionalStringList(const QString &key) const;

    // A list whose elements are decoded by `element` (given a reader per
    // object element, failures naming the index).
    template<typename T>
    QList<T> list(const QString &key, const std::function<T(const JsonReader &)> &element) const
    {
        return decodeArray<T>(array(key), keyPath(key), element);
    }
    template<typename T>
    std::optional<QList<T>> optionalList(const QString &key, const std::function<T(const JsonReader &)> &element) const
    {
        auto a = optionalArray(key);
        if (!a)
            return std::nullopt;
        return decodeArray<T>(*a, keyPath(key), element);
    }

    template<typename T>
    static QList<T> decodeArray(const QJsonArray &array, const QString &path,
                                const std::function<T(const JsonReader &)> &element)
    {
        QList<T> out;
        out.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i)
            out.append(element(JsonReader(array.at(i), path + u'[' + QString::number(i) + u']')));
        return out;
    }

    [[noreturn]] void fail(const QString &key, const QString &why) const;
    QString keyPath(const QString &key) const;

private:
    QJsonValue present(const QString &key, bool required) const;
    [[noreturn]] void wrongType(const QString &key, const char *expected, const QJsonValue &found) const;

    QJsonObject object_;
    QString path_;
};

// Parses `bytes` as JSON (any top-level value). Invalid JSON throws
// JsonDecodeError with the parser's reason.
QJsonValue parseJson(const QByteArray &bytes);

// Decodes `bytes` as `typeName` with `decode`; any failure becomes
// JsonDecodeError "<typeName>: <reason>".
template<typename T>
T decodeJson(const QByteArray &bytes, const QString &typeName, const std::function<T(const JsonReader &)> &decode)
{
    try {
        return decode(JsonReader(parseJson(bytes)));
    } catch (const JsonDecodeError &e) {
        throw JsonDecodeError(typeName + QStringLiteral(": ") + e.message());
    }
}

// Writes a value compactly, keys as given; callers leave out absent optional
// fields rather than writing null.
QByteArray encodeJson(const QJsonObject &object);
