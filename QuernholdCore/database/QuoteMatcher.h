#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

struct MessageRecord;

// What the quoted history trimmed off a reply repeats: the earlier messages of
// the conversation found in it (newest first, never empty), or none at all.
class QuotedReply {
public:
    enum class Kind { earlier, unmatched };

    // `unmatched`, so that the type can sit in containers.
    QuotedReply() = default;
    static QuotedReply earlier(QStringList ids) { return QuotedReply(Kind::earlier, std::move(ids)); }
    static QuotedReply unmatched() { return QuotedReply(Kind::unmatched, {}); }

    Kind kind() const { return kind_; }
    // The earlier messages' ids, newest first; empty for `unmatched`.
    const QStringList &ids() const { return ids_; }

    bool operator==(const QuotedReply &other) const = default;

private:
    QuotedReply(Kind kind, QStringList ids) : kind_(kind), ids_(std::move(ids)) {}

    Kind kind_ = Kind::unmatched;
    QStringList ids_;
};

size_t qHash(const QuotedReply &reply, size_t seed = 0);

// Finds which earlier messages of a conversation each reply's trimmed-off
// quote repeats. Pure functions; no database, no state.
namespace QuoteMatcher {

// Messages in conversation order, oldest first. The map has an entry exactly
// for the messages whose trimmed body is present.
QHash<QString, QuotedReply> quotedReplies(const QList<MessageRecord> &messages);

// The comparison key of a text: lower-cased, reduced to letters, marks and
// numbers, canonically composed. Texts that differ only in case, spacing,
// wrapping, quote markers or punctuation share a key.
QString key(const QString &text);

} // namespace QuoteMatcher
