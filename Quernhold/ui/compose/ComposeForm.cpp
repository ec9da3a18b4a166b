/*
 * Holds one draft while it is being written, in the main view or in a window of its own, and
 * decides where it goes afterwards. `start()` sets up the draft, editor and store connections;
 * edits then pass through `draftEdited()`, which signals the view, tells the store and restarts
 * the autosave delay. The form ends by being sent, scheduled, closed, discarded, popped out or
 * kept by the destructor. Each of these sets `isFinished_`, so a draft is handed on once; only a
 * failed send clears it again. Work that outlasts a call runs in detached tasks holding guarded
 * pointers, since the form may be gone when they resume.
 */
#include "ui/compose/ComposeForm.h"

#include "ui/editor/ComposeHTML.h"
#include "ui/editor/RichTextController.h"
#include "ui/kit/ComposeAttachmentChipModel.h"

#include "message/EmailAddress.h"
#include "runtime/Clock.h"
#include "runtime/Error.h"
#include "runtime/Log.h"
#include "runtime/Tasks.h"
#include "shell/AccountsStore.h"
#include "account/Backend.h"
#include "store/MailStore.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QTextDocument>

namespace {

const QString offlineHelp = QStringLiteral("You’re offline. The message is kept as a draft.");

// What a draft was when a form first opened it. A draft outlives its forms:
// a new revision in the store and a pop-out into a window build new forms of
// the same draft, whose content is still judged against the draft as first
// opened, so that recipients or a subject typed before are never taken for
// an untouched draft and thrown away.
struct Baseline {
    ComposeDraft initial;
    bool wasStored = false;
};

// Shared by all forms of the process and keyed by draft id. An entry must outlast a form whose
// draft lives on in another, and is removed where the draft's editing ends.
QHash<QUuid, Baseline> &baselines()
{
    static QHash<QUuid, Baseline> all;
    return all;
}

// A draft counts as stored when it is synced, saved or unsent. The synced map is keyed by the id
// itself, while the rows of the other two hold it as text.
bool isStoredDraft(const MailStore &store, const QUuid &id)
{
    const QString text = ComposeDraft::uuidText(id);
    const auto holds = [&](const QList<DraftRecord> &rows) {
        return std::any_of(rows.begin(), rows.end(), [&](const DraftRecord &row) { return row.id == text; });
    };
    return store.syncedDraftMessages().contains(id) || holds(store.savedDrafts()) || holds(store.unsent());
}

} // namespace

ComposeForm::ComposeForm(QObject *parent) : QObject(parent) {}

ComposeForm::ComposeForm(MailStore &store, Host host, const ComposeDraft &draft, QObject *parent)
    : QObject(parent), store_(&store), host_(host)
{
    // A form made from C++ has everything it needs and starts at once. One made by QML starts in
    // `componentComplete()`, after its properties have been set.
    start(draft);
}

ComposeForm::~ComposeForm()
{
    // A form that goes away unfinished hands its draft back.
    if (isStarted_)
        keep();
    // The editor's text view, a sibling in the same view, may be destroyed
    // after this form and still reaches the controller's text then.
    if (editor_)
        editor_.release()->deleteLater();
}

void ComposeForm::componentComplete()
{
    if (!store_) {
        Log::error(Log::outbox(), "A compose form without a store shows nothing");
        return;
    }
    std::optional<ComposeDraft> draft;
    if (host_ == Host::WindowHost) {
        // The window's draft arrives as a variant map and goes through JSON text to reach the
        // decoder. If that fails, the form still starts, with an empty draft.
        draft = ComposeDraft::decode(
            QJsonDocument(QJsonObject::fromVariantMap(windowDraft_)).toJson(QJsonDocument::Compact));
        if (!draft)
            Log::error(Log::outbox(), "A compose window's draft is unreadable");
    } else {
        draft = store_->compose();
    }
    start(draft.value_or(ComposeDraft{}));
}

void ComposeForm::setStore(MailStore *store)
{
    // The store is fixed once the form has started, because the baseline and the signal
    // connections were made with it. The host and the window draft are fixed in the same way.
    if (!isStarted_)
        store_ = store;
}

