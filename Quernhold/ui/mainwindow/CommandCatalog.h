#pragma once

#include "ui/kit/AppAppearance.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class MailStore;

// One entry of the command palette.
struct PaletteCommand {
    QString id; // unique within one list
    QString title;
    QString symbol;
    std::optional<QString> shortcut; // a label only, as the tables write it ("⌘N")
    QString section;
    std::function<void()> run;
};

// Every command that fits the store's state at this moment, in the palette's
// order. Each entry acts on what the list showed when it was built (the
// targets, the draft, the conversation are captured then); only "Remind Me…"
// lets the store read its targets when it runs. Entries that close the
// palette do so before anything else.
namespace CommandCatalog {

// What the palette reads besides the store.
struct Settings {
    AppAppearance appearance = AppAppearance::system;
    bool showsShortcutHints = true;
    double zoom = 1.0;
};

QList<PaletteCommand> build(MailStore &store, const Settings &settings);
// The settings as they stand.
Settings current();

// Every target has a summary (the list's or the open conversation's) in Spam;
// a target without one makes it false, as does an empty set.
bool isSpam(const MailStore &store, const QSet<QString> &ids);

} // namespace CommandCatalog
