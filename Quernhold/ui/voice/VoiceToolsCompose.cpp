// The compose tools: the one message of the main window written, read,
// edited, sent and thrown away through the store's compose, exactly as if the
// user had done it, so the compose view shows every change.

#include "VoiceTools.h"

#include "account/Backend.h"
#include "runtime/Log.h"
#include "runtime/Tasks.h"
#include "store/MailStore.h"

using namespace VoiceToolReaders;

namespace {

// Limits only the copy of the body that draftJSON hands to the model; the draft in the store keeps
// its full text.
constexpr int bodyShown = 2000;
// A hundred checks a quarter of a second apart make sendDraft follow a send for about 25 seconds,
// plus the time its database reads take.
constexpr int sendChecks = 100;
constexpr double sendCheckInterval = 0.25;
// A queued row that vanished is sent only once the draft sender says so; it
// deletes the row a moment before it reports, so a few checks wait for that.
constexpr int vanishedChecks = 4;

const QString sendingText = QStringLiteral("The message is being sent. Wait for the send to end.");

bool isAddress(const QString &address)
{
    const QStringList pieces = address.split(QLatin1Char('@'), Qt::SkipEmptyParts);
    return pieces.size() == 2 && pieces[1].contains(QLatin1Char('.')) && !address.contains(QLatin1Char(' '));
}

// Runs detached from discardDraft, which returns without waiting for it. The parameters are taken
// by value so that the coroutine owns them, and the shared pointer keeps the backend alive until
// the discard ends.
QCoro::Task<void> discardRow(std::shared_ptr<Backend> backend, QString id, std::optional<QString> synced)
{
    co_await backend->drafts().discard(std::move(id), std::move(synced));
}

} // namespace

// Takes either one string or an array of strings, each of which may itself hold a list, and joins
// what they parse to into one header value. Array items that aren't strings are passed over. With
// `required`, finding no address at all is an error; without it the result may be empty.
QString VoiceTools::addresses(const QJsonObject &arguments, const QString &key, bool required)
{
    QStringList texts;
    const QJsonValue value = arguments.value(key);
    if (value.isString()) {
        texts << value.toString();
    } else if (value.isArray()) {
        for (const QJsonValue &item : value.toArray()) {
            if (item.isString())
                texts << item.toString();
        }
    }
    QList<EmailAddress> found;
    for (const QString &text : texts)
        found += EmailAddress::parseList(text);
    // One bad address fails the whole call. The callers read their addresses before they call
    // write, so nothing half-filled reaches the compose view.
    for (const EmailAddress &address : found) {
        if (!isAddress(address.email))
            throw ToolError{address.email
                            + QStringLiteral(" isn't an email address. Look it up with find_contact or ask the user.")};
    }
    if (required && found.isEmpty())
        throw ToolError{QStringLiteral("Missing %1.").arg(key)};
    // Header text: a name holding a comma is quoted, so the list reads back
    // as the same addresses when the message is sent.
    return EmailAddress::headerList(found);
}

void VoiceTools::ensureNotSending() const
{
    if (store().composeState().kind == ComposeState::Sending)
        throw ToolError{sendingText};
}

// Guards the tools that start a new message, since write replaces whatever the store's compose
// holds. A compose that is open but empty passes and is replaced.
void VoiceTools::ensureNoDraftInProgress() const
{
    ensureNotSending();
    if (store().compose() && store().composeHasContent())
        throw ToolError{QStringLiteral(
            "A message is already open with text in it. Send it, or ask the user to discard it, first.")};
}

// The live draft is preferred to the stored one when both exist. The result is a copy, so callers
// can change it freely and nothing shows until they pass it to write.
ComposeDraft VoiceTools::currentDraft() const
{
    const MailStore &s = store();
    if (s.composeLive())
        return *s.composeLive();
    if (s.compose())
        return *s.compose();
    throw ToolError{QStringLiteral("No message is being written.")};
}

