/*
 * Describes the rows of the mail database as plain structs: messages, labels, derived threads,
 * sync progress, queued changes, reminders and the account. Each record names its table and key,
 * and its fields() pairs stored names with members; fromRow hands a result row to Record::decode
 * for that type. Names are camelCase here while the schema's columns are snake_case, as with
 * threadId and thread_id. Nullable columns are std::optional, which keeps an absent value apart
 * from an empty one. A new stored member needs an entry in fields() and a migration in Schema that
 * adds its column.
 */
#pragma once

#include "AttachmentRecord.h"
#include "sqlite/Record.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// A declaration is enough because from() is only declared here; code that calls it must include
// message/EmailAddress.h for the complete type.
struct EmailAddress;

// One Gmail message (table "messages"). internalDate is milliseconds since 1970.
struct MessageRecord {
    QString id;
    // Not a foreign key: a message can be stored before its thread row exists, which fits threads
    // being derived from messages. Triggers copy this value to message_threads, along with
    // internalDate and sizeBytes, whenever one of them changes.
    QString threadId;
    std::optional<QString> historyId;
    qint64 internalDate = 0;
    std::optional<QString> fromName;
    std::optional<QString> fromEmail;
    // Of the three recipient lists only this one is in the full-text index; ccRecipients and
    // bccRecipients are found in the ordinary messages_search index.
    std::optional<QString> toRecipients;
    std::optional<QString> ccRecipients;
    std::optional<QString> bccRecipients;
    std::optional<QString> replyTo;
    std::optional<QString> subject;
    std::optional<QString> snippet;
    // When present and not empty, QuoteMatcher reads this instead of bodyPlain. The full-text
    // index holds bodyPlain only, so a word found only here is not in it.
    std::optional<QString> bodyHtml;
    std::optional<QString> bodyPlain;
    qint64 sizeBytes = 0;
    std::optional<QString> rfcMessageId;
    std::optional<QString> inReplyTo;
    std::optional<QString> referencesHeader;
    // Inline images do not count: Schema::makeEmbeddedImagesInline recomputes this as whether some
    // attachment with is_inline unset remains, so a message whose only attachment is an embedded
    // image gets false.
    bool hasAttachments = false;
    // The body without its quoted history, in the same format as the body QuoteMatcher picks,
    // since both go through the same conversion there. Absent means no entry in quotedReplies;
    // present but empty still gets one.
    std::optional<QString> bodyTrimmed;
    // The column was added with default 0, so messages stored before that migration read as false.
    bool quoteChecked = false;

    // Seconds since 1970 (internalDate / 1000, in doubles).
    double date() const { return double(internalDate) / 1000.0; }
    QDateTime dateTime() const;
    // The sender: fromName as name, fromEmail (empty when absent) as address.
    EmailAddress from() const;

    static constexpr const char *databaseTableName = "messages";
    static constexpr std::array primaryKey = {"id"};
    // A function rather than a constant because the member pointers need the complete struct,
    // which a member function's body sees. Its return type is deduced, so the definition must stay
    // visible to the code that uses it.
    static auto fields()
    {
        using M = MessageRecord;
        return std::tuple{field("id", &M::id),
                          field("threadId", &M::threadId),
                          field("historyId", &M::historyId),
                          field("internalDate", &M::internalDate),
                          field("fromName", &M::fromName),
                          field("fromEmail", &M::fromEmail),
                          field("toRecipients", &M::toRecipients),
                          field("ccRecipients", &M::ccRecipients),
                          field("bccRecipients", &M::bccRecipients),
                          field("replyTo", &M::replyTo),
                          field("subject", &M::subject),
                          field("snippet", &M::snippet),
                          field("bodyHtml", &M::bodyHtml),
                          field("bodyPlain", &M::bodyPlain),
                          field("sizeBytes", &M::sizeBytes),
                          field("rfcMessageId", &M::rfcMessageId),
                          field("inReplyTo", &M::inReplyTo),
                          field("referencesHeader", &M::referencesHeader),
                          field("hasAttachments", &M::hasAttachments),
                          field("bodyTrimmed", &M::bodyTrimmed),
                          field("quoteChecked", &M::quoteChecked)};
    }
    static MessageRecord fromRow(const Row &row) { return Record::decode<MessageRecord>(row); }
    // Compares all members, bodies included. An absent subject and an empty one are unequal, and
    // qHash has to keep to the same distinction.
    bool operator==(const MessageRecord &) const = default;
};
size_t qHash(const MessageRecord &record, size_t seed = 0);

// A label id of a message (table "message_labels").
struct MessageLabelRecord {
    QString messageId;
    QString labelId;

