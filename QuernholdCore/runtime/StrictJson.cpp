#include "StrictJson.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

QString jsonTypeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

JsonReader::JsonReader(const QJsonValue &value, QString path) : path_(std::move(path))
{
    if (!value.isObject()) {
        throw JsonDecodeError((path_.isEmpty() ? QStringLiteral("value") : path_) + QStringLiteral(": expected an object, found ")
                              + jsonTypeName(value));
    }
    object_ = value.toObject();
}

QString JsonReader::keyPath(const QString &key) const
{
    return path_.isEmpty() ? key : path_ + u'.' + key;
}

void JsonReader::fail(const QString &key, const QString &why) const
{
    throw JsonDecodeError(QStringLiteral("key \"") + keyPath(key) + QStringLiteral("\": ") + why);
}

void JsonReader::wrongType(const QString &key, const char *expected, const QJsonValue &found) const
{
    fail(key, QStringLiteral("expected %1, found %2").arg(QString::fromLatin1(expected), jsonTypeName(found)));
}

bool JsonReader::has(const QString &key) const
{
    const auto it = object_.constFind(key);
    return it != object_.constEnd() && !it->isNull();
}

QJsonValue JsonReader::present(const QString &key, bool required) const
{
    const auto it = object_.constFind(key);
    if (it == object_.constEnd() || it->isNull()) {
        if (required)
            fail(key, QStringLiteral("required value is missing"));
        return QJsonValue(QJsonValue::Undefined);
    }
    return *it;
}

QString JsonReader::string(const QString &key) const
{
    const QJsonValue v = present(key, true);
    if (!v.isString())
        wrongType(key, "a string", v);
    return v.toString();
}

std::optional<QString> JsonReader::optionalString(const QString &key) const
{
    const QJsonValue v = present(key, false);
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isString())
        wrongType(key, "a string", v);
    return v.toString();
}

static bool integral(double d)
{
    return std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= 9007199254740992.0;
}

qint64 JsonReader::integer(const QString &key) const
{
    const QJsonValue v = present(key, true);
    if (!v.isDouble() || !integral(v.toDouble()))
        wrongType(key, "an integer", v);
    return qint64(v.toDouble());
}

std::optional<qint64> JsonReader::optionalInteger(const QString &key) const
{
    const QJsonValue v = present(key, false);
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isDouble() || !integral(v.toDouble()))
        wrongType(key, "an integer", v);
    return qint64(v.toDouble());
}

double JsonReader::number(const QString &key) const
{
    const QJsonValue v = present(key, true);
    if (!v.isDouble())
        wrongType(key, "a number", v);
    return v.toDouble();
}

std::optional<double> JsonReader::optionalNumber(const QString &key) const
{
    const QJsonValue v = present(key, false);
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isDouble())
        wrongType(key, "a number", v);
    return v.toDouble();
}

bool JsonReader::boolean(const QString &key) const
{
    const QJsonValue v = present(key, true);
    if (!v.isBool())
        wrongType(key, "a boolean", v);
    return v.toBool();
}

std::optional<bool> JsonReader::optionalBoolean(const QString &key) const
{
    const QJsonValue v = present(key, false);
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isBool())
        wrongType(key, "a boolean", v);
    return v.toBool();
}

JsonReader JsonReader::objectAt(const QString &key) const
{
    const QJsonValue v = present(key, true);
    if (!v.isObject())
        wrongType(key, "an object", v);
    return JsonReader(v, keyPath(key));
}

std::optional<JsonReader> JsonReader::optionalObjectAt(const QString &key) const
{
    const QJsonValue v = present(key, false);
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isObject())
        wrongType(key, "an object", v);
    return JsonReader(v, keyPath(key));
}

QJsonArray JsonReader::array(const QString &key) const
{
    const QJsonValue v = present(key, true);
    if (!v.isArray())
        wrongType(key, "an array", v);
    return v.toArray();
}

std::optional<QJsonArray> JsonReader::optionalArray(const QString &key) const
{
    const QJsonValue v = present(key, false);
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isArray())
        wrongType(key, "an array", v);
    return v.toArray();
}

static QStringList strings(const JsonReader &reader, const QString &key, const QJsonArray &array)
{
    QStringList out;
    out.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue v = array.at(i);
        if (!v.isString())
            reader.fail(key + u'[' + QString::number(i) + u']', QStringLiteral("expected a string, found ") + jsonTypeName(v));
        out.append(v.toString());
    }
    return out;
}

QStringList JsonReader::stringList(const QString &key) const
{
    return strings(*this, key, array(key));
}

std::optional<QStringList> JsonReader::optionalStringList(const QString &key) const
{
    auto a = optionalArray(key);
    if (!a)
        return std::nullopt;
    return strings(*this, key, *a);
}

QJsonValue parseJson(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        throw JsonDecodeError(QStringLiteral("invalid JSON at offset %1: %2").arg(error.offset).arg(error.errorString()));
    }
    if (document.isObject())
        return document.object();
    if (document.isArray())
        return document.array();
    return QJsonValue(QJsonValue::Null);
}

QByteArray encodeJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
