#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

class DatabaseChanges;

// Some columns of a table, or all of them.
class ColumnSet {
public:
    void add(const QString &column)
    {
        if (!all_)
            columns_.insert(column);
    }
    void add(const QSet<QString> &columns)
    {
        if (!all_)
            columns_.unite(columns);
    }
    void addAll()
    {
        all_ = true;
        columns_.clear();
    }
    void formUnion(const ColumnSet &other)
    {
        if (other.all_)
            addAll();
        else
            add(other.columns_);
    }

    bool isAll() const { return all_; }
    bool isEmpty() const { return !all_ && columns_.isEmpty(); }
    // Whether a change of `changed` may touch these columns: "all" meets any
    // column, but nothing meets an empty set.
    bool meets(const ColumnSet &changed) const
    {
        if (all_ || changed.all_)
            return !isEmpty() && !changed.isEmpty();
        return columns_.intersects(changed.columns_);
    }

private:
    bool all_ = false;
    QSet<QString> columns_;
};

// What a fetch read: per table, the columns it read. A table read without any
// of its columns (as by "SELECT COUNT(*) FROM t") is recorded with no column:
// inserted and deleted rows concern it, updates do not.
class DatabaseRegion {
public:
    void addColumn(const QString &table, const QString &column);
    void addTableRows(const QString &table);
    void addWholeTable(const QString &table);
    void formUnion(const DatabaseRegion &other);

    bool isEmpty() const { return tables_.isEmpty(); }
    bool contains(const QString &table) const { return tables_.contains(table); }
    QStringList tables() const { return tables_.keys(); }

    // Whether a commit with these changes may have changed what was read.
    bool isAffectedBy(const DatabaseChanges &changes) const;

private:
    QHash<QString, ColumnSet> tables_;
};

// What one committed transaction changed: tables with inserted or deleted rows,
// and updated columns per table. "Everything" stands for schema changes and
// erasure, after which every observation must fetch again.
//
// A transaction may also name the keys its changes concern (see
// Database::declareChangedKeys), so that an observer that knows what the keys
// stand for re-reads just those records. The union of several commits has
// keys only while every one of them named its keys.
class DatabaseChanges {
public:
    void addRowChange(const QString &table);
    void addUpdate(const QString &table, const QSet<QString> &columns);
    void addUpdateOfAllColumns(const QString &table);
    void setEverything() { everything_ = true; }
    // The transaction named the keys of all it changed.
    void setKeys(const QSet<QString> &keys)
    {
        keys_ = keys;
        unkeyed_ = false;
    }
    // The transaction did not say what its changes concern.
    void setUnkeyed() { unkeyed_ = true; }
    void formUnion(const DatabaseChanges &other);

    bool isEverything() const { return everything_; }
    bool isEmpty() const { return !everything_ && tables_.isEmpty(); }
    QStringList tables() const { return tables_.keys(); }
    // The keys of everything changed; none when a commit left them unnamed
    // or everything changed.
    std::optional<QSet<QString>> keys() const
    {
        if (everything_ || unkeyed_)
            return std::nullopt;
        return keys_;
    }

private:
    friend class DatabaseRegion;
    struct Entry {
        bool rows = false;
        ColumnSet columns;
    };
    bool everything_ = false;
    bool unkeyed_ = false;
    QSet<QString> keys_;
    QHash<QString, Entry> tables_;
};

// What a prepared statement may touch, as SQLite's authorizer reported it when
// the statement was compiled (trigger bodies and foreign-key actions included).
struct StatementFootprint {
    DatabaseRegion reads;
    QSet<QString> rowWrites;                // tables it may insert into or delete from
    QHash<QString, QSet<QString>> updates;  // table -> columns it may update
    bool schemaChange = false;              // DDL, PRAGMA writes, ATTACH ...
    bool transactionControl = false;        // BEGIN, COMMIT, SAVEPOINT ...
};
