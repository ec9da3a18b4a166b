/*
 * Picks the shortcut hints for the current view and decides how many fit in the bar. Three flags
 * select one of three fixed lists, and hintMaps() turns the chosen one into maps that QML can
 * read. Fitting is separate and stateless: the caller passes measured widths to fit() and gets
 * back a count.
 */
#include "ShortcutHintModel.h"

#include "ui/kit/KeyForms.h"
#include "ui/kit/ShortcutHints.h"
#include "ui/list/AttachmentChipsFit.h"

#include <QVariantMap>

#include <algorithm>

namespace {

using Hint = ShortcutHintModel::Hint;

// Serves both as the label and as the mark by which hints() finds the entry to remove, so the
// lists must use this constant.
const QString remindTitle = QStringLiteral("Remind Me");

const QList<Hint> &listHints()
{
    // Two keys in one entry share a title: J and K both stand before "Move".
    static const QList<Hint> hints = {
        {{QStringLiteral("E")}, QStringLiteral("Done")},
        {{QStringLiteral("H")}, remindTitle},
        {{QStringLiteral("C")}, QStringLiteral("Compose")},
        {{QStringLiteral("/")}, QStringLiteral("Search")},
        {{QStringLiteral("⌘K")}, QStringLiteral("Commands")},
        {{QStringLiteral("J"), QStringLiteral("K")}, QStringLiteral("Move")},
        {{QStringLiteral("X")}, QStringLiteral("Select")},
    };
    return hints;
}

const QList<Hint> &conversationHints()
{
    static const QList<Hint> hints = {
        {{QStringLiteral("E")}, QStringLiteral("Done")},
        {{QStringLiteral("H")}, remindTitle},
        {{QStringLiteral("R")}, QStringLiteral("Reply")},
        {{QStringLiteral("↩")}, QStringLiteral("Reply All")},
        {{QStringLiteral("F")}, QStringLiteral("Forward")},
        {{QStringLiteral("J"), QStringLiteral("K")}, QStringLiteral("Next / Previous")},
        {{QStringLiteral("esc")}, QStringLiteral("Back")},
    };
    return hints;
}

const QList<Hint> &draftHints()
{
    static const QList<Hint> hints = {
        {{QStringLiteral("↩")}, QStringLiteral("Edit")},
        {{QStringLiteral("#")}, QStringLiteral("Discard")},
        {{QStringLiteral("J"), QStringLiteral("K")}, QStringLiteral("Next / Previous")},
        {{QStringLiteral("esc")}, QStringLiteral("Back")},
    };
    return hints;
}

// The fewest hints the bar shows, however narrow the window.
constexpr int leastShown = 3;

} // namespace

QList<Hint> ShortcutHintModel::hints(bool isThreadOpen, bool showsRemind, bool isDraftOpen)
{
    // The draft flag counts only while a conversation is open; on its own it still gives the
    // list's hints. The draft hints have no reminder entry, so showsRemind is not consulted.
    if (isThreadOpen && isDraftOpen)
        return draftHints();
    // A copy, so the removal below leaves the shared static list whole for the next call.
    QList<Hint> hints = isThreadOpen ? conversationHints() : listHints();
    if (!showsRemind)
        hints.removeIf([](const Hint &hint) { return hint.title == remindTitle; });
    return hints;
}

int ShortcutHintModel::fitCount(const QList<qreal> &widths, qreal spacing, qreal available)
{
    // The chips' rule without their "+N" count (no total to count against).
    const int fitting = AttachmentChipsFit::fitCount(widths, 0, available, spacing, {});
    // The minimum holds even when those hints are wider than the space, but never exceeds what
    // exists. Of seven hints, 1 fitting gives 3 and 5 fitting gives 5; with only two hints the
    // result is 2.
    return std::max(fitting, std::min(leastShown, int(widths.size())));
}

int ShortcutHintModel::fit(const QVariantList &widths, qreal spacing, qreal available)
{
    QList<qreal> numbers;
    // QML hands over a list of variants; an entry that is not a number counts as width 0.
    for (const QVariant &width : widths)
        numbers << width.toReal();
    return fitCount(numbers, spacing, available);
}

ShortcutHintModel::ShortcutHintModel(QObject *parent) : QObject(parent) {}

void ShortcutHintModel::set(bool &field, bool value)
{
    // Setting the same value again stays silent, so bindings are not evaluated for nothing.
    if (field == value)
        return;
    field = value;
    emit changed();
}

void ShortcutHintModel::setThreadOpen(bool value)
{
    set(threadOpen_, value);
}

void ShortcutHintModel::setShowsRemind(bool value)
{
    set(showsRemind_, value);
}

void ShortcutHintModel::setDraftOpen(bool value)
{
    set(draftOpen_, value);
}

QVariantList ShortcutHintModel::hintMaps() const
{
    QVariantList maps;
    // Computed afresh from the flags at each call. The lists keep keys in symbol form, such as
    // "⌘K", and they are converted only here, so hints() still returns the symbols.
    for (const Hint &hint : hints(threadOpen_, showsRemind_, draftOpen_)) {
        QStringList keys;
        for (const QString &key : hint.keys)
            keys << KeyForms::textFromSymbols(key);
        maps.append(QVariantMap{{QStringLiteral("title"), hint.title}, {QStringLiteral("keys"), keys}});
    }
    return maps;
}

void ShortcutHintModel::startOrExpire()
{
    // Forwards to the shared ShortcutHints; the flags of this model play no part.
    ShortcutHints::startOrExpire();
}

void ShortcutHintModel::close()
{
    ShortcutHints::close();
}
