#pragma once

#include "Database.h"
#include "SnakeCase.h"

#include <QStringList>

#include <array>
#include <optional>
#include <tuple>
#include <type_traits>

// Records: one plain value type per table, one field per column, the column
// named by the field's snake_case form (SnakeCase::columnName). A record type
// declares
//
//     static constexpr const char *databaseTableName = "messages";
//     static constexpr std::array primaryKey = {"id"};      // field names
//     static auto fields() { return std::tuple{field("id", &MessageRecord::id), ...}; }
//     static MessageRecord fromRow(const Row &row) { return Record::decode<MessageRecord>(row); }
//
// and the functions of namespace Record do the rest: insert, update, upsert
// (insert, or update the existing row in place on a primary-key conflict),
// save (update, else insert), delete and fetch by primary key, and decoding
// from any row whose column names convert to the fields' names (extra columns
// are ignored). Every write sets every column.

// How a field's value maps to a column. Specialise for enumerations stored as
// text and for values stored as JSON.
template<typename V>
struct RecordValue {
    static constexpr bool optional = false;
    static SqlValue encode(const V &value) { return SqlValue(value); }
    static V decode(const Row &row, int index) { return row.get<V>(index); }
};
template<typename V>
struct RecordValue<std::optional<V>> {
    static constexpr bool optional = true;
    static SqlValue encode(const std::optional<V> &value)
    {
        return value ? RecordValue<V>::encode(*value) : SqlValue();
    }
    static std::optional<V> decode(const Row &row, int index)
    {
        if (row.isNull(index))
            return std::nullopt;
        return RecordValue<V>::decode(row, index);
    }
};

template<typename R, typename V>
struct RecordField {
    const char *name;
    V R::*member;
    using Value = V;
};

template<typename R, typename V>
constexpr RecordField<R, V> field(const char *name, V R::*member)
{
    return {name, member};
}

namespace Record {

namespace detail {

template<typename R>
struct Layout {
    QStringList fieldNames;
    QStringList columns;
    QStringList keyColumns;
    QString insertSql;
    QString updateSql;
    QString upsertSql;
    QString fetchOneSql;
    QString fetchAllSql;
    QString deleteSql;

    static const Layout &get()
    {
        static const Layout layout = build();
        return layout;
    }

