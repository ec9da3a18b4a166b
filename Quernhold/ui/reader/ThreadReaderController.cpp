/*
 * Runs the reader for one conversation, between the mail store and the view. The store and the
 * thread id may be set in either order; attach() takes the conversation once both are there and
 * the store has it open. After that each store signal has a handler that updates the sets of
 * expanded messages and shown quotes, calls rebuild() and, where needed, asks the view to scroll.
 * rebuild() is the one place that turns this state into rows for the model. Its order matters:
 * state first, then rebuild(), then scroll(), because scroll() looks its target up in the rows.
 * Attachment previews and the end of a flash run as detached tasks that hold the reader weakly.
 */
#include "ThreadReaderController.h"

#include "ReaderTexts.h"

#include "runtime/Error.h"
#include "runtime/Tasks.h"
#include "store/MailStore.h"
#include "ui/kit/DateLabels.h"
#include "ui/kit/Workspace.h"

#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>

namespace {
Q_LOGGING_CATEGORY(readerLog, "quernhold.reader")
} // namespace

ThreadReaderController::ThreadReaderController(QObject *parent) : QObject(parent) {}

ThreadReaderController::~ThreadReaderController()
{
    // Ends the waits that jump() started. This runs in the destructor's body, before any member is
    // destroyed, so a wait that resumed at once would still find the state intact.
    lifetime_.cancel();
    // The message views go with the reader: none of them is under the
    // pointer any longer.
    if (store_ && store_->hoveredMessageID() && model_.rowOf(*store_->hoveredMessageID()) >= 0)
        store_->setHoveredMessageID(std::nullopt);
}

void ThreadReaderController::setStore(MailStore *store)
{
    if (store_ == store)
        return;
    // Without this the old store's signals would still reach the handlers, which read from the new
    // store_.
    if (store_)
        disconnect(store_, nullptr, this, nullptr);
    store_ = store;
    // The toolbar has its store before storeChanged() goes out, so a listener finds both on the
    // same one.
    toolbar_.setStore(store);
    if (store) {
        connect(store, &MailStore::openThreadChanged, this, &ThreadReaderController::onOpenThreadChanged);
        connect(store, &MailStore::selectedMessageIDChanged, this, &ThreadReaderController::onSelectionChanged);
        connect(store, &MailStore::composeChanged, this, &ThreadReaderController::onComposeChanged);
        connect(store, &MailStore::quoteToggleRequestChanged, this, &ThreadReaderController::onQuoteToggleRequest);
        connect(store, &MailStore::attachmentPreviewRequestChanged, this,
                &ThreadReaderController::onAttachmentPreviewRequest);
        // The rows hold recipient lines and avatars worked out from the account, so they have to
        // be made again when it changes.
        connect(store, &MailStore::accountChanged, this, [this] {
            rebuild();
            emit accountChanged();
        });
    }
    emit storeChanged();
    attach();
}

void ThreadReaderController::setThreadId(const QString &id)
{
    if (threadId_ == id)
        return;
    threadId_ = id;
    emit threadIdChanged();
    attach();
}

AttachmentSource *ThreadReaderController::attachmentSource() const
{
    // A source set from outside wins over the store's own; setting it back to null restores the
    // store's.
    if (attachmentSource_)
        return attachmentSource_;
    return store_ ? store_->attachments() : nullptr;
}

void ThreadReaderController::setAttachmentSource(AttachmentSource *source)
{
    if (attachmentSource_ == source)
        return;
    attachmentSource_ = source;
    emit attachmentSourceChanged();
}

// Takes the conversation as the store holds it now, as the reader's starting
// value: no change handler runs for it.
void ThreadReaderController::attach()
{
    // Both setters and onOpenThreadChanged() call this, and it returns until everything is there.
    // Once a conversation is held it does nothing more.
    if (detail_ || !store_ || threadId_.isEmpty())
        return;
    const std::optional<ThreadDetail> &open = store_->openThread();
    // The store may still have another conversation open; onOpenThreadChanged() tries again when
    // that changes.
    if (!open || open->summary.record.id != threadId_)
        return;
    detail_ = open;
    // A draft that is open already is noted here, so the next change to it is not taken for a
    // newly opened form and does not scroll.
    lastComposeId_ = composeId();
    toolbar_.setDetail(detail_);
    // Needs detail_ to be set, and runs before detailChanged() so that listeners find the rows
    // filled.
    rebuild();
    emit detailChanged();
}

