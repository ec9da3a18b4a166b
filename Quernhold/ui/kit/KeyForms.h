#pragma once

#include <QKeySequence>
#include <QString>

// The Linux form of the keyboard shortcuts the views name in the desktop
// original's terms: Command is Ctrl, Shift-Command Ctrl+Shift, Option Alt,
// Control-Command Ctrl+Alt, and Control with a digit Alt with that digit.
namespace KeyForms {

struct Shortcut {
    bool command = false;
    bool shift = false;
    bool option = false;
    bool control = false;
    QString key; // "A", "1", "Backspace", "/"
};

// The key sequence to bind.
QKeySequence sequence(const Shortcut &shortcut);
// The text shown in tooltips and menus ("Ctrl+Shift+A").
QString text(const Shortcut &shortcut);
// A shortcut written with the modifier symbols ("⌘⇧A", "⌥J", "⌃⌘F", "⌃1"); the
// text itself when it holds none. Unknown text is returned unchanged.
QString textFromSymbols(const QString &symbols);

} // namespace KeyForms