QJsonObject VoiceTools::draftJSON(const ComposeDraft &draft) const
{
    // The quoted text that reply and forward put at the end is cut off, so the model sees only
    // what was written above it. If the user has changed the quote, the body no longer ends with
    // the remembered text and is shown with the quote included.
    QString body = draft.body;
    if (const auto quote = quotes_.constFind(draft.id); quote != quotes_.cend() && body.endsWith(*quote))
        body.chop(quote->size());
    QJsonObject object{{QStringLiteral("to"), draft.to},
                       {QStringLiteral("subject"), draft.subject},
                       {QStringLiteral("body"), cut(body.trimmed(), bodyShown)}};
    if (!draft.cc.isEmpty())
        object.insert(QStringLiteral("cc"), draft.cc);
    if (draft.threadId)
        object.insert(QStringLiteral("is_reply"), true);
    if (!draft.attachments.isEmpty()) {
        QJsonArray files;
        for (const OutgoingAttachment &attachment : draft.attachments)
            files.append(attachment.filename);
        object.insert(QStringLiteral("attachments"), files);
    }
    return object;
}

// The one way these tools put a draft into the store. It also remembers the content as written,
// which discardDraft later compares with the draft to see whether the user has changed it.
void VoiceTools::write(const ComposeDraft &draft)
{
    store().replaceCompose(draft);
    written_.insert(draft.id, Content::of(draft));
}

QCoro::Task<QJsonObject> VoiceTools::composeEmail(QJsonObject arguments)
{
    // Nothing below suspends before write, so the answer of this check still holds when the
    // compose is replaced.
    ensureNoDraftInProgress();
    ComposeDraft draft;
    draft.to = addresses(arguments, QStringLiteral("to"), true);
    draft.cc = addresses(arguments, QStringLiteral("cc"), false);
    draft.subject = optionalString(arguments, QStringLiteral("subject")).value_or(QString());
    draft.body = optionalString(arguments, QStringLiteral("body")).value_or(QString());
    write(draft);
    co_return QJsonObject{{QStringLiteral("draft"), draftJSON(draft)}};
}

// The recipients and the quoted text come from the store's own reply draft; the arguments add only
// the new text and the choice of replying to all.
QCoro::Task<QJsonObject> VoiceTools::reply(QJsonObject arguments)
{
    ensureNoDraftInProgress();
    const ThreadDetail thread = co_await oneThread(arguments);
    const QString id = thread.summary.record.id;
    // readThread fills this set. A reply is refused until the model has fetched the conversation,
    // so it can't answer one it knows only from a list row.
    if (!readThreadIDs_.contains(id))
        throw ToolError{
            QStringLiteral("Read this conversation first with read_thread (thread_id %1), then write the reply.")
                .arg(id)};
    // The user may have started typing during the read.
    ensureNoDraftInProgress();
    const bool all = boolean(arguments, QStringLiteral("reply_all")).value_or(false);
    ComposeDraft draft = store().draft(all ? ReplyKind::replyAll : ReplyKind::reply, thread);
    // The fresh draft's body is the text that must stay at the end. The model's text goes in
    // front, and the tail is remembered under the draft's id so that draftJSON can hide it and
    // editDraft can keep it.
    const QString tail = draft.body;
    draft.body = optionalString(arguments, QStringLiteral("body")).value_or(QString()) + tail;
    quotes_.insert(draft.id, tail);
    write(draft);
    co_return QJsonObject{{QStringLiteral("draft"), draftJSON(draft)}};
}

// Unlike reply, this needs recipients in the arguments and doesn't ask for the conversation to
// have been read first.
QCoro::Task<QJsonObject> VoiceTools::forward(QJsonObject arguments)
{
    ensureNoDraftInProgress();
    const ThreadDetail thread = co_await oneThread(arguments);
    // Loading the conversation suspends, and the user can open or fill a message meanwhile, so the
    // check made before it has to be repeated.
    ensureNoDraftInProgress();
    ComposeDraft draft = store().draft(ReplyKind::forward, thread);
    draft.to = addresses(arguments, QStringLiteral("to"), true);
    const QString tail = draft.body;
    draft.body = optionalString(arguments, QStringLiteral("note")).value_or(QString()) + tail;
    quotes_.insert(draft.id, tail);
    write(draft);
    co_return QJsonObject{{QStringLiteral("draft"), draftJSON(draft)}};
}

