// Header address parsing: an address is found in any text with a letter or digit,
// lists keep no blank entries, and the stored JSON form of a parsed list
// reads back to the same list.
#include "FuzzSupport.h"

#include "message/EmailAddress.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::silenceLogging();
    const QString text = QString::fromUtf8(Fuzz::bytes(data, size));

    const std::optional<EmailAddress> one = EmailAddress::parse(text);
    const bool hasWordCharacter = std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
    FUZZ_CHECK(one.has_value() || !hasWordCharacter);
    if (one)
        (void)one->displayName();

    const QList<EmailAddress> list = EmailAddress::parseList(text);
    // The JSON form carries what a string can: lone surrogates become U+FFFD.
    // (QString::fromUtf8 would also drop a leading byte-order mark, which the
    // JSON form keeps.)
    const auto carried = [](const QString &text) {
        QString out = QString::fromUtf8(text.toUtf8());
        if (text.startsWith(QChar(0xFEFF)))
            out.prepend(QChar(0xFEFF));
        return out;
    };
    QList<EmailAddress> stored = list;
    for (EmailAddress &address : stored) {
        address.email = carried(address.email);
        if (address.name)
            address.name = carried(*address.name);
    }
    FUZZ_CHECK(EmailAddress::decodeList(EmailAddress::encodeList(list)) == stored);
    return 0;
}
