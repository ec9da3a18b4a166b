#include "HeaderValues.h"

namespace {

struct Column {
    HeaderValues::Kind kind;
    const char *name;
};

constexpr Column columns[] = {
    {HeaderValues::sender, "from_email"},         {HeaderValues::sender, "from_name"},
    {HeaderValues::recipients, "to_recipients"},  {HeaderValues::recipients, "cc_recipients"},
    {HeaderValues::recipients, "bcc_recipients"}, {HeaderValues::subject, "subject"},
};

// The (kind, value) pairs of one message row, `row` being "new" or "old".
// (A VALUES list would read better, but inside a trigger SQLite does not
// name its columns.)
QString valuesOf(const char *row)
{
    QStringList pairs;
    for (const Column &column : columns)
        pairs << QStringLiteral("SELECT %1 AS kind, %2.%3 AS value")
                     .arg(int(column.kind))
                     .arg(QLatin1String(row), QLatin1String(column.name));
    return QLatin1Char('(') + pairs.join(QStringLiteral(" UNION ALL ")) + QLatin1Char(')');
}

// The ids of the values of one message row; the few pairs drive, each looked
// up in the unique index of the values.
QString valueIdsOf(const char *row)
{
    return QStringLiteral("SELECT v.id FROM ") + valuesOf(row)
           + QStringLiteral(" k CROSS JOIN header_values v ON v.kind = k.kind AND v.value = k.value");
}

// The new values of one message row, then its pairs. Written so that no
// insert ever meets a row it would conflict with, rather than with OR
// IGNORE: a statement on the messages that fires the trigger with a conflict
// clause of its own (OR REPLACE) would impose that clause here, and replace
// a value that other messages' pairs point to.
QString addMessage(const char *row)
{
    const QString rowName = QLatin1String(row);
    return QStringLiteral("    INSERT INTO header_values (kind, value) SELECT DISTINCT kind, value FROM ")
           + valuesOf(row)
           + QStringLiteral(" k WHERE value IS NOT NULL AND NOT EXISTS (SELECT 1 FROM header_values v WHERE v.kind = "
                            "k.kind AND v.value = k.value);\n"
                            "    INSERT INTO message_header_values (value_id, message_rowid) SELECT DISTINCT id, ")
           + rowName + QStringLiteral(".rowid FROM (") + valueIdsOf(row)
           + QStringLiteral(") i WHERE NOT EXISTS (SELECT 1 FROM message_header_values p WHERE p.value_id = i.id AND "
                            "p.message_rowid = ")
           + rowName + QStringLiteral(".rowid);\n");
}

QString removeMessage(const char *row)
{
    return QStringLiteral("    DELETE FROM message_header_values WHERE message_rowid = %1.rowid AND value_id IN (")
               .arg(QLatin1String(row))
           + valueIdsOf(row) + QStringLiteral(");\n    DELETE FROM header_values WHERE id IN (") + valueIdsOf(row)
           + QStringLiteral(
               ") AND NOT EXISTS (SELECT 1 FROM message_header_values p WHERE p.value_id = header_values.id);\n");
}

} // namespace

namespace HeaderValues {

const QString &tablesScript()
{
    static const QString sql = QStringLiteral(R"sql(
CREATE TABLE header_values (
    id INTEGER PRIMARY KEY,
    kind INTEGER NOT NULL,
    value TEXT NOT NULL,
    UNIQUE (kind, value)
);
CREATE TABLE message_header_values (
    value_id INTEGER NOT NULL,
    message_rowid INTEGER NOT NULL,
    PRIMARY KEY (value_id, message_rowid)
) WITHOUT ROWID;
)sql");
    return sql;
}

const QStringList &buildStatements()
{
    static const QStringList statements = [] {
        QStringList values;
        QStringList pairs[3];
        for (const Column &column : columns) {
            const QString name = QLatin1String(column.name);
            values
                << QStringLiteral("SELECT %1, %2 FROM messages WHERE %2 IS NOT NULL").arg(int(column.kind)).arg(name);
            pairs[column.kind] << QStringLiteral("SELECT v.id, m.rowid FROM messages m CROSS JOIN header_values v ON "
                                                 "v.kind = %1 AND v.value = m.%2")
                                      .arg(int(column.kind))
                                      .arg(name);
        }
        // UNION drops the repeats and sorts, so that each table is written
        // in its own order, page after page: the ids follow the kinds, so
        // each kind's pairs come after the previous kind's.
        QStringList out{QStringLiteral("INSERT INTO header_values (kind, value)\n")
                        + values.join(QStringLiteral("\nUNION ")) + QStringLiteral("\nORDER BY 1, 2")};
        for (const QStringList &kind : pairs)
            out << QStringLiteral("INSERT INTO message_header_values (value_id, message_rowid)\n")
                       + kind.join(QStringLiteral("\nUNION ")) + QStringLiteral("\nORDER BY 1, 2");
        return out;
    }();
    return statements;
}

const QStringList &triggerNames()
{
    static const QStringList names{QStringLiteral("header_values_after_insert"),
                                   QStringLiteral("header_values_after_delete"),
                                   QStringLiteral("header_values_after_update")};
    return names;
}

const QString &triggersScript()
{
    static const QString sql = [] {
        QStringList changed{QStringLiteral("old.rowid IS NOT new.rowid")};
        for (const Column &column : columns)
            changed << QStringLiteral("old.%1 IS NOT new.%1").arg(QLatin1String(column.name));
        return QStringLiteral("CREATE TRIGGER header_values_after_insert AFTER INSERT ON messages BEGIN\n")
               + addMessage("new")
               + QStringLiteral("END;\nCREATE TRIGGER header_values_after_delete AFTER DELETE ON messages BEGIN\n")
               + removeMessage("old")
               + QStringLiteral("END;\nCREATE TRIGGER header_values_after_update AFTER UPDATE ON messages\nWHEN ")
               + changed.join(QStringLiteral(" OR ")) + QStringLiteral(" BEGIN\n") + removeMessage("old")
               + addMessage("new") + QStringLiteral("END;\n");
    }();
    return sql;
}

const QString &messagesStatement()
{
    static const QString sql =
        QStringLiteral("SELECT p.message_rowid FROM header_values v CROSS JOIN message_header_values p ON p.value_id = "
                       "v.id WHERE v.kind = ? AND v.value LIKE ?");
    return sql;
}

} // namespace HeaderValues
