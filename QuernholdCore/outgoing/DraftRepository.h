#pragma once

#include "DraftSender.h"
#include "OutboxFolder.h"

#include "DraftRecord.h"
#include "database/Records.h"
#include "runtime/Clock.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class Database;
class MailDatabase;

// Where the interface changes drafts: saving while they are written, sending
// after a hold that can be undone, scheduling, reopening, retrying, sending
// now and discarding. Every operation is one transaction of the account's
// database, followed where needed by a call into the draft sender, which does
// the work with Gmail. The rules the statements follow are the draft states'
// (see DraftSender.h and the drafts table's guards here).
//
// A copyable value without mutable state; copies share the database and the
// sender. Its operations hold the repository's shared fields, never the
// repository: the fields share ownership of the database, so an operation
// under way keeps it open, and reach the sender through a link that does
// nothing once the sender is gone. Times are seconds since 1970.
class DraftRepository {
public:
    DraftRepository(std::shared_ptr<MailDatabase> database, DraftSender &sender, OutboxFolder outbox,
                    Clock &clock = Clock::system());

    // Saving while editing. A stored row in queued, sending or scheduled is
    // left alone; the first save inserts the record as given.
    QCoro::Task<void> save(DraftRecord draft);
    // save(), then the upload of the draft to Gmail (also when the save wrote
    // nothing; the sender uploads only editing rows).
    QCoro::Task<void> saveAndSync(DraftRecord draft);
    // Asks the sender to upload the draft. Never fails.
    QCoro::Task<void> sync(QString id);

    QCoro::Task<std::optional<DraftRecord>> draft(QString id);
    // The first row holding this Gmail message, whatever its status.
    QCoro::Task<std::optional<DraftRecord>> draftByGmailMessage(QString gmailMessageId);
    // The row holding this Gmail message, else the newest saved draft of the
    // thread that is known to Gmail.
    QCoro::Task<std::optional<DraftRecord>> draftFor(QString messageId, QString threadId);
    // Rows not discarded, newest edit first.
    static QList<DraftRecord> saved(Database &db);
    // Rows waiting to be sent or failed, and editing or discarded rows whose
    // Gmail copy could not be written or deleted; newest edit first.
    static QList<DraftRecord> unsent(Database &db);
    // Equal recipients, subject, body, format, attachment names and sizes (in
    // order), thread and replied-to message.
    static bool sameContent(const DraftRecord &a, const DraftRecord &b);

    // Sending: queued `delay` seconds from now; file attachments are first
    // copied into the draft's outbox folder. Throws SendError when the
    // attachments are over the limit and DraftError when a copy fails; then
    // nothing is written.
    QCoro::Task<void> queue(DraftRecord draft, double delay, std::optional<QString> syncedMessageId = std::nullopt);
    // Scheduled for the cloud to send at `at`.
    QCoro::Task<void> schedule(DraftRecord draft, double at);
    // Queued and untried back to editing: the row as now stored, or none when
    // it is too late.
    QCoro::Task<std::optional<DraftRecord>> undoSend(QString id);
    // Failed or scheduled back to editing; returns the row as stored.
    QCoro::Task<std::optional<DraftRecord>> reopen(QString id);
    // Failed to queued, due now.
    QCoro::Task<void> retry(QString id);
    // Scheduled or failed to queued, due now.
    QCoro::Task<void> sendNow(QString id);

    // Discarding: the draft's local Gmail copies leave the mail list at once;
    // a draft known to Gmail (or registered in the cloud) waits as discarded
    // until the sender has deleted its Gmail draft, any other is deleted with
    // its outbox folder. A row being sent is left alone.
    QCoro::Task<void> discard(QString id, std::optional<QString> syncedMessageId = std::nullopt);
    // A Gmail draft shown in a conversation, with the row that mirrors it when
    // known; without one a discarded row is made so the sender can delete it.
    QCoro::Task<void> discardGmailDraft(QString gmailMessageId, QString threadId, std::optional<QString> rowId);
    // Every Gmail draft of these conversations.
    QCoro::Task<void> discardDrafts(QSet<QString> threadIds);

private:
    struct Fields;
    using FieldsPtr = std::shared_ptr<const Fields>;

    static std::optional<DraftRecord> merge(const DraftRecord &draft, Database &db, bool editableOnly, double now);
    static void removeSyncedCopies(Database &db, const QList<std::optional<QString>> &ids);
    static DraftRecord newDiscardedRow(const QString &threadId, double now);
    // Discards the row standing for a Gmail draft message, with the message's
    // local copies; none for a row being sent, else the row's id.
    static std::optional<QString> discardGmailCopy(Database &db, DraftRecord row, const QString &gmailMessageId);
    static QCoro::Task<void> saveIn(FieldsPtr f, DraftRecord draft);
    static QCoro::Task<void> saveAndSyncIn(FieldsPtr f, DraftRecord draft);
    static QCoro::Task<void> send(FieldsPtr f, DraftRecord draft, DraftRecord::Status status, std::optional<double> sendAt,
                                  double delay, std::optional<QString> removing);
    static QCoro::Task<std::optional<DraftRecord>> reopenIn(FieldsPtr f, QString id);
    static QCoro::Task<void> updateAndKick(FieldsPtr f, QString sql, QString id);
    static QCoro::Task<void> discardIn(FieldsPtr f, QString id, std::optional<QString> syncedMessageId);
    static QCoro::Task<void> discardGmailDraftIn(FieldsPtr f, QString gmailMessageId, QString threadId,
                                                 std::optional<QString> rowId);
    static QCoro::Task<void> discardDraftsIn(FieldsPtr f, QSet<QString> threadIds);

    FieldsPtr fields_;
};
