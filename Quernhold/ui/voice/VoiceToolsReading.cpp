// The reading and navigation tools: what the user sees, lists, searches and
// conversations for the model, and the store's own navigation to show them.

#include "VoiceTools.h"

#include "account/Backend.h"
#include "database/AssistantQueries.h"
#include "database/MailDatabase.h"
#include "store/MailStore.h"

using namespace VoiceToolReaders;

namespace {

const QString key_threads = QStringLiteral("threads");

// Each answer is bounded for the model.
constexpr int listDefault = 10;
// A larger limit asked for by the model is held to this by listThreads and searchMail.
constexpr int listMaximum = 25;
// Serves as both the default and the maximum in findContact, so a limit argument can only lower
// the number.
constexpr int contactMaximum = 10;
// Shared by all messages of one readThread answer, while the next constant caps a single message.
// Six messages at the full cap use it up.
constexpr int threadBudget = 24'000;
constexpr int messageBudget = 4'000;

// The names for the model to use when speaking to the user; the archive goes by "Done".
QString mailboxTitle(Mailbox mailbox)
{
    switch (mailbox.value()) {
    case Mailbox::inbox:
        return QStringLiteral("Inbox");
    case Mailbox::starred:
        return QStringLiteral("Starred");
    case Mailbox::reminders:
        return QStringLiteral("Reminders");
    case Mailbox::sent:
        return QStringLiteral("Sent");
    case Mailbox::drafts:
        return QStringLiteral("Drafts");
    case Mailbox::archive:
        return QStringLiteral("Done");
    case Mailbox::spam:
        return QStringLiteral("Spam");
    case Mailbox::trash:
        return QStringLiteral("Trash");
    }
    return {};
}

} // namespace

QString VoiceTools::describe(const EmailAddress &address)
{
    if (address.name && !address.name->isEmpty())
        return *address.name + QStringLiteral(" <") + address.email + QLatin1Char('>');
    return address.email;
}

// The short form of a conversation shared by the lists, the search, the app state and the
// navigation answers. Optional keys are added only when they have something to say, so a missing
// "starred" means not starred.
QJsonObject VoiceTools::threadJSON(const ThreadSummary &summary) const
{
    const ThreadRecord &record = summary.record;
    QJsonArray people;
    // At most four people are named, to keep each row short.
    for (const EmailAddress &person : summary.participants.mid(0, 4))
        people.append(person.name ? *person.name : person.email);
    QJsonObject thread{{QStringLiteral("id"), record.id},
                       {QStringLiteral("subject"), record.subject},
                       {QStringLiteral("snippet"), record.snippet},
                       {QStringLiteral("date"), dates_.text(record.lastMessageAt)},
                       {QStringLiteral("people"), people},
                       {QStringLiteral("message_count"), record.messageCount},
                       {QStringLiteral("unread"), record.unreadCount > 0}};
    // The sender's name is preferred and the address stands in for it; with neither, the key is
    // left out.
    if (record.lastFromName && !record.lastFromName->isEmpty())
        thread.insert(QStringLiteral("last_from"), *record.lastFromName);
    else if (record.lastFromEmail)
        thread.insert(QStringLiteral("last_from"), *record.lastFromEmail);
    if (record.isStarred)
        thread.insert(QStringLiteral("starred"), true);
    if (summary.attachmentCount > 0)
        thread.insert(QStringLiteral("attachments"), summary.attachmentCount);
    return thread;
}

// Turns a missing conversation into an error the model can read, so callers can use the result
// without checking it. The database is held through a shared pointer for as long as the read is
// suspended.
QCoro::Task<ThreadDetail> VoiceTools::loadThread(QString id)
{
    const std::shared_ptr<MailDatabase> db = database();
    std::optional<ThreadDetail> thread = co_await AssistantQueries::thread(*db, id);
    if (!thread)
        throw ToolError{QStringLiteral("No conversation has the id %1.").arg(id)};
    co_return std::move(*thread);
}

