#pragma once

#include "runtime/Error.h"

#include <QString>
#include <QStringList>

// Every failure of the database layer: an SQLite error (with its result code
// and the statement that failed), a row that does not decode into the value
// asked for, a misuse of the layer, a file that another process is writing,
// a file whose layout a newer version made, or work that reached the pool
// after it closed. Callers see it unchanged.
class DatabaseError final : public Error {
public:
    enum class Kind { sqlite, decoding, recordNotFound, misuse, inUse, newerVersion, closed };

    DatabaseError(Kind kind, QString text, int resultCode = 0, QString sql = {});

    static DatabaseError sqlite(int resultCode, const QString &text, const QString &sql = {});
    static DatabaseError decoding(const QString &text);
    static DatabaseError misuse(const QString &text);
    static DatabaseError recordNotFound(const QString &table);
    // Another process holds the file's writer lock (see WriterLock.h).
    static DatabaseError inUse(const QString &path);
    // The file records migrations that this build does not know.
    static DatabaseError newerVersion(const QString &path, const QStringList &unknownMigrations);
    // The pool was closed: no read or write will ever run again.
    static DatabaseError closed();

    QString message() const override;

    Kind kind() const { return kind_; }
    // SQLite's extended result code (0 for decoding and misuse errors).
    int resultCode() const { return resultCode_; }
    // The primary result code (SQLITE_CONSTRAINT for every constraint failure).
    int primaryResultCode() const { return resultCode_ & 0xff; }
    const QString &text() const { return text_; }
    const QString &sql() const { return sql_; }

private:
    Kind kind_;
    QString text_;
    int resultCode_;
    QString sql_;
};
