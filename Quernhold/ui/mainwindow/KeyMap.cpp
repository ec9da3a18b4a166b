/*
 * Turns one key event into one action on the mail store or on the voice hooks. handle() takes a
 * snapshot of the store as a Context, adds the voice values, lets decide() choose and has run()
 * carry the choice out. decide() and its helpers see only the input and the snapshot, so equal
 * values give equal decisions and nothing changes while choosing. The order of the checks in
 * decide() is the order of precedence, and moving one changes which surface gets a key. Whether a
 * key is used up is separate from whether anything happens: a key can be swallowed with no action.
 */
#include "KeyMap.h"

#include "store/MailStore.h"

namespace KeyMap {

namespace {

// With Action::none this swallows the key: handle() reports it as used although run() does
// nothing.
Decision used(Action action, QSet<QString> ids = {}, int offset = 0)
{
    return Decision{action, true, std::move(ids), offset};
}

Decision unused()
{
    return Decision{};
}

// Return, "f" and "c" open a new draft; while a message is being sent the key
// is used up and nothing opens.
Decision composing(Action action, const Context &c)
{
    return c.isSending ? used(Action::none) : used(action);
}

// An open conversation that holds only drafts.
Decision draftKeys(const Input &in, const QString &id)
{
    // Keys of the other two tables that are missing here, such as "e" or "s", stay unused for a
    // conversation of drafts; they do not fall through to the list.
    if (in.key == Qt::Key_Escape)
        return used(Action::backToList);
    if (in.text == QLatin1String("j"))
        return used(Action::openAdjacent, {}, 1);
    if (in.text == QLatin1String("k"))
        return used(Action::openAdjacent, {}, -1);
    if (in.key == Qt::Key_Return || in.text == QLatin1String("r"))
        return used(Action::editDraft, {id});
    if (in.text == QLatin1String("#"))
        return used(Action::trash, {id});
    return unused();
}

// An open conversation with mail in it.
Decision threadKeys(const Input &in, const Context &c, const QString &id)
{
    if (in.key == Qt::Key_Escape)
        return used(Action::backToList);
    // Tested by key code before the text is looked at, since Return may carry a control character
    // as its text.
    if (in.key == Qt::Key_Return)
        return composing(Action::replyAll, c);
    const QString &t = in.text;
    // Also protects front() below, which must not be called on an empty string. Commands match the
    // typed character and not the key, so "#" works wherever the layout puts it, and a capital "J"
    // is not "j".
    if (t.size() != 1)
        return unused();
    switch (t.front().unicode()) {
    case u'j':
        return used(Action::openAdjacent, {}, 1);
    case u'k':
        return used(Action::openAdjacent, {}, -1);
    case u'e':
        return used(Action::archive, {id});
    // Carries no ids: run() calls the store's showReminderPicker() without any, here and from the
    // list alike.
    case u'h':
        return used(Action::showReminderPicker);
    case u'#':
        return used(Action::trash, {id});
    case u'!':
        return used(Action::reportSpam, {id});
    case u's':
        return used(Action::toggleStar, {id});
    case u'u':
        return used(Action::markUnreadAndClose, {id});
    case u'n':
        return used(Action::moveMessageSelection, {}, 1);
    case u'p':
        return used(Action::moveMessageSelection, {}, -1);
    case u'r':
        return used(Action::reply);
    case u'f':
        return composing(Action::forward, c);
    case u'q':
        return used(Action::toggleQuotes);
    default:
        return unused();
    }
}

// The thread list.
Decision listKeys(const Input &in, const Context &c)
{
    const QSet<QString> &targets = c.actionTargets;
    if (in.key == Qt::Key_Down || in.text == QLatin1String("j"))
        return used(Action::moveCursor, {}, 1);
    if (in.key == Qt::Key_Up || in.text == QLatin1String("k"))
        return used(Action::moveCursor, {}, -1);
    // Without a cursor there is nothing to open and the key is left unused; "x" below falls back
    // to the first visible row instead.
    if (in.key == Qt::Key_Return || in.text == QLatin1String("o"))
        return c.cursorID ? used(Action::open, {*c.cursorID}) : unused();
    if (in.key == Qt::Key_Escape) {
        // Escape undoes one layer for each press. With rows selected inside a search, the first
        // press clears the selection, the second ends the search and a third is unused.
        if (c.hasSelection)
            return used(Action::clearSelection);
        if (c.isSearchActive)
            return used(Action::endSearch);
        return unused();
    }
    const QString &t = in.text;
    if (t.size() != 1)
        return unused();
    switch (t.front().unicode()) {
    case u'e':
        return used(Action::archive, targets);
    case u'h':
        return used(Action::showReminderPicker);
    case u'#':
        return used(Action::trash, targets);
    case u'!':
        return used(Action::reportSpam, targets);
    case u's':
        return used(Action::toggleStar, targets);
    case u'u':
        return used(Action::toggleUnread, targets);
    case u'x': {
        // Only an empty list without a cursor leaves this unset. run() also moves the cursor to
        // the row chosen here.
        const std::optional<QString> row = c.cursorID ? c.cursorID : c.firstVisibleID;
        return row ? used(Action::toggleSelected, {*row}) : unused();
    }
    case u'/':
        return used(Action::beginSearch);
    case u'c':
        return composing(Action::compose, c);
    default:
        return unused();
    }
}

} // namespace

Decision decide(const Input &in, const Context &c)
{
    const bool isSpace = in.key == Qt::Key_Space;
    const bool isEscape = in.key == Qt::Key_Escape;

    // 1. Releases: only Space's matters, and it is never used up.
    if (!in.isPress)
        return isSpace ? Decision{Action::releaseSpace, false, {}, 0} : unused();

    // 2. The command key: only select-all, and only over a bare list (no
    // conversation, palette, reminder picker or compose page above it).
    if (in.control) {
        // This branch returns either way, so with the command key held neither Escape nor Space
        // reaches the voice and panel steps below.
        if (in.text == QLatin1String("a") && c.pathEmpty && !c.isCommandPaletteVisible && !c.isReminderPickerOpen
            && !c.hasCompose)
            return used(Action::selectAll);
        return unused();
    }

    // 3. A running voice conversation takes Escape and Space first.
    if (c.voice == VoiceState::connecting || c.voice == VoiceState::connected) {
        if (isEscape)
            return used(Action::closeVoice);
        if (isSpace) {
            // The hold that opened the conversation may still be sending repeats when the state
            // becomes connecting. Without this check they would close it at once, or start talking
            // again and again.
            if (in.isRepeat)
                return used(Action::none);
            return used(c.pushesToTalk ? Action::startTalking : Action::closeVoice);
        }
    }

    // 4. Escape closes the topmost floating panel.
    if (isEscape) {
        // One press closes one panel, in this order: with both the palette and the reminder picker
        // open, the palette goes first. The get-to-zero surface and a pending confirmation have no
        // case here, so for them Escape reaches step 5 and stays unused.
        if (c.isCommandPaletteVisible)
            return used(Action::hidePalette);
        if (c.isReminderPickerOpen)
            return used(Action::closeReminderPicker);
        if (c.isSendLaterOpen)
            return used(Action::closeSendLater);
    }

    // 5. A surface that wants its own keys.
    if (c.isCommandPaletteVisible || c.isReminderPickerOpen || c.isSendLaterOpen || c.isGetToZeroVisible
        || c.isConfirmationPending)
        return unused();

    // 6. Compose: only Escape, which asks the form to close.
    if (c.hasCompose)
        return isEscape ? used(Action::closeCompose) : unused();

    // 7. Space starts the hold that opens a voice conversation.
    if (isSpace)
        return (in.isRepeat || c.holdPending) ? used(Action::none) : used(Action::startHold);

    // 8. Undo, only for a toast that offers exactly that.
    if (in.text == QLatin1String("z") && c.toastOffersUndo)
        return used(Action::undo);

    // 9-11. The open conversation's keys, else the list's.
    if (c.openThreadId)
        return c.openIsDraftOnly ? draftKeys(in, *c.openThreadId) : threadKeys(in, c, *c.openThreadId);
    // Reached whenever openThreadId is unset, and Context::of() decides that, not the path alone.
    return listKeys(in, c);
}

// Fills in what the store knows. The voice state, push-to-talk and pending hold are not among it;
// handle() sets them before deciding.
Context Context::of(const MailStore &store)
{
    Context c;
    const QStringList &path = store.path();
    c.pathEmpty = path.isEmpty();
    const std::optional<ThreadDetail> &open = store.openThread();
    // The loaded conversation and the path can name different threads. Only when both agree is it
    // reported as open, so that a key never acts on a thread other than the one the path ends in.
    if (!path.isEmpty() && open && open->summary.record.id == path.last()) {
        c.openThreadId = path.last();
        c.openIsDraftOnly = store.isDraftOnly(path.last());
    }
    c.isCommandPaletteVisible = store.isCommandPaletteVisible();
    // The picker counts as open while a value is present, whatever that value holds; run() closes
    // it by setting nullopt. Send-later works the same way.
    c.isReminderPickerOpen = store.reminderTargets().has_value();
    c.isSendLaterOpen = store.sendLaterRequest().has_value();
    c.isGetToZeroVisible = store.isGetToZeroVisible();
    c.isConfirmationPending = store.pendingTrash() || store.pendingSpam() || store.pendingNotSpam();
    c.hasCompose = store.compose().has_value();
    c.isSending = store.composeState().kind == ComposeState::Sending;
    const std::optional<UndoToast> &toast = store.toast();
    // Both parts are needed: a toast with an undo step but another title does not claim "z", which
    // then stays unused, as no table below has it.
    c.toastOffersUndo = toast && toast->undo && toast->actionTitle == QLatin1String("Undo");
    c.hasSelection = !store.selectedThreadIDs().isEmpty();
    c.isSearchActive = store.isSearchActive();
    c.cursorID = store.cursorID();
    const QList<ThreadSummary> visible = store.visibleThreads();
    if (!visible.isEmpty())
        c.firstVisibleID = visible.first().record.id;
    c.actionTargets = store.actionTargetIDs();
    return c;
}

void run(const Decision &d, MailStore &store, const VoiceHooks &voice)
{
    // Calling an empty std::function throws, so a hook that was not supplied is skipped.
    auto call = [](const std::function<void()> &hook) {
        if (hook)
            hook();
    };
    // Checks again that the loaded conversation is the one the path ends in, and returns a copy,
    // which stays valid while the store changes during the reply.
    auto openDetail = [&store]() -> std::optional<ThreadDetail> {
        const std::optional<ThreadDetail> &open = store.openThread();
        if (!open || store.path().isEmpty() || open->summary.record.id != store.path().last())
            return std::nullopt;
        return open;
    };
    // For actions on a single thread, where decide() puts exactly one id in the set. With more,
    // the pick would be arbitrary, as QSet has no order.
    auto only = [&d]() { return d.ids.isEmpty() ? QString() : *d.ids.cbegin(); };

    // With no default case, the compiler can warn when a new Action is not handled here.
    switch (d.action) {
    case Action::none:
        return;
    case Action::releaseSpace:
        return call(voice.releaseSpace);
    case Action::closeVoice:
        return call(voice.close);
    case Action::startTalking:
        return call(voice.startTalking);
    case Action::startHold:
        return call(voice.startHold);
    case Action::selectAll:
        return store.selectAll();
    case Action::hidePalette:
        return store.setCommandPaletteVisible(false);
    case Action::closeReminderPicker:
        return store.setReminderTargets(std::nullopt);
    case Action::closeSendLater:
        return store.setSendLaterRequest(std::nullopt);
    case Action::closeCompose:
        return store.requestComposeClose();
    case Action::undo:
        return store.undo();
    case Action::backToList:
        return store.setPath({});
    case Action::openAdjacent:
        return store.openAdjacent(d.offset);
    case Action::editDraft:
        return store.editDraftInThread(only());
    case Action::trash:
        return store.trash(d.ids);
    case Action::archive:
        return store.archive(d.ids);
    case Action::showReminderPicker:
        return store.showReminderPicker();
    case Action::reportSpam: {
        // Access is asked for only if some mail is left after filtering. Nothing is reported yet:
        // the set becomes the pending confirmation, which makes decide() leave later keys alone at
        // step 5.
        const QSet<QString> mail = store.mailOnly(d.ids);
        if (!mail.isEmpty() && store.requireGmailAccess())
            store.setPendingSpam(mail);
        return;
    }
    case Action::toggleStar:
        return store.toggleStar(d.ids);
    case Action::markUnreadAndClose:
        return store.markUnreadAndClose(only());
    case Action::moveMessageSelection:
        return store.moveMessageSelection(d.offset);
    case Action::reply:
        if (const auto detail = openDetail())
            store.reply(*detail);
        return;
    // Both build a draft from the open conversation and differ only in its kind. If that
    // conversation is no longer open, nothing happens.
    case Action::replyAll:
    case Action::forward:
        if (const auto detail = openDetail()) {
            const ComposeDraft draft =
                store.draft(d.action == Action::replyAll ? ReplyKind::replyAll : ReplyKind::forward, *detail);
            store.replaceCompose(draft);
        }
        return;
    case Action::toggleQuotes:
        return store.requestQuoteToggle();
    case Action::moveCursor:
        return store.moveCursor(d.offset);
    case Action::open:
        return store.open(only());
    case Action::clearSelection:
        return store.setSelectedThreadIDs({});
    case Action::endSearch:
        return store.endSearch();
    case Action::toggleUnread:
        return store.toggleUnread(d.ids);
    case Action::toggleSelected:
        // The cursor goes first, so that "x" on a list without one leaves it on the row just
        // toggled.
        store.setCursorID(only());
        return store.toggleSelected(only());
    case Action::beginSearch:
        return store.beginSearch();
    case Action::compose:
        return store.replaceCompose(ComposeDraft{});
    }
}

// The single entry point for a key event; the result tells the caller whether the key is used up.
bool handle(const Input &input, MailStore &store, const VoiceView &view, const VoiceHooks &voice)
{
    Context context = Context::of(store);
    // These must be in place before decide() runs, because the voice step and the Space hold
    // depend on them.
    context.voice = view.state;
    context.pushesToTalk = view.pushesToTalk;
    context.holdPending = view.holdPending;
    const Decision decision = decide(input, context);
    run(decision, store, voice);
    // Reports the decision, not its effect: "!" counts as used even when mailOnly() leaves nothing
    // to report.
    return decision.consumed;
}

} // namespace KeyMap
