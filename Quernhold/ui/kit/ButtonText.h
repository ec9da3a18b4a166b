#pragma once

#include <QString>

#include <optional>

// The tooltips and accessibility labels of the kit's buttons.
namespace ButtonText {

// A floating-panel button: the help text, else the title, else nothing.
QString hudTooltip(const std::optional<QString> &title, const std::optional<QString> &help);
// A floating-panel button: the title, else the help text, else nothing.
QString hudAccessibleName(const std::optional<QString> &title, const std::optional<QString> &help);
// An icon button reads its help text without the shortcut at its end: one
// trailing " (…)" group is dropped.
QString iconAccessibleName(const QString &help);

} // namespace ButtonText
