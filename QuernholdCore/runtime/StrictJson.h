#pragma once

#include "Error.h"
#include "JsonTree.h"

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

// Reads one JSON object. Its path ("payload.parts[2]") names it in failure
// texts; it is put together only when a text needs it.
class JsonReader {
public:
    // Parses `bytes` and reads the object at its top.
    static JsonReader parse(const QByteArray &bytes);
    // Parses `bytes`, whose top must be an array of objects, and decodes each
    // element with `element` (failures name the element's index).
    template<typename T>
    static QList<T> parseList(const QByteArray &bytes, const std::function<T(const JsonReader &)> &element)
    {
        const JsonReader top(JsonTree::parse(bytes), JsonTree::root, QString(), QString(), -1);
        return top.decodeElements<T>(top.topElements(), element);
    }
    // Reads a value built in memory (tools and tests); it must be an object.
    JsonReader(const QJsonValue &value, QString path = {});

    QJsonObject object() const;
    QString path() const;
    bool has(const QString &key) const;
    // The member names, each once.
    QStringList keys() const;

    QString string(const QString &key) const;
    // A required string as UTF-8 bytes, for long texts read as bytes.
    QByteArray utf8String(const QString &key) const;
    // A required string of standard Base64, decoded; nothing when the text
    // is not Base64.
    std::optional<QByteArray> base64String(const QString &key) const;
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
        return decodeElements<T>(*elements(key, true), element);
    }
    template<typename T>
    std::optional<QList<T>> optionalList(const QString &key, const std::function<T(const JsonReader &)> &element) const
    {
        const auto found = elements(key, false);
        if (!found)
            return std::nullopt;
        return decodeElements<T>(*found, element);
    }

    [[noreturn]] void fail(const QString &key, const QString &why) const;
    QString keyPath(const QString &key) const;

private:
    // The elements of one array: where the first is, how many, and the
    // array's path.
    struct Elements {
        quint32 first;
        quint32 count;
        QString path;
    };

    JsonReader(std::shared_ptr<const JsonTree> tree, quint32 index, QString parentPath, QString key, qsizetype element);
    void requireObject() const;
    std::optional<quint32> present(const QString &key, bool required) const;
    // The value under `key` when present, failing when it is not of `kind`
    // (True stands for either boolean).
    std::optional<quint32> typed(const QString &key, bool required, JsonTree::Kind kind, const char *expected) const;
    std::optional<qint64> integerAt(const QString &key, bool required) const;
    [[noreturn]] void wrongType(const QString &key, const char *expected, quint32 found) const;
    std::optional<Elements> elements(const QString &key, bool required) const;
    // The elements of the array this reader stands on.
    Elements topElements() const;
    QStringList strings(const QString &key, const Elements &found) const;
    JsonReader element(const Elements &elements, quint32 index, qsizetype position) const
    {
        JsonReader reader(tree_, index, elements.path, QString(), position);
        reader.requireObject();
        return reader;
    }

    template<typename T>
    QList<T> decodeElements(const Elements &found, const std::function<T(const JsonReader &)> &decode) const
    {
        QList<T> out;
        out.reserve(found.count);
        quint32 index = found.first;
        for (quint32 i = 0; i < found.count; ++i) {
            out.append(decode(element(found, index, i)));
            index = tree_->node(index).end;
        }
        return out;
    }

    std::shared_ptr<const JsonTree> tree_;
    quint32 index_ = JsonTree::root;
    // The path is parentPath_ followed by ".key_" for a member or "[element_]"
    // for an array element; parentPath_ alone for a reader made directly.
    QString parentPath_;
    QString key_;
    qsizetype element_ = -1;
};

// Parses `bytes` as JSON into Qt's document (tools and tests that handle
// values in memory). Invalid JSON throws JsonDecodeError with the parser's
// reason.
QJsonValue parseJson(const QByteArray &bytes);

// Decodes `bytes` as `typeName` with `decode`; any failure becomes
// JsonDecodeError "<typeName>: <reason>".
template<typename T>
T decodeJson(const QByteArray &bytes, const QString &typeName, const std::function<T(const JsonReader &)> &decode)
{
    try {
        return decode(JsonReader::parse(bytes));
    } catch (const JsonDecodeError &e) {
        throw JsonDecodeError(typeName + QStringLiteral(": ") + e.message());
    }
}

// Decodes `bytes`, an array of objects, as a list of `typeName` with
// `element`; any failure becomes JsonDecodeError "<typeName>: <reason>".
template<typename T>
QList<T> decodeJsonList(const QByteArray &bytes, const QString &typeName,
                        const std::function<T(const JsonReader &)> &element)
{
    try {
        return JsonReader::parseList<T>(bytes, element);
    } catch (const JsonDecodeError &e) {
        throw JsonDecodeError(typeName + QStringLiteral(": ") + e.message());
    }
}

// Writes a value compactly, keys as given; callers leave out absent optional
// fields rather than writing null.
QByteArray encodeJson(const QJsonObject &object);
