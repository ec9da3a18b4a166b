#include "VoiceGlowColor.h"

#include <QString>

namespace {

bool isBlank(QChar c)
{
    // Space separators and the tab; line breaks are kept and make the text
    // fail to parse.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// An unsigned 32-bit number in base 16 with an optional leading sign (a minus
// only for zero), as the usual integer parsers accept it.
std::optional<uint32_t> parseHex(QStringView digits)
{
    bool negative = false;
    if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-')) {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    if (digits.isEmpty())
        return std::nullopt;
    uint64_t value = 0;
    for (QChar c : digits) {
        const char16_t u = c.unicode();
        int digit;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + uint64_t(digit);
        if (value > 0xffffffffu)
            return std::nullopt;
    }
    if (negative && value != 0)
        return std::nullopt;
    return uint32_t(value);
}

} // namespace

std::optional<VoiceGlowColor> VoiceGlowColor::fromHex(QStringView text)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.mid(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    if (text.startsWith(u'#'))
        text = text.mid(1);
    QString digits = text.toString();
    if (digits.size() == 3) {
        QString doubled;
        for (QChar c : digits)
            doubled += QString(2, c);
        digits = doubled;
    }
    if (digits.size() != 6)
        return std::nullopt;
    const std::optional<uint32_t> value = parseHex(digits);
    if (!value)
        return std::nullopt;
    return rgb(*value);
}