void ComposeForm::setAccounts(AccountsStore *accounts)
{
    if (accounts_ == accounts)
        return;
    // The form stays connected to one accounts store at a time; otherwise the former one would
    // still trigger `publish()`.
    if (accounts_)
        disconnect(accounts_, nullptr, this, nullptr);
    accounts_ = accounts;
    if (accounts_)
        connect(accounts_, &AccountsStore::storesChanged, this, &ComposeForm::publish);
    emit accountsChanged();
    publish();
}

void ComposeForm::setHost(Host host)
{
    if (!isStarted_)
        host_ = host;
}

void ComposeForm::setWindowDraft(const QVariantMap &draft)
{
    if (!isStarted_)
        windowDraft_ = draft;
}

void ComposeForm::start(const ComposeDraft &draft)
{
    draft_ = draft;
    auto known = baselines().constFind(draft.id);
    // A later form of the same draft takes over the first form's baseline. If a draft was opened
    // empty and moved to a window with a subject typed in, that subject still counts as content
    // there.
    if (known != baselines().constEnd()) {
        initial_ = known->initial;
        wasStored_ = known->wasStored;
    } else {
        initial_ = draft;
        wasStored_ = store_ && isStoredDraft(*store_, draft.id);
        baselines().insert(draft.id, Baseline{initial_, wasStored_});
    }
    editor_ = std::make_unique<RichTextController>(draft.richBody, draft.body);
    showCc_ = !draft.cc.isEmpty();
    showBcc_ = !draft.bcc.isEmpty();
    isStarted_ = true;
    connectStore();
    // Sets the state that `publish()` compares with. The signals below are sent without comparing,
    // since the view has seen nothing of this draft yet.
    lastShown_ = shown();
    emit started();
    // The view's bindings were read before the draft came: they read it again.
    emit fieldsChanged();
    emit bodyEmptyChanged();
    emit statusChanged();
}

void ComposeForm::connectStore()
{
    if (!store_)
        return;
    connect(store_, &MailStore::composeStateChanged, this, &ComposeForm::publish);
    connect(store_, &MailStore::isOnlineChanged, this, &ComposeForm::publish);
    connect(store_, &MailStore::accountChanged, this, &ComposeForm::publish);
    // A window's form follows none of the store's requests.
    if (!isMainHost())
        return;
    connect(store_, &MailStore::composeSendRequestChanged, this, &ComposeForm::onSendRequest);
    connect(store_, &MailStore::composeCloseRequestChanged, this, &ComposeForm::close);
    connect(store_, &MailStore::composeFilePickerRequestChanged, this, [this] { setPickingFiles(true); });
    connect(store_, &MailStore::composeAttachmentRequestChanged, this, &ComposeForm::onAttachmentRequest);
}

// ---- fields ----

void ComposeForm::setTo(const QString &text)
{
    // Writing the same text back ends here, so a view that echoes the value it was given causes no
    // signal and no new save delay.
    if (draft_.to == text)
        return;
    draft_.to = text;
    draftEdited(true);
}

void ComposeForm::setCc(const QString &text)
{
    if (draft_.cc == text)
        return;
    draft_.cc = text;
    draftEdited(true);
}

void ComposeForm::setBcc(const QString &text)
{
    if (draft_.bcc == text)
        return;
    draft_.bcc = text;
    draftEdited(true);
}

void ComposeForm::setSubject(const QString &text)
{
    if (draft_.subject == text)
        return;
    draft_.subject = text;
    draftEdited(true);
}

void ComposeForm::setBody(const QString &text)
{
    if (draft_.body == text)
        return;
    // Emptiness is compared before and after, so typing signals it only when the text goes from
    // empty to not empty or back.
    const bool wasEmpty = draft_.body.isEmpty();
    draft_.body = text;
    if (wasEmpty != draft_.body.isEmpty())
        emit bodyEmptyChanged();
    // A body edit does not signal the fields, which spares the view from reading recipients and
    // attachments again at each keystroke.
    draftEdited(false);
}

QString ComposeForm::title() const
{
    return draft_.subject.isEmpty() ? QStringLiteral("New Message") : draft_.subject;
}

QString ComposeForm::quoteHelp() const
{
    if (!draft_.quote)
        return {};
    return draft_.quote->isForward ? QStringLiteral("Show the forwarded message")
                                   : QStringLiteral("Show the quoted message");
}

QString ComposeForm::placeholder() const
{
    if (!draft_.quote)
        return QStringLiteral("Write your message…");
    return draft_.quote->isForward ? QStringLiteral("Add a message…") : QStringLiteral("Write a reply…");
}

