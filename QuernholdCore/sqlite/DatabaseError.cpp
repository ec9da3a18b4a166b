#include "DatabaseError.h"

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
    return DatabaseError(Kind::recordNotFound, table);
}

DatabaseError DatabaseError::misuse(const QString &text)
{
    return DatabaseError(Kind::misuse, text);
}

QString DatabaseError::message() const
{
    switch (kind_) {
    case Kind::sqlite: {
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
    }
    return text_;
}
