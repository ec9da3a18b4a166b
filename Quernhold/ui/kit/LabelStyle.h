#pragma once

#include "database/Records.h"

#include <QColor>
#include <QString>

#include <optional>

// How a Gmail label is shown: its short name and its colour.
namespace LabelStyle {

// The last non-empty part of the name split at "/"; the whole name when none.
QString displayName(const LabelRecord &label);
// "#RRGGBB" (spaces and tabs at the ends and one "#" dropped, then exactly six
// characters of one hexadecimal number) as an opaque sRGB colour; nothing for
// any other text.
std::optional<QColor> readColor(const QString &text);
// The stored background colour when it reads as one; else one of eight
// standard colours chosen by the label's id, the same on every run.
QColor color(const LabelRecord &label, bool dark);
// The eight standard colours in order: blue, green, orange, purple, pink,
// teal, indigo, red.
QColor standardColor(int index, bool dark);

} // namespace LabelStyle
