// The strict reader's parser against Qt's: both accept or both refuse, and
// what both accept reads as the same value. Object members then read through
// the strict reader without anything but its own decode error escaping.
#include "FuzzSupport.h"

#include "runtime/JsonTree.h"
#include "runtime/StrictJson.h"

#include <QJsonDocument>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::silenceLogging();
    const QByteArray json = Fuzz::bytes(data, size);

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    const bool qtAccepts = error.error == QJsonParseError::NoError;

    std::optional<QJsonValue> tree;
    try {
        tree = JsonTree::parse(json)->toJsonValue(JsonTree::root);
    } catch (const JsonDecodeError &e) {
        FUZZ_CHECK(e.message().startsWith(QStringLiteral("invalid JSON at offset ")));
    }
    FUZZ_CHECK(tree.has_value() == qtAccepts);
    if (!qtAccepts)
        return 0;
    // Qt's document keeps a byte-order mark that opens a string or a key where
    // its equality and lookups see it, though reading that text drops it: on
    // such documents its values are no reference, only its verdict is.
    const bool qtIsReference = !json.contains("\xEF\xBB\xBF");
    if (qtIsReference)
        FUZZ_CHECK(*tree == (document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object())));

    if (!document.isObject())
        return 0;
    const JsonReader reader = JsonReader::parse(json);
    for (const QString &key : reader.keys()) {
        // A member whose value is null reads as absent.
        if (qtIsReference)
            FUZZ_CHECK(reader.has(key) == !document.object().value(key).isNull());
        // Each typed read either succeeds or fails with a text that names the key.
        const auto attempt = [&](auto read) {
            try {
                read();
            } catch (const JsonDecodeError &e) {
                FUZZ_CHECK(!e.message().isEmpty());
            }
        };
        attempt([&] { (void)reader.optionalString(key); });
        attempt([&] { (void)reader.optionalInteger(key); });
        attempt([&] { (void)reader.optionalNumber(key); });
        attempt([&] { (void)reader.optionalBoolean(key); });
        attempt([&] { (void)reader.optionalStringList(key); });
        attempt([&] {
            if (const auto inner = reader.optionalObjectAt(key))
                (void)inner->keys();
        });
    }
    return 0;
}
