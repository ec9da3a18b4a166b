/*
 * Reads a signed decimal by building the value as a negative number and flipping it at the end:
 * "42" goes 0, -4, -42, then 42.
 */
#include "DecimalText.h"

#include <limits>

std::optional<qint64> parseDecimalInt64(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Accumulate on the negative side so that the smallest value fits.
        if (__builtin_mul_overflow(value, qint64(10), &value) || __builtin_sub_overflow(value, qint64(digit), &value))
            return std::nullopt;
    }
    if (!negative) {
        // The smallest value has no positive counterpart: "9223372036854775808" is refused here,
        // while the same digits after a minus are kept.
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}