QVariantList ComposeForm::attachmentList() const
{
    QVariantList list;
    for (const OutgoingAttachment &a : draft_.attachments)
        list.append(QVariantMap{{QStringLiteral("id"), a.id.toString(QUuid::WithoutBraces)},
                                {QStringLiteral("filename"), a.filename},
                                {QStringLiteral("sizeBytes"), a.sizeBytes}});
    return list;
}

// ---- derived values ----

bool ComposeForm::hasContent() const
{
    // The body is judged by itself, and blank space does not count. The other fields are judged
    // against the baseline: a reply opened with the subject "Re: Lunch" and no body has no
    // content, while changing or clearing that subject gives it some.
    if (!draft_.body.trimmed().isEmpty())
        return true;
    if (draft_.attachments != initial_.attachments)
        return true;
    return draft_.to != initial_.to || draft_.cc != initial_.cc || draft_.bcc != initial_.bcc
           || draft_.subject != initial_.subject;
}

bool ComposeForm::isSending() const
{
    // The store's compose state speaks for the main form only, so a window keeps a flag of its
    // own.
    if (!isMainHost())
        return isWindowSending_;
    return store_ && store_->composeState().kind == ComposeState::Sending;
}

bool ComposeForm::canSend() const
{
    // A form that handed its draft on sends nothing more: a window's second
    // Ctrl+Return once the store took the first would send the message twice.
    return !isFinished_ && !EmailAddress::parseList(draft_.to).isEmpty() && !isSending() && store_
           && store_->isOnline();
}

QString ComposeForm::shownError() const
{
    // A failure reported by the store comes before the form's own message, such as one about
    // attachments that are too large.
    if (isMainHost() && store_ && store_->composeState().kind == ComposeState::Failed)
        return store_->composeState().failure;
    return errorMessage_.value_or(QString());
}

QString ComposeForm::sendHelp() const
{
    return store_ && store_->isOnline() ? QStringLiteral("Send (Ctrl+Return)") : offlineHelp;
}

QString ComposeForm::sendLaterHelp() const
{
    return store_ && store_->isOnline() ? QStringLiteral("Send Later (Ctrl+Shift+L)") : offlineHelp;
}

bool ComposeForm::showsFrom() const
{
    // The sender line is worth showing only with at least two accounts to tell apart, and only
    // when this one has an address.
    if (!accounts_ || !store_ || accounts_->stores().size() < 2)
        return false;
    const std::optional<Account> account = store_->account();
    return account && account->email && !account->email->isEmpty();
}

QString ComposeForm::fromText() const
{
    const std::optional<Account> account = store_ ? store_->account() : std::nullopt;
    if (!account || !account->email)
        return {};
    if (account->name && !account->name->isEmpty())
        return *account->name + QStringLiteral(" <") + *account->email + QStringLiteral(">");
    return *account->email;
}

ComposeForm::Shown ComposeForm::shown() const
{
    return Shown{hasContent(), isSending(), canSend(), shownError(), store_ && store_->isOnline(),
                 showsFrom(),  fromText()};
}

void ComposeForm::publish()
{
    if (!isStarted_)
        return;
    // One snapshot of all derived values is compared with the last, so callers may call this after
    // any change and the view hears only of real ones. The new snapshot is stored before anything
    // is signalled, so a nested call compares with current values.
    const Shown now = shown();
    const bool contentChanged = now.hasContent != lastShown_.hasContent;
    const bool changed = now != lastShown_;
    lastShown_ = now;
    if (contentChanged && isMainHost() && store_ && !isFinished_)
        store_->setComposeHasContent(now.hasContent);
    if (changed)
        emit statusChanged();
}

void ComposeForm::draftEdited(bool fields)
{
    if (fields)
        emit fieldsChanged();
    publish();
    // A finished form no longer reports its draft, which would otherwise overwrite what the store
    // did with it.
    if (isMainHost() && store_ && !isFinished_)
        store_->setComposeLive(draft_);
    scheduleSave();
}

void ComposeForm::setFocusField(Field field)
{
    if (focus_ == field)
        return;
    focus_ = field;
    emit focusFieldChanged();
}

void ComposeForm::setPickingFiles(bool picking)
{
    if (isPickingFiles_ == picking)
        return;
    isPickingFiles_ = picking;
    emit statusChanged();
}