QCoro::Task<QJsonObject> VoiceTools::getDraft(QJsonObject)
{
    co_return QJsonObject{{QStringLiteral("draft"), draftJSON(currentDraft())}};
}

// Starts from the current draft and changes only the fields named in the arguments, so what the
// user typed in the others survives the edit.
QCoro::Task<QJsonObject> VoiceTools::editDraft(QJsonObject arguments)
{
    ensureNotSending();
    const ComposeDraft current = currentDraft();
    ComposeDraft copy = current;
    copy.revision += 1;
    // When "to" is given it must hold at least one address, so an edit can't leave the message
    // without recipients. "cc" isn't required below and may be emptied.
    if (arguments.contains(QStringLiteral("to")))
        copy.to = addresses(arguments, QStringLiteral("to"), true);
    if (arguments.contains(QStringLiteral("cc")))
        copy.cc = addresses(arguments, QStringLiteral("cc"), false);
    if (const std::optional<QString> subject = optionalString(arguments, QStringLiteral("subject")))
        copy.subject = *subject;
    // The quote has to be recognised in the old body, before that is replaced. With "Hi" plus a
    // quote in the draft, a new body of "Hello" gives "Hello" plus the same quote. If the user
    // altered the quote there is no tail, and the new text replaces the whole body.
    std::optional<QString> tail;
    if (const auto quote = quotes_.constFind(current.id); quote != quotes_.cend() && current.body.endsWith(*quote))
        tail = *quote;
    if (const std::optional<QString> body = optionalString(arguments, QStringLiteral("body"))) {
        copy.body = *body + tail.value_or(QString());
        // The formatting belonged to the text that is gone; kept otherwise.
        copy.richBody.reset();
    }
    // Keeps the record in step with the body: a quote that no longer ends the text is forgotten
    // instead of being matched against later versions.
    if (tail)
        quotes_.insert(copy.id, *tail);
    else
        quotes_.remove(copy.id);
    write(copy);
    co_return QJsonObject{{QStringLiteral("draft"), draftJSON(copy)}};
}

