/*
 * Decodes JSON by walking a parsed JsonTree that all readers of one document share; a reader is
 * little more than a node index and the pieces of its path. The typed getters go through
 * present(), which treats null as absent, and typed(), which checks the node's kind, so every
 * mismatch ends in a JsonDecodeError naming the key. Arrays are walked by index: the first element
 * follows the array's own node, and a node's end leads to the next sibling. The functions at the
 * end convert between bytes and Qt's own JSON values.
 */
#include "StrictJson.h"

#include "JsonArrayEncoding.h"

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
    // Reached for Undefined, which Qt returns when looking up a member that does not exist.
    return QStringLiteral("nothing");
}

JsonReader JsonReader::parse(const QByteArray &bytes)
{
    // Both path parts are empty and element is -1, so path() is empty at the top and failure texts
    // say "value" instead.
    JsonReader reader(JsonTree::parse(bytes), JsonTree::root, QString(), QString(), -1);
    reader.requireObject();
    return reader;
}

// Writes the object out as compact JSON and parses it again, so that values built in memory are
// read through the same tree as received bytes. The path is stored first because the failure text
// needs it.
JsonReader::JsonReader(const QJsonValue &value, QString path) : parentPath_(std::move(path))
{
    if (!value.isObject()) {
        throw JsonDecodeError((parentPath_.isEmpty() ? QStringLiteral("value") : parentPath_)
                              + QStringLiteral(": expected an object, found ") + jsonTypeName(value));
    }
    tree_ = JsonTree::parse(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

JsonReader::JsonReader(std::shared_ptr<const JsonTree> tree, quint32 index, QString parentPath, QString key,
                       qsizetype element)
    : tree_(std::move(tree)), index_(index), parentPath_(std::move(parentPath)), key_(std::move(key)), element_(element)
{
}

void JsonReader::requireObject() const
{
    const JsonTree::Kind kind = tree_->node(index_).kind;
    if (kind != JsonTree::Kind::Object) {
        const QString where = path();
        throw JsonDecodeError((where.isEmpty() ? QStringLiteral("value") : where) + QStringLiteral(": expected an object, found ")
                              + jsonKindName(kind));
    }
}

QJsonObject JsonReader::object() const
{
    return tree_->toJsonValue(index_).toObject();
}

// An element reader carries its array's path as parent and no key, so the index is tested first.
// With parent "payload.parts" and element 2 this gives "payload.parts[2]", and keyPath("id") on
// that reader gives "payload.parts[2].id".
QString JsonReader::path() const
{
    if (element_ >= 0)
        return parentPath_ + u'[' + QString::number(element_) + u']';
    if (key_.isEmpty())
        return parentPath_;
    return parentPath_.isEmpty() ? key_ : parentPath_ + u'.' + key_;
}

QString JsonReader::keyPath(const QString &key) const
{
    const QString where = path();
    return where.isEmpty() ? key : where + u'.' + key;
}

void JsonReader::fail(const QString &key, const QString &why) const
{
    throw JsonDecodeError(QStringLiteral("key \"") + keyPath(key) + QStringLiteral("\": ") + why);
}

void JsonReader::wrongType(const QString &key, const char *expected, quint32 found) const
{
    fail(key, QStringLiteral("expected %1, found %2").arg(QString::fromLatin1(expected), jsonKindName(tree_->node(found).kind)));
}

// Returns the node index of the member's value. Null is filtered out here, before any kind is
// compared, so an optional getter returns nothing for null instead of failing on its type.
std::optional<quint32> JsonReader::present(const QString &key, bool required) const
{
    const auto found = tree_->member(index_, key);
    if (!found || tree_->node(*found).kind == JsonTree::Kind::Null) {
        if (required)
            fail(key, QStringLiteral("required value is missing"));
        return std::nullopt;
    }
    return found;
}

bool JsonReader::has(const QString &key) const
{
    return present(key, false).has_value();
}

QStringList JsonReader::keys() const
{
    return tree_->keys(index_);
}

std::optional<quint32> JsonReader::typed(const QString &key, bool required, JsonTree::Kind kind, const char *expected) const
{
    const auto v = present(key, required);
    if (v) {
        const JsonTree::Kind found = tree_->node(*v).kind;
        // The tree has separate kinds for true and false. Callers wanting a boolean ask for True,
        // and this lets False pass as well.
        const bool boolean = kind == JsonTree::Kind::True && found == JsonTree::Kind::False;
        if (found != kind && !boolean)
            wrongType(key, expected, *v);
    }
    return v;
}

QString JsonReader::string(const QString &key) const
{
    // Dereferencing is sound because typed() throws when a required value is absent; the other
    // required getters rely on the same rule.
    return tree_->string(*typed(key, true, JsonTree::Kind::String, "a string"));
}

QByteArray JsonReader::utf8String(const QString &key) const
{
    return tree_->utf8(*typed(key, true, JsonTree::Kind::String, "a string"));
}

std::optional<QByteArray> JsonReader::base64String(const QString &key) const
{
    return tree_->base64(*typed(key, true, JsonTree::Kind::String, "a string"));
}

std::optional<QString> JsonReader::optionalString(const QString &key) const
{
    const auto v = typed(key, false, JsonTree::Kind::String, "a string");
    return v ? std::optional(tree_->string(*v)) : std::nullopt;
}

// Accepts whole numbers up to 2^53 in magnitude, the range in which a double holds every integer
// exactly; the limit also keeps the cast to qint64 in range. So 3.0 passes as 3, while 3.5 and
// 1e16 are refused.
static bool integral(double d)
{
    return std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= 9007199254740992.0;
}

std::optional<qint64> JsonReader::integerAt(const QString &key, bool required) const
{
    const auto v = typed(key, required, JsonTree::Kind::Number, "an integer");
    if (!v)
        return std::nullopt;
    const double d = tree_->node(*v).number;
    if (!integral(d))
        wrongType(key, "an integer", *v);
    return qint64(d);
}

qint64 JsonReader::integer(const QString &key) const
{
    return *integerAt(key, true);
}

std::optional<qint64> JsonReader::optionalInteger(const QString &key) const
{
    return integerAt(key, false);
}

double JsonReader::number(const QString &key) const
{
    return tree_->node(*typed(key, true, JsonTree::Kind::Number, "a number")).number;
}

std::optional<double> JsonReader::optionalNumber(const QString &key) const
{
    const auto v = typed(key, false, JsonTree::Kind::Number, "a number");
    return v ? std::optional(tree_->node(*v).number) : std::nullopt;
}

bool JsonReader::boolean(const QString &key) const
{
    // The node's kind is the value itself: typed() has left only True or False, so comparing with
    // True yields the boolean.
    return tree_->node(*typed(key, true, JsonTree::Kind::True, "a boolean")).kind == JsonTree::Kind::True;
}

std::optional<bool> JsonReader::optionalBoolean(const QString &key) const
{
    const auto v = typed(key, false, JsonTree::Kind::True, "a boolean");
    return v ? std::optional(tree_->node(*v).kind == JsonTree::Kind::True) : std::nullopt;
}

JsonReader JsonReader::objectAt(const QString &key) const
{
    // The child reader shares ownership of the tree, so it stays usable after the reader it came
    // from is gone.
    return JsonReader(tree_, *typed(key, true, JsonTree::Kind::Object, "an object"), path(), key, -1);
}

std::optional<JsonReader> JsonReader::optionalObjectAt(const QString &key) const
{
    const auto v = typed(key, false, JsonTree::Kind::Object, "an object");
    if (!v)
        return std::nullopt;
    return JsonReader(tree_, *v, path(), key, -1);
}

std::optional<JsonReader::Elements> JsonReader::elements(const QString &key, bool required) const
{
    const auto v = typed(key, required, JsonTree::Kind::Array, "an array");
    if (!v)
        return std::nullopt;
    // An array's first element is the node right after the array's own. When count is 0 that index
    // belongs to something else or lies past the end, so it may be read only while elements
    // remain.
    return Elements{*v + 1, tree_->node(*v).count, keyPath(key)};
}

// For a list at the top of the document the path is empty, so its elements are named "[0]", "[1]"
// and so on in failure texts.
JsonReader::Elements JsonReader::topElements() const
{
    const JsonTree::Kind kind = tree_->node(index_).kind;
    if (kind != JsonTree::Kind::Array) {
        const QString where = path();
        throw JsonDecodeError((where.isEmpty() ? QStringLiteral("value") : where) + QStringLiteral(": expected an array, found ")
                              + jsonKindName(kind));
    }
    return Elements{index_ + 1, tree_->node(index_).count, path()};
}

std::optional<QJsonArray> JsonReader::optionalArray(const QString &key) const
{
    const auto found = elements(key, false);
    if (!found)
        return std::nullopt;
    // Stepping back one from the first element gives the array's own node, undoing the + 1 made in
    // elements(). This holds for an empty array too.
    return tree_->toJsonValue(found->first - 1).toArray();
}

QJsonArray JsonReader::array(const QString &key) const
{
    return tree_->toJsonValue(elements(key, true)->first - 1).toArray();
}

std::optional<QStringList> JsonReader::optionalStringList(const QString &key) const
{
    const auto found = elements(key, false);
    if (!found)
        return std::nullopt;
    return strings(key, *found);
}

QStringList JsonReader::stringList(const QString &key) const
{
    return strings(key, *elements(key, true));
}

QStringList JsonReader::strings(const QString &key, const Elements &found) const
{
    QStringList out;
    out.reserve(found.count);
    quint32 index = found.first;
    for (quint32 i = 0; i < found.count; ++i) {
        const JsonTree::Kind kind = tree_->node(index).kind;
        // The index becomes part of the key, so a bad second entry of "labels" is reported as key
        // "labels[1]", after the reader's own path if it has one.
        if (kind != JsonTree::Kind::String)
            fail(key + u'[' + QString::number(i) + u']', QStringLiteral("expected a string, found ") + jsonKindName(kind));
        out.append(tree_->string(index));
        // Goes to end rather than index + 1, the same step decodeElements() uses to pass over
        // whatever a node contains.
        index = tree_->node(index).end;
    }
    return out;
}


// Unlike JsonReader::parse(), this takes an array as well as an object at the top. A document that
// is neither comes back as null without an error.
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

// Qt writes U+FEFF raw, and a reader (Qt's own among them) drops it where it
// opens a string: escaped, the value reads back as it was written. Outside
// strings the writer puts only ASCII, so every such byte run is in one.
static QByteArray escapingByteOrderMarks(QByteArray json)
{
    // The mark's three UTF-8 bytes become six ASCII characters: a backslash, the letter u and four
    // hex digits. The doubled backslash in the source writes a single one.
    if (json.contains("\xEF\xBB\xBF"))
        json.replace("\xEF\xBB\xBF", "\\ufeff");
    return json;
}

QByteArray encodeJson(const QJsonObject &object)
{
    return escapingByteOrderMarks(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QByteArray encodeJson(const QJsonArray &array)
{
    return escapingByteOrderMarks(QJsonDocument(array).toJson(QJsonDocument::Compact));
}
