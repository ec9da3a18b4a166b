/*
 * Builds a working account around a local fake server, and gives tests short calls to fill its
 * database and look at the results. The constructor wires the parts in dependency order: the
 * server first, then the database and session, then the client, and last the outbox processor,
 * reminder sync and repository that use them. Helpers that change data run in one blocking write
 * transaction each, so a test can read the rows as soon as the call returns. Other helpers go to
 * the fake server instead, to script its answers or read back what it was sent.
 */
#include "AssistantsTestSupport.h"

#include "database/MailWriter.h"
#include "database/GmailParser.h"
#include "database/ThreadIndexer.h"

#include <QJsonDocument>

namespace {

// A function, because `fake` is built in the member initializer list and needs its options before
// the constructor body runs.
FakeCloud::Options emptyMailbox()
{
    FakeCloud::Options o;
    o.seed = 3;
    o.messages = 0;
    return o;
}

} // namespace

AssistantsAccount::AssistantsAccount() : fake(emptyMailbox())
{
    // Nothing below works without a running server, since the token, user id and base URL are read
    // from it, so a failed start ends the process.
    if (!fake.start())
        qFatal("the stand-in did not start");
    db = std::make_unique<MailDatabase>(dir.filePath(QStringLiteral("mail.sqlite")));
    // The client shares this object, so the session is filled in before any request can be made.
    sessions->current = Session{fake.token(), fake.userId()};
    cloud = std::make_unique<CloudClient>(fake.baseUrl(), sessions);
    outbox = std::make_unique<OutboxProcessor>(*db, *cloud, connectivity);
    reminderSync = std::make_unique<ReminderSync>(*db, *cloud, connectivity);
    repository = std::make_unique<MailRepository>(db, *outbox, *reminderSync);
}

AssistantsAccount::~AssistantsAccount()
{
    // Both stops are begun before the first wait, so the two wind down side by side. They are
    // joined here, while the database and client still exist.
    TaskHandle<void> outboxStopped(outbox->stop());
    TaskHandle<void> reminderSyncStopped(reminderSync->stop());
    blockOn(outboxStopped.join(), 10000);
    blockOn(reminderSyncStopped.join(), 10000);
}

void AssistantsAccount::addLabel(const QString &id, const QString &name, const QString &type,
                                 const std::optional<QString> &listVisibility)
{
    write([&](Database &tx) {
        LabelRecord label;
        label.id = id;
        label.name = name;
        label.type = type;
        label.labelListVisibility = listVisibility;
        Record::upsert(tx, label);
    });
}

void AssistantsAccount::addSmartLabel(const QString &labelId, const QString &description, bool enabled,
                                      double createdAt)
{
    write([&](Database &tx) {
        // A row that clashes on a unique key is replaced, so a test can call this again to change
        // a smart label.
        tx.execute(QStringLiteral("INSERT OR REPLACE INTO smart_labels (label_id, description, is_enabled, created_at) "
                                  "VALUES (?, ?, ?, ?)"),
                   labelId, description, enabled, createdAt);
    });
}

void AssistantsAccount::addMessage(const QString &id, const QString &threadId, qint64 dateMs, const QString &subject,
                                   const QString &body, const QStringList &labels,
                                   const std::optional<QString> &fromName, const std::optional<QString> &fromEmail)
{
    ParsedMessage parsed;
    parsed.message.id = id;
    parsed.message.threadId = threadId;
    parsed.message.internalDate = dateMs;
    parsed.message.fromName = fromName;
    parsed.message.fromEmail = fromEmail;
    // The recipient is fixed. A test that needs another one updates the row afterwards.
    parsed.message.toRecipients = QStringLiteral("Me <me@example.com>");
    parsed.message.subject = subject;
    parsed.message.snippet = body.left(100);
    parsed.message.bodyPlain = body;
    parsed.labelIds = labels;
    // The save's result feeds the thread refresh in the same transaction, so no reader sees the
    // message without its rebuilt thread.
    write([&](Database &tx) { ThreadIndexer::refresh(tx, MailWriter::save(tx, {parsed})); });
}

void AssistantsAccount::labelThreads(const QString &labelId, const QSet<QString> &threadIds)
{
    write([&](Database &tx) {
        // The SELECT yields one row per message of the thread. A pair that already exists is
        // ignored, and an unknown thread id adds nothing.
        for (const QString &thread : threadIds)
            tx.execute(QStringLiteral("INSERT OR IGNORE INTO message_labels (message_id, label_id) "
                                      "SELECT id, ? FROM messages WHERE thread_id = ?"),
                       labelId, thread);
        ThreadIndexer::refresh(tx, threadIds);
    });
}

QStringList AssistantsAccount::outboxRows()
{
    QStringList rows = read([](Database &tx) {
        return tx.fetchAll<QString>(QStringLiteral("SELECT thread_id || ' ' || payload FROM outbox"));
    });
    // The query has no ORDER BY, so sorting gives tests a fixed order to compare.
    rows.sort();
    return rows;
}

QMap<QString, std::pair<double, bool>> AssistantsAccount::classifications()
{
    return read([](Database &tx) {
        QMap<QString, std::pair<double, bool>> out;
        Cursor cursor = tx.query(QStringLiteral("SELECT message_id, label_id, probability, applied FROM classifications"));
        while (cursor.next()) {
            const Row row = cursor.row();
            // A NULL probability becomes -1, which no real probability can be: m1, L1, NULL, 0
            // turns into "m1/L1" -> (-1, false).
            out.insert(row.text(0) + u'/' + row.text(1), {row.optionalReal(2).value_or(-1), row.boolean(3)});
        }
        return out;
    });
}

QList<QJsonObject> AssistantsAccount::bodies(const QString &route)
{
    QList<QJsonObject> out;
    // A body that isn't a JSON object gives an empty object, so positions still match the
    // requests.
    for (const auto &request : fake.requests(route))
        out.append(QJsonDocument::fromJson(request.body).object());
    return out;
}

void AssistantsAccount::script(const QString &route, const QByteArray &contains, int status, const QByteArray &body,
                               int times)
{
    // A fault needn't be an error: with status 200 it scripts an ordinary answer.
    FakeCloud::Fault fault;
    fault.route = route;
    fault.bodyContains = contains;
    fault.status = status;
    fault.body = body;
    fault.times = times;
    fake.addFault(fault);
}
