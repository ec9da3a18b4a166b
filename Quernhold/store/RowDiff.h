#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QSet>
#include <QString>

#include <utility>

// Brings a list model's rows from what they are to `next` with the row
// signals of a list view: removes, inserts and moves of whole rows, and a
// change for a row whose content differs under the same id. A view then keeps
// its scroll position and selection across an update, which a reset would
// lose. Ids are unique in both lists; `idOf` reads a row's id.
//
// `model` is a small adapter over the model's protected begin/end functions
// (RowSignals). Lists with a repeated id (which the queries never
// give) are replaced by a reset rather than guessed at.
template<typename Row, typename Adapter, typename IdOf>
void applyRowDiff(QList<Row> &rows, const QList<Row> &next, Adapter &model, IdOf idOf)
{
    QSet<QString> nextIds;
    nextIds.reserve(next.size());
    for (const Row &row : next)
        nextIds.insert(idOf(row));
    QSet<QString> oldIds;
    for (const Row &row : rows)
        oldIds.insert(idOf(row));
    if (nextIds.size() != next.size() || oldIds.size() != rows.size()) {
        model.beginReset();
        rows = next;
        model.endReset();
        return;
    }

    // Removals, last rows first, a contiguous run at a time.
    for (qsizetype i = rows.size() - 1; i >= 0;) {
        if (nextIds.contains(idOf(rows[i]))) {
            --i;
            continue;
        }
        qsizetype first = i;
        while (first > 0 && !nextIds.contains(idOf(rows[first - 1])))
            --first;
        model.beginRemove(int(first), int(i));
        rows.remove(first, i - first + 1);
        model.endRemove();
        i = first - 1;
    }

    QSet<QString> present;
    present.reserve(rows.size());
    for (const Row &row : rows)
        present.insert(idOf(row));

    qsizetype changedFirst = -1;
    auto flushChanged = [&](qsizetype end) {
        if (changedFirst >= 0)
            model.changed(int(changedFirst), int(end - 1));
        changedFirst = -1;
    };
    for (qsizetype i = 0; i < next.size(); ++i) {
        const QString id = idOf(next[i]);
        if (i < rows.size() && idOf(rows[i]) == id) {
            if (!(rows[i] == next[i])) {
                rows[i] = next[i];
                if (changedFirst < 0)
                    changedFirst = i;
            } else {
                flushChanged(i);
            }
            continue;
        }
        flushChanged(i);
        if (present.contains(id)) {
            qsizetype from = i + 1;
            while (idOf(rows[from]) != id)
                ++from;
            model.beginMove(int(from), int(i));
            rows.move(from, i);
            model.endMove();
            if (!(rows[i] == next[i])) {
                rows[i] = next[i];
                model.changed(int(i), int(i));
            }
            continue;
        }
        // A run of rows that are new here goes in with one insert.
        qsizetype end = i + 1;
        while (end < next.size() && !present.contains(idOf(next[end])))
            ++end;
        model.beginInsert(int(i), int(end - 1));
        rows.insert(i, end - i, Row());
        for (qsizetype k = i; k < end; ++k)
            rows[k] = next[k];
        model.endInsert();
        i = end - 1;
    }
    flushChanged(next.size());
}

// The row signals of a QAbstractListModel subclass that declares
// `template<typename> friend struct RowSignals;`.
template<typename M>
struct RowSignals {
    M &m;
    void beginRemove(int first, int last) { m.beginRemoveRows({}, first, last); }
    void endRemove() { m.endRemoveRows(); }
    void beginInsert(int first, int last) { m.beginInsertRows({}, first, last); }
    void endInsert() { m.endInsertRows(); }
    // Moves one row from `from` to end up at `to` (to < from).
    void beginMove(int from, int to) { m.beginMoveRows({}, from, from, {}, to); }
    void endMove() { m.endMoveRows(); }
    void beginReset() { m.beginResetModel(); }
    void endReset() { m.endResetModel(); }
    void changed(int first, int last) { emit m.dataChanged(m.index(first), m.index(last)); }
};