    static constexpr const char *databaseTableName = "message_labels";
    // The pair is the key, so a message carries a label at most once. The rows go with their
    // message by cascade, but labelId has no foreign key and may name a label that has no row in
    // labels.
    static constexpr std::array primaryKey = {"messageId", "labelId"};
    static auto fields()
    {
        return std::tuple{field("messageId", &MessageLabelRecord::messageId),
                          field("labelId", &MessageLabelRecord::labelId)};
    }
    static MessageLabelRecord fromRow(const Row &row) { return Record::decode<MessageLabelRecord>(row); }
};

// A Gmail label (table "labels").
struct LabelRecord {
    QString id;
    QString name;
    QString type; // "user" or "system"
    std::optional<QString> messageListVisibility;
    std::optional<QString> labelListVisibility;
    std::optional<QString> backgroundColor;
    std::optional<QString> textColor;

    // An exact, case-sensitive test: "system" and any other spelling, such as "User", give false.
    bool isUserLabel() const { return type == QLatin1String("user"); }

    static constexpr const char *databaseTableName = "labels";
    static constexpr std::array primaryKey = {"id"};
    static auto fields()
    {
        using L = LabelRecord;
        return std::tuple{field("id", &L::id),
                          field("name", &L::name),
                          field("type", &L::type),
                          field("messageListVisibility", &L::messageListVisibility),
                          field("labelListVisibility", &L::labelListVisibility),
                          field("backgroundColor", &L::backgroundColor),
                          field("textColor", &L::textColor)};
    }
    static LabelRecord fromRow(const Row &row) { return Record::decode<LabelRecord>(row); }
    bool operator==(const LabelRecord &) const = default;
};
size_t qHash(const LabelRecord &record, size_t seed = 0);

// One thread, derived from its messages (table "threads"). lastMessageAt is
// milliseconds since 1970.
struct ThreadRecord {
    QString id;
    QString subject;
    QString snippet;
    qint64 lastMessageAt = 0;
    // The thread counts treat 1 or fewer as a lone message and 2 or more as a conversation.
    qint64 messageCount = 0;
    // Only zero or not matters to the label counts: going from 3 to 2 keeps the thread in its
    // group, going from 1 to 0 moves it to another.
    qint64 unreadCount = 0;
    // This flag, like hasDraft, isTrashed and isSpam, is part of the key under which threads are
    // counted. No trigger watches updates of threads, so changing one with a plain UPDATE leaves
    // the thread counted in its old group; such writes go through ThreadCounts::rewriteThreads.
    bool isStarred = false;
    bool hasAttachments = false;
    bool hasDraft = false;
    bool isTrashed = false;
    bool isSpam = false;
    QString participants; // JSON array of {"name", "email"}
    std::optional<QString> lastFromName;
    std::optional<QString> lastFromEmail;
    // Part of the key of thread_label_counts but not of thread_flag_counts, so a change of
    // category moves the thread only among the label counts.
    QString category; // inbox category raw value

    // Seconds since 1970.
    double lastMessageDate() const { return double(lastMessageAt) / 1000.0; }

    static constexpr const char *databaseTableName = "threads";
    static constexpr std::array primaryKey = {"id"};
    static auto fields()
    {
        using T = ThreadRecord;
        return std::tuple{field("id", &T::id),
                          field("subject", &T::subject),
                          field("snippet", &T::snippet),
                          field("lastMessageAt", &T::lastMessageAt),
                          field("messageCount", &T::messageCount),
                          field("unreadCount", &T::unreadCount),
                          field("isStarred", &T::isStarred),
                          field("hasAttachments", &T::hasAttachments),
                          field("hasDraft", &T::hasDraft),
                          field("isTrashed", &T::isTrashed),
                          field("isSpam", &T::isSpam),
                          field("participants", &T::participants),
                          field("lastFromName", &T::lastFromName),
                          field("lastFromEmail", &T::lastFromEmail),
                          field("category", &T::category)};
    }
    static ThreadRecord fromRow(const Row &row) { return Record::decode<ThreadRecord>(row); }
    bool operator==(const ThreadRecord &) const = default;
};
size_t qHash(const ThreadRecord &record, size_t seed = 0);

// A label id of a thread (table "thread_labels").
struct ThreadLabelRecord {
    QString threadId;
    QString labelId;

    static constexpr const char *databaseTableName = "thread_labels";
    // The thread id refers to threads, so the thread row has to exist before its label rows are
    // written. Deleting a row here adjusts the thread counts by trigger unless they are paused.
    static constexpr std::array primaryKey = {"threadId", "labelId"};
    static auto fields()
    {
        return std::tuple{field("threadId", &ThreadLabelRecord::threadId),
                          field("labelId", &ThreadLabelRecord::labelId)};
    }
    static ThreadLabelRecord fromRow(const Row &row) { return Record::decode<ThreadLabelRecord>(row); }
};

