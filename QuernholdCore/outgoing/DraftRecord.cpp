/*
 * Carries a draft between its table row and a value in memory. A new draft starts in make(), is
 * written through the fields listed in the header and comes back through fromRow(), where status
 * text and attachment text are checked as they are decoded. The small predicates read the status,
 * error and times to tell the sending state.
 */
#include "DraftRecord.h"

#include "runtime/Error.h"

#include <QDateTime>

namespace {
template<typename T>
size_t hashOptional(const std::optional<T> &value, size_t seed)
{
    // The leading 1 or 0 keeps a present value that is zero or empty apart from an absent one.
    return value ? qHashMulti(seed, 1, *value) : qHashMulti(seed, 0);
}
} // namespace

size_t qHash(DraftRecord::Status status, size_t seed)
{
    return qHash(int(status), seed);
}

size_t qHash(const DraftRecord &r, size_t seed)
{
    seed = qHashMulti(seed, r.id, r.status, r.toRecipients, r.ccRecipients, r.bccRecipients, r.subject, r.body,
                      r.isHtml, r.cloudScheduled, r.attempts, r.nextAttemptAt, r.createdAt, r.updatedAt);
    // The seed is chained through the fields in order, so the same text in two different fields
    // leads to different hashes.
    for (const auto *o : {&r.gmailDraftId, &r.gmailMessageId, &r.threadId, &r.inReplyToMessageId, &r.error,
                          &r.unconfirmedGmailDraftId, &r.unconfirmedRfcMessageId})
        seed = hashOptional(*o, seed);
    for (const auto &a : r.attachments)
        seed = qHash(a, seed);
    seed = hashOptional(r.compose, seed);
    seed = hashOptional(r.noReplyDays, seed);
    seed = hashOptional(r.sendAt, seed);
    return hashOptional(r.syncedAt, seed);
}

QString DraftRecord::rawValue(Status status)
{
    // These texts are stored in the table and also stand literally in the repository's SQL, so
    // changing one means changing both and converting the rows already saved.
    switch (status) {
    case Status::editing:
        return QStringLiteral("editing");
    case Status::queued:
        return QStringLiteral("queued");
    case Status::sending:
        return QStringLiteral("sending");
    case Status::scheduled:
        return QStringLiteral("scheduled");
    case Status::failed:
        return QStringLiteral("failed");
    case Status::discarded:
        return QStringLiteral("discarded");
    }
    return {};
}

std::optional<DraftRecord::Status> DraftRecord::statusFromRawValue(const QString &text)
{
    // Searching through rawValue() keeps the texts in one place, but a new status must join this
    // list too, or its rows will not decode.
    for (Status s : {Status::editing, Status::queued, Status::sending, Status::scheduled, Status::failed,
                     Status::discarded}) {
        if (rawValue(s) == text)
            return s;
    }
    return std::nullopt;
}

DraftRecord DraftRecord::make(const QString &id, const std::optional<QString> &threadId,
                              const std::optional<QString> &inReplyToMessageId, const QString &toRecipients,
                              const QString &ccRecipients, const QString &bccRecipients, const QString &subject,
                              const QString &body, bool isHtml, const QList<OutgoingAttachment> &attachments,
                              const std::optional<QByteArray> &compose, const std::optional<qint64> &noReplyDays)
{
    DraftRecord d;
    d.id = id;
    d.status = Status::editing;
    d.threadId = threadId;
    d.inReplyToMessageId = inReplyToMessageId;
    d.toRecipients = toRecipients;
    d.ccRecipients = ccRecipients;
    d.bccRecipients = bccRecipients;
    d.subject = subject;
    d.body = body;
    d.isHtml = isHtml;
    d.attachments = attachments;
    d.compose = compose;
    d.noReplyDays = noReplyDays;
    // Milliseconds become seconds with a fraction: 1500 gives 1.5.
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    d.nextAttemptAt = now;
    d.createdAt = now;
    d.updatedAt = now;
    return d;
}

bool DraftRecord::isUnsent() const
{
    return status == Status::queued || status == Status::sending || status == Status::scheduled ||
           status == Status::failed;
}

bool DraftRecord::needsSync() const
{
    // Equal times count as synced: a draft synced at 100 needs another sync at 100.5 but not at
    // 100.
    return !syncedAt || updatedAt > *syncedAt;
}

bool DraftRecord::hasSyncProblem() const
{
    // On a failed row the error belongs to the send, so only rows outside the sending path count
    // here.
    return error && (status == Status::editing || status == Status::discarded);
}

DraftRecord::Status RecordValue<DraftRecord::Status>::decode(const Row &row, int index)
{
    const QString text = row.get<QString>(index);
    if (auto status = DraftRecord::statusFromRawValue(text))
        return *status;
    // An unknown text stops the read instead of falling back to a default status, which could make
    // a row look editable.
    throw DatabaseError::decoding(
        QStringLiteral("column `%1`: unknown draft status \"%2\"").arg(row.columnName(index), text));
}

SqlValue RecordValue<QList<OutgoingAttachment>>::encode(const QList<OutgoingAttachment> &list)
{
    return QString::fromUtf8(OutgoingAttachment::encodeList(list));
}

QList<OutgoingAttachment> RecordValue<QList<OutgoingAttachment>>::decode(const Row &row, int index)
{
    const QString text = row.get<QString>(index);
    try {
        return OutgoingAttachment::decodeList(text.toUtf8());
    } catch (const Error &e) {
        // Any decoding failure is rethrown as a database error, so that it names the column.
        throw DatabaseError::decoding(QStringLiteral("column `%1`: %2").arg(row.columnName(index), e.message()));
    }
}

DraftRecord DraftRecord::fromRow(const Row &row)
{
    return Record::decode<DraftRecord>(row);
}