std::optional<QUuid> ThreadReaderController::composeId() const
{
    if (!store_ || !store_->compose())
        return std::nullopt;
    return store_->compose()->id;
}

void ThreadReaderController::onOpenThreadChanged()
{
    if (!detail_) {
        attach();
        return;
    }
    const std::optional<ThreadDetail> &open = store_->openThread();
    // Another conversation, or none: this reader is about to go and keeps
    // what it shows until then.
    if (!open || open->summary.record.id != threadId_)
        return;
    // Read before detail_ is replaced, since afterwards the old count is gone.
    const qsizetype oldCount = detail_->messages.size();
    detail_ = open;
    toolbar_.setDetail(detail_);
    bool ownArrived = false;
    // Growing from 3 messages to 4 expands the fourth. If it is the account's own, the view also
    // goes to the end of the conversation. A change that keeps the count, such as a star, leaves
    // expansion and scroll position alone.
    if (detail_->messages.size() != oldCount && !detail_->messages.isEmpty()) {
        const MessageDetail &last = detail_->messages.last();
        expanded_.insert(last.id());
        const std::optional<Account> &account = store_->account();
        ownArrived = ReaderRules::isOwnMessage(last.message, account ? account->email : std::nullopt);
    }
    rebuild();
    emit detailChanged();
    // Clearing the selection leads onSelectionChanged() into its branch without a scroll, so it
    // does not compete with the scroll to the end.
    if (ownArrived) {
        store_->setSelectedMessageID(std::nullopt);
        scroll(QStringLiteral("composer"), Edge::Bottom, Motion::Slow);
    }
}

void ThreadReaderController::onSelectionChanged()
{
    // A cleared selection still needs new rows, to take the mark off the message that had it, but
    // there is nowhere to scroll to.
    if (!detail_ || !store_->selectedMessageID()) {
        rebuild();
        return;
    }
    const QString id = *store_->selectedMessageID();
    // Expanded before the rebuild and scrolled to after it, so the view scrolls to a row that is
    // already marked open.
    expanded_.insert(id);
    rebuild();
    scroll(id, Edge::Top, Motion::Quick);
}

void ThreadReaderController::onComposeChanged()
{
    const std::optional<QUuid> id = composeId();
    // Compares ids, not contents: typing in the same draft keeps its id and does not scroll, while
    // another draft does. The id is stored even without a conversation, so the comparison stays
    // right later.
    const bool opened = id != lastComposeId_;
    lastComposeId_ = id;
    if (!detail_)
        return;
    const std::optional<ComposeDraft> &compose = store_->compose();
    // The draft is dereferenced inside this branch without a check of its own, so
    // isComposingHere() has to be false for an empty one.
    if (opened && ReaderRules::isComposingHere(*detail_, compose)) {
        if (compose->replyToMessageId)
            expanded_.insert(*compose->replyToMessageId);
        // The form is laid out on this turn; it can be scrolled to on the next.
        QTimer::singleShot(0, this, [this] { scroll(QStringLiteral("composer"), Edge::Bottom, Motion::Slow); });
    }
    rebuild();
}

void ThreadReaderController::onQuoteToggleRequest()
{
    if (!detail_)
        return;
    // The rules choose the message from the conversation and the current selection; a beep tells
    // the user that there is none with a quote to toggle.
    const std::optional<MessageDetail> target = ReaderRules::quoteTarget(*detail_, store_->selectedMessage(*detail_));
    if (!target) {
        Workspace::shared().beep();
        return;
    }
    // The message ends up expanded whether its quote is being shown or folded away.
    expanded_.insert(target->id());
    // remove() returns true if the id was in the set, so one call both tests and hides; otherwise
    // the quote is shown.
    if (!shownQuotes_.remove(target->id()))
        shownQuotes_.insert(target->id());
    rebuild();
}

void ThreadReaderController::onAttachmentPreviewRequest()
{
    if (!detail_)
        return;
    const std::optional<qint64> startId = store_->attachmentPreviewID();
    // The request is taken out of the store before anything can fail, so it is not left behind
    // when there is no target. startId keeps its value for the task.
    store_->setAttachmentPreviewID(std::nullopt);
    const std::optional<MessageDetail> target = ReaderRules::previewTarget(*detail_, store_->selectedMessage(*detail_));
    if (!target) {
        Workspace::shared().beep();
        return;
    }
    expanded_.insert(target->id());
    rebuild();
    // The source is resolved now and held weakly by the task, so a later change of source does not
    // affect a preview that has begun.
    spawnDetached(fetchPreview(this, attachmentSource(), target->attachments, startId), readerLog(),
                  QStringLiteral("Quernhold: attachment preview"));
}