    static Layout build()
    {
        Layout l;
        std::apply([&](const auto &...f) { ((l.fieldNames << QString::fromLatin1(f.name)), ...); }, R::fields());
        for (const QString &name : l.fieldNames)
            l.columns << SnakeCase::columnName(name);
        for (const char *key : R::primaryKey)
            l.keyColumns << SnakeCase::columnName(QString::fromLatin1(key));
        const QString table = QString::fromLatin1(R::databaseTableName);
        QStringList keyConditions;
        for (const QString &k : l.keyColumns)
            keyConditions << k + QStringLiteral(" = ?");
        QStringList assignments, upsertAssignments;
        for (const QString &c : l.columns) {
            if (l.keyColumns.contains(c))
                continue;
            assignments << c + QStringLiteral(" = ?");
            upsertAssignments << c + QStringLiteral(" = excluded.") + c;
        }
        l.insertSql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(table, l.columns.join(QStringLiteral(", ")), sqlPlaceholders(l.columns.size()));
        l.updateSql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                          .arg(table, assignments.join(QStringLiteral(", ")), keyConditions.join(QStringLiteral(" AND ")));
        l.upsertSql = l.insertSql + QStringLiteral(" ON CONFLICT (%1) DO ").arg(l.keyColumns.join(QStringLiteral(", ")));
        l.upsertSql += upsertAssignments.isEmpty() ? QStringLiteral("NOTHING")
                                                   : QStringLiteral("UPDATE SET ") + upsertAssignments.join(QStringLiteral(", "));
        l.fetchOneSql = QStringLiteral("SELECT * FROM %1 WHERE %2").arg(table, keyConditions.join(QStringLiteral(" AND ")));
        l.fetchAllSql = QStringLiteral("SELECT * FROM %1").arg(table);
        l.deleteSql = QStringLiteral("DELETE FROM %1 WHERE %2").arg(table, keyConditions.join(QStringLiteral(" AND ")));
        return l;
    }
};

template<typename R>
SqlArguments values(const R &record)
{
    SqlArguments out;
    std::apply(
        [&](const auto &...f) {
            ((out << RecordValue<typename std::decay_t<decltype(f)>::Value>::encode(record.*(f.member))), ...);
        },
        R::fields());
    return out;
}

template<typename R>
SqlArguments keyValues(const R &record)
{
    const auto &layout = Layout<R>::get();
    const SqlArguments all = values(record);
    SqlArguments out;
    for (const QString &k : layout.keyColumns)
        out << all.at(layout.columns.indexOf(k));
    return out;
}

} // namespace detail

template<typename R>
QStringList columnNames()
{
    return detail::Layout<R>::get().columns;
}

// Every column's value, in field order.
template<typename R>
SqlArguments databaseValues(const R &record)
{
    return detail::values(record);
}

template<typename R>
R decode(const Row &row)
{
    Statement *statement = row.statement();
    const auto &plan = statement->plan(&detail::Layout<R>::get(), [statement] {
        std::vector<int> indexes;
        for (const QString &name : detail::Layout<R>::get().fieldNames)
            indexes.push_back(statement->indexOfField(name));
        return indexes;
    });
    R record{};
    std::size_t i = 0;
    std::apply(
        [&](const auto &...f) {
            auto one = [&](const auto &fieldInfo) {
                using V = typename std::decay_t<decltype(fieldInfo)>::Value;
                const int index = plan[i];
                if (index < 0) {
                    if constexpr (!RecordValue<V>::optional)
                        throw DatabaseError::decoding(
                            QStringLiteral("column `%1` of %2 is missing from the row")
                                .arg(SnakeCase::columnName(QString::fromLatin1(fieldInfo.name)),
                                     QString::fromLatin1(R::databaseTableName)));
                } else {
                    record.*(fieldInfo.member) = RecordValue<V>::decode(row, index);
                }
                ++i;
            };
            (one(f), ...);
        },
        R::fields());
    return record;
}

template<typename R>
void insert(Database &db, const R &record)
{
    db.executeArguments(detail::Layout<R>::get().insertSql, detail::values(record));
}

// Updates the row with the record's key; fails with recordNotFound when there
// is none.
template<typename R>
void update(Database &db, const R &record)
{
    const auto &layout = detail::Layout<R>::get();
    const SqlArguments all = detail::values(record);
    SqlArguments arguments;
    for (int i = 0; i < layout.columns.size(); ++i) {
        if (!layout.keyColumns.contains(layout.columns.at(i)))
            arguments << all.at(i);
    }
    arguments << detail::keyValues(record);
    db.executeArguments(layout.updateSql, arguments);
    if (db.changes() == 0)
        throw DatabaseError::recordNotFound(QString::fromLatin1(R::databaseTableName));
}

// Inserts, or on a primary-key conflict updates every other column of the
// existing row in place (so that triggers see an update).
template<typename R>
void upsert(Database &db, const R &record)
{
    db.executeArguments(detail::Layout<R>::get().upsertSql, detail::values(record));
}

// Updates the row with the record's key, or inserts it when there is none.
template<typename R>
void save(Database &db, const R &record)
{
    try {
        update(db, record);
    } catch (const DatabaseError &e) {
        if (e.kind() != DatabaseError::Kind::recordNotFound)
            throw;
        insert(db, record);
    }
}

template<typename R, typename... K>
std::optional<R> fetchOne(Database &db, const K &...key)
{
    static_assert(sizeof...(K) == R::primaryKey.size(), "give every primary-key column");
    return db.fetchOne<R>(detail::Layout<R>::get().fetchOneSql, key...);
}

template<typename R>
QList<R> fetchAll(Database &db)
{
    return db.fetchAll<R>(detail::Layout<R>::get().fetchAllSql);
}

// Deletes the row with this key; true when there was one.
template<typename R, typename... K>
bool deleteOne(Database &db, const K &...key)
{
    static_assert(sizeof...(K) == R::primaryKey.size(), "give every primary-key column");
    db.execute(detail::Layout<R>::get().deleteSql, key...);
    return db.changes() > 0;
}

template<typename R>
bool deleteRecord(Database &db, const R &record)
{
    db.executeArguments(detail::Layout<R>::get().deleteSql, detail::keyValues(record));
    return db.changes() > 0;
}

} // namespace Record
