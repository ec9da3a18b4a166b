/*
 * Hashes the view values by folding their fields, nested lists included, into one running seed,
 * with a thread's detail building on the hashes of its summary and messages. Sync phases are
 * converted to and from text through one shared table. A thread's participants are condensed into
 * a single sender line.
 */
#include "ViewModels.h"

size_t qHash(const ThreadSummary &s, size_t seed)
{
    seed = qHashMulti(seed, s.record, s.labelIds);
    for (const auto &p : s.participants)
        seed = qHash(p, seed);
    // Presence is mixed in first, so a missing reminder also alters the seed.
    seed = qHash(s.reminder.has_value(), seed);
    if (s.reminder)
        seed = qHash(*s.reminder, seed);
    for (const auto &a : s.attachments)
        seed = qHash(a, seed);
    return qHash(s.attachmentCount, seed);
}

size_t qHash(const MessageDetail &d, size_t seed)
{
    seed = qHashMulti(seed, d.message, d.labelIds);
    for (const auto &a : d.attachments)
        seed = qHash(a, seed);
    seed = qHash(d.quotedReply.has_value(), seed);
    return d.quotedReply ? qHash(*d.quotedReply, seed) : seed;
}

size_t qHash(const ThreadDetail &d, size_t seed)
{
    seed = qHash(d.summary, seed);
    for (const auto &m : d.messages)
        seed = qHash(m, seed);
    return seed;
}

const SyncStatus SyncStatus::idle{};

namespace {
// Indexed by the numeric phase value in both directions, so entries must keep the enum's order and
// match the loop bound in fromRawValue.
const char *const phaseTexts[] = {"idle", "full", "partial", "error"};
}

std::optional<SyncStatus::Phase> SyncStatus::Phase::fromRawValue(const QString &text)
{
    for (int i = 0; i < 4; ++i) {
        // Case matters: "Full" yields nullopt.
        if (text == QLatin1String(phaseTexts[i]))
            return Phase(Value(i));
    }
    return std::nullopt;
}

QString SyncStatus::Phase::rawValue() const
{
    return QString::fromLatin1(phaseTexts[value_]);
}

size_t qHash(SyncStatus::Phase phase, size_t seed)
{
    return qHash(phase.rawValue(), seed);
}

QString ThreadSummary::senderLine(const std::optional<QString> &myEmail) const
{
    if (participants.isEmpty())
        return record.hasDraft ? QStringLiteral("Draft") : QStringLiteral("(Unknown)");
    QStringList entries;
    entries.reserve(participants.size());
    for (const EmailAddress &participant : participants) {
        if (myEmail && participant.email.compare(*myEmail, Qt::CaseInsensitive) == 0) {
            entries << QStringLiteral("me");
            continue;
        }
        const QString name = participant.displayName();
        // Names shrink to their first word only in company: "Ann Lee" alone stays whole, but with
        // "Bob Ray" gives "Ann, Bob". A blank name has no words and is kept as is.
        const QStringList words = participants.size() > 1 ? name.split(u' ', Qt::SkipEmptyParts) : QStringList();
        entries << (words.isEmpty() ? name : words.first());
    }
    return entries.join(QStringLiteral(", "));
}
