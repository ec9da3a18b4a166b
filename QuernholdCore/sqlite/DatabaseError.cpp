/*
 * Builds the errors of the database layer and turns them into readable messages. Each factory
 * fixes a kind and stores what that kind needs in the one text field: SQLite's own message, a
 * decoding detail, a table name or a whole sentence. message() then switches on the kind and puts
 * the matching wording around that field, so the meaning of the field depends on the factory that
 * filled it.
 */
#include "DatabaseError.h"

#include <QFileInfo>

#include <sqlite3.h>

DatabaseError::DatabaseError(Kind kind, QString text, int resultCode, QString sql)
    : kind_(kind), text_(std::move(text)), resultCode_(resultCode), sql_(std::move(sql))
{
}

DatabaseError DatabaseError::sqlite(int resultCode, const QString &text, const QString &sql)
{
    return DatabaseError(Kind::sqlite, text, resultCode, sql);
}

DatabaseError DatabaseError::decoding(const QString &text)
{
    return DatabaseError(Kind::decoding, text);
}

DatabaseError DatabaseError::recordNotFound(const QString &table)
{
    // Only the table name is stored; message() adds the sentence around it.
    return DatabaseError(Kind::recordNotFound, table);
}

DatabaseError DatabaseError::misuse(const QString &text)
{
    return DatabaseError(Kind::misuse, text);
}

DatabaseError DatabaseError::inUse(const QString &path)
{
    return DatabaseError(Kind::inUse,
                         QStringLiteral("The database at %1 is in use: another process is writing it, and only one "
                                        "process at a time may write an account's database")
                             .arg(QFileInfo(path).absoluteFilePath()));
}

DatabaseError DatabaseError::newerVersion(const QString &path, const QStringList &unknownMigrations)
{
    // The two-argument arg() fills %1 and %2 in one pass, so a "%2" inside the path is not taken
    // for a placeholder.
    return DatabaseError(Kind::newerVersion,
                         QStringLiteral("The database at %1 was written by a newer version (it records migrations "
                                        "this version does not know: %2); it was left untouched")
                             .arg(QFileInfo(path).absoluteFilePath(), unknownMigrations.join(QStringLiteral(", "))));
}

DatabaseError DatabaseError::closed()
{
    return DatabaseError(Kind::closed, QStringLiteral("the database is closed"));
}

QString DatabaseError::message() const
{
    switch (kind_) {
    case Kind::sqlite: {
        // Code 5 with the text "database is locked" gives "SQLite error 5: database is locked".
        QString out = QStringLiteral("SQLite error %1: %2").arg(resultCode_).arg(text_);
        if (!sql_.isEmpty())
            out += QStringLiteral(" - while executing `%1`").arg(sql_);
        return out;
    }
    case Kind::decoding:
        return QStringLiteral("Could not decode row: %1").arg(text_);
    case Kind::recordNotFound:
        return QStringLiteral("No row of %1 has that key").arg(text_);
    case Kind::misuse:
        return QStringLiteral("Database misuse: %1").arg(text_);
    case Kind::closed:
        return QStringLiteral("The database is closed");
    case Kind::inUse:
    case Kind::newerVersion:
        return text_;
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new kind is not handled.
    return text_;
}
