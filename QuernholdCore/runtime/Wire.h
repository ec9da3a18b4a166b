#pragma once

#include "StrictJson.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <tuple>
#include <type_traits>

// Wire types: one plain value type per JSON object exchanged with a peer, one
// field per key. A wire type describes its fields once,
//
//     static auto wireFields()
//     {
//         using W = GmailHeader;
//         return std::tuple{Wire::field(u"name", &W::name), Wire::field(u"value", &W::value)};
//     }
//
// and, when it is decoded as a whole reply, names itself for failure texts:
//
//     static constexpr const char *wireName = "GmailMessage";
//
// The functions of namespace Wire do the rest: Wire::decode<T>(bytes) and
// Wire::fromJson<T>(reader) read it through the strict reader (StrictJson.h),
// Wire::toJson(value) and Wire::encode(value) write it.
//
// A field's C++ type gives its JSON type:
//   QString          a string
//   qint64, int      an integer (a number without fraction)
//   double           a number
//   bool             a boolean
//   QStringList      an array of strings
//   QByteArray       bytes, as a string in standard Base64 with padding
//   QList<W>         an array of objects, W a wire type
//   W                an object, W a wire type
//   QMap<QString, V> an object whose every member is a V (any of these types)
//   std::optional<V> a V that may be absent
// A required field that is missing or null, or any value of another JSON type,
// fails the whole decode; a missing key and null both mean absent; unknown
// keys are ignored. Fields are read in the order they are listed, so that the
// first of several faults is the one reported. Encoding leaves absent fields
// out (a map member that is absent is written as null, since its key carries
// meaning) and writes the keys in sorted order, the order of Qt's objects.

namespace Wire {

template<typename T, typename V>
struct Field {
    QStringView name;
    V T::*member;
    using Value = V;

