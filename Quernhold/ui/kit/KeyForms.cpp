/*
 * Builds Qt key sequences from modifier flags and a key, and rewrites symbol-written shortcuts as
 * readable text. The symbol parser fills a Shortcut, text() formats it, and both rest on
 * sequence(), so the shown text and the bound keys follow one mapping. Nothing is kept between
 * calls.
 */
#include "KeyForms.h"

#include <QStringList>

QKeySequence KeyForms::sequence(const Shortcut &shortcut)
{
    // A digit moves Control to Alt: Control with "1" gives "Alt+1", while Control with "F" gives
    // "Meta+F".
    const bool digit = shortcut.key.size() == 1 && shortcut.key[0].isDigit();
    QStringList parts;
    if (shortcut.command)
        parts << QStringLiteral("Ctrl");
    // Control beside Command adds Alt; Control with a digit is Alt; Control
    // alone with another key stays Control's own key (Meta).
    if (shortcut.option || (shortcut.control && (shortcut.command || digit)))
        parts << QStringLiteral("Alt");
    if (shortcut.shift)
        parts << QStringLiteral("Shift");
    if (shortcut.control && !shortcut.command && !digit)
        parts << QStringLiteral("Meta");
    parts << shortcut.key;
    return QKeySequence::fromString(parts.join(u'+'), QKeySequence::PortableText);
}

QString KeyForms::text(const Shortcut &shortcut)
{
    return sequence(shortcut).toString(QKeySequence::PortableText);
}

QString KeyForms::textFromSymbols(const QString &symbols)
{
    Shortcut shortcut;
    qsizetype i = 0;
    bool any = false;
    for (; i < symbols.size(); ++i) {
        const char16_t c = symbols[i].unicode();
        if (c == u'⌘')
            shortcut.command = true;
        else if (c == u'⇧')
            shortcut.shift = true;
        else if (c == u'⌥')
            shortcut.option = true;
        else if (c == u'⌃')
            shortcut.control = true;
        else
            break;
        any = true;
    }
    // Text with no leading modifier, or with modifiers and no key after them, comes back as it
    // was.
    if (!any || i == symbols.size())
        return symbols;
    // For "⌃⌘F" the loop stops at i = 2, the key is "F", and the result is "Ctrl+Alt+F".
    QString key = symbols.mid(i);
    if (key == QStringLiteral("⌫"))
        key = QStringLiteral("Backspace");
    else if (key == QStringLiteral("↩") || key == QStringLiteral("⏎"))
        key = QStringLiteral("Return");
    else if (key == QStringLiteral("⎋"))
        key = QStringLiteral("Esc");
    else if (key.size() == 1)
        key = key.toUpper();
    shortcut.key = key;
    const QString shown = text(shortcut);
    return shown.isEmpty() ? symbols : shown;
}