// A snapshot of what is on screen, taken from the store without any database read or suspension,
// so its parts all belong to the same moment.
QCoro::Task<QJsonObject> VoiceTools::appState(QJsonObject)
{
    MailStore &s = store();
    QJsonObject state{{QStringLiteral("now"), dates_.text(s.now())},
                      {QStringLiteral("view"), s.listTitle()},
                      {QStringLiteral("inbox_unread"), s.counts().inboxUnread}};
    // The category tab is reported only while the inbox itself is shown; during a search the list
    // isn't limited to what the tab says.
    if (s.selection().isMailbox(Mailbox::inbox) && !s.isSearchActive())
        state.insert(QStringLiteral("category"), s.category().rawValue());
    if (s.isSearchActive())
        state.insert(QStringLiteral("search"), s.searchText());
    if (const std::optional<Account> account = s.account())
        state.insert(QStringLiteral("me"), QJsonObject{{QStringLiteral("name"), account->name.value_or(QString())},
                                                       {QStringLiteral("email"), account->email.value_or(QString())}});
    // Prefers the live draft as currentDraft does, but having no draft is normal here and just
    // leaves the key out.
    const std::optional<ComposeDraft> &draft = s.composeLive() ? s.composeLive() : s.compose();
    if (draft)
        state.insert(QStringLiteral("draft"),
                     QJsonObject{{QStringLiteral("to"), draft->to}, {QStringLiteral("subject"), draft->subject}});
    // A loaded conversation counts as open only while the path isn't empty. Otherwise the row
    // under the cursor is reported, under a different key, so the model can tell reading from
    // highlighting.
    if (s.openThread() && !s.path().isEmpty()) {
        state.insert(QStringLiteral("open_thread"), threadJSON(s.openThread()->summary));
    } else if (s.cursorID()) {
        if (const std::optional<ThreadSummary> row = s.summary(*s.cursorID()))
            state.insert(QStringLiteral("highlighted_thread"), threadJSON(*row));
    }
    co_return state;
}

QCoro::Task<QJsonObject> VoiceTools::openMailbox(QJsonObject arguments)
{
    const Mailbox mailbox = VoiceToolReaders::mailbox(arguments);
    MailStore &s = store();
    s.select(SidebarItem::mailbox(mailbox));
    // Only the inbox has category tabs. Without a category argument it opens on Primary, whichever
    // tab was chosen before.
    if (mailbox == Mailbox::inbox)
        s.setCategory(category(arguments).value_or(InboxCategory::primary));
    co_return QJsonObject{{QStringLiteral("opened"), mailboxTitle(mailbox)}};
}

// Reads the rows from the database and leaves the user's view as it is; openMailbox is the tool
// that moves it.
QCoro::Task<QJsonObject> VoiceTools::listThreads(QJsonObject arguments)
{
    const Mailbox mailbox = VoiceToolReaders::mailbox(arguments);
    // A category given with any other mailbox is ignored.
    const std::optional<InboxCategory> tab = mailbox == Mailbox::inbox ? category(arguments) : std::nullopt;
    const bool unreadOnly = boolean(arguments, QStringLiteral("unread_only")).value_or(false);
    const int count = limit(arguments, QStringLiteral("limit"), listDefault, 1, listMaximum);
    const std::shared_ptr<MailDatabase> db = database();
    // Unread rows are picked out after the read, so more rows are fetched to choose from: a limit
    // of 10 with unread_only reads up to 40 and keeps the first 10 unread ones.
    const QList<ThreadSummary> rows =
        co_await AssistantQueries::threads(*db, ThreadFilter::mailbox(mailbox, tab), unreadOnly ? 4 * count : count);
    QJsonArray threads;
    for (const ThreadSummary &row : rows) {
        if (threads.size() == count)
            break;
        if (!unreadOnly || row.record.unreadCount >= 1)
            threads.append(threadJSON(row));
    }
    co_return QJsonObject{{key_threads, threads}};
}