    // The key as the reader takes it; it points into the literal, so making
    // it allocates nothing.
    QString key() const { return QString::fromRawData(reinterpret_cast<const QChar *>(name.data()), name.size()); }
};

template<typename T, typename V, std::size_t N>
constexpr Field<T, V> field(const char16_t (&name)[N], V T::*member)
{
    return {QStringView(name, qsizetype(N - 1)), member};
}

template<typename T>
concept Object = requires { T::wireFields(); };

template<typename V>
struct Value;

template<Object T>
T fromJson(const JsonReader &json);

template<Object T>
QJsonObject toJson(const T &value);

// How one field's value is read from and written to JSON: a value the strict
// reader reads itself, with its required and its may-be-absent reader.
template<typename V, auto required, auto optional>
struct Scalar {
    static V read(const JsonReader &json, const QString &key) { return V((json.*required)(key)); }
    static std::optional<V> readOptional(const JsonReader &json, const QString &key)
    {
        auto value = (json.*optional)(key);
        if constexpr (std::is_same_v<decltype(value), std::optional<V>>)
            return value;
        else
            return value ? std::optional(V(*value)) : std::nullopt;
    }
    static QJsonValue write(const V &value)
    {
        if constexpr (std::is_same_v<V, QStringList>)
            return QJsonArray::fromStringList(value);
        else
            return value;
    }
};

template<>
struct Value<QString> : Scalar<QString, &JsonReader::string, &JsonReader::optionalString> {};
template<>
struct Value<qint64> : Scalar<qint64, &JsonReader::integer, &JsonReader::optionalInteger> {};
template<>
struct Value<int> : Scalar<int, &JsonReader::integer, &JsonReader::optionalInteger> {};
template<>
struct Value<double> : Scalar<double, &JsonReader::number, &JsonReader::optionalNumber> {};
template<>
struct Value<bool> : Scalar<bool, &JsonReader::boolean, &JsonReader::optionalBoolean> {};
template<>
struct Value<QStringList> : Scalar<QStringList, &JsonReader::stringList, &JsonReader::optionalStringList> {};

template<>
struct Value<QByteArray> {
    static QByteArray read(const JsonReader &json, const QString &key) { return bytes(json, key, json.string(key)); }
    static std::optional<QByteArray> readOptional(const JsonReader &json, const QString &key)
    {
        const std::optional<QString> text = json.optionalString(key);
        return text ? std::optional(bytes(json, key, *text)) : std::nullopt;
    }
    static QJsonValue write(const QByteArray &value) { return QString::fromLatin1(value.toBase64()); }

private:
    static QByteArray bytes(const JsonReader &json, const QString &key, const QString &text)
    {
        auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            json.fail(key, QStringLiteral("expected Base64 text"));
        return std::move(*decoded);
    }
};

template<Object T>
struct Value<T> {
    static T read(const JsonReader &json, const QString &key) { return fromJson<T>(json.objectAt(key)); }
    static std::optional<T> readOptional(const JsonReader &json, const QString &key)
    {
        const auto object = json.optionalObjectAt(key);
        return object ? std::optional(fromJson<T>(*object)) : std::nullopt;
    }
    static QJsonValue write(const T &value) { return toJson(value); }
};

template<Object T>
struct Value<QList<T>> {
    static QList<T> read(const JsonReader &json, const QString &key) { return json.list<T>(key, &fromJson<T>); }
    static std::optional<QList<T>> readOptional(const JsonReader &json, const QString &key)
    {
        return json.optionalList<T>(key, &fromJson<T>);
    }
    static QJsonValue write(const QList<T> &value)
    {
        QJsonArray out;
        for (const T &element : value)
            out.append(toJson(element));
        return out;
    }
};

template<typename V>
struct Value<QMap<QString, V>> {
    static QMap<QString, V> read(const JsonReader &json, const QString &key)
    {
        return members(json.objectAt(key));
    }
    static std::optional<QMap<QString, V>> readOptional(const JsonReader &json, const QString &key)
    {
        const auto object = json.optionalObjectAt(key);
        return object ? std::optional(members(*object)) : std::nullopt;
    }
    static QJsonValue write(const QMap<QString, V> &value)
    {
        QJsonObject out;
        for (auto it = value.constBegin(); it != value.constEnd(); ++it)
            out.insert(it.key(), Value<V>::write(it.value()));
        return out;
    }

private:
    static QMap<QString, V> members(const JsonReader &object)
    {
        QMap<QString, V> out;
        for (const QString &name : object.keys())
            out.insert(name, Value<V>::read(object, name));
        return out;
    }
};

// Absent is left out of an object (see fieldToJson) and written as null
// anywhere else.
template<typename V>
struct Value<std::optional<V>> {
    static std::optional<V> read(const JsonReader &json, const QString &key) { return Value<V>::readOptional(json, key); }
    static QJsonValue write(const std::optional<V> &value)
    {
        return value ? Value<V>::write(*value) : QJsonValue(QJsonValue::Null);
    }
};

template<typename V>
inline constexpr bool isOptional = false;
template<typename V>
inline constexpr bool isOptional<std::optional<V>> = true;

template<Object T>
T fromJson(const JsonReader &json)
{
    T out{};
    std::apply(
        [&](const auto &...f) {
            ((out.*(f.member) = Value<typename std::decay_t<decltype(f)>::Value>::read(json, f.key())), ...);
        },
        T::wireFields());
    return out;
}

template<Object T>
QJsonObject toJson(const T &value)
{
    QJsonObject out;
    std::apply(
        [&](const auto &...f) {
            auto one = [&](const auto &fieldInfo) {
                using V = typename std::decay_t<decltype(fieldInfo)>::Value;
                const V &v = value.*(fieldInfo.member);
                if constexpr (isOptional<V>) {
                    if (!v)
                        return;
                }
                out.insert(fieldInfo.key(), Value<V>::write(v));
            };
            (one(f), ...);
        },
        T::wireFields());
    return out;
}

// Decodes a whole reply; any failure throws JsonDecodeError
// "<wireName>: <reason>".
template<Object T>
T decode(const QByteArray &bytes)
{
    return decodeJson<T>(bytes, QString::fromLatin1(T::wireName), &fromJson<T>);
}

// The value as compact JSON.
template<Object T>
QByteArray encode(const T &value)
{
    return encodeJson(toJson(value));
}

} // namespace Wire
