#pragma once

#include <QtGlobal>

#include <cmath>
#include <limits>

// A floating value as a 64-bit integer, truncated toward zero and clamped to
// the integer's range; not a number gives 0. Converting a double outside that
// range directly is undefined behaviour, and a damaged database or a hostile
// reply can hold any double.
inline qint64 clampedInt64(double value)
{
    if (std::isnan(value))
        return 0;
    // 2^63 is exactly representable; every double below it converts.
    constexpr double limit = 9223372036854775808.0;
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    if (value <= -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(value);
}

// Seconds since 1970 as whole milliseconds, clamped as above.
inline qint64 clampedMilliseconds(double seconds)
{
    return clampedInt64(seconds * 1000.0);
}
