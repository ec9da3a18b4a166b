/*
 * Builds the SQL behind the thread lists, sidebar counts, search and account state, and turns the
 * rows into plain values. A filter becomes a WHERE text with its arguments in whereClause(), which
 * the paged list and the count share; threads() prefers a page of ids from ThreadLists and falls
 * back to the full statement, and readPage() makes summaries from either. Placeholders are
 * positional, so conditions and arguments must be appended in the same order throughout. The
 * fragments assume that the thread row is named t and its reminder r. The results rest on the
 * Database passed in, and nothing is remembered between calls but constant SQL text.
 */
#include "MailQueries.h"

#include "database/ThreadLists.h"
#include "message/EmailAddress.h"
#include "database/QuoteMatcher.h"
#include "runtime/ClampedInteger.h"

#include <QAnyStringView>
#include <QUrl>

#include <cmath>
#include <limits>
#include <tuple>

#include <sqlite3.h>

namespace MailQueries {

// Holds no placeholder, so it can be added to a condition list without touching the arguments, but
// the statement must name the threads table t.
const QString notTrashedOrSpam = QStringLiteral("NOT t.is_trashed AND NOT t.is_spam");

namespace {

// Wraps the value so that it matches anywhere in a column: bob becomes %bob%. An empty value
// becomes %%, which matches every text but not NULL.
QString likePattern(const QString &value)
{
    // Deliberately unescaped: "%" and "_" typed by the user act as wildcards.
    return QLatin1Char('%') + value + QLatin1Char('%');
}

// The unary plus leaves the value as it is but keeps SQLite from using the term for an index
// lookup on t.id, so the label set is a test on the thread and does not drive the query. Takes one
// argument, the label id.
const QString labelMembership = QStringLiteral("+t.id IN (SELECT thread_id FROM thread_labels WHERE label_id = ?)");
// last_message_at is in milliseconds and fired_at in seconds, hence the factor. A thread whose
// last message is at 1000000 ms and whose reminder fired at 2000 s gets 2000000 and rises to the
// moment it fired. The IFNULL is needed because the two-argument MAX gives NULL when either side
// is NULL, as for a thread without a fired reminder.
const QString inboxSortKey = QStringLiteral("MAX(t.last_message_at, IFNULL(CAST(r.fired_at * 1000 AS INTEGER), 0))");

// Both parts are pasted into the statement as SQL, not bound, so they must come from fixed text
// and never from user input.
struct SortOrder {
    QString expression;
    QString direction;
};

// The expression may name r, so a statement that uses it has to join reminders.
SortOrder sortOrder(const ThreadFilter &filter)
{
    if (const std::optional<Mailbox> mailbox = filter.mailboxValue()) {
        if (mailbox->value() == Mailbox::inbox)
            return {inboxSortKey, QStringLiteral("DESC")};
        // Ascending, so the reminder due soonest comes first, while the other lists start with the
        // latest.
        if (mailbox->value() == Mailbox::reminders)
            return {QStringLiteral("r.remind_at"), QStringLiteral("ASC")};
    }
    return {QStringLiteral("t.last_message_at"), QStringLiteral("DESC")};
}

// Adds the conditions of one mailbox and, in the same order, the arguments for their placeholders.
// The category narrows the inbox and is ignored for the other mailboxes.
void appendMailboxConditions(Mailbox mailbox, std::optional<InboxCategory> category, QStringList &conditions,
                             SqlArguments &arguments)
{
    switch (mailbox.value()) {
    case Mailbox::inbox:
        // Inbox, spam and trash go by the label alone; the other mailboxes also add
        // notTrashedOrSpam.
        conditions << labelMembership;
        arguments << SystemLabel::inbox;
        if (category) {
            conditions << QStringLiteral("t.category = ?");
            arguments << category->rawValue();
        }
        break;
    case Mailbox::starred:
        conditions << QStringLiteral("t.is_starred") << notTrashedOrSpam;
        break;
    case Mailbox::reminders:
        // The reminder comes from a LEFT JOIN, so a thread without one has NULL in all of its
        // columns. The fired_at test alone would accept such threads; the thread_id test keeps
        // them out.
        conditions << QStringLiteral("r.thread_id IS NOT NULL AND r.fired_at IS NULL") << notTrashedOrSpam;
        break;
    case Mailbox::sent:
        conditions << labelMembership << notTrashedOrSpam;
        arguments << SystemLabel::sent;
        break;
    case Mailbox::drafts:
        conditions << QStringLiteral("t.has_draft") << notTrashedOrSpam;
        break;
    case Mailbox::archive:
        // Archive is what remains outside the inbox, trash and spam, less the threads that are
        // nothing but an unsent draft. A thread with a draft, a message count of 1 and no sent
        // label is left out; with a count of 2, or with the sent label, it stays.
        conditions << QStringLiteral("NOT +t.id IN (SELECT thread_id FROM thread_labels WHERE label_id = ?)")
                   << notTrashedOrSpam
                   << QStringLiteral("NOT (t.has_draft AND t.message_count <= 1 AND NOT +t.id IN (SELECT thread_id "
                                     "FROM thread_labels WHERE label_id = ?))");
        // The first placeholder is that of the inbox test and the second that of the sent test
        // within the draft condition, so these two must not be swapped.
        arguments << SystemLabel::inbox << SystemLabel::sent;
        break;
    case Mailbox::spam:
        conditions << labelMembership;
        arguments << SystemLabel::spam;
        break;
    case Mailbox::trash:
        conditions << labelMembership;
        arguments << SystemLabel::trash;
        break;
    }
}

// Attachments that a list row shows first: everything that is not an image.
bool isImage(const AttachmentRecord &attachment)
{
    // An attachment without a MIME type counts as a document. The comparison is case-sensitive.
    return attachment.mimeType && attachment.mimeType->startsWith(QLatin1String("image/"));
}

} // namespace

// The columns that summary() and SummaryColumns look up by name, so a renamed alias has to change
// there too. The statement must supply both t and r.
const QString &summaryColumns()
{
    // Label ids travel as one text joined by U+001F, the character summary() splits on and
    // readsAs() joins with. A thread without labels yields NULL, since group_concat over no rows
    // is NULL. The subquery runs once per row returned, which is why the list statements cut down
    // to a page before they select these columns.
    static const QString columns = QStringLiteral("t.*, (SELECT group_concat(label_id, '") + QChar(0x1F)
        + QStringLiteral("') FROM thread_labels l WHERE l.thread_id = t.id) AS label_ids,\n"
                         "r.kind AS reminder_kind, r.remind_at AS reminder_at, r.fired_at AS reminder_fired_at");
    return columns;
}

ThreadSummary summary(const Row &row)
{
    return summary(row, nullptr, nullptr);
}

// Makes a summary from a row, sparing work where an earlier summary of the same thread is at hand.
// An equal row returns the earlier value whole; a row with the same participants text takes over
// just the decoded list; anything else is decoded afresh. Both pointers may be null.
ThreadSummary summary(const Row &row, const ThreadSummary *earlier, bool *reused)
{
    ThreadSummary out;
    out.record = ThreadRecord::fromRow(row);
    if (const std::optional<QString> labelIds = row.optionalText(u"label_ids"))
        out.labelIds = labelIds->split(QChar(0x1F), Qt::SkipEmptyParts);
    const std::optional<QString> kindText = row.optionalText(u"reminder_kind");
    const std::optional<double> remindAt = row.optionalReal(u"reminder_at");
    // A reminder needs a kind and a time, and a kind that fromRawValue() knows. Otherwise the
    // thread is still listed, without a reminder.
    if (kindText && remindAt) {
        if (const std::optional<ReminderKind> kind = ReminderKind::fromRawValue(*kindText))
            out.reminder = Reminder{*kind, *remindAt, row.optionalReal(u"reminder_fired_at")};
    }
    // Cleared before any return, so that the caller reads true for the full match alone.
    if (reused)
        *reused = false;
    // The stored text is compared, not the decoded list: equal text decodes to an equal list, so
    // decoding can be skipped.
    if (earlier && earlier->record.participants == out.record.participants) {
        if (earlier->record == out.record && earlier->labelIds == out.labelIds && earlier->reminder == out.reminder) {
            if (reused)
                *reused = true;
            // The copy carries the attachments of the earlier summary as well, which were not
            // compared; readPage() reads those again.
            return *earlier;
        }
        out.participants = earlier->participants;
        return out;
    }
    try {
        out.participants = EmailAddress::decodeList(out.record.participants.toUtf8());
    } catch (const std::exception &) {
        // A damaged participants text costs the row its avatars, not its place.
        out.participants.clear();
    }
    return out;
}

// Returns the text with its leading WHERE, or an empty text when nothing restricts the list, and
// the arguments in placeholder order. The text names t and may name r, so the caller must join
// both.
std::pair<QString, SqlArguments> whereClause(const ThreadFilter &filter)
{
    QStringList conditions;
    SqlArguments arguments;
    // Each kind reads the optional that belongs to it without testing it, so a filter must carry
    // the value its kind calls for.
    switch (filter.kind()) {
    case ThreadFilter::Kind::mailbox:
        appendMailboxConditions(*filter.mailboxValue(), filter.category(), conditions, arguments);
        break;
    case ThreadFilter::Kind::label:
        conditions << labelMembership << notTrashedOrSpam;
        arguments << *filter.labelId();
        break;
    case ThreadFilter::Kind::search:
        appendSearchConditions(*filter.searchQuery(), conditions, arguments);
        break;
    }
    // A WHERE with nothing after it would be a syntax error, so the keyword is left out as well.
    if (conditions.isEmpty())
        return {QString(), arguments};
    return {QStringLiteral("WHERE ") + conditions.join(QStringLiteral(" AND ")), arguments};
}

// Works in two steps. The inner select finds the ids and sort keys of the page, and the outer one
// reads the wide columns for those ids alone: with a limit of 50 the label subquery runs for 50
// threads, not for the whole mailbox. CROSS JOIN makes SQLite keep the page as the outer loop. The
// second ORDER BY is needed because a join does not promise to keep the order of a subquery.
std::pair<QString, SqlArguments> pageStatement(const ThreadFilter &filter, int limit)
{
    const SortOrder order = sortOrder(filter);
    // The placeholders all sit in the WHERE text, as neither the columns nor the sort expression
    // has one, so these arguments serve for the whole statement unchanged.
    auto [where, arguments] = whereClause(filter);
    QString sql = QStringLiteral("SELECT ") + summaryColumns() + QStringLiteral("\nFROM (\n    SELECT t.id AS id, ")
        + order.expression
        + QStringLiteral(" AS sort_key\n    FROM threads t LEFT JOIN reminders r ON r.thread_id = t.id\n    ") + where
        + QStringLiteral("\n    ORDER BY sort_key ") + order.direction + QStringLiteral("\n    LIMIT ")
        + QString::number(limit)
        + QStringLiteral("\n) page\nCROSS JOIN threads t ON t.id = page.id\nLEFT JOIN reminders r ON r.thread_id = "
                         "t.id\nORDER BY page.sort_key ")
        + order.direction;
    return {sql, arguments};
}

namespace {

// Where a list statement has the columns of a row, looked up once.
struct SummaryColumns {
    // Looks the names up once, so that comparing a row is done by position instead of by name for
    // each field.
    explicit SummaryColumns(const Row &row)
    {
        // The integers have no initial value and are set here alone, so a member added to the
        // struct must be added to this list too, or it would be read unset.
        for (auto &[column, name] :
             std::initializer_list<std::pair<int *, QStringView>>{{&id, u"id"},
                                                                  {&subject, u"subject"},
                                                                  {&snippet, u"snippet"},
                                                                  {&lastMessageAt, u"last_message_at"},
                                                                  {&messageCount, u"message_count"},
                                                                  {&unreadCount, u"unread_count"},
                                                                  {&isStarred, u"is_starred"},
                                                                  {&hasAttachments, u"has_attachments"},
                                                                  {&hasDraft, u"has_draft"},
                                                                  {&isTrashed, u"is_trashed"},
                                                                  {&isSpam, u"is_spam"},
                                                                  {&participants, u"participants"},
                                                                  {&lastFromName, u"last_from_name"},
                                                                  {&lastFromEmail, u"last_from_email"},
                                                                  {&category, u"category"},
                                                                  {&labelIds, u"label_ids"},
                                                                  {&reminderKind, u"reminder_kind"},
                                                                  {&reminderAt, u"reminder_at"},
                                                                  {&reminderFiredAt, u"reminder_fired_at"}}) {
            *column = row.indexOf(name);
            // One missing column is enough to turn the comparison by position off for the
            // statement; its rows are then read by name through summary().
            complete = complete && *column >= 0;
        }
    }
    int id, subject, snippet, lastMessageAt, messageCount, unreadCount, isStarred, hasAttachments, hasDraft, isTrashed,
        isSpam, participants, lastFromName, lastFromEmail, category, labelIds, reminderKind, reminderAt,
        reminderFiredAt;
    // Starts as true before the constructor's body runs, and the loop there can only lower it.
    bool complete = true;
};

// Whether a row reads exactly as `earlier` was made from, compared where the
// statement holds it, without making its strings. Anything it is unsure of
// (a NULL, a value of another type, an unknown reminder kind) counts as a
// difference: the row is then made as summary() makes it.
bool readsAs(const Row &row, const SummaryColumns &at, const ThreadSummary &earlier)
{
    // Every field of the thread's record is compared below: a new one must be too.
    static_assert(std::tuple_size_v<decltype(ThreadRecord::fields())> == 15);
    // Compares the UTF-8 text held by the statement with the UTF-16 of the earlier value, without
    // building a QString.
    const auto text = [&](int i, QStringView value) {
        return row.storageClass(i) == SQLITE_TEXT && QAnyStringView::equal(QUtf8StringView(row.utf8(i)), value);
    };
    // An absent value matches NULL alone, so an empty text in the column still counts as a change.
    const auto optionalText = [&](int i, const std::optional<QString> &value) {
        return value ? text(i, *value) : row.storageClass(i) == SQLITE_NULL;
    };
    // Flags go through here as well, as 0 or 1; another stored number counts as a change even
    // though it would read as true.
    const auto integer = [&](int i, qint64 value) {
        return row.storageClass(i) == SQLITE_INTEGER && row.rawInt64(i) == value;
    };
    // Integers are accepted because SQLite may hand back a whole number as one, depending on how
    // the column is declared.
    const auto real = [&](int i, double value) {
        const int type = row.storageClass(i);
        return (type == SQLITE_FLOAT || type == SQLITE_INTEGER) && row.rawDouble(i) == value;
    };
    const ThreadRecord &r = earlier.record;
    // The chain stops at the first difference. The numbers come before the long texts, so a thread
    // with another message is told apart by its date or count before the snippet and participants
    // are looked at.
    if (!(text(at.id, r.id) && integer(at.lastMessageAt, r.lastMessageAt) && integer(at.messageCount, r.messageCount)
          && integer(at.unreadCount, r.unreadCount) && integer(at.isStarred, r.isStarred)
          && integer(at.hasAttachments, r.hasAttachments) && integer(at.hasDraft, r.hasDraft)
          && integer(at.isTrashed, r.isTrashed) && integer(at.isSpam, r.isSpam) && text(at.subject, r.subject)
          && text(at.snippet, r.snippet) && text(at.participants, r.participants)
          && optionalText(at.lastFromName, r.lastFromName) && optionalText(at.lastFromEmail, r.lastFromEmail)
          && text(at.category, r.category)))
        return false;
    // Without labels the column is NULL, not an empty text. The ids are joined in the order they
    // were read, so the same labels in another order count as a change, which costs a new summary
    // but never shows a wrong one.
    if (earlier.labelIds.isEmpty() ? row.storageClass(at.labelIds) != SQLITE_NULL
                                   : !text(at.labelIds, earlier.labelIds.join(QChar(0x1F))))
        return false;
    // A kind or time that is present without a usable reminder counts as a change, so such a row
    // goes through summary() on each read.
    if (!earlier.reminder)
        return row.storageClass(at.reminderKind) == SQLITE_NULL && row.storageClass(at.reminderAt) == SQLITE_NULL;
    const Reminder &reminder = *earlier.reminder;
    return text(at.reminderKind, reminder.kind.rawValue()) && real(at.reminderAt, reminder.remindAt)
           && (reminder.firedAt ? real(at.reminderFiredAt, *reminder.firedAt)
                                : row.storageClass(at.reminderFiredAt) == SQLITE_NULL);
}

// The rows of a list statement, each taken from `earlier` when it reads the
// same there; attachments are read for the others only.
QList<ThreadSummary> readPage(Database &db, Cursor &cursor, const QHash<QString, ThreadSummary> *earlier)
{
    QList<ThreadSummary> page;
    // Positions in page whose attachments have to be read, in rising order and each one once.
    QList<qsizetype> fresh;
    std::optional<SummaryColumns> columns;
    while (cursor.next()) {
        const Row row = cursor.row();
        const ThreadSummary *known = nullptr;
        if (earlier) {
            // The columns are the same for all rows of a statement, so the first row settles them.
            // Without earlier summaries there is nothing to compare and the lookup is spared.
            if (!columns)
                columns.emplace(row);
            const QString id = columns->complete ? QString::fromUtf8(row.utf8(columns->id)) : row.text(u"id");
            // The pointer leads into the caller's hash, which must stay unchanged while the page
            // is read.
            if (const auto found = earlier->constFind(id); found != earlier->cend())
                known = &*found;
        }
        if (known && columns->complete && readsAs(row, *columns, *known)) {
            page.append(*known);
        } else {
            bool reused = false;
            // readsAs() calls a row different whenever it is unsure, so summary() may still find
            // it equal and report it as reused.
            page.append(summary(row, known, &reused));
            if (!reused) {
                // The row is on the list already; going on to the test below could list it a
                // second time.
                fresh.append(page.size() - 1);
                continue;
            }
        }
        // A message saved again gets its attachment rows anew, which its
        // thread's row need not show: a reused row's chips are read again.
        if (page.last().record.hasAttachments) {
            // withAttachments() leaves a thread alone when it finds no attachments for it, so
            // without this reset a thread whose files are gone would keep its old chips and count.
            page.last().attachments.clear();
            page.last().attachmentCount = 0;
            fresh.append(page.size() - 1);
        }
    }
    // With all rows new the page goes through as a whole, sparing the copies below. An empty page
    // comes this way too and returns without a query.
    if (fresh.size() == page.size())
        return withAttachments(db, std::move(page));
    // All rows were reused and none has attachments, so there is nothing to read.
    if (fresh.isEmpty())
        return page;
    QList<ThreadSummary> changed;
    changed.reserve(fresh.size());
    for (qsizetype i : std::as_const(fresh))
        changed.append(page[i]);
    // Relies on withAttachments() returning the rows it was given in the same order and number. If
    // positions 3 and 7 of a page are fresh, changed holds two rows, and they go back to 3 and 7.
    changed = withAttachments(db, std::move(changed));
    for (qsizetype k = 0; k < fresh.size(); ++k)
        page[fresh[k]] = changed[k];
    return page;
}

// Answers from the threads table alone, without ThreadLists. It serves both as the fallback of
// threadsReading() and as the reference result.
QList<ThreadSummary> pageOf(Database &db, const ThreadFilter &filter, int limit,
                            const QHash<QString, ThreadSummary> *earlier)
{
    const auto [sql, arguments] = pageStatement(filter, limit);
    Cursor cursor = db.queryArguments(sql, arguments);
    return readPage(db, cursor, earlier);
}

// Takes the page of ids from ThreadLists where it can and reads just those threads. Either way
// readPage() makes the rows, so both paths give summaries of the same form.
QList<ThreadSummary> threadsReading(Database &db, const ThreadFilter &filter, int limit,
                                    const QHash<QString, ThreadSummary> *earlier)
{
    if (!ThreadLists::isAvailable(db))
        return pageOf(db, filter, limit, earlier);
    const std::optional<QStringList> ids = ThreadLists::pageIds(db, filter, limit);
    // An absent list means that ThreadLists does not answer this filter. An empty list is an
    // answer and gives an empty page.
    if (!ids)
        return pageOf(db, filter, limit, earlier);
    // json_each numbers the elements of the array, so ordering by its key restores the order of
    // the ids: for c, a the keys are 0 and 1, and c stays first. CROSS JOIN keeps the ids as the
    // outer loop, with one lookup per thread. An id without a thread row drops out, which can make
    // the page shorter than the list.
    Cursor cursor = db.query(QStringLiteral("SELECT ") + summaryColumns()
                                 + QStringLiteral("\nFROM json_each(?) page CROSS JOIN threads t ON t.id = "
                                                  "page.value\nLEFT JOIN reminders r ON r.thread_id = t.id\n"
                                                  "ORDER BY page.key"),
                             sqlJsonArray(*ids));
    return readPage(db, cursor, earlier);
}

// Joins reminders because the WHERE text may name r. The result is a number of threads as long as
// a thread has at most one reminder row; a second one would count it twice.
qint64 countOf(Database &db, const ThreadFilter &filter)
{
    const auto [where, arguments] = whereClause(filter);
    return db
        .fetchOneArguments<qint64>(
            QStringLiteral("SELECT COUNT(*) FROM threads t LEFT JOIN reminders r ON r.thread_id = t.id ") + where,
            arguments)
        .value_or(0);
}

} // namespace

// Neither ThreadLists nor earlier summaries take part, so the result can serve to check threads()
// against.
QList<ThreadSummary> referenceThreads(Database &db, const ThreadFilter &filter, int limit)
{
    return pageOf(db, filter, limit, nullptr);
}

qint64 referenceThreadCount(Database &db, const ThreadFilter &filter)
{
    return countOf(db, filter);
}

QList<ThreadSummary> threads(Database &db, const ThreadFilter &filter, int limit)
{
    return threadsReading(db, filter, limit, nullptr);
}

// Gives the same list as the overload above but copies unchanged rows from earlier, which is keyed
// by thread id. Rows missing from it are simply made anew.
QList<ThreadSummary> threads(Database &db, const ThreadFilter &filter, int limit,
                             const QHash<QString, ThreadSummary> &earlier)
{
    return threadsReading(db, filter, limit, &earlier);
}

// Gives the ids in list order. With an answer from ThreadLists no thread row is read; the fallback
// builds full summaries, attachments included, just to take their ids.
QStringList threadIds(Database &db, const ThreadFilter &filter, int limit)
{
    if (ThreadLists::isAvailable(db)) {
        if (std::optional<QStringList> ids = ThreadLists::pageIds(db, filter, limit))
            return *std::move(ids);
    }
    QStringList ids;
    for (const ThreadSummary &summary : referenceThreads(db, filter, limit))
        ids << summary.id();
    return ids;
}

qint64 threadCount(Database &db, const ThreadFilter &filter)
{
    if (ThreadLists::isAvailable(db)) {
        // A count of zero is an answer and is returned; an absent one falls through to counting
        // the rows.
        if (const std::optional<qint64> n = ThreadLists::count(db, filter))
            return *n;
        return countOf(db, filter);
    }
    return referenceThreadCount(db, filter);
}

// Fills in the attachment chips with one query for all rows instead of one per thread. The rows
// come back in the same order and number, which readPage() depends on.
QList<ThreadSummary> withAttachments(Database &db, QList<ThreadSummary> summaries)
{
    QStringList ids;
    for (const ThreadSummary &row : std::as_const(summaries)) {
        // Threads not flagged as having attachments are left out of the query and keep whatever
        // the summary holds.
        if (row.record.hasAttachments)
            ids.append(row.record.id);
    }
    if (ids.isEmpty())
        return summaries;

    QHash<QString, QList<AttachmentRecord>> byThread;
    // Newest message first, with the attachment id deciding within one date. The loop below keeps
    // the first of equal files, so this order is what makes the newest message win. Inline parts
    // are not listed as chips.
    Cursor cursor = db.query(QStringLiteral("SELECT a.*, m.thread_id AS thread_id FROM attachments a JOIN messages m ON m.id = "
                                            "a.message_id\nWHERE m.thread_id IN (SELECT value FROM json_each(?)) AND NOT "
                                            "a.is_inline\nORDER BY m.internal_date DESC, a.id"),
                             sqlJsonArray(ids));
    while (cursor.next()) {
        const Row row = cursor.row();
        byThread[row.text(u"thread_id")].append(AttachmentRecord::fromRow(row));
    }

    for (ThreadSummary &row : summaries) {
        const auto group = byThread.constFind(row.record.id);
        // A thread can be flagged and still have no group, for instance when its attachments are
        // all inline; it is then left as it came.
        if (group == byThread.cend())
            continue;
        // The same file attached to several messages counts once, taken from
        // the newest message.
        QSet<QString> seen;
        QList<AttachmentRecord> documents;
        QList<AttachmentRecord> images;
        for (const AttachmentRecord &attachment : *group) {
            // The NUL keeps name and size apart. Without it a file a1 of 2 bytes and a file a of
            // 12 bytes would share the key a12, and one of them would vanish.
            const QString key = attachment.filename + QChar(0) + QString::number(attachment.sizeBytes);
            if (seen.contains(key))
                continue;
            seen.insert(key);
            (isImage(attachment) ? images : documents).append(attachment);
        }
        // Counted before the list is cut, so the row can tell how many files there are beyond
        // those shown. Documents go before images, so images are the first to be cut: 4 documents
        // and 3 images count as 7 whatever the limit.
        row.attachmentCount = documents.size() + images.size();
        documents.append(images);
        row.attachments = documents.mid(0, listAttachmentLimit);
    }
    return summaries;
}

// Reads one thread with all its messages, oldest first, or nothing when the id is unknown. Labels
// and attachments are fetched with one query each for the whole thread and handed out by message
// id, so the number of statements does not grow with the number of messages.
std::optional<ThreadDetail> thread(Database &db, const QString &id)
{
    // Declared outside the block because the row must be turned into a summary before the cursor
    // goes away with it.
    std::optional<ThreadSummary> head;
    {
        Cursor cursor = db.query(QStringLiteral("SELECT ") + summaryColumns()
                                     + QStringLiteral(" FROM threads t LEFT JOIN reminders r ON r.thread_id = t.id "
                                                      "WHERE t.id = ?"),
                                 id);
        if (!cursor.next())
            return std::nullopt;
        // The summary's own attachment chips are not read here; the files are found in the entries
        // of the messages.
        head = summary(cursor.row());
    }

    const QList<MessageRecord> messages =
        db.fetchAll<MessageRecord>(QStringLiteral("SELECT * FROM messages WHERE thread_id = ? ORDER BY internal_date"), id);

    QHash<QString, QStringList> labels;
    {
        Cursor cursor = db.query(QStringLiteral("SELECT ml.message_id, ml.label_id FROM message_labels ml JOIN messages m "
                                                "ON m.id = ml.message_id WHERE m.thread_id = ?"),
                                 id);
        while (cursor.next()) {
            const Row row = cursor.row();
            labels[row.text(0)].append(row.text(1));
        }
    }

    QHash<QString, QList<AttachmentRecord>> attachments;
    {
        Cursor cursor = db.query(QStringLiteral("SELECT a.* FROM attachments a JOIN messages m ON m.id = a.message_id "
                                                "WHERE m.thread_id = ? AND NOT a.is_inline ORDER BY a.id"),
                                 id);
        while (cursor.next()) {
            AttachmentRecord attachment = AttachmentRecord::fromRow(cursor.row());
            // The key is read before append() takes the contents over, so moving the record into
            // its own group is in order.
            attachments[attachment.messageId].append(std::move(attachment));
        }
    }

    // Worked out once over the whole thread, with the messages by date. A message without an entry
    // keeps its quotedReply unset.
    const QHash<QString, QuotedReply> quotes = QuoteMatcher::quotedReplies(messages);

    ThreadDetail detail;
    detail.summary = std::move(*head);
    detail.messages.reserve(messages.size());
    for (const MessageRecord &message : messages) {
        MessageDetail entry;
        entry.message = message;
        // value() gives an empty list for a message without labels, and likewise for one without
        // attachments below.
        entry.labelIds = labels.value(message.id);
        entry.attachments = attachments.value(message.id);
        if (const auto quote = quotes.constFind(message.id); quote != quotes.cend())
            entry.quotedReply = *quote;
        detail.messages.append(std::move(entry));
    }
    return detail;
}

namespace {

// The statements of the sidebar counts: as written, or over the counts that
// triggers keep (same rows).
struct CountStatements {
    // countsWith() reads both sets with the same code, so they must agree on the result columns:
    // category, total and unread by name, one number for starred and for drafts, and label id and
    // count by position.
    QString categories;
    QString starred;
    QString drafts;
    QString labels;
};

// Counts from the thread rows themselves, the rule that keptCounts() has to reproduce. A change to
// a condition here must be made there too.
const CountStatements &joinedCounts()
{
    static const CountStatements statements{
        QStringLiteral("SELECT t.category, COUNT(*) AS total, SUM(t.unread_count > 0) AS unread FROM threads t\n"
                       "JOIN thread_labels x ON x.thread_id = t.id AND x.label_id = 'INBOX'\nGROUP BY t.category"),
        QStringLiteral("SELECT COUNT(*) FROM threads WHERE is_starred AND NOT is_trashed AND NOT is_spam"),
        QStringLiteral("SELECT COUNT(*) FROM threads WHERE has_draft AND NOT is_trashed"),
        QStringLiteral("SELECT x.label_id, COUNT(*) AS n FROM thread_labels x JOIN threads t ON t.id = x.thread_id\n"
                       "WHERE NOT t.is_trashed AND NOT t.is_spam GROUP BY x.label_id"),
    };
    return statements;
}

// The kept tables hold a number of threads for each combination of flags, so the counts are sums:
// an unread row of 3 and a read row of 5 give a total of 8 with 3 unread. HAVING drops groups that
// have fallen to zero, which the joined statements would not return at all. IFNULL is needed
// because SUM over no rows is NULL where COUNT gives 0.
const CountStatements &keptCounts()
{
    static const CountStatements statements{
        QStringLiteral("SELECT category, SUM(threads) AS total, SUM(CASE WHEN is_unread THEN threads ELSE 0 END) AS "
                       "unread\nFROM thread_label_counts WHERE label_id = 'INBOX' GROUP BY category HAVING SUM(threads) > 0"),
        QStringLiteral("SELECT IFNULL(SUM(threads), 0) FROM thread_flag_counts WHERE is_starred AND NOT is_trashed AND NOT "
                       "is_spam"),
        QStringLiteral("SELECT IFNULL(SUM(threads), 0) FROM thread_flag_counts WHERE has_draft AND NOT is_trashed"),
        QStringLiteral("SELECT label_id, SUM(threads) AS n FROM thread_label_counts\nWHERE NOT is_trashed AND NOT is_spam "
                       "GROUP BY label_id HAVING SUM(threads) > 0"),
    };
    return statements;
}

MailboxCounts countsWith(Database &db, const CountStatements &statements)
{
    MailboxCounts out;
    {
        Cursor cursor = db.query(statements.categories);
        while (cursor.next()) {
            const Row row = cursor.row();
            // A category unknown to InboxCategory is skipped altogether, so its threads are
            // missing from the inbox totals as well.
            const std::optional<InboxCategory> category = InboxCategory::fromRawValue(row.text(u"category"));
            if (!category)
                continue;
            const qint64 unread = row.int64(u"unread");
            const qint64 total = row.int64(u"total");
            // Categories without unread threads get no entry here, while categoryTotal has one for
            // each category read. A missing entry therefore stands for zero.
            if (unread > 0)
                out.categoryUnread.insert(*category, unread);
            out.categoryTotal.insert(*category, total);
            // A thread has one category, so adding up the groups counts it once: 3 unread in one
            // category and 2 in another make 5 for the inbox.
            out.inboxUnread += unread;
            out.inboxTotal += total;
        }
    }
    {
        // Shared by both sets of statements. An aggregate without GROUP BY returns one row even
        // when no reminder is pending; the count is then 0 and MIN is NULL, which leaves
        // nextReminderAt unset. The join drops reminders whose thread is not in the database.
        Cursor cursor = db.query(QStringLiteral("SELECT COUNT(*) AS n, MIN(r.remind_at) AS next FROM reminders r JOIN "
                                                "threads t ON t.id = r.thread_id WHERE r.fired_at IS NULL"));
        if (cursor.next()) {
            const Row row = cursor.row();
            out.reminders = row.int64(u"n");
            out.nextReminderAt = row.optionalReal(u"next");
        }
    }
    out.starred = db.fetchOne<qint64>(statements.starred).value_or(0);
    out.drafts = db.fetchOne<qint64>(statements.drafts).value_or(0);
    {
        Cursor cursor = db.query(statements.labels);
        while (cursor.next()) {
            const Row row = cursor.row();
            out.labels.insert(row.text(0), row.int64(1));
        }
    }
    return out;
}

} // namespace

// Uses the joined statements even where the kept counts are available, as a result to compare
// counts() with.
MailboxCounts referenceCounts(Database &db)
{
    return countsWith(db, joinedCounts());
}

// The kept counts exist only where ThreadLists is available; elsewhere the same numbers are
// counted from the rows.
MailboxCounts counts(Database &db)
{
    return countsWith(db, ThreadLists::isAvailable(db) ? keptCounts() : joinedCounts());
}

// The state lives in the single row with id 1. Before that row exists the status is idle.
SyncStatus syncStatus(Database &db)
{
    const std::optional<SyncStateRecord> state =
        db.fetchOne<SyncStateRecord>(QStringLiteral("SELECT * FROM sync_state WHERE id = ?"), qint64(1));
    if (!state)
        return SyncStatus::idle;
    SyncStatus out;
    // A status text that Phase does not know reads as idle instead of failing.
    out.phase = SyncStatus::Phase::fromRawValue(state->status).value_or(SyncStatus::Phase::idle);
    out.processed = state->fullSyncProcessed;
    out.total = state->fullSyncTotal;
    out.errorMessage = state->errorMessage;
    out.lastSyncedAt = state->lastSyncedAt;
    // The first sync counts as unfinished for as long as no history id has been stored.
    out.isInitialSync = !state->lastHistoryId.has_value();
    return out;
}

// Reads the row with id 1, or returns nothing when no account is stored yet.
std::optional<Account> account(Database &db)
{
    const std::optional<AccountRecord> row =
        db.fetchOne<AccountRecord>(QStringLiteral("SELECT * FROM account WHERE id = ?"), qint64(1));
    if (!row)
        return std::nullopt;
    Account out;
    out.userId = row->userId;
    out.email = row->email;
    out.name = row->name;
    if (row->avatarUrl) {
        // Strict mode rejects a malformed address instead of repairing it. Such an address, or an
        // empty one, leaves the account without an avatar but otherwise complete.
        const QUrl url(*row->avatarUrl, QUrl::StrictMode);
        if (url.isValid() && !url.isEmpty())
            out.avatarURL = url;
    }
    // Only this exact text marks the session as expired; any other state counts as not expired.
    out.isSessionExpired = row->sessionState == QLatin1String("expired");
    return out;
}

qint64 pendingActionCount(Database &db)
{
    return db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM outbox")).value_or(0);
}

QList<LabelRecord> userLabels(Database &db)
{
    // The IFNULL matters: comparing NULL with labelHide gives NULL, not true, so labels without a
    // stored visibility would drop out of the list.
    return db.fetchAll<LabelRecord>(
        QStringLiteral("SELECT * FROM labels WHERE type = 'user' AND IFNULL(label_list_visibility, '') != 'labelHide'\n"
                       "ORDER BY name COLLATE NOCASE"));
}

QList<LabelRecord> allLabels(Database &db)
{
    return db.fetchAll<LabelRecord>(QStringLiteral("SELECT * FROM labels ORDER BY name COLLATE NOCASE"));
}

// Finds the inbox threads older than a moment, by the same key that sorts the inbox: a thread
// whose reminder fired after the cut-off is not returned, however old its last message is. The ids
// come in no set order.
QStringList inboxThreadIds(Database &db, double before, std::optional<InboxCategory> category)
{
    // A cut-off outside the 64-bit millisecond range is clamped to its end,
    // and one that is not a number matches nothing.
    if (std::isnan(before))
        return {};
    // The sort key is in milliseconds, so the cut-off is brought to that unit. The comparison is
    // strict, and a thread exactly at the cut-off stays out.
    const qint64 cutoff = clampedMilliseconds(before);
    QString sql = QStringLiteral("SELECT t.id FROM threads t\nJOIN thread_labels x ON x.thread_id = t.id AND x.label_id = "
                                 "'INBOX'\nLEFT JOIN reminders r ON r.thread_id = t.id\nWHERE ")
        + inboxSortKey + QStringLiteral(" < ?");
    SqlArguments arguments{cutoff};
    if (category) {
        // Added after the cut-off in the text and in the arguments alike, as the placeholders are
        // filled by position.
        sql += QStringLiteral(" AND t.category = ?");
        arguments << category->rawValue();
    }
    return db.fetchAllArguments<QString>(sql, arguments);
}

// Gives the sort key of each inbox thread in seconds and in no set order: 1500 ms becomes 1.5. The
// key is that of the inbox list, so a fired reminder counts here as well.
QList<double> inboxDates(Database &db, std::optional<InboxCategory> category)
{
    QString sql = QStringLiteral("SELECT ") + inboxSortKey
        + QStringLiteral(" FROM threads t\nJOIN thread_labels x ON x.thread_id = t.id AND x.label_id = 'INBOX'\nLEFT "
                         "JOIN reminders r ON r.thread_id = t.id");
    SqlArguments arguments;
    if (category) {
        sql += QStringLiteral(" WHERE t.category = ?");
        arguments << category->rawValue();
    }
    QList<double> dates;
    for (const qint64 ms : db.fetchAllArguments<qint64>(sql, arguments))
        dates.append(double(ms) / 1000.0);
    return dates;
}

// Both ids must match exactly as stored. When a message holds the same content id twice, one of
// the two is returned.
std::optional<AttachmentRecord> inlineAttachment(Database &db, const QString &messageId, const QString &contentId)
{
    return db.fetchOne<AttachmentRecord>(
        QStringLiteral("SELECT * FROM attachments WHERE message_id = ? AND content_id = ? LIMIT 1"), messageId, contentId);
}

// Names the sets of threads that a search could be driven from. The full-text hits are a set of
// their own only when no other message term is given; otherwise they are part of the messages set.
// Free text with a sender and a label gives messages and label, while a search for unread alone
// gives none.
QList<SearchSet> searchSets(const SearchQuery &query)
{
    // Free text that yields no pattern does not count, in line with messageTermsOf(), which then
    // writes no full-text term.
    const bool fullText = !query.freeText.isEmpty() && SearchQuery::fullTextPattern(query.freeText).has_value();
    const bool otherMessageTerms = query.from || query.to || query.subject || query.after || query.before
        || query.largerThan || query.smallerThan || query.filename;
    QList<SearchSet> sets;
    if (otherMessageTerms)
        sets << SearchSet::messages;
    else if (fullText)
        sets << SearchSet::fullText;
    if (query.label)
        sets << SearchSet::label;
    return sets;
}

namespace {

// What the header index (message_headers, trigrams of the addresses and
// the subject) can look up of a LIKE value: the first characters, at most
// eight, of its longest run between wildcards. Every message whose column
// matches the value holds that run with at most ASCII letters in another
// case, and the index folds case, so the messages that hold the phrase are a
// few more than the matches, never fewer; eight characters make six trigram
// lists to read, where a long address would make twenty. A run of fewer than
// three characters has no trigram: nothing.
std::optional<QString> headerPhrase(const QString &value)
{
    // Code points, not UTF-16 units: a character outside the basic plane counts as one, and the
    // cut at eight cannot split it.
    const QList<uint> characters = value.toUcs4();
    qsizetype bestStart = 0;
    qsizetype bestLength = 0;
    qsizetype start = 0;
    // Runs one step past the end to close the last run; the end is tested first, so nothing is
    // read there. For ab%invoice_x the runs are ab, invoice and x, and invoice is kept. Of two
    // runs of equal length the first wins.
    for (qsizetype i = 0; i <= characters.size(); ++i) {
        // A NUL would end the index's query text early: it breaks runs too.
        if (i == characters.size() || characters.at(i) == u'%' || characters.at(i) == u'_' || characters.at(i) == 0) {
            if (i - start > bestLength) {
                bestStart = start;
                bestLength = i - start;
            }
            start = i + 1;
        }
    }
    if (bestLength < 3)
        return std::nullopt;
    // Shortening makes the lookup looser, never stricter: newsletter is looked up as newslett, and
    // the LIKE terms then decide. The cast is between two 32-bit types that hold the same code
    // points.
    const QString phrase = QString::fromUcs4(reinterpret_cast<const char32_t *>(characters.constData()) + bestStart,
                                             std::min<qsizetype>(bestLength, 8));
    // Quoted, so the index takes the phrase as plain text and not as query syntax; a quote within
    // it is doubled, as the syntax requires.
    return QLatin1Char('"') + QString(phrase).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// The header index's query for a search's header terms (each one's phrase
// within its columns, all of them together), or nothing when none of them
// has a phrase.
std::optional<QString> headerMatch(const SearchQuery &query)
{
    QStringList parts;
    auto add = [&parts](const std::optional<QString> &value, const char *columns) {
        if (!value)
            return;
        // A value without a phrase is left out, which only lets more messages through, since each
        // text term is still tested on the message row. For the sender bob and the subject hi, the
        // query holds the part for bob alone.
        if (const std::optional<QString> phrase = headerPhrase(*value))
            parts << QLatin1String(columns) + QStringLiteral(" : ") + *phrase;
    };
    // The braces let the phrase match in any one of the columns named, like the OR of the LIKE
    // term. The columns must stay the same as in messageTermsOf(), or messages would be missed.
    add(query.from, "{from_email from_name}");
    add(query.to, "{to_recipients cc_recipients bcc_recipients}");
    add(query.subject, "subject");
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" AND "));
}

const QString &fullTextRowidsStatement()
{
    // Takes one argument, the full-text pattern, and can stand inside an IN as it is.
    static const QString sql = QStringLiteral("SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?");
    return sql;
}

// A search's message terms by kind. The text terms and the filename term are
// written over the message row `m`; the date and size terms over any table
// that has `internal_date` and `size_bytes` (the messages, or the
// message-to-thread map).
struct MessageTerms {
    std::optional<QString> fullText; // the full-text pattern
    QStringList text;                // from, to, subject
    SqlArguments textArguments;
    QStringList dateAndSize; // without their table
    SqlArguments dateAndSizeArguments;
    std::optional<QString> filename; // the filename pattern
    // The header index's query, which picks the messages that may satisfy
    // the text terms (a few more than do); only when that index is asked for.
    std::optional<QString> headerMatch;