// Static and with its parameters by value, because it goes on after the caller has returned: the
// coroutine keeps copies of them instead of references or a bare this.
QCoro::Task<void> ThreadReaderController::fetchPreview(QPointer<ThreadReaderController> self,
                                                       QPointer<AttachmentSource> source,
                                                       QList<AttachmentRecord> attachments,
                                                       std::optional<qint64> startId)
{
    QList<QUrl> files;
    try {
        for (const AttachmentRecord &attachment : attachments) {
            // Tested in each round, since the source may be destroyed while the task waits for a
            // file. The exception takes the same way out as a failed download: a warning and a
            // beep.
            if (!source)
                throw std::runtime_error("the account is gone");
            const QString path = co_await source->attachmentFile(attachment);
            // A closed reader previews nothing; the rest is not fetched.
            if (!self)
                co_return;
            // Files are fetched one after another and appended in the order of the attachments, so
            // files[i] belongs to attachments[i]. The start index below depends on that.
            files.append(QUrl::fromLocalFile(path));
        }
    } catch (const std::exception &error) {
        qCWarning(readerLog, "Quernhold: Could not get the attachments to preview: %s", error.what());
        if (self)
            Workspace::shared().beep();
        // One failure gives up the whole preview; the files fetched before it are not shown.
        co_return;
    }
    if (!self)
        co_return;
    // The index is worked out from the attachments but used on the files, so one past their end
    // falls back to the first file.
    int index = ReaderRules::previewStartIndex(attachments, startId);
    if (index >= files.size())
        index = 0;
    self->setPreview(files, index);
}

void ThreadReaderController::setPreview(QList<QUrl> files, int index)
{
    previewItems_ = std::move(files);
    // The empty case is tested first because first() must not be called on an empty list. An index
    // outside the list, such as -1, also gives the first file.
    previewURL_ = previewItems_.isEmpty() ? QUrl() : previewItems_.value(index, previewItems_.first());
    emit previewChanged();
}

QVariantList ThreadReaderController::previewItems() const
{
    QVariantList list;
    for (const QUrl &url : previewItems_)
        list.append(url);
    return list;
}

int ThreadReaderController::previewIndex() const
{
    // Found by looking up the shown file instead of being stored. A closed preview gives 0, and a
    // file that is not in the list turns indexOf()'s -1 into 0.
    return previewURL_.isEmpty() ? 0 : int(std::max<qsizetype>(0, previewItems_.indexOf(previewURL_)));
}

void ThreadReaderController::previewClosed()
{
    if (previewURL_.isEmpty())
        return;
    // An empty URL is what marks the preview as closed; the list of files stays as it was. The
    // check above keeps a second call from emitting again.
    previewURL_ = QUrl();
    emit previewChanged();
}

QVariant ThreadReaderController::accountEmail() const
{
    const std::optional<Account> account = store_ ? store_->account() : std::nullopt;
    return account && account->email ? QVariant(*account->email) : QVariant();
}

QString ThreadReaderController::subject() const
{
    return detail_ ? detail_->summary.record.subject : QString();
}

bool ThreadReaderController::isSpam() const
{
    return detail_ && detail_->summary.labelIds.contains(SystemLabel::spam);
}

ThreadReaderController::EndSlot ThreadReaderController::endSlot() const
{
    if (!detail_ || !store_)
        return EndSlot::Nothing;
    // Translates the rules' result into this class's own enum, which is the one registered for
    // QML. A new slot needs a case here, or it ends as Nothing.
    switch (ReaderRules::endSlot(*detail_, store_->compose(), store_->isDraftOnly(threadId_))) {
    case ReaderRules::EndSlot::Nothing:
        return EndSlot::Nothing;
    case ReaderRules::EndSlot::Composer:
        return EndSlot::Composer;
    case ReaderRules::EndSlot::ReplyPrompt:
        return EndSlot::ReplyPrompt;
    }
    return EndSlot::Nothing;
}

