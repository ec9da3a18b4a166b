#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// Gmail's system label ids (exact, case-sensitive).
namespace SystemLabel {
inline const QString inbox = QStringLiteral("INBOX");
inline const QString sent = QStringLiteral("SENT");
inline const QString draft = QStringLiteral("DRAFT");
inline const QString trash = QStringLiteral("TRASH");
inline const QString spam = QStringLiteral("SPAM");
inline const QString starred = QStringLiteral("STARRED");
inline const QString unread = QStringLiteral("UNREAD");
inline const QString important = QStringLiteral("IMPORTANT");
} // namespace SystemLabel

// The sidebar's eight fixed mailboxes. `Mailbox::inbox` and the others convert
// to Mailbox; the raw text (also the id) is the case name.
class Mailbox {
public:
    enum Value { inbox, starred, reminders, sent, drafts, archive, spam, trash };

    constexpr Mailbox(Value value) : value_(value) {}
    constexpr Value value() const { return value_; }
    constexpr operator Value() const { return value_; }

    // Exactly one of the eight raw texts; anything else gives nothing.
    static std::optional<Mailbox> fromRawValue(const QString &text);
    QString rawValue() const;
    QString id() const { return rawValue(); }
    static QList<Mailbox> allCases();

    constexpr bool operator==(const Mailbox &) const = default;
    constexpr bool operator==(Value value) const { return value_ == value; }

private:
    Value value_;
};
size_t qHash(Mailbox mailbox, size_t seed = 0);

// Gmail's inbox tabs; the raw text (also the id) is the case name.
class InboxCategory {
public:
    enum Value { primary, social, promotions, updates, forums };

    constexpr InboxCategory(Value value) : value_(value) {}
    constexpr Value value() const { return value_; }
    constexpr operator Value() const { return value_; }

    static std::optional<InboxCategory> fromRawValue(const QString &text);
    QString rawValue() const;
    QString id() const { return rawValue(); }
    static QList<InboxCategory> allCases();
    // Gmail's label id of the category ("CATEGORY_SOCIAL" ...); none for primary.
    std::optional<QString> gmailLabelId() const;

    // The category of a thread or message with these label ids: the first of
    // social, promotions, updates and forums whose label is present, else
    // primary.
    static InboxCategory from(const QSet<QString> &labels);
    static InboxCategory from(const QStringList &labels);

    constexpr bool operator==(const InboxCategory &) const = default;
    constexpr bool operator==(Value value) const { return value_ == value; }

private:
    Value value_;
};
size_t qHash(InboxCategory category, size_t seed = 0);

// What set a reminder; stored as its raw text ("snooze", "noReply").
class ReminderKind {
public:
    enum Value { snooze, noReply };

    constexpr ReminderKind(Value value) : value_(value) {}
    constexpr Value value() const { return value_; }
    constexpr operator Value() const { return value_; }

    static std::optional<ReminderKind> fromRawValue(const QString &text);
    QString rawValue() const;

    constexpr bool operator==(const ReminderKind &) const = default;
    constexpr bool operator==(Value value) const { return value_ == value; }

private:
    Value value_;
};
size_t qHash(ReminderKind kind, size_t seed = 0);

// The reminder on a thread. Times are seconds since 1970.
struct Reminder {
    ReminderKind kind = ReminderKind::snooze;
    double remindAt = 0;
    std::optional<double> firedAt;

    bool isPending() const { return !firedAt.has_value(); }
    bool operator==(const Reminder &) const = default;
};
size_t qHash(const Reminder &reminder, size_t seed = 0);
