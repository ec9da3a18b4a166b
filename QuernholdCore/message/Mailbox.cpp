/*
 * Converts mailboxes, inbox categories and reminder kinds to and from their raw texts, and picks
 * an inbox category from label ids. The text tables serve both directions: going out, the enum
 * value is the index; coming in, the index of the matching text is cast back to the enum. Matching
 * is exact, letter case included, and unknown text gives an empty optional.
 */
#include "Mailbox.h"

#include <QHash>

namespace {
// Each table must follow the order of its enum, and the loop limits 8, 5 and 2 must follow the
// table lengths. For example, "sent" is found at index 3 and Value(3) is Mailbox::sent.
const char *const mailboxTexts[] = {"inbox", "starred", "reminders", "sent", "drafts", "archive", "spam", "trash"};
const char *const categoryTexts[] = {"primary", "social", "promotions", "updates", "forums"};
const char *const reminderTexts[] = {"snooze", "noReply"};
} // namespace

std::optional<Mailbox> Mailbox::fromRawValue(const QString &text)
{
    for (int i = 0; i < 8; ++i) {
        if (text == QLatin1String(mailboxTexts[i]))
            return Mailbox(Value(i));
    }
    return std::nullopt;
}

QString Mailbox::rawValue() const
{
    return QString::fromLatin1(mailboxTexts[value_]);
}

QList<Mailbox> Mailbox::allCases()
{
    return {inbox, starred, reminders, sent, drafts, archive, spam, trash};
}

size_t qHash(Mailbox mailbox, size_t seed)
{
    return qHash(mailbox.rawValue(), seed);
}

std::optional<InboxCategory> InboxCategory::fromRawValue(const QString &text)
{
    for (int i = 0; i < 5; ++i) {
        if (text == QLatin1String(categoryTexts[i]))
            return InboxCategory(Value(i));
    }
    return std::nullopt;
}

QString InboxCategory::rawValue() const
{
    return QString::fromLatin1(categoryTexts[value_]);
}

QList<InboxCategory> InboxCategory::allCases()
{
    return {primary, social, promotions, updates, forums};
}

std::optional<QString> InboxCategory::gmailLabelId() const
{
    switch (value_) {
    case primary:
        return std::nullopt;
    case social:
        return QStringLiteral("CATEGORY_SOCIAL");
    case promotions:
        return QStringLiteral("CATEGORY_PROMOTIONS");
    case updates:
        return QStringLiteral("CATEGORY_UPDATES");
    case forums:
        return QStringLiteral("CATEGORY_FORUMS");
    }
    return std::nullopt;
}

InboxCategory InboxCategory::from(const QSet<QString> &labels)
{
    // The list order is the priority: labels holding both CATEGORY_UPDATES and CATEGORY_SOCIAL
    // give social. Primary must stay out of the list, as it has no label id to dereference.
    for (InboxCategory category : {social, promotions, updates, forums}) {
        if (labels.contains(*category.gmailLabelId()))
            return category;
    }
    return primary;
}

InboxCategory InboxCategory::from(const QStringList &labels)
{
    return from(QSet<QString>(labels.begin(), labels.end()));
}

size_t qHash(InboxCategory category, size_t seed)
{
    return qHash(category.rawValue(), seed);
}

std::optional<ReminderKind> ReminderKind::fromRawValue(const QString &text)
{
    for (int i = 0; i < 2; ++i) {
        if (text == QLatin1String(reminderTexts[i]))
            return ReminderKind(Value(i));
    }
    return std::nullopt;
}

QString ReminderKind::rawValue() const
{
    return QString::fromLatin1(reminderTexts[value_]);
}

size_t qHash(ReminderKind kind, size_t seed)
{
    return qHash(kind.rawValue(), seed);
}

size_t qHash(const Reminder &reminder, size_t seed)
{
    // The flag puts pending and fired into the hash as different input; the fired time itself is
    // mixed in only when there is one.
    seed = qHashMulti(seed, reminder.kind.rawValue(), reminder.remindAt, reminder.firedAt.has_value());
    return reminder.firedAt ? qHash(*reminder.firedAt, seed) : seed;
}