void ComposeForm::setPickingSendTime(bool picking)
{
    if (isPickingSendTime_ == picking)
        return;
    isPickingSendTime_ = picking;
    emit statusChanged();
}

void ComposeForm::setDropTargeted(bool targeted)
{
    if (isDropTargeted_ == targeted)
        return;
    isDropTargeted_ = targeted;
    emit statusChanged();
}

void ComposeForm::revealCc()
{
    // The row is shown before the focus is requested, so that there is a field to receive it.
    if (!showCc_) {
        showCc_ = true;
        emit statusChanged();
    }
    setFocusField(Field::Cc);
}

void ComposeForm::revealBcc()
{
    if (!showBcc_) {
        showBcc_ = true;
        emit statusChanged();
    }
    setFocusField(Field::Bcc);
}

// ---- life ----

void ComposeForm::appeared()
{
    if (!isStarted_)
        return;
    // Content may be there before any edit, as in a draft moved to a window. Without this it would
    // not be saved until the next change.
    if (hasContent())
        scheduleSave();
    if (isMainHost() && store_)
        store_->setComposeHasContent(hasContent());
}

void ComposeForm::focusFirstField()
{
    if (!draft_.to.isEmpty())
        emit editorFocusRequested();
    else
        setFocusField(Field::To);
}

// Joins the fields with the editor's present state. The HTML is filled only when the text has
// formatting, so for plain text it is absent rather than empty.
std::pair<ComposeDraft, std::optional<QString>> ComposeForm::preparedDraft()
{
    ComposeDraft prepared = draft_;
    prepared.richBody = editor_->archive(QString());
    editor_->loadIfNeeded();
    std::optional<QString> html;
    if (ComposeHTML::hasFormatting(*editor_->storage()))
        html = ComposeHTML::html(*editor_->storage());
    return {prepared, html};
}

void ComposeForm::cancelSave()
{
    if (saveTask_) {
        saveTask_->cancel();
        saveTask_.reset();
    }
}

// Each edit cancels the wait before it, so two edits closer together than `saveDelay` lead to one
// save. Cancelling comes before the checks: when the content has just been deleted, the save
// already waiting is dropped too.
void ComposeForm::scheduleSave()
{
    cancelSave();
    if (!isStarted_ || !hasContent() || isFinished_ || !store_)
        return;
    saveTask_ = std::make_unique<CancellationSource>();
    spawnDetached(saveLater(QPointer<ComposeForm>(this), &store_->clock(), saveTask_->token()), Log::outbox(),
                  QStringLiteral("autosaving a draft"));
}

// Works on a guarded pointer and not on the form itself, because the form may be destroyed during
// the sleep.
QCoro::Task<void> ComposeForm::saveLater(QPointer<ComposeForm> form, Clock *clock, CancellationToken token)
{
    try {
        co_await clock->sleep(saveDelay, token);
    } catch (const CancelledError &) {
        co_return;
    }
    // Things may have changed while asleep, so everything is tested again. A save written after
    // the form finished could bring back a draft just sent or discarded.
    if (!form || token.isCancelled() || form->isFinished_ || !form->store_)
        co_return;
    auto [draft, html] = form->preparedDraft();
    form->store_->saveDraft(draft, html, false);
}

void ComposeForm::keep()
{
    cancelSave();
    if (isFinished_ || !isStarted_ || !store_)
        return;
    // Nothing is handed back twice: a form kept once is done.
    isFinished_ = true;
    // The store has already closed this draft, so nothing is left to hand back.
    if (isMainHost() && store_->closedComposeID() == draft_.id)
        return;
    auto [prepared, html] = preparedDraft();
    const std::optional<ComposeDraft> &open = store_->compose();
    if (isMainHost() && open && open->id == draft_.id) {
        // Another revision means the store has moved on, and this form's older copy must not
        // replace it. When both are at 3, the draft goes back as 4. The baseline stays in either
        // case, because the next form of this draft needs it.
        if (open->revision != draft_.revision)
            return;
        prepared.revision = open->revision + 1;
        store_->setComposeLive(prepared);
        store_->setCompose(prepared);
        return;
    }
    if (hasContent())
        store_->saveDraft(prepared, html, true);
    baselines().remove(draft_.id);
}

