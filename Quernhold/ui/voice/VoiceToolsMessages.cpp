// The message and attachment tools: one message of a conversation selected in
// the reader, or one of its files previewed, and the lookups they share with
// the compose tools.

#include "VoiceTools.h"

#include "account/Backend.h"
#include "database/AssistantQueries.h"
#include "database/MailDatabase.h"
#include "store/MailStore.h"

#include <algorithm>

using namespace VoiceToolReaders;

namespace {

// How long a conversation being opened is waited for before the tool goes on.
constexpr int showChecks = 20;
// With twenty checks this allows about two seconds for a conversation to load.
constexpr double showCheckInterval = 0.1;
constexpr double showSettle = 0.15;

// Tests the conversation the store has loaded, not the path. The path can name an id whose
// conversation isn't there yet, which is why show looks at both.
bool isOpen(const MailStore &store, const QString &id)
{
    return store.openThread() && store.openThread()->summary.record.id == id;
}

} // namespace

// Finds the message and its conversation by the cheapest way the arguments allow: the thread named
// by the caller, then the open conversation if it holds the message, then a lookup of the owning
// thread by message id. A thread_id that is given is binding: a message outside that thread is
// reported as missing, not searched for elsewhere.
QCoro::Task<std::pair<ThreadDetail, MessageDetail>> VoiceTools::locateMessage(QJsonObject arguments, QString id)
{
    std::optional<ThreadDetail> thread;
    const std::optional<QString> threadId = optionalString(arguments, QStringLiteral("thread_id"));
    if (threadId && !threadId->isEmpty()) {
        const std::shared_ptr<MailDatabase> db = database();
        thread = co_await AssistantQueries::thread(*db, *threadId);
    } else if (const std::optional<ThreadDetail> &open = store().openThread();
               open && std::any_of(open->messages.begin(), open->messages.end(), [&](const MessageDetail &message) {
                   return message.id() == id;
               })) {
        // The store already has this conversation in memory, so no database read is needed.
        thread = open;
    } else {
        const std::shared_ptr<MailDatabase> db = database();
        if (const std::optional<QString> owner = co_await AssistantQueries::threadID(*db, id))
            thread = co_await AssistantQueries::thread(*db, *owner);
    }
    // All three ways meet here. A thread that wasn't found and a thread without the message end in
    // the same error.
    if (thread) {
        for (const MessageDetail &message : thread->messages) {
            if (message.id() == id)
                co_return std::pair(*thread, message);
        }
    }
    throw ToolError{QStringLiteral("No message has the id %1.").arg(id)};
}

// Brings the conversation into the reader and waits for it to load. Running out of checks isn't an
// error: the caller goes on after the settling pause either way.
QCoro::Task<void> VoiceTools::show(ThreadDetail thread)
{
    const QString id = thread.summary.record.id;
    if (!store().path().isEmpty() && store().path().last() == id && isOpen(store(), id))
        co_return;
    // When the path already ends in this id the conversation is on its way, so it is only waited
    // for and not opened a second time.
    if (store().path().isEmpty() || store().path().last() != id)
        co_await openThread(QJsonObject{{QStringLiteral("thread_id"), id}});
    for (int check = 0; check < showChecks; ++check) {
        if (isOpen(store(), id))
            break;
        co_await sleep(showCheckInterval);
    }
    // Lets the reader lay the conversation out before it is asked to act on it.
    co_await sleep(showSettle);
}

// An explicit thread_id wins; without one the store's current action targets are used. Exactly one
// conversation must remain, since the callers act on a single one and shouldn't pick among
// several.
QCoro::Task<ThreadDetail> VoiceTools::oneThread(QJsonObject arguments)
{
    QSet<QString> candidates;
    if (const std::optional<QString> id = optionalString(arguments, QStringLiteral("thread_id")))
        candidates = {*id};
    else
        candidates = store().actionTargetIDs();
    if (candidates.isEmpty())
        throw ToolError{QStringLiteral("No conversation is open or highlighted. Say which one.")};
    if (candidates.size() > 1)
        throw ToolError{QStringLiteral("Several conversations are selected. Say which one.")};
    co_return co_await loadThread(*candidates.begin());
}

QCoro::Task<QJsonObject> VoiceTools::openMessage(QJsonObject arguments)
{
    const QString id = string(arguments, QStringLiteral("message_id"));
    const auto [thread, message] = co_await locateMessage(arguments, id);
    co_await show(thread);
    // Comes after show, so that the selection applies to the conversation now in the reader.
    store().setSelectedMessageID(message.id());
    const MessageRecord &m = message.message;
    co_return QJsonObject{{QStringLiteral("opened"), describe(EmailAddress{m.fromName, m.fromEmail.value_or(QString())})
                                                         + QStringLiteral(", ") + dates_.text(m.internalDate)}};
}

// Searches one named message or, without a message_id, the whole conversation, and previews the
// first file that matches. The search finishes before anything on screen changes, so a failed one
// leaves the view alone.
QCoro::Task<QJsonObject> VoiceTools::openAttachment(QJsonObject arguments)
{
    ThreadDetail thread;
    QList<MessageDetail> candidates;
    const std::optional<QString> messageId = optionalString(arguments, QStringLiteral("message_id"));
    if (messageId && !messageId->isEmpty()) {
        auto [found, message] = co_await locateMessage(arguments, *messageId);
        thread = std::move(found);
        candidates = {message};
    } else {
        thread = co_await oneThread(arguments);
        // Walks from the last message to the first, so that of several files with a matching name
        // the newest is taken.
        for (qsizetype i = thread.messages.size() - 1; i >= 0; --i)
            candidates.append(thread.messages[i]);
    }
    // Matching ignores case and accepts part of a name: "report" finds "Q3-Report.pdf". Without a
    // filename every name matches, which picks the first file of the newest message that has one.
    const QString query = optionalString(arguments, QStringLiteral("filename")).value_or(QString()).toLower();

    // Both point into candidates, so that list mustn't change until their values have been copied
    // out below.
    const MessageDetail *holder = nullptr;
    const AttachmentRecord *match = nullptr;
    for (const MessageDetail &message : candidates) {
        for (const AttachmentRecord &attachment : message.attachments) {
            // An image shown inside the body is not a file the user can open.
            if (attachment.isInline || !attachment.filename.toLower().contains(query))
                continue;
            holder = &message;
            match = &attachment;
            break;
        }
        if (match)
            break;
    }
    if (!match) {
        if (query.isEmpty())
            throw ToolError{QStringLiteral("This conversation has no files.")};
        throw ToolError{QStringLiteral("No file here matches %1.").arg(query)};
    }
    const QString messageOfMatch = holder->id();
    const std::optional<qint64> attachmentRow = match->id;
    const QString filename = match->filename;

    co_await show(thread);
    MailStore &s = store();
    // The message and the file are set first, because the preview request itself carries neither.
    s.setSelectedMessageID(messageOfMatch);
    s.setAttachmentPreviewID(attachmentRow);
    s.requestAttachmentPreview();
    co_return QJsonObject{{QStringLiteral("opened"), filename}};
}
