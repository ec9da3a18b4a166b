#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>
#include <vector>

// A JSON document parsed in one pass into a flat list of values in document
// order: an array's elements, or an object's keys and values in turn, follow
// it, and every value records where the values inside it end. Strings stay in
// the source bytes (checked to be UTF-8) until they are read.
//
// The strict reader decodes every backend reply from it: building Qt's
// document instead copied every value into a tree of its own and cost more
// than the rest of storing a synced message. It accepts what Qt's parser
// accepts (a raw control character or an unknown escape in a string, "1.",
// a byte order mark, the last of duplicate keys) and fails where it fails,
// with the same reasons.
class JsonTree {
public:
    enum class Kind : quint8 { Null, False, True, Number, String, Array, Object };

    struct Node {
        Kind kind = Kind::Null;
        bool ascii = true;    // String: no byte above 127
        bool escaped = false; // String: holds backslash escapes
        bool whole = false;   // Number: written without fraction or exponent and within 64 bits
        quint32 end = 0;      // index just past this value and every value inside it
        quint32 count = 0;    // Array: elements; Object: members
        quint32 offset = 0;   // String: first byte after the opening quote
        quint32 length = 0;   // String: bytes up to the closing quote
        double number = 0;    // Number
        qint64 integer = 0;   // Number, when whole: its exact value
    };

    static constexpr quint32 root = 0;
    // Arrays and objects nest at most this deep, as in Qt's parser.
    static constexpr int nestingLimit = 1024;

    // Parses a document (an object or an array at the top). Invalid JSON
    // throws JsonDecodeError "invalid JSON at offset N: reason".
    static std::shared_ptr<const JsonTree> parse(const QByteArray &bytes);

    const Node &node(quint32 index) const { return nodes_[index]; }

    QString string(quint32 index) const;
    // The same text in UTF-8: a long string (an attachment's base64 data)
    // is copied once, not widened to UTF-16 and narrowed again.
    QByteArray utf8(quint32 index) const;
    // The bytes a string of standard Base64 stands for, decoded straight
    // from the source when it holds no escapes; nothing when it is not
    // Base64 (Base64::decode).
    std::optional<QByteArray> base64(quint32 index) const;
    bool stringEquals(quint32 index, QStringView text) const;

    // The value of the last member named `key` of the object at `object`.
    std::optional<quint32> member(quint32 object, QStringView key) const;
    QStringList keys(quint32 object) const;

    QJsonValue toJsonValue(quint32 index) const;

private:
    class Parser;

    QByteArray source_;
    std::vector<Node> nodes_;
};

QString jsonKindName(JsonTree::Kind kind);