void ComposeForm::close()
{
    if (!isStarted_ || isSending() || isFinished_ || !store_)
        return;
    cancelSave();
    isFinished_ = true;
    // This ending covers both a draft saved here and a stored one without content, which is left
    // as it is.
    ComposeEnd end(ComposeEnd::SavedAsDraft);
    if (hasContent()) {
        auto [prepared, html] = preparedDraft();
        store_->saveDraft(prepared, html, true);
    } else if (!wasStored_) {
        // A new draft left empty is thrown away, with any row its autosave
        // wrote. A reopened stored draft left as it was stays stored.
        const std::optional<QString> synced =
            store_->syncedDraftMessages().contains(draft_.id)
                ? std::optional<QString>(store_->syncedDraftMessages().value(draft_.id))
                : std::nullopt;
        DraftRepository drafts = store_->backend()->drafts();
        // The lambda captures nothing and gets its values as parameters. Parameters are kept in
        // the coroutine's own frame, while captures would be gone with the temporary lambda at the
        // first suspension.
        spawnDetached(
            [](DraftRepository drafts, QString id, std::optional<QString> synced) -> QCoro::Task<void> {
                try {
                    co_await drafts.discard(id, synced);
                } catch (...) {
                }
            }(drafts, draft_.idText(), synced),
            Log::outbox(), QStringLiteral("discarding an empty draft"));
        end = ComposeEnd(ComposeEnd::Discarded);
    }
    baselines().remove(draft_.id);
    finish(end);
}

void ComposeForm::discard()
{
    if (!isStarted_ || isSending() || isFinished_ || !store_)
        return;
    // Asked before anything is changed, so that a refusal leaves the form open and its pending
    // autosave running.
    if (!store_->canDiscard(draft_))
        return;
    cancelSave();
    isFinished_ = true;
    auto [prepared, html] = preparedDraft();
    store_->discardDraft(prepared, html, hasContent());
    baselines().remove(draft_.id);
    finish(ComposeEnd(ComposeEnd::Discarded));
}

// A window only asks to be dismissed, and the ending is not passed on. The main form closes the
// store's draft only if it is still this one, so a draft opened since then stays open.
void ComposeForm::finish(ComposeEnd end)
{
    if (!isMainHost()) {
        emit dismissRequested();
        return;
    }
    if (store_ && store_->compose() && store_->compose()->id == draft_.id)
        store_->closeCompose(std::move(end));
}

void ComposeForm::send()
{
    if (!canSend())
        return;
    hand([](MailStore &store, ComposeDraft draft, std::optional<QString> html, bool closesMain) {
        return store.queueSend(std::move(draft), std::move(html), closesMain);
    });
}

void ComposeForm::schedule(const QDateTime &at)
{
    if (!canSend() || !at.isValid())
        return;
    hand([at](MailStore &store, ComposeDraft draft, std::optional<QString> html, bool closesMain) {
        return store.scheduleSend(std::move(draft), std::move(html), at, closesMain);
    });
}

void ComposeForm::onSendRequest()
{
    // A form already finished can pass these tests, and is then stopped by `canSend()` inside
    // `send()`.
    if (EmailAddress::parseList(draft_.to).isEmpty() || !store_ || store_->composeState().kind == ComposeState::Sending
        || !store_->isOnline())
        return;
    send();
}

void ComposeForm::onAttachmentRequest()
{
    if (!store_ || !store_->composeAttachmentRequest())
        return;
    // Copied before the request is cleared, since clearing it would destroy the list. Clearing
    // first also means an offer is taken only once.
    const QList<OutgoingAttachment> offered = *store_->composeAttachmentRequest();
    store_->setComposeAttachmentRequest(std::nullopt);
    include(offered);
}

void ComposeForm::hand(
    std::function<QCoro::Task<void>(MailStore &, ComposeDraft, std::optional<QString>, bool)> operation)
{
    errorMessage_.reset();
    cancelSave();
    // Set before the task starts, so that neither a second send nor the destructor's `keep()` can
    // pass the draft on while the operation runs.
    isFinished_ = true;
    auto [prepared, html] = preparedDraft();
    // Must come before `publish()`, which reads it to show the window as sending.
    if (!isMainHost())
        isWindowSending_ = true;
    publish();
    spawnDetached(runHand(QPointer<ComposeForm>(this), store_, std::move(prepared), std::move(html), isMainHost(),
                          std::move(operation)),
                  Log::outbox(), QStringLiteral("handing a draft on"));
}