    // headerMatch needs no test of its own: it is made from the text terms, so text is not empty
    // whenever it is set.
    bool isEmpty() const { return !fullText && text.isEmpty() && dateAndSize.isEmpty() && !filename; }
    bool onlyFullText() const { return fullText && text.isEmpty() && dateAndSize.isEmpty() && !filename; }

    // The date and size terms over `table`.
    QStringList dateAndSizeOver(const QString &table) const
    {
        // Turns internal_date >= ? into mt.internal_date >= ? for the table mt. Order and number
        // stay the same, so dateAndSizeArguments fits whichever table is chosen.
        QStringList out;
        for (const QString &term : dateAndSize)
            out << table + QLatin1Char('.') + term;
        return out;
    }

    // Every term over the message row `m` (and the full-text table), in one
    // fixed order, with its arguments. With `fullTextAsSet` the full-text
    // term is a test of the message's rowid against the set of hits, which
    // leaves another set to drive.
    void appendAll(QStringList &terms, SqlArguments &arguments, bool fullTextAsSet = false) const
    {
        if (fullText) {
            // The plain MATCH needs messages_fts joined in the statement, while the set form
            // stands by itself. Its unary plus keeps SQLite from looking messages up by those
            // rowids.
            terms << (fullTextAsSet ? QStringLiteral("+m.rowid IN (") + fullTextRowidsStatement() + QLatin1Char(')')
                                    : QStringLiteral("messages_fts MATCH ?"));
            arguments << *fullText;
        }
        terms << text << dateAndSizeOver(QStringLiteral("m"));
        arguments << textArguments << dateAndSizeArguments;
        if (filename) {
            // EXISTS tests the message once however many of its attachments match, where a join
            // would repeat it.
            terms << QStringLiteral(
                "EXISTS (SELECT 1 FROM attachments a WHERE a.message_id = m.id AND a.filename LIKE ?)");
            arguments << *filename;
        }
    }
};

// Sorts the parts of a search into terms, each text next to its arguments. The header query is
// made only on request; without it headerMatch stays empty and the later choices leave that index
// aside.
MessageTerms messageTermsOf(const SearchQuery &query, bool headerIndex = false)
{
    MessageTerms out;
    if (headerIndex)
        out.headerMatch = headerMatch(query);
    if (!query.freeText.isEmpty())
        out.fullText = SearchQuery::fullTextPattern(query.freeText);
    if (query.from) {
        const QString pattern = likePattern(*query.from);
        // The parentheses are needed because the terms are joined with AND, which binds tighter
        // than OR. The pattern is bound once per column.
        out.text << QStringLiteral("(m.from_email LIKE ? OR m.from_name LIKE ?)");
        out.textArguments << pattern << pattern;
    }
    if (query.to) {
        const QString pattern = likePattern(*query.to);
        out.text << QStringLiteral("(m.to_recipients LIKE ? OR m.cc_recipients LIKE ? OR m.bcc_recipients LIKE ?)");
        out.textArguments << pattern << pattern << pattern;
    }
    if (query.subject) {
        out.text << QStringLiteral("m.subject LIKE ?");
        out.textArguments << likePattern(*query.subject);
    }
    if (query.after) {
        // The start is included and the end below is not, so two searches that meet at a moment
        // neither share a message nor miss one.
        out.dateAndSize << QStringLiteral("internal_date >= ?");
        out.dateAndSizeArguments << qint64(query.after->toMSecsSinceEpoch());
    }
    if (query.before) {
        out.dateAndSize << QStringLiteral("internal_date < ?");
        out.dateAndSizeArguments << qint64(query.before->toMSecsSinceEpoch());
    }
    if (query.largerThan) {
        // Both size limits are strict: a message of exactly the given size matches neither.
        out.dateAndSize << QStringLiteral("size_bytes > ?");
        out.dateAndSizeArguments << *query.largerThan;
    }
    if (query.smallerThan) {
        out.dateAndSize << QStringLiteral("size_bytes < ?");
        out.dateAndSizeArguments << *query.smallerThan;
    }
    if (query.filename)
        out.filename = likePattern(*query.filename);
    return out;
}

// Goes from the hits to their threads through the map, without reading a message row. A thread
// appears once per message that hits, which does no harm inside an IN.
const QString fullTextThreads = QStringLiteral(
    "SELECT mt.thread_id FROM messages_fts JOIN message_threads mt ON mt.message_rowid = messages_fts.rowid WHERE "
    "messages_fts MATCH ?");

const QString fullTextRowids = fullTextRowidsStatement();

// The statement over the message rows that the list statements write; with
// the header index's query, the messages it picks are read and tested on
// every term, the full-text hits among them.
std::pair<QString, SqlArguments> messageThreads(const MessageTerms &terms)
{
    QStringList conditions;
    SqlArguments arguments;
    // The header query's argument comes first because its condition does. The full-text term must
    // take the set form here, as this statement does not join messages_fts.
    if (terms.headerMatch) {
        conditions << QStringLiteral("m.rowid IN (SELECT rowid FROM message_headers WHERE message_headers MATCH ?)");
        arguments << *terms.headerMatch;
        terms.appendAll(conditions, arguments, true);
        return {QStringLiteral("SELECT m.thread_id FROM messages m WHERE ") + conditions.join(QStringLiteral(" AND ")),
                arguments};
    }
    // Expects at least one term, since the WHERE below is written in any case; the callers test
    // isEmpty() first.
    terms.appendAll(conditions, arguments);
    QString select = QStringLiteral("SELECT m.thread_id FROM messages m ");
    // The join goes with the plain MATCH that appendAll() wrote; without a full-text term it would
    // only cost time.
    if (terms.fullText)
        select += QStringLiteral("JOIN messages_fts ON messages_fts.rowid = m.rowid");
    return {select + QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND ")), arguments};
}

} // namespace

std::optional<QString> headerIndexQuery(const SearchQuery &query)
{
    return headerMatch(query);
}

// Picks the cheapest form of statement for the terms given, or nothing when the search has no
// message term. The order of the tests matters, as each branch counts on the earlier ones having
// been ruled out. The statements may name a thread several times, once for each message or
// attachment that matches.
std::optional<std::pair<QString, SqlArguments>> searchMessageThreads(const SearchQuery &query, bool scanTextTerms,
                                                                     bool headerIndex)
{
    const MessageTerms terms = messageTermsOf(query, headerIndex);
    if (terms.isEmpty())
        return std::nullopt;
    // Comes before the others because the header query narrows the messages furthest in advance;
    // messageThreads() then tests all the terms on what it picks.
    if (terms.headerMatch)
        return messageThreads(terms);
    if (terms.text.isEmpty() && !terms.filename) {
        // Full-text, date and size terms only: the map carries the date and
        // size of each message, a few bytes where the message row holds pages.
        QString from = QStringLiteral("message_threads mt");
        QStringList conditions;
        SqlArguments arguments;
        if (terms.fullText) {
            from = QStringLiteral("messages_fts JOIN message_threads mt ON mt.message_rowid = messages_fts.rowid");
            conditions << QStringLiteral("messages_fts MATCH ?");
            arguments << *terms.fullText;
        }
        // With no text or filename term, and isEmpty() ruled out, there is a full-text, date or
        // size term, so the WHERE is never left empty.
        conditions << terms.dateAndSizeOver(QStringLiteral("mt"));
        arguments << terms.dateAndSizeArguments;
        return std::pair{QStringLiteral("SELECT mt.thread_id FROM ") + from + QStringLiteral(" WHERE ")
                             + conditions.join(QStringLiteral(" AND ")),
                         arguments};
    }
    // The branch above took the searches without a filename, so the pattern is known to be present
    // here.
    if (terms.text.isEmpty()) {
        // From the few attachments whose name matches to their messages'
        // threads (the message id index and the map are enough), rather than
        // a look at the attachments of every message.
        QStringList conditions{QStringLiteral("a.filename LIKE ?")};
        SqlArguments arguments{*terms.filename};
        conditions << terms.dateAndSizeOver(QStringLiteral("mt"));
        arguments << terms.dateAndSizeArguments;
        if (terms.fullText) {
            conditions << QStringLiteral("mt.message_rowid IN (") + fullTextRowids + QLatin1Char(')');
            arguments << *terms.fullText;
        }
        // CROSS JOIN fixes the order from attachment to message to map; SQLite might otherwise
        // start from the larger tables.
        return std::pair{QStringLiteral("SELECT mt.thread_id FROM attachments a CROSS JOIN messages m ON m.id = "
                                        "a.message_id CROSS JOIN message_threads mt ON mt.message_rowid = m.rowid WHERE ")
                             + conditions.join(QStringLiteral(" AND ")),
                         arguments};
    }
    if (scanTextTerms && terms.fullText && !terms.filename) {
        // One pass over the covering search index, filtered by the set of
        // full-text hits, instead of a message row read per hit.
        QStringList conditions = terms.text + terms.dateAndSizeOver(QStringLiteral("m"));
        // Put together in the same order as the conditions, with the full-text pattern last to go
        // with the term added below.
        SqlArguments arguments = terms.textArguments + terms.dateAndSizeArguments;
        conditions << QStringLiteral("+m.rowid IN (") + fullTextRowids + QLatin1Char(')');
        arguments << *terms.fullText;
        // INDEXED BY makes the statement fail to prepare when messages_search cannot be used, so
        // that index must exist and hold the columns read here.
        return std::pair{QStringLiteral("SELECT m.thread_id FROM messages m INDEXED BY messages_search WHERE ")
                             + conditions.join(QStringLiteral(" AND ")),
                         arguments};
    }
    return messageThreads(terms);
}

// Adds a search's conditions over the thread row t. The shape decides how sets are written and
// which are left to the caller, not what the search means. The order is messages, flags, category,
// label and mailbox, for the conditions and their arguments alike.
void appendSearchConditions(const SearchQuery &query, QStringList &conditions, SqlArguments &arguments,
                            SearchShape shape)
{
    // The header index is used in the quick shape alone; elsewhere the text terms are plain LIKE
    // tests.
    const MessageTerms terms = messageTermsOf(query, shape.quick && shape.headerIndex);

    // In the quick shape a set that does not drive is written with a unary
    // plus (see SearchShape).
    auto setTerm = [&shape](SearchSet set) {
        // With the label set as driver, the message set is written with the plus and tested per
        // thread, while the label set stays open to an index lookup. Outside the quick shape no
        // set gets the plus and SQLite chooses.
        return shape.quick && shape.driver != set ? QStringLiteral("+t.id IN (") : QStringLiteral("t.id IN (");
    };
    if (shape.withoutMessages || terms.isEmpty()) {
        // The caller tests the set of messages itself, or there is none.
    } else if (shape.quick && terms.onlyFullText()) {
        conditions << setTerm(SearchSet::fullText) + fullTextThreads + QLatin1Char(')');
        arguments << *terms.fullText;
    } else if (shape.quick && shape.perThread && !terms.fullText && !terms.headerMatch) {
        // Tests the messages of one thread at a time, which suits a plan that walks the threads.
        // Full-text terms are kept out because their MATCH needs messages_fts joined. The
        // arguments go straight into the caller's list, which is right because the EXISTS is the
        // next condition added.
        QStringList messageTerms;
        terms.appendAll(messageTerms, arguments);
        conditions << QStringLiteral("EXISTS (SELECT 1 FROM messages m WHERE m.thread_id = t.id AND ")
                + messageTerms.join(QStringLiteral(" AND ")) + QLatin1Char(')');
    } else {
        const auto [select, messageArguments] = messageThreads(terms);
        conditions << setTerm(SearchSet::messages) + select + QLatin1Char(')');
        arguments << messageArguments;
    }

    if (query.isUnread)
        conditions << (*query.isUnread ? QStringLiteral("t.unread_count > 0") : QStringLiteral("t.unread_count = 0"));
    if (query.isStarred)
        conditions << (*query.isStarred ? QStringLiteral("t.is_starred") : QStringLiteral("NOT t.is_starred"));
    if (query.hasAttachment)
        conditions << QStringLiteral("t.has_attachments");
    if (query.category) {
        conditions << QStringLiteral("t.category = ?");
        arguments << *query.category;
    }
    if (query.label && !shape.withoutLabel) {
        if (shape.quick)
            // The threads of the label ids it names: itself, and the ids of
            // the labels whose name it is. CROSS JOIN keeps the few label ids
            // first, each then read through the label index.
            conditions << setTerm(SearchSet::label)
                    + QStringLiteral("SELECT x.thread_id FROM (SELECT ? AS id UNION SELECT lb.id FROM labels lb WHERE "
                                     "lower(lb.name) = lower(?)) l CROSS JOIN thread_labels x ON x.label_id = l.id)");
        else
            conditions << QStringLiteral(
                "EXISTS (SELECT 1 FROM thread_labels x LEFT JOIN labels lb ON lb.id = x.label_id WHERE x.thread_id = t.id "
                "AND (x.label_id = ? OR lower(lb.name) = lower(?)))");
        // Both forms of the label condition have two placeholders, the id and then the name, so
        // the value is bound twice in either case. The id must match exactly, while the name is
        // compared in lower case.
        arguments << *query.label << *query.label;
    }

    // A search without a mailbox becomes an empty text, matches none of the names below and ends
    // up covering all mail outside trash and spam.
    const QString mailbox = query.mailbox.value_or(QString());
    if (mailbox == u"trash") {
        conditions << QStringLiteral(
            "EXISTS (SELECT 1 FROM thread_labels x WHERE x.thread_id = t.id AND x.label_id = 'TRASH')");
        // Returns before notTrashedOrSpam is added, which would rule out the very threads asked
        // for. Spam does the same below.
        return;
    }
    if (mailbox == u"spam") {
        conditions << QStringLiteral(
            "EXISTS (SELECT 1 FROM thread_labels x WHERE x.thread_id = t.id AND x.label_id = 'SPAM')");
        return;
    }
    conditions << notTrashedOrSpam;
    QString labelId;
    if (mailbox == u"inbox")
        labelId = QStringLiteral("INBOX");
    else if (mailbox == u"sent")
        labelId = QStringLiteral("SENT");
    else if (mailbox == u"drafts" || mailbox == u"draft")
        labelId = QStringLiteral("DRAFT");
    else if (mailbox == u"starred")
        labelId = QStringLiteral("STARRED");
    // A mailbox name that is not known here leaves labelId empty and adds no condition, so the
    // search runs as if none had been named.
    if (!labelId.isEmpty()) {
        conditions << QStringLiteral(
            "EXISTS (SELECT 1 FROM thread_labels x WHERE x.thread_id = t.id AND x.label_id = ?)");
        arguments << labelId;
    } else if (mailbox == u"archive") {
        // Here archive means without the inbox label, on top of the trash and spam test already
        // added; the draft test of the archive mailbox is not part of it.
        conditions << QStringLiteral(
            "NOT EXISTS (SELECT 1 FROM thread_labels x WHERE x.thread_id = t.id AND x.label_id = 'INBOX')");
    }
}

} // namespace MailQueries
