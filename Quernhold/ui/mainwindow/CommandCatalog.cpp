/*
 * Builds the command palette's list from a snapshot of the store and the settings. Each entry
 * pairs its display texts with an action that runs later, perhaps after the store has changed or
 * gone. Conditions, titles and captured values are therefore fixed when the list is built, while
 * the action works on the store as it is when run. The Entries helper collects the commands in the
 * order they are added, guards them against a dead store and decides whether the palette closes
 * first. To show new state, the list has to be built again.
 */
#include "CommandCatalog.h"

#include "shell/InterfaceZoom.h"
#include "store/MailStore.h"
#include "ui/kit/AppSettings.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/ShortcutHints.h"
#include "ui/mainwindow/KeyMap.h"
#include "ui/mainwindow/SidebarModel.h"

#include "message/Mailbox.h"

#include <QPointer>

#include <cmath>

namespace {

const QString actions = QStringLiteral("Actions");
const QString message = QStringLiteral("Message");
const QString navigation = QStringLiteral("Navigation");
const QString appearance = QStringLiteral("Appearance");

// Builds entries whose actions reach the store only while it lives.
class Entries {
public:
    // Takes a reference, so a store must exist while building, but keeps a guarded pointer for the
    // actions that run later.
    explicit Entries(MailStore &store) : store_(&store) {}

    // An entry that hides the palette, then does `act`.
    void closing(QString id, QString title, QString symbol, std::optional<QString> shortcut, const QString &section,
                 std::function<void(MailStore &)> act)
    {
        add(std::move(id), std::move(title), std::move(symbol), std::move(shortcut), section,
            [act = std::move(act)](MailStore &s) {
                // The palette is hidden before the action runs, so an action that opens something
                // else does so with the palette already gone.
                s.setCommandPaletteVisible(false);
                act(s);
            });
    }
    // An entry that leaves the palette as it is.
    void staying(QString id, QString title, QString symbol, std::optional<QString> shortcut, const QString &section,
                 std::function<void(MailStore &)> act)
    {
        add(std::move(id), std::move(title), std::move(symbol), std::move(shortcut), section, std::move(act));
    }

    // Moves the list out, so it belongs at the very end, when no more entries will be added.
    QList<PaletteCommand> take() { return std::move(list_); }

private:
    void add(QString id, QString title, QString symbol, std::optional<QString> shortcut, const QString &section,
             std::function<void(MailStore &)> act)
    {
        list_.append({std::move(id), std::move(title), std::move(symbol), std::move(shortcut), section,
                      [store = store_, act = std::move(act)] {
                          // Each action holds its own copy of the guarded pointer, so it outlives
                          // this helper and does nothing once the store is destroyed. This holds
                          // for the appearance and zoom entries too, although they do not use the
                          // store.
                          if (store)
                              act(*store);
                      }});
    }

    QPointer<MailStore> store_;
    QList<PaletteCommand> list_;
};

QString capitalised(QString raw)
{
    // The test protects the access to the first character, which an empty string does not have.
    if (!raw.isEmpty())
        raw[0] = raw[0].toUpper();
    return raw;
}

// The scale as a whole percentage, halves away from zero.
QString percentage(double scale)
{
    // A scale of 1.125 gives 112.5 and so "113"; a plain cast to an integer would cut it to 112.
    return QString::number(std::lround(scale * 100));
}

} // namespace

// True only if every id is known to carry the spam label. One conversation without it, or one with
// no summary to be found, makes the answer false, and so does an empty set, which the loop alone
// would let through as true.
bool CommandCatalog::isSpam(const MailStore &store, const QSet<QString> &ids)
{
    if (ids.isEmpty())
        return false;
    const std::optional<ThreadDetail> &open = store.openThread();
    for (const QString &id : ids) {
        std::optional<ThreadSummary> summary = store.summary(id);
        // The open conversation may be absent from the store's summaries; its own detail then
        // supplies the labels.
        if (!summary && open && open->summary.record.id == id)
            summary = open->summary;
        if (!summary || !summary->labelIds.contains(SystemLabel::spam))
            return false;
    }
    return true;
}

