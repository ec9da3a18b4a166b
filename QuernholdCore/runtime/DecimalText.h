#pragma once

#include <QStringView>

#include <optional>

// A decimal 64-bit signed integer with an optional leading sign and nothing
// else; absent on any other character, on no digits and on overflow.
std::optional<qint64> parseDecimalInt64(QStringView text);