QCoro::Task<QJsonObject> VoiceTools::searchMail(QJsonObject arguments)
{
    const QString text = string(arguments, QStringLiteral("query"));
    const int count = limit(arguments, QStringLiteral("limit"), listDefault, 1, listMaximum);
    // The query is parsed against the current time in the zone of dates_, the same object that
    // writes the dates in the answers, so both follow one calendar.
    const SearchQuery query = SearchQuery::parse(text, store().now().toTimeZone(dates_.zone()));
    const std::shared_ptr<MailDatabase> db = database();
    const QList<ThreadSummary> rows = co_await AssistantQueries::threads(*db, ThreadFilter::search(query), count);
    QJsonArray threads;
    for (const ThreadSummary &row : rows)
        threads.append(threadJSON(row));
    co_return QJsonObject{{key_threads, threads}};
}

// Gives the model the text of a conversation within a fixed budget and opens the way for reply. It
// doesn't move the reader; openThread does that.
QCoro::Task<QJsonObject> VoiceTools::readThread(QJsonObject arguments)
{
    const QString id = string(arguments, QStringLiteral("thread_id"));
    const ThreadDetail thread = co_await loadThread(id);
    // Recorded only after the load succeeded, as a missing conversation throws above. reply checks
    // this set before it writes anything.
    readThreadIDs_.insert(id);
    std::optional<QString> me;
    // Lower-cased once here for the comparison with each sender below. Without a known address no
    // message is marked as the user's own.
    if (const std::optional<Account> account = store().account(); account && account->email)
        me = account->email->toLower();

    // Drafts are left out, and the message_count in the answer counts only what is kept. The
    // pointers refer to messages owned by thread, which lives until the end of the call.
    QList<const MessageDetail *> kept;
    for (const MessageDetail &message : thread.messages) {
        if (!message.isDraft())
            kept.append(&message);
    }
    // The newest messages get their text first.
    QList<QJsonObject> objects(kept.size());
    int budget = threadBudget;
    // The budget is spent from the last message to the first, but each object goes into its own
    // slot, so the answer keeps the order of the conversation.
    for (qsizetype i = kept.size() - 1; i >= 0; --i) {
        const MessageDetail &detail = *kept[i];
        const MessageRecord &m = detail.message;
        QJsonObject message{
            {QStringLiteral("message_id"), m.id},
            {QStringLiteral("from"), describe(EmailAddress{m.fromName, m.fromEmail.value_or(QString())})},
            {QStringLiteral("date"), dates_.text(m.internalDate)}};
        if (me && m.fromEmail && m.fromEmail->toLower() == *me)
            message.insert(QStringLiteral("from_me"), true);
        // With eight messages of 4,000 characters, the newest six use up the 24,000 and the two
        // oldest get only their snippet. If 1,500 are left, the next message is asked for at most
        // that much.
        if (budget > 0) {
            const QString text = AssistantQueries::readableText(m, std::min(budget, messageBudget));
            budget -= characters(text);
            message.insert(QStringLiteral("text"), text);
        } else {
            message.insert(QStringLiteral("snippet"), m.snippet.value_or(QString()));
        }
        if (m.toRecipients && !m.toRecipients->isEmpty())
            message.insert(QStringLiteral("to"), *m.toRecipients);
        if (m.ccRecipients && !m.ccRecipients->isEmpty())
            message.insert(QStringLiteral("cc"), *m.ccRecipients);
        QJsonArray files;
        // Images shown inside the body are left out, as openAttachment wouldn't open them either.
        for (const AttachmentRecord &attachment : detail.attachments) {
            if (!attachment.isInline)
                files.append(attachment.filename);
        }
        if (!files.isEmpty())
            message.insert(QStringLiteral("attachments"), files);
        objects[i] = message;
    }
    QJsonArray messages;
    for (const QJsonObject &message : objects)
        messages.append(message);
    co_return QJsonObject{{QStringLiteral("thread_id"), id},
                          {QStringLiteral("subject"), thread.summary.record.subject},
                          {QStringLiteral("message_count"), qint64(kept.size())},
                          {QStringLiteral("messages"), messages}};
}