// The sync engine's progress, one row with id 1 (table "sync_state").
struct SyncStateRecord {
    // The table itself does not forbid further rows; this default is what makes a newly built
    // record address the single one.
    qint64 id = 1;
    std::optional<QString> lastHistoryId;
    QString status; // "idle", "full", "partial" or "error"
    std::optional<QString> errorMessage;
    // A double, unlike the integer milliseconds of internalDate and lastMessageAt, so the two
    // kinds must not be compared directly.
    std::optional<double> lastSyncedAt;
    std::optional<QString> fullSyncAnchor;
    std::optional<QString> fullSyncPageToken;
    // The column is NOT NULL and has no default in the schema, so the zero here supplies the value
    // for a first insert. The same holds for fullSyncTotal.
    qint64 fullSyncProcessed = 0;
    qint64 fullSyncTotal = 0;

    static constexpr const char *databaseTableName = "sync_state";
    static constexpr std::array primaryKey = {"id"};
    static auto fields()
    {
        using S = SyncStateRecord;
        return std::tuple{field("id", &S::id),
                          field("lastHistoryId", &S::lastHistoryId),
                          field("status", &S::status),
                          field("errorMessage", &S::errorMessage),
                          field("lastSyncedAt", &S::lastSyncedAt),
                          field("fullSyncAnchor", &S::fullSyncAnchor),
                          field("fullSyncPageToken", &S::fullSyncPageToken),
                          field("fullSyncProcessed", &S::fullSyncProcessed),
                          field("fullSyncTotal", &S::fullSyncTotal)};
    }
    static SyncStateRecord fromRow(const Row &row) { return Record::decode<SyncStateRecord>(row); }
};

// A thread change waiting to be replayed to Gmail (table "outbox").
struct OutboxRecord {
    // The column is AUTOINCREMENT, so SQLite does not hand out the id of a deleted row again and
    // later entries get higher ids.
    std::optional<qint64> id; // absent before insert
    QString kind;             // "modify", "trash" or "untrash"
    // Neither unique nor a foreign key: one thread can have several changes queued, and they stay
    // when its thread row is deleted.
    QString threadId;
    QString payload;          // JSON text of the action
    qint64 attempts = 0;
    double nextAttemptAt = 0;
    double createdAt = 0;
    std::optional<QString> lastError;

    static constexpr const char *databaseTableName = "outbox";
    static constexpr std::array primaryKey = {"id"};
    static auto fields()
    {
        using O = OutboxRecord;
        return std::tuple{field("id", &O::id),
                          field("kind", &O::kind),
                          field("threadId", &O::threadId),
                          field("payload", &O::payload),
                          field("attempts", &O::attempts),
                          field("nextAttemptAt", &O::nextAttemptAt),
                          field("createdAt", &O::createdAt),
                          field("lastError", &O::lastError)};
    }
    static OutboxRecord fromRow(const Row &row) { return Record::decode<OutboxRecord>(row); }
};

// One reminder per thread (table "reminders").
struct ReminderRecord {
    // As the sole key it allows one reminder per thread, so a second needs to replace the first.
    // There is no foreign key, so deleting the thread row leaves the reminder.
    QString threadId;
    QString kind; // "snooze" or "noReply"
    double remindAt = 0;
    double createdAt = 0;
    // The index reminders_due starts with this column, then remindAt: reminders with no value here
    // sit together, sorted by due time.
    std::optional<double> firedAt;
    // Reminders stored before this column was added read as false, its default.
    bool cloudSynced = false;

    static constexpr const char *databaseTableName = "reminders";
    static constexpr std::array primaryKey = {"threadId"};
    static auto fields()
    {
        using R = ReminderRecord;
        return std::tuple{field("threadId", &R::threadId),
                          field("kind", &R::kind),
                          field("remindAt", &R::remindAt),
                          field("createdAt", &R::createdAt),
                          field("firedAt", &R::firedAt),
                          field("cloudSynced", &R::cloudSynced)};
    }
    static ReminderRecord fromRow(const Row &row) { return Record::decode<ReminderRecord>(row); }
};

// The signed-in account, one row with id 1 (table "account").
struct AccountRecord {
    // Fixed at 1 so that a newly built record addresses the one account row; the signed-in user is
    // told by userId instead.
    qint64 id = 1;
    QString userId;
    // Email, name and picture address may be missing, while userId and sessionState are required
    // by the table.
    std::optional<QString> email;
    std::optional<QString> name;
    std::optional<QString> avatarUrl;
    QString sessionState; // "active" or "expired"

    static constexpr const char *databaseTableName = "account";
    static constexpr std::array primaryKey = {"id"};
    static auto fields()
    {
        using A = AccountRecord;
        return std::tuple{field("id", &A::id),
                          field("userId", &A::userId),
                          field("email", &A::email),
                          field("name", &A::name),
                          field("avatarUrl", &A::avatarUrl),
                          field("sessionState", &A::sessionState)};
    }
    static AccountRecord fromRow(const Row &row) { return Record::decode<AccountRecord>(row); }
};

