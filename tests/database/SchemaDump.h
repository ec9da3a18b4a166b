#pragma once

#include "sqlite/Database.h"

#include <QStringList>

// A readable, ordered description of a database's layout: every table with its
// columns (type, NOT NULL, default, primary-key position) and foreign keys,
// every index with its columns, every trigger, and the full-text table's
// definition. Two databases with equal dumps have the same layout.
inline QStringList dumpSchema(Database &db)
{
    QStringList out;
    // Leaves out SQLite's internal tables and the helper tables behind the full-text index. The
    // table messages_fts itself stays in, because the pattern asks for at least one more
    // character.
    const auto tables = db.fetchAll<QString>(QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%' "
        "AND name NOT LIKE 'messages_fts_%' ORDER BY name"));
    for (const QString &table : tables) {
        const auto sql = db.fetchOne<QString>(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = ?"), table);
        if (sql && sql->startsWith(QLatin1String("CREATE VIRTUAL TABLE"))) {
            // simplified() folds runs of white space, so the same statement laid out differently
            // gives the same line. A virtual table is described by this text alone.
            out << QStringLiteral("virtual %1: %2").arg(table, sql->simplified());
            continue;
        }
        out << QStringLiteral("table %1").arg(table);
        Cursor columns = db.query(QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?) ORDER BY cid"), table);
        while (columns.next()) {
            const Row r = columns.row();
            QString line = QStringLiteral("  %1 %2").arg(r.text(0), r.text(1));
            if (r.int64(2))
                line += QStringLiteral(" NOT NULL");
            if (!r.isNull(3))
                line += QStringLiteral(" DEFAULT ") + r.text(3);
            // pk is 0 outside the primary key and otherwise the position in it, counted from 1, so
            // a composite key shows its order.
            if (r.int64(4))
                line += QStringLiteral(" PK%1").arg(r.int64(4));
            out << line;
        }
        Cursor keys = db.query(QStringLiteral("SELECT \"from\", \"table\", \"to\", on_update, on_delete FROM pragma_foreign_key_list(?) ORDER BY id, seq"), table);
        while (keys.next()) {
            const Row r = keys.row();
            // The target column is NULL when a foreign key names only the parent table and so
            // means its primary key.
            out << QStringLiteral("  FK %1 -> %2(%3) ON UPDATE %4 ON DELETE %5")
                       .arg(r.text(0), r.text(1), r.optionalText(2).value_or(QStringLiteral("<pk>")), r.text(3), r.text(4));
        }
        if (db.fetchOne<QString>(QStringLiteral("SELECT name FROM sqlite_master WHERE name = ? AND sql LIKE '%AUTOINCREMENT%'"), table))
            out << QStringLiteral("  AUTOINCREMENT");
    }
    // Indexes that SQLite creates for PRIMARY KEY and UNIQUE constraints have no SQL text and are
    // skipped.
    const auto indexes = db.fetchAll<QString>(QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"));
    for (const QString &index : indexes) {
        const auto table = db.fetchOne<QString>(QStringLiteral("SELECT tbl_name FROM sqlite_master WHERE name = ?"), index);
        // Uniqueness is listed per table, which is why the index's table was looked up first.
        const auto unique = db.fetchOne<qint64>(QStringLiteral("SELECT \"unique\" FROM pragma_index_list(?) WHERE name = ?"), *table, index);
        const auto columns = db.fetchAll<QString>(QStringLiteral("SELECT name FROM pragma_index_info(?) ORDER BY seqno"), index);
        out << QStringLiteral("index %1 ON %2 (%3)%4").arg(index, *table, columns.join(QStringLiteral(", ")),
                                                          unique.value_or(0) ? QStringLiteral(" UNIQUE") : QString());
    }
    Cursor triggers = db.query(QStringLiteral("SELECT name, tbl_name, sql FROM sqlite_master WHERE type = 'trigger' ORDER BY name"));
    while (triggers.next()) {
        const Row r = triggers.row();
        out << QStringLiteral("trigger %1 ON %2: %3").arg(r.text(0), r.text(1), r.text(2).simplified());
    }
    return out;
}