QCoro::Task<void>
ComposeForm::runHand(QPointer<ComposeForm> form, QPointer<MailStore> store, ComposeDraft draft,
                     std::optional<QString> html, bool closesMain,
                     std::function<QCoro::Task<void>(MailStore &, ComposeDraft, std::optional<QString>, bool)> op)
{
    if (!store)
        co_return;
    // The id is noted first because the draft is moved into the operation below and cannot be read
    // afterwards.
    const QUuid id = draft.id;
    std::optional<QString> failure;
    try {
        co_await op(*store, std::move(draft), std::move(html), closesMain);
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    // The form (or its window) may have gone meanwhile: the message went its
    // way, and nothing of the form is touched.
    if (!form)
        co_return;
    if (!failure) {
        baselines().remove(id);
        if (!form->isMainHost()) {
            emit form->dismissRequested();
            // Listeners of the signal may destroy the form, so the guarded pointer is tested again
            // before each further use.
            if (form)
                form->isWindowSending_ = false;
        }
        if (form)
            form->publish();
        co_return;
    }
    // After a failure the form is open again: the draft can be edited, autosaved and sent once
    // more, and its baseline has been kept.
    form->isFinished_ = false;
    form->errorMessage_ = failure;
    if (!form->isMainHost())
        form->isWindowSending_ = false;
    form->publish();
}

void ComposeForm::pickSendTime()
{
    if (!canSend())
        return;
    // A window shows its own time picker. The main form leaves a request in the store, whose
    // `pick` callback leads back to `schedule()`.
    if (!isMainHost()) {
        setPickingSendTime(true);
        return;
    }
    SendLaterRequest request;
    QPointer<ComposeForm> self(this);
    QPointer<MailStore> store(store_);
    request.pick = [self, store](const QDateTime &at) {
        // Clearing the request destroys this function: what it needs is
        // copied out first.
        const QPointer<ComposeForm> form = self;
        if (const QPointer<MailStore> owner = store)
            owner->setSendLaterRequest(std::nullopt);
        if (form)
            form->schedule(at);
    };
    store_->setSendLaterRequest(std::move(request));
}

void ComposeForm::popOut()
{
    if (!isStarted_ || isSending() || isFinished_ || !store_)
        return;
    cancelSave();
    // Set without removing the baseline, so the destructor does not save the draft as well, and
    // the window's form takes over the baseline.
    isFinished_ = true;
    ComposeWindowRequest request{store_->userId(), draft_};
    // The draft's own rich text dates from when the form began, so the editor's current state
    // replaces it before the draft travels as JSON.
    request.draft.richBody = editor_->archive(QString());
    emit windowRequested(request.toJson());
    if (store_)
        store_->closeCompose(ComposeEnd(ComposeEnd::MovedToWindow));
}

void ComposeForm::unfoldQuote()
{
    if (!draft_.quote || isSending())
        return;
    // Copied because the quote is part of the draft and is gone after the reset, while its text is
    // still needed for the editor.
    const ComposeQuote quote = *draft_.quote;
    draft_.quote.reset();
    emit fieldsChanged();
    // The editor reports its new text, and the body follows.
    editor_->loadIfNeeded();
    editor_->append(QStringLiteral("\n\n") + quote.plain());
    // If the editor has already reported the new text, this finds it equal and returns at once.
    setBody(editor_->storage()->toPlainText());
    emit editorFocusRequested();
}

// ---- attachments ----

void ComposeForm::attach(const QList<QUrl> &urls)
{
    QList<OutgoingAttachment> made;
    for (const QUrl &url : urls) {
        try {
            made.append(OutgoingAttachment::fromFile(url));
        } catch (...) {
            // Folders and unreadable files are left out.
        }
    }
    include(made);
}

bool ComposeForm::offersFiles(const QList<QUrl> &urls) const
{
    return std::any_of(urls.begin(), urls.end(), [](const QUrl &url) { return url.isLocalFile(); });
}

bool ComposeForm::drop(const QList<QUrl> &urls)
{
    // Links that are not local files are passed over. A drop holding nothing else returns false
    // and changes nothing.
    QList<QUrl> files;
    for (const QUrl &url : urls) {
        if (url.isLocalFile())
            files.append(url);
    }
    if (files.isEmpty())
        return false;
    // Each dropped file is included on its own.
    for (const QUrl &file : files)
        attach({file});
    return true;
}

void ComposeForm::include(const QList<OutgoingAttachment> &offered)
{
    if (isSending())
        return;
    qint64 total = 0;
    for (const OutgoingAttachment &a : draft_.attachments)
        total += a.sizeBytes;
    QStringList rejected;
    bool added = false;
    for (const OutgoingAttachment &a : offered) {
        // The same source counts as the same file. Files added earlier in this loop are compared
        // too, so one offered twice goes in once and no error is shown.
        const bool duplicate = std::any_of(draft_.attachments.begin(), draft_.attachments.end(),
                                           [&](const OutgoingAttachment &b) { return b.source == a.source; });
        if (duplicate)
            continue;
        // A file that does not fit is skipped, and smaller ones after it may still go in. With 5
        // MB left, offers of 4, 3 and 1 MB add the first and the last, which fills the limit
        // exactly. A negative size is refused as well.
        if (a.sizeBytes < 0 || total + a.sizeBytes > OutgoingAttachment::maxTotalBytes) {
            rejected.append(a.filename);
            continue;
        }
        draft_.attachments.append(a);
        total += a.sizeBytes;
        added = true;
    }
    if (!rejected.isEmpty()) {
        // The message stays until `hand()` clears it or a newer one replaces it.
        errorMessage_ = rejected.join(QStringLiteral(", ")) + QStringLiteral(" would go over Gmail’s 25 MB limit.");
        publish();
    }
    if (added)
        draftEdited(true);
}

void ComposeForm::removeAttachment(const QString &id)
{
    // `attachmentList()` gives the view ids as text, and they are turned back into ids here for
    // comparing. An id that matches nothing causes no edit and no save.
    const QUuid uuid(id);
    const qsizetype removed = draft_.attachments.removeIf([&](const OutgoingAttachment &a) { return a.id == uuid; });
    if (removed > 0)
        draftEdited(true);
}

void ComposeForm::bindChip(QObject *chipModel, const QString &id) const
{
    // An object of another type, or an id no longer in the draft, leaves the chip as it was.
    auto *chip = qobject_cast<ComposeAttachmentChipModel *>(chipModel);
    if (!chip)
        return;
    const QUuid uuid(id);
    for (const OutgoingAttachment &a : draft_.attachments) {
        if (a.id == uuid) {
            chip->setAttachment(a);
            return;
        }
    }
}

// ---- keys ----

ComposeForm::KeyAction ComposeForm::keyAction(int key, Qt::KeyboardModifiers modifiers)
{
    // Keeps only the four modifiers that matter. Enter on the number pad carries a keypad flag,
    // which would otherwise make the exact comparisons below fail.
    const Qt::KeyboardModifiers held =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // The modifiers must match exactly, so Ctrl+Alt+Return does not send. Return with Ctrl and
    // Shift falls through to the switch below and gives no action.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && held == Qt::ControlModifier)
        return KeyAction::Send;
    if (held == ctrlShift) {
        switch (key) {
        case Qt::Key_D:
            return KeyAction::Send;
        case Qt::Key_L:
            return KeyAction::SendLater;
        case Qt::Key_U:
            return KeyAction::Attach;
        default:
            return KeyAction::None;
        }
    }
    if (key == Qt::Key_Escape && held == Qt::NoModifier)
        return KeyAction::Close;
    return KeyAction::None;
}

bool ComposeForm::claimsKey(int key, int modifiers) const
{
    // Depends on the key alone, not on whether its action is possible now. Before the form has
    // started, no key is claimed.
    return isStarted_ && keyAction(key, Qt::KeyboardModifiers(modifiers)) != KeyAction::None;
}

bool ComposeForm::pressKey(int key, int modifiers)
{
    if (!claimsKey(key, modifiers))
        return false;
    switch (keyAction(key, Qt::KeyboardModifiers(modifiers))) {
    case KeyAction::Send:
        send();
        break;
    case KeyAction::SendLater:
        pickSendTime();
        break;
    case KeyAction::Attach:
        if (!isSending())
            setPickingFiles(true);
        break;
    case KeyAction::Close:
        close();
        break;
    case KeyAction::None:
        break;
    }
    // True means the key was claimed, not that something happened: Ctrl+Return while offline sends
    // nothing and still returns true.
    return true;
}