bool ThreadReaderController::hasComposeAnchor() const
{
    return detail_ && store_ && ReaderRules::composeAnchorID(*detail_, store_->compose()).has_value();
}

bool ThreadReaderController::composerAfterLast() const
{
    if (!detail_ || !store_)
        return false;
    // The anchor is compared with the last row of the model, not of the conversation, so the
    // answer holds for the rows of the latest rebuild().
    const std::optional<QString> anchor = ReaderRules::composeAnchorID(*detail_, store_->compose());
    const QList<ConversationRow> &rows = model_.rows();
    return anchor && !rows.isEmpty() && rows.last().message.id() == *anchor;
}

QString ThreadReaderController::composerIdentity() const
{
    if (!store_ || !store_->compose())
        return {};
    const ComposeDraft &draft = *store_->compose();
    // The revision is part of the text, so a draft that keeps its id still gets a new identity
    // when its revision goes from 1 to 2.
    return draft.idText() + u'-' + QString::number(draft.revision);
}

QString ThreadReaderController::endIdentity() const
{
    return hasComposeAnchor() ? QStringLiteral("composer-end") : QStringLiteral("composer");
}

void ThreadReaderController::appear()
{
    // A call before the conversation is there does not count as the first one: appeared_ stays
    // false and a later call does the work.
    if (appeared_ || !detail_)
        return;
    appeared_ = true;
    // Replaces the whole set, so expansions made before the view appeared are not kept.
    expanded_ = ReaderRules::initialExpansion(*detail_, store_ ? store_->unreadWhenOpened(threadId_) : QSet<QString>());
    rebuild();
    if (!ReaderRules::opensAtLastMessage(*detail_))
        return;
    const QString last = detail_->messages.last().id();
    scroll(last, Edge::Top, Motion::None);
    // Pinned after the scroll, because scroll() clears any pin it finds. A last message that has
    // no row is not pinned, as the view has nothing to hold.
    if (model_.rowOf(last) >= 0) {
        pinnedTarget_ = last;
        emit pinnedTargetChanged();
    }
}

void ThreadReaderController::scroll(const QString &target, Edge edge, Motion motion)
{
    // Another scroll ends the first one's hold.
    if (!pinnedTarget_.isEmpty()) {
        // The hold ends even if the new target turns out to have no row and no scroll follows.
        pinnedTarget_.clear();
        emit pinnedTargetChanged();
    }
    const bool isMessage = target != QStringLiteral("composer") && target != QStringLiteral("composer-end");
    // A message that is not shown (a draft hidden by the inline form) is no
    // place to go: the view stays where it is.
    if (isMessage && model_.rowOf(target) < 0)
        return;
    emit scrollRequested(target, edge, motion);
}

void ThreadReaderController::userScrolled()
{
    if (pinnedTarget_.isEmpty())
        return;
    pinnedTarget_.clear();
    emit pinnedTargetChanged();
}

void ThreadReaderController::toggle(const QString &messageId)
{
    // The same toggle as for quotes: remove() reports whether the message was expanded, and if it
    // was not, it is added.
    if (!expanded_.remove(messageId))
        expanded_.insert(messageId);
    rebuild();
}

void ThreadReaderController::toggleQuote(const QString &messageId)
{
    if (!shownQuotes_.remove(messageId))
        shownQuotes_.insert(messageId);
    rebuild();
}

void ThreadReaderController::jump(const QString &messageId)
{
    if (!store_)
        return;
    // A change of the selection expands and scrolls (its handler); a message
    // that is selected already is expanded and scrolled to here.
    const bool changes = store_->selectedMessageID() != messageId;
    // The comparison has to come before this call; afterwards the two ids are equal and every jump
    // would look like no change.
    store_->setSelectedMessageID(messageId);
    if (!changes) {
        expanded_.insert(messageId);
        scroll(messageId, Edge::Top, Motion::Quick);
    }
    setFlashed(messageId);
    // Each jump starts a wait of its own, and all of them share the token that the destructor
    // cancels.
    spawnDetached(clearFlashLater(this, &store_->clock(), messageId, lifetime_.token()), readerLog(),
                  QStringLiteral("Quernhold: flash"));
}

