/*
 * Matches what a fetch read against what a commit changed, table by table, to decide whether the
 * fetch must run again. Both sides only ever grow here: adding or merging widens them and never
 * removes a table or column.
 */
#include "DatabaseRegion.h"

void DatabaseRegion::addColumn(const QString &table, const QString &column)
{
    ColumnSet &columns = tables_[table];
    // The table is already recorded by now, so an empty column name still leaves it sensitive to
    // inserted and deleted rows.
    if (!column.isEmpty())
        columns.add(column);
}

void DatabaseRegion::addTableRows(const QString &table)
{
    // The lookup itself inserts an empty column set, or keeps the columns already there.
    tables_[table];
}

void DatabaseRegion::addWholeTable(const QString &table)
{
    tables_[table].addAll();
}

void DatabaseRegion::formUnion(const DatabaseRegion &other)
{
    for (auto it = other.tables_.cbegin(); it != other.tables_.cend(); ++it)
        tables_[it.key()].formUnion(*it);
}

bool DatabaseRegion::isAffectedBy(const DatabaseChanges &changes) const
{
    if (changes.everything_)
        return true;
    for (auto it = changes.tables_.cbegin(); it != changes.tables_.cend(); ++it) {
        auto found = tables_.constFind(it.key());
        if (found == tables_.cend())
            continue;
        // With only column a read, an update of b alone does not match, but an inserted row does.
        if (it->rows || it->columns.isAll() || found->meets(it->columns))
            return true;
    }
    return false;
}

void DatabaseChanges::addRowChange(const QString &table)
{
    tables_[table].rows = true;
}

void DatabaseChanges::addUpdate(const QString &table, const QSet<QString> &columns)
{
    tables_[table].columns.add(columns);
}

void DatabaseChanges::addUpdateOfAllColumns(const QString &table)
{
    tables_[table].columns.addAll();
}

void DatabaseChanges::formUnion(const DatabaseChanges &other)
{
    everything_ = everything_ || other.everything_;
    // One commit without keys makes keys() return nothing for the whole union, whatever keys_
    // holds.
    unkeyed_ = unkeyed_ || other.unkeyed_;
    keys_.unite(other.keys_);
    for (auto it = other.tables_.cbegin(); it != other.tables_.cend(); ++it) {
        Entry &entry = tables_[it.key()];
        entry.rows = entry.rows || it->rows;
        entry.columns.formUnion(it->columns);
    }
}
