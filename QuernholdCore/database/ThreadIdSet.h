#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QStringList>

#include <optional>

// A set of thread ids read straight from SQLite's UTF-8 text, for searches
// that gather tens of thousands of them: an id of sixteen lower-case hex
// digits (Gmail's form) is kept as the 64-bit number it spells, any other id
// as its bytes. No id becomes a QString on the way in, which cost most of the
// time of gathering a large set.
class ThreadIdSet {
public:
    void insert(QByteArrayView id);
    bool contains(QByteArrayView id) const;
    void remove(QByteArrayView id);
    qsizetype size() const { return numbers_.size() + others_.size(); }
    bool isEmpty() const { return size() == 0; }
    // Keeps only the ids that `other` holds too.
    void intersect(const ThreadIdSet &other);
    // Every id, in no particular order.
    QStringList ids() const;

private:
    static std::optional<quint64> number(QByteArrayView id);

    QSet<quint64> numbers_;
    QSet<QByteArray> others_;
};
