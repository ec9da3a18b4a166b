#pragma once

#include "QuoteMatcher.h"
#include "Records.h"

#include "message/EmailAddress.h"
#include "message/Mailbox.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The values the interface reads from an account's database. Equality
// compares every field, nested values included: the interface republishes an
// observed value only when it is unequal to the one it holds.

// One thread as a list row.
struct ThreadSummary {
    ThreadRecord record;
    QStringList labelIds;
    QList<EmailAddress> participants;
    std::optional<Reminder> reminder;
    QList<AttachmentRecord> attachments; // at most three, as the list query chooses them
    qint64 attachmentCount = 0;

    const QString &id() const { return record.id; }
    bool isUnread() const { return record.unreadCount > 0; }
    // Who the row names: each participant as "me" (the account's own
    // address, any case) or by display name, only its first word when there
    // are several; "Draft" or "(Unknown)" without participants.
    QString senderLine(const std::optional<QString> &myEmail) const;

    bool operator==(const ThreadSummary &) const = default;
};
size_t qHash(const ThreadSummary &summary, size_t seed = 0);

// One message of an open conversation.
struct MessageDetail {
    MessageRecord message;
    QStringList labelIds;
    QList<AttachmentRecord> attachments; // not inline
    std::optional<QuotedReply> quotedReply;

    const QString &id() const { return message.id; }
    bool isUnread() const { return labelIds.contains(SystemLabel::unread); }
    bool isDraft() const { return labelIds.contains(SystemLabel::draft); }

    bool operator==(const MessageDetail &) const = default;
};
size_t qHash(const MessageDetail &detail, size_t seed = 0);

// An open conversation; messages oldest first.
struct ThreadDetail {
    ThreadSummary summary;
    QList<MessageDetail> messages;

    bool operator==(const ThreadDetail &) const = default;
};
size_t qHash(const ThreadDetail &detail, size_t seed = 0);

// The counts of the sidebar, the inbox tabs and the badges. A category or
// label missing from a map counts as 0 (but differs from an entry of 0).
struct MailboxCounts {
    qint64 inboxUnread = 0;
    qint64 starred = 0;
    qint64 drafts = 0;
    QHash<InboxCategory, qint64> categoryUnread;
    QHash<InboxCategory, qint64> categoryTotal;
    qint64 inboxTotal = 0;
    qint64 reminders = 0;
    std::optional<double> nextReminderAt; // seconds since 1970
    QHash<QString, qint64> labels;

    bool operator==(const MailboxCounts &) const = default;
};

// The sync progress of one account.
struct SyncStatus {
    class Phase {
    public:
        enum Value { idle, full, partial, error };
        constexpr Phase(Value value) : value_(value) {}
        constexpr Value value() const { return value_; }
        constexpr operator Value() const { return value_; }
        static std::optional<Phase> fromRawValue(const QString &text);
        QString rawValue() const;
        constexpr bool operator==(const Phase &) const = default;
        constexpr bool operator==(Value value) const { return value_ == value; }

    private:
        Value value_;
    };

    Phase phase = Phase::idle;
    qint64 processed = 0;
    qint64 total = 0;
    std::optional<QString> errorMessage;
    std::optional<double> lastSyncedAt; // seconds since 1970
    bool isInitialSync = true;

    // Idle, no counts, no error, never synced, initial sync still to come:
    // the status of an account without a sync state row.
    static const SyncStatus idle;

    bool operator==(const SyncStatus &) const = default;
};
size_t qHash(SyncStatus::Phase phase, size_t seed = 0);

// The signed-in account as the interface shows it.
struct Account {
    QString userId;
    std::optional<QString> email;
    std::optional<QString> name;
    std::optional<QUrl> avatarURL;
    bool isSessionExpired = false;

    bool operator==(const Account &) const = default;
};