// Gathers the three values that affect titles, so that build takes them as a parameter and does
// not read the shared objects for its texts.
CommandCatalog::Settings CommandCatalog::current()
{
    return {Appearance::shared().setting(), AppSettings::shared().showsShortcutHints(),
            InterfaceZoom::shared().scale()};
}

QList<PaletteCommand> CommandCatalog::build(MailStore &store, const Settings &settings)
{
    Entries e(store);
    // Read once and copied into the actions below, so trash, archive, star and the like hit the
    // conversations that were targets when the list was made, even if the selection moves before
    // the command runs.
    const QSet<QString> targets = store.actionTargetIDs();

    // 1. Always.
    e.closing(QStringLiteral("compose"), QStringLiteral("New Message"), QStringLiteral("square.and.pencil"),
              QStringLiteral("⌘N"), actions, [](MailStore &s) { s.replaceCompose(ComposeDraft{}); });

    // 2. The compose draft.
    if (const std::optional<ComposeDraft> &draft = store.compose()) {
        // Offered only while a draft is being composed; the action asks for the file picker and
        // attaches nothing itself.
        e.closing(QStringLiteral("attach"), QStringLiteral("Attach Files…"), QStringLiteral("paperclip"),
                  QStringLiteral("⇧⌘U"), message, [](MailStore &s) { s.requestComposeFilePicker(); });
        const QList<AttachmentRecord> originals = store.originalAttachments(*draft);
        if (!originals.isEmpty()) {
            // Converted now and captured by value, so the action does not need the draft to find
            // its originals again.
            QList<OutgoingAttachment> outgoing;
            for (const AttachmentRecord &record : originals)
                outgoing.append(OutgoingAttachment::fromOriginal(record));
            e.closing(QStringLiteral("include-attachments"), QStringLiteral("Include Original Attachments"),
                      QStringLiteral("paperclip.badge.ellipsis"), std::nullopt, message,
                      [outgoing](MailStore &s) { s.setComposeAttachmentRequest(outgoing); });
        }
    }

    // 3. The open conversation, unless it holds drafts only.
    const std::optional<ThreadDetail> &open = store.openThread();
    // All three conditions count: a loaded conversation with an empty path adds no entries, and
    // one that holds only drafts has nothing to reply to.
    if (open && !store.path().isEmpty() && !store.isDraftOnly(open->summary.record.id)) {
        // A copy, because the reference points into the store and the open conversation may be
        // replaced before a reply or forward runs.
        const ThreadDetail detail = *open;
        e.closing(QStringLiteral("reply"), QStringLiteral("Reply"), QStringLiteral("arrowshape.turn.up.left"),
                  QStringLiteral("R"), actions, [detail](MailStore &s) { s.reply(detail); });
        e.closing(QStringLiteral("reply-all"), QStringLiteral("Reply All"), QStringLiteral("arrowshape.turn.up.left.2"),
                  QStringLiteral("⇧⌘R"), actions,
                  [detail](MailStore &s) { s.replaceCompose(s.draft(ReplyKind::replyAll, detail)); });
        e.closing(QStringLiteral("forward"), QStringLiteral("Forward"), QStringLiteral("arrowshape.turn.up.right"),
                  QStringLiteral("F"), actions,
                  [detail](MailStore &s) { s.replaceCompose(s.draft(ReplyKind::forward, detail)); });
        const auto &messages = detail.messages;
        // One message with a quote is enough to offer the toggle, and in the same way one message
        // with attachments offers their preview below.
        if (std::any_of(messages.begin(), messages.end(),
                        [](const MessageDetail &m) { return m.quotedReply.has_value(); }))
            e.closing(QStringLiteral("toggle-quote"), QStringLiteral("Show / Hide Quoted Text"),
                      QStringLiteral("text.quote"), QStringLiteral("Q"), actions,
                      [](MailStore &s) { s.requestQuoteToggle(); });
        if (std::any_of(messages.begin(), messages.end(),
                        [](const MessageDetail &m) { return !m.attachments.isEmpty(); }))
            e.closing(QStringLiteral("open-attachments"), QStringLiteral("Open Attachments"),
                      QStringLiteral("paperclip"), QStringLiteral("⌘O"), actions,
                      [](MailStore &s) { s.requestAttachmentPreview(); });
    }

    // 4. The targets.
    if (!targets.isEmpty()) {
        // The emptiness test above matters here: all_of is true for an empty range and would offer
        // to discard nothing.
        const bool allDrafts =
            std::all_of(targets.begin(), targets.end(), [&](const QString &id) { return store.isDraftOnly(id); });
        // Both branches use the id "trash", but only one of them runs, so the id occurs once in a
        // list. A mixed set of drafts and mail takes the second branch.
        if (allDrafts) {
            e.closing(QStringLiteral("trash"),
                      targets.size() == 1 ? QStringLiteral("Discard Draft") : QStringLiteral("Discard Drafts"),
                      QStringLiteral("trash"), QStringLiteral("#"), actions,
                      [targets](MailStore &s) { s.trash(targets); });
        } else {
            e.closing(QStringLiteral("archive"), QStringLiteral("Mark Done"), QStringLiteral("checkmark"),
                      QStringLiteral("E"), actions, [targets](MailStore &s) { s.archive(targets); });
            // Unlike its neighbours this entry passes no targets, so the picker is opened for
            // whatever the store chooses at that moment.
            if (store.canRemind(targets))
                // The store hides the palette once its picker opens.
                e.staying(QStringLiteral("remind"), QStringLiteral("Remind Me…"), QStringLiteral("alarm"),
                          QStringLiteral("H"), actions, [](MailStore &s) { s.showReminderPicker(); });
            e.closing(QStringLiteral("trash"), QStringLiteral("Move to Trash"), QStringLiteral("trash"),
                      QStringLiteral("#"), actions, [targets](MailStore &s) { s.trash(targets); });
            // Exactly one of the two spam entries appears. A set in which just some conversations
            // are spam gets "Report Spam", since isSpam wants the label on all of them.
            if (isSpam(store, targets)) {
                e.closing(QStringLiteral("not-spam"), QStringLiteral("Not Spam"), QStringLiteral("tray.and.arrow.down"),
                          std::nullopt, actions, [targets](MailStore &s) { s.moveToInbox(targets); });
            } else {
                e.closing(QStringLiteral("spam"), QStringLiteral("Report Spam"),
                          QStringLiteral("exclamationmark.octagon"), QStringLiteral("!"), actions,
                          [targets](MailStore &s) {
                              // The filter runs first, so access is asked for only if mail
                              // remains. The result is set as pending and not reported at once, as
                              // in the context menu.
                              const QSet<QString> mail = s.mailOnly(targets);
                              if (!mail.isEmpty() && s.requireGmailAccess())
                                  s.setPendingSpam(mail);
                          });
            }
            e.closing(QStringLiteral("star"), QStringLiteral("Star / Unstar"), QStringLiteral("star"),
                      QStringLiteral("S"), actions, [targets](MailStore &s) { s.toggleStar(targets); });
            e.closing(QStringLiteral("unread"), QStringLiteral("Mark Read / Unread"), QStringLiteral("envelope.badge"),
                      QStringLiteral("U"), actions, [targets](MailStore &s) { s.toggleUnread(targets); });
        }
    }

    // 5. Further actions.
    if (store.counts().inboxTotal > 0)
        e.closing(QStringLiteral("get-to-zero"), QStringLiteral("Get Me to Zero…"), QStringLiteral("wand.and.stars"),
                  std::nullopt, actions, [](MailStore &s) {
                      // The inbox is made the selection before the panel is shown. Selecting is
                      // skipped when it is already selected, so that the current view is not
                      // selected anew.
                      const SidebarItem inbox = SidebarItem::mailbox(Mailbox::inbox);
                      if (!(s.selection() == inbox))
                          s.select(inbox);
                      s.setGetToZeroVisible(true);
                  });
    // The key map's test: a toast whose action is exactly "Undo" (the failed
    // send's "Open" is no undo).
    if (KeyMap::Context::of(store).toastOffersUndo)
        e.closing(QStringLiteral("undo"), QStringLiteral("Undo"), QStringLiteral("arrow.uturn.backward"),
                  QStringLiteral("Z"), actions, [](MailStore &s) { s.undo(); });
    // Has no condition, so it is offered even with nothing open and nothing selected.
    e.closing(QStringLiteral("refresh"), QStringLiteral("Get New Mail"), QStringLiteral("arrow.clockwise"),
              QStringLiteral("⇧⌘N"), actions, [](MailStore &s) { s.refresh(); });

    // 6. The mailboxes.
    const QList<Mailbox> mailboxes = Mailbox::allCases();
    // The digit follows the position in allCases, counted from 1: index 0 shows ⌘1, index 1 shows
    // ⌘2. Reordering the mailboxes therefore changes the shortcut texts.
    for (qsizetype i = 0; i < mailboxes.size(); ++i) {
        const Mailbox mailbox = mailboxes[i];
        e.closing(QStringLiteral("go-") + mailbox.rawValue(),
                  QStringLiteral("Go to ") + SidebarModel::mailboxTitle(mailbox), SidebarModel::mailboxSymbol(mailbox),
                  QStringLiteral("⌘") + QString::number(i + 1), navigation,
                  [mailbox](MailStore &s) { s.select(SidebarItem::mailbox(mailbox)); });
    }

    // 7. The user's labels.
    for (const LabelRecord &label : store.userLabels()) {
        // The prefix keeps label ids apart from the "go-" ids of the mailboxes. The action
        // captures the id alone, so renaming the label does not affect where the command leads.
        e.closing(QStringLiteral("label-") + label.id, QStringLiteral("Go to ") + label.name, QStringLiteral("tag"),
                  std::nullopt, navigation, [id = label.id](MailStore &s) { s.select(SidebarItem::label(id)); });
    }

    // 8. The appearance; the palette stays open and the check mark moves.
    const std::pair<AppAppearance, const char *> looks[] = {{AppAppearance::system, "circle.lefthalf.filled"},
                                                            {AppAppearance::light, "sun.max"},
                                                            {AppAppearance::dark, "moon"}};
    // The mark is part of the title and comes from the settings passed in. It moves only when the
    // list is built again with the new appearance, not when the action runs.
    for (const auto &entry : looks) {
        const AppAppearance look = entry.first;
        const QString raw = AppAppearances::rawValue(look);
        // The raw value serves twice: unchanged in the id, and with its first letter raised in the
        // title.
        e.staying(QStringLiteral("theme-") + raw,
                  QStringLiteral("Appearance: ") + capitalised(raw)
                      + (settings.appearance == look ? QStringLiteral("  ✓") : QString()),
                  QString::fromLatin1(entry.second), std::nullopt, appearance,
                  [look](MailStore &) { Appearance::shared().setSetting(look); });
    }

    // 9. Hints and zoom, none of which closes the palette.
    e.staying(QStringLiteral("shortcut-hints"),
              settings.showsShortcutHints ? QStringLiteral("Hide Shortcut Hints")
                                          : QStringLiteral("Show Shortcut Hints"),
              QStringLiteral("keyboard"), std::nullopt, appearance,
              [](MailStore &) { ShortcutHints::setShown(!AppSettings::shared().showsShortcutHints()); });
    // Staying open lets the user run a zoom command several times in a row.
    e.staying(QStringLiteral("zoom-in"), QStringLiteral("Zoom In"), QStringLiteral("plus.magnifyingglass"),
              QStringLiteral("⌘="), appearance, [](MailStore &) { InterfaceZoom::shared().zoomIn(); });
    e.staying(QStringLiteral("zoom-out"), QStringLiteral("Zoom Out"), QStringLiteral("minus.magnifyingglass"),
              QStringLiteral("⌘-"), appearance, [](MailStore &) { InterfaceZoom::shared().zoomOut(); });
    // The percentage is the scale at build time: a zoom of 1.25 reads "Reset Zoom (125%)".
    e.staying(QStringLiteral("zoom-reset"),
              QStringLiteral("Reset Zoom (") + percentage(settings.zoom) + QStringLiteral("%)"),
              QStringLiteral("1.magnifyingglass"), QStringLiteral("⌘0"), appearance,
              [](MailStore &) { InterfaceZoom::shared().actualSize(); });
    return e.take();
}