QCoro::Task<void> ThreadReaderController::clearFlashLater(QPointer<ThreadReaderController> self, Clock *clock,
                                                          QString id, CancellationToken token)
{
    try {
        co_await clock->sleep(flashDuration, token);
    } catch (const CancelledError &) {
        // A cancelled wait counts as over.
    }
    // The id is compared because another jump may have come in between. After a jump to A at 0 s
    // and to B at 0.5 s, A's wait ends at 1.2 s and leaves B lit; B's own wait clears it at 1.7 s.
    if (self && self->flashedID_ == id)
        self->setFlashed(std::nullopt);
}

void ThreadReaderController::setFlashed(std::optional<QString> id)
{
    // The highlight is a field of the rows, so a real change costs a rebuild; the same value costs
    // none.
    if (flashedID_ == id)
        return;
    flashedID_ = std::move(id);
    rebuild();
}

void ThreadReaderController::hoverEntered(const QString &messageId)
{
    if (store_)
        store_->setHoveredMessageID(messageId);
}

void ThreadReaderController::hoverLeft(const QString &messageId)
{
    // When the pointer moves between messages, the next one may report its entry before this one
    // reports the leave. Clearing without the comparison would then wipe the newer hover.
    if (store_ && store_->hoveredMessageID() == messageId)
        store_->setHoveredMessageID(std::nullopt);
}

void ThreadReaderController::replyFromPrompt()
{
    // Replacing the draft during a send would take it from under the send, so the prompt does
    // nothing then.
    if (!store_ || !detail_ || store_->composeState().kind == ComposeState::Sending)
        return;
    store_->replaceCompose(store_->draft(ReplyKind::reply, *detail_));
}

bool ThreadReaderController::showsReplyNote(bool repliesOnR, bool isHovering, bool isSelected) const
{
    return ReaderTexts::showsReplyNote(repliesOnR, isHovering, isSelected);
}

void ThreadReaderController::notSpam()
{
    if (store_ && detail_)
        store_->moveToInbox({threadId_});
}

// Makes all rows afresh from the conversation, the store and the sets kept here. Anything that
// changes what a row shows has to end in a call to this.
void ThreadReaderController::rebuild()
{
    if (!detail_ || !store_)
        return;
    const std::optional<ComposeDraft> &compose = store_->compose();
    const QList<MessageDetail> shown = ReaderRules::shownMessages(*detail_, compose);
    const std::optional<QString> marked = ReaderRules::markedMessageID(*detail_, store_->selectedMessageID());
    const std::optional<QString> anchor = ReaderRules::composeAnchorID(*detail_, compose);
    const std::optional<Account> &account = store_->account();
    const std::optional<QString> accountEmail = account ? account->email : std::nullopt;
    // Taken once for all rows, so that their dates are labeled against the same moment.
    const DateLabels::Context dates = DateLabels::Context::current();

    QList<ConversationRow> rows;
    rows.reserve(shown.size());
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const MessageDetail &message = shown[i];
        const QString &id = message.id();
        ConversationRow row;
        row.message = message;
        row.isExpanded = expanded_.contains(id);
        // Last among the shown messages; the conversation's own last message may be hidden, for
        // instance as a draft in the inline form.
        row.isLast = i == shown.size() - 1;
        // An empty optional equals no id, so without a marked message no row is selected. The
        // flash and the anchor below work the same way.
        row.isSelected = marked == id;
        row.repliesOnR = ReaderRules::repliesOnR(*detail_, compose, message);
        row.isFlashed = flashedID_ == id;
        row.showsQuote = shownQuotes_.contains(id);
        row.composerFollows = anchor == id;
        row.senderName = ReaderTexts::senderName(message.message);
        row.recipientLine = ReaderTexts::recipientLine(message.message, accountEmail);
        row.dateText = DateLabels::messageLabel(message.message.dateTime(), dates);
        if (const std::optional<QUrl> avatar = ReaderTexts::avatarURL(message.message, account))
            row.avatarURL = avatar->toString();
        rows.append(std::move(row));
    }
    const std::optional<QString> hovered = store_->hoveredMessageID();
    // Has to be read before setRows() replaces the rows. A hovered message that was not in this
    // model is not this reader's to clear.
    const bool hoveredWasShown = hovered && model_.rowOf(*hovered) >= 0;
    model_.setRows(rows);
    // A message view that went away is no longer under the pointer.
    if (hoveredWasShown && model_.rowOf(*hovered) < 0)
        store_->setHoveredMessageID(std::nullopt);
    // Comes last, because the properties it announces read the model's new rows and the store's
    // draft.
    emit layoutChanged();
}
