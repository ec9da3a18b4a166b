#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Type-ahead completion of an editable combo box: typing the first letters of
// an item fills in the rest of it, selected, so that the next letter replaces
// the filled-in part.
namespace ComboCompletion {

struct Completion {
    QString text;           // what the field now holds
    qsizetype selectionStart; // the filled-in part runs from here to the end
};

// `typed`: the field's text after an edit; `deleting`: the edit removed text
// (then nothing is filled in, so that deleting is possible). The first item,
// in list order, that starts with the typed text (ignoring case) and is
// longer than it completes it.
std::optional<Completion> complete(const QString &typed, const QStringList &items, bool deleting);

} // namespace ComboCompletion