// Works in two stages within one loop. It first watches the compose state until the message leaves
// the compose view, then follows the queued draft's row in the database until that shows how the
// send ended. Endings other than sent or scheduled are thrown as errors, worded for the model to
// pass on.
QCoro::Task<QJsonObject> VoiceTools::sendDraft(QJsonObject)
{
    const ComposeDraft draft = currentDraft();
    if (EmailAddress::parseList(draft.to).isEmpty())
        throw ToolError{QStringLiteral("The message has no recipient.")};
    const QString summary = QStringLiteral("To %1: %2").arg(draft.to, draft.subject);
    // A send that is already running is only followed, not requested again, so it skips the
    // confirmation. This lets the tool be called once more after an earlier call ran out of
    // checks.
    if (store().composeState().kind != ComposeState::Sending) {
        // Only what the user heard and then answered may go out: the model
        // must not send a message it changed after the user's last word.
        if (!confirmed_ || confirmed_->first != draft.id || confirmed_->second != Content::of(draft))
            throw ToolError{QStringLiteral("The user has not confirmed this message since it last changed. Read it "
                                           "to them and send it only when they say so.")};
        store().requestComposeSend();
    }
    const auto outcome = [&](const char *key) { return QJsonObject{{QString::fromLatin1(key), summary}}; };
    const QString discarded = QStringLiteral("The message was discarded. It was not sent.");

    // Empty during the first stage. Once set to the queued draft's id, it switches every later
    // check to the database row.
    std::optional<QString> queued;
    int vanished = 0;
    for (int check = 0; check < sendChecks; ++check) {
        co_await sleep(sendCheckInterval);
        if (!queued) {
            const ComposeState state = store().composeState();
            if (state.kind == ComposeState::Failed) {
                // The sentence below adds its own full stop, so one at the end of the reason is
                // dropped to avoid two in a row.
                QString reason = state.failure;
                if (reason.endsWith(QLatin1Char('.')))
                    reason.chop(1);
                throw ToolError{QStringLiteral("Sending failed: %1. The message is still open.").arg(reason)};
            }
            // Still open, or closed with no ending recorded yet: wait for the next check.
            if (state.kind != ComposeState::Closed || !state.end)
                continue;
            switch (state.end->kind) {
            case ComposeEnd::Queued:
                queued = state.end->draftId;
                continue;
            case ComposeEnd::Scheduled:
                co_return outcome("scheduled");
            case ComposeEnd::SavedAsDraft:
                throw ToolError{QStringLiteral("The message was closed and kept as a draft. It was not sent.")};
            case ComposeEnd::Discarded:
                throw ToolError{discarded};
            case ComposeEnd::MovedToWindow:
                throw ToolError{QStringLiteral("The message was moved to its own window. It was not sent.")};
            }
            continue;
        }
        DraftRepository drafts = store().backend()->drafts();
        const std::optional<DraftRecord> row = co_await drafts.draft(*queued);
        if (!row) {
            // A missing row alone doesn't prove a send, because a discarded draft loses its row
            // too. Only an id in this set counts as sent.
            if (sentDrafts_.contains(*queued)) {
                quotes_.remove(draft.id);
                co_return outcome("sent");
            }
            // The first four checks that find no row wait on; the fifth, about a second after the
            // first, takes the message as discarded.
            if (++vanished > vanishedChecks)
                throw ToolError{discarded};
            continue;
        }
        switch (row->status) {
        case DraftRecord::Status::editing:
            throw ToolError{QStringLiteral("The user took the message back with Undo. It was not sent.")};
        case DraftRecord::Status::scheduled:
            co_return outcome("scheduled");
        case DraftRecord::Status::failed:
            throw ToolError{QStringLiteral("Sending failed: %1. The message is in the Outbox.")
                                .arg(row->error.value_or(QStringLiteral("unknown error")))};
        case DraftRecord::Status::discarded:
            throw ToolError{discarded};
        // Both mean the send is still under way, so the loop goes round again.
        case DraftRecord::Status::queued:
        case DraftRecord::Status::sending:
            break;
        }
    }
    // Running out of checks says nothing about the send itself. If the message was queued or is
    // still being sent, the model is told to look at the Outbox; otherwise the compose never got
    // that far.
    if (queued || store().composeState().kind == ComposeState::Sending)
        throw ToolError{QStringLiteral("It is still sending; the Outbox shows how it goes.")};
    throw ToolError{QStringLiteral("The message was not sent; it is still open.")};
}

QCoro::Task<QJsonObject> VoiceTools::discardDraft(QJsonObject)
{
    ensureNotSending();
    const ComposeDraft draft = currentDraft();
    // Only the tools' own text may be thrown away by them.
    const auto written = written_.constFind(draft.id);
    // A draft these tools never wrote counts as the user's as soon as it has any content. One they
    // did write must still equal the remembered content: if the tool wrote "Hi" and the user made
    // it "Hi Ann", the discard is refused.
    const bool userWrote =
        written == written_.cend() ? draft.hasContent() || store().composeHasContent() : *written != Content::of(draft);
    if (userWrote)
        throw ToolError{QStringLiteral("The message has text the user wrote. Ask them to discard it themselves.")};
    // Checked before the records below are dropped, so a refusal leaves the draft as editable as
    // it was.
    if (!store().canDiscard(draft))
        throw ToolError{QStringLiteral("The computer is offline, so this draft can’t be deleted from Gmail now.")};
    quotes_.remove(draft.id);
    written_.remove(draft.id);
    // The value stored for this draft among the synced messages, or nothing if it has no entry
    // there. It is looked up here, while the compose is still open, and handed to the detached
    // task.
    const std::optional<QString> synced = store().syncedDraftMessages().contains(draft.id)
                                              ? std::optional<QString>(store().syncedDraftMessages().value(draft.id))
                                              : std::nullopt;
    // The answer doesn't wait for the deletion, so "discarded" means that the compose was closed
    // and the deletion started, not that it has finished.
    spawnDetached(discardRow(store().backend(), draft.idText(), synced), Log::voice(),
                  QStringLiteral("discarding a draft"));
    store().closeCompose(ComposeEnd(ComposeEnd::Discarded));
    co_return QJsonObject{
        {QStringLiteral("discarded"), draft.subject.isEmpty() ? QStringLiteral("The message") : draft.subject}};
}
