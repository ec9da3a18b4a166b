/*
 * Answers whether a set of database changes touches a region of tables and columns. Both sides are
 * maps keyed by table, built by the add methods and merged by the unions, and isAffectedBy() walks
 * the changes and looks each table up in the region. Once an entry has allColumns set, its column
 * set is emptied and later columns are not recorded, so the flag has to be tested before the set
 * is read.
 */
#include "DatabaseRegion.h"

void DatabaseRegion::addColumn(const QString &table, const QString &column)
{
    Entry &entry = tables_[table];
    if (!column.isEmpty() && !entry.allColumns)
        entry.columns.insert(column);
}

void DatabaseRegion::addTableRows(const QString &table)
{
    // The lookup is the whole effect: operator[] creates the entry when the table has none and
    // leaves an existing one alone.
    tables_[table];
}

void DatabaseRegion::addWholeTable(const QString &table)
{
    Entry &entry = tables_[table];
    entry.allColumns = true;
    entry.columns.clear();
}

void DatabaseRegion::formUnion(const DatabaseRegion &other)
{
    for (auto it = other.tables_.cbegin(); it != other.tables_.cend(); ++it) {
        Entry &entry = tables_[it.key()];
        if (entry.allColumns)
            continue;
        if (it->allColumns) {
            entry.allColumns = true;
            entry.columns.clear();
        } else {
            entry.columns.unite(it->columns);
        }
    }
}

bool DatabaseRegion::isAffectedBy(const DatabaseChanges &changes) const
{
    if (changes.everything_)
        return true;
    for (auto it = changes.tables_.cbegin(); it != changes.tables_.cend(); ++it) {
        auto found = tables_.constFind(it.key());
        if (found == tables_.cend())
            continue;
        // Row changes and whole-row updates count even when the region names no column of the
        // table.
        if (it->rows || it->allColumns)
            return true;
        if (found->allColumns) {
            if (!it->columns.isEmpty())
                return true;
            continue;
        }
        // A region on {a, b} is hit by an update of {b, c} through b, but not by one of {c}.
        if (found->columns.intersects(it->columns))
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
    Entry &entry = tables_[table];
    if (!entry.allColumns)
        entry.columns.unite(columns);
}

void DatabaseChanges::addUpdateOfAllColumns(const QString &table)
{
    Entry &entry = tables_[table];
    entry.allColumns = true;
    entry.columns.clear();
}

void DatabaseChanges::formUnion(const DatabaseChanges &other)
{
    everything_ = everything_ || other.everything_;
    for (auto it = other.tables_.cbegin(); it != other.tables_.cend(); ++it) {
        Entry &entry = tables_[it.key()];
        entry.rows = entry.rows || it->rows;
        if (entry.allColumns)
            continue;
        if (it->allColumns) {
            entry.allColumns = true;
            entry.columns.clear();
        } else {
            entry.columns.unite(it->columns);
        }
    }
}