// Loads the conversation before touching the view, so an unknown id fails without moving the user.
// The loaded record also supplies the labels and category that decide how it is opened.
QCoro::Task<QJsonObject> VoiceTools::openThread(QJsonObject arguments)
{
    const QString id = string(arguments, QStringLiteral("thread_id"));
    const ThreadDetail thread = co_await loadThread(id);
    // The store may have moved on during the read: it is asked afresh.
    MailStore &s = store();
    // Empty when the stored category isn't a known one; the conversation is then opened without
    // switching to a tab.
    const std::optional<InboxCategory> tab = InboxCategory::fromRawValue(thread.summary.record.category);
    // A conversation the store has a row for is opened directly. One it has no row for, but which
    // is in the inbox under a known category, is revealed with that tab. Everything else, such as
    // an archived conversation found by a search, is opened by its id alone.
    if (s.summary(id))
        s.open(id);
    else if (thread.summary.labelIds.contains(SystemLabel::inbox) && tab)
        s.reveal(id, *tab);
    else
        s.open(id);
    co_return QJsonObject{{QStringLiteral("opened"), threadJSON(thread.summary)}};
}

QCoro::Task<QJsonObject> VoiceTools::findContact(QJsonObject arguments)
{
    const QString name = string(arguments, QStringLiteral("name"));
    const int count = limit(arguments, QStringLiteral("limit"), contactMaximum, 1, contactMaximum);
    const std::shared_ptr<MailDatabase> db = database();
    const QList<EmailAddress> found = co_await AssistantQueries::contacts(*db, name, count);
    QJsonArray contacts;
    for (const EmailAddress &address : found)
        contacts.append(QJsonObject{{QStringLiteral("name"), address.name.value_or(QString())},
                                    {QStringLiteral("email"), address.email}});
    co_return QJsonObject{{QStringLiteral("contacts"), contacts}};
}

// "list" goes back to the list by emptying the path. Of the other values "previous" moves one
// conversation back and the rest move one forward, which needs an open conversation to start from.
QCoro::Task<QJsonObject> VoiceTools::navigate(QJsonObject arguments)
{
    const QString to = string(arguments, QStringLiteral("to"));
    MailStore &s = store();
    if (to == QLatin1String("list")) {
        s.setPath({});
        co_return QJsonObject{{QStringLiteral("showing"), s.listTitle()}};
    }
    if (s.path().isEmpty())
        throw ToolError{QStringLiteral("No conversation is open.")};
    // Remembered because the move is judged by its effect: if the path still ends in the same id
    // afterwards, there was no neighbour on that side and the error below is thrown.
    const QString before = s.path().last();
    s.openAdjacent(to == QLatin1String("previous") ? -1 : 1);
    if (!s.path().isEmpty() && s.path().last() != before) {
        if (const std::optional<ThreadSummary> row = s.summary(s.path().last()))
            co_return QJsonObject{{QStringLiteral("opened"), threadJSON(*row)}};
    }
    throw ToolError{QStringLiteral("There is no %1 conversation in this list.").arg(to)};
}

// Shows the results to the user in the list and returns no rows; searchMail is the one that gives
// them to the model.
QCoro::Task<QJsonObject> VoiceTools::showSearch(QJsonObject arguments)
{
    MailStore &s = store();
    // Leaves any open conversation, so that the list with the results is what the user sees.
    s.setPath({});
    const QString query = string(arguments, QStringLiteral("query"));
    s.beginSearch(query);
    co_return QJsonObject{{QStringLiteral("showing"), QStringLiteral("Search results for ") + s.searchText()}};
}
