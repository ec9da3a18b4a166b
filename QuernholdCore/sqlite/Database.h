#pragma once

#include "DatabaseError.h"
#include "DatabaseRegion.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class Database;
class Statement;

struct QStringHasher {
    std::size_t operator()(const QString &s) const noexcept { return qHash(s); }
};

// One value bound to a "?" placeholder. Built implicitly from QString,
// QByteArray, integers, doubles, bools, nullptr and std::optional of those.
class SqlValue {
public:
    using Storage = std::variant<std::monostate, qint64, double, QString, QByteArray>;

    SqlValue() = default;
    SqlValue(std::nullptr_t) {}
    SqlValue(const QString &v) : value_(v) {}
    SqlValue(QString &&v) : value_(std::move(v)) {}
    SqlValue(const char *v) : value_(QString::fromUtf8(v)) {}
    SqlValue(QStringView v) : value_(v.toString()) {}
    SqlValue(const QByteArray &v) : value_(v) {}
    SqlValue(bool v) : value_(qint64(v ? 1 : 0)) {}
    SqlValue(double v) : value_(v) {}
    template<std::integral I>
        requires(!std::is_same_v<I, bool>)
    SqlValue(I v) : value_(qint64(v))
    {
    }
    template<typename T>
    SqlValue(const std::optional<T> &v)
    {
        if (v)
            *this = SqlValue(*v);
    }

    bool isNull() const { return std::holds_alternative<std::monostate>(value_); }
    const Storage &storage() const { return value_; }
    bool operator==(const SqlValue &) const = default;

private:
    Storage value_;
};

// Values for the placeholders of one statement, in placeholder order.
using SqlArguments = QList<SqlValue>;

// "?,?,?" with `count` placeholders, for rows of VALUES.
QString sqlPlaceholders(qsizetype count);

// A list bound as one value: the JSON array of the texts, read in SQL as
// "IN (SELECT value FROM json_each(?))". The statement text stays the same
// whatever the list's length, so one prepared statement serves every call.
QString sqlJsonArray(const QStringList &values);

// How many of `count` rows or values each statement takes when they are split
// over statements of at most `limit`: the largest power of two that fits, again
// and again. A statement's text changes with its number of placeholders and a
// new text is compiled anew, which for a few hundred placeholders costs more
// than running it; these few sizes stay in the connection's statement cache.
QList<qsizetype> statementChunks(qsizetype count, qsizetype limit);

// How column values convert to C++ values. A NULL or a value of the wrong kind
// in a non-optional column fails with a DatabaseError naming the column.
template<typename T>
struct SqlColumn;

// The current row of a running statement. Valid until the statement steps on.
class Row {
public:
    explicit Row(Statement *statement) : statement_(statement) {}

    int columnCount() const;
    QString columnName(int index) const;
    // Index of the column with this name (exact, then case-insensitive), or -1.
    int indexOf(QStringView name) const;
    bool hasColumn(QStringView name) const { return indexOf(name) >= 0; }
    bool isNull(int index) const;
    bool isNull(QStringView name) const { return isNull(requireIndex(name)); }

    template<typename T>
    T get(int index) const
    {
        return SqlColumn<T>::read(*this, index);
    }
    template<typename T>
    T get(QStringView name) const
    {
        return SqlColumn<T>::read(*this, requireIndex(name));
    }
    template<typename T>
    T get(const char *name) const
    {
        return get<T>(QString::fromLatin1(name));
    }

    // Shorthands.
    QString text(int i) const { return get<QString>(i); }
    QString text(QStringView n) const { return get<QString>(n); }
    std::optional<QString> optionalText(int i) const { return get<std::optional<QString>>(i); }
    std::optional<QString> optionalText(QStringView n) const { return get<std::optional<QString>>(n); }
    qint64 int64(int i) const { return get<qint64>(i); }
    qint64 int64(QStringView n) const { return get<qint64>(n); }
    std::optional<qint64> optionalInt64(int i) const { return get<std::optional<qint64>>(i); }
    std::optional<qint64> optionalInt64(QStringView n) const { return get<std::optional<qint64>>(n); }
    double real(int i) const { return get<double>(i); }
    double real(QStringView n) const { return get<double>(n); }
    std::optional<double> optionalReal(int i) const { return get<std::optional<double>>(i); }
    std::optional<double> optionalReal(QStringView n) const { return get<std::optional<double>>(n); }
    bool boolean(int i) const { return get<bool>(i); }
    bool boolean(QStringView n) const { return get<bool>(n); }
    QByteArray blob(int i) const { return get<QByteArray>(i); }
    std::optional<QByteArray> optionalBlob(QStringView n) const { return get<std::optional<QByteArray>>(n); }
    // The column as UTF-8 text without a copy (NULL reads as empty), valid
    // until the cursor moves: for reading many short values quickly.
    QByteArrayView utf8(int i) const;

    // Low level access used by SqlColumn.
    int storageClass(int index) const; // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL
    qint64 rawInt64(int index) const;
    double rawDouble(int index) const;
    QString rawText(int index) const;
    QByteArray rawBlob(int index) const;
    [[noreturn]] void failDecoding(int index, const char *expected) const;
    int requireIndex(QStringView name) const;

    Statement *statement() const { return statement_; }

private:
    Statement *statement_;
};

template<>
struct SqlColumn<QString> {
    static QString read(const Row &row, int i);
};
template<>
struct SqlColumn<QByteArray> {
    static QByteArray read(const Row &row, int i);
};
template<>
struct SqlColumn<qint64> {
    static qint64 read(const Row &row, int i);
};
template<>
struct SqlColumn<int> {
    static int read(const Row &row, int i) { return int(SqlColumn<qint64>::read(row, i)); }
};
template<>
struct SqlColumn<double> {
    static double read(const Row &row, int i);
};
template<>
struct SqlColumn<bool> {
    static bool read(const Row &row, int i);
};
template<typename T>
struct SqlColumn<std::optional<T>> {
    static std::optional<T> read(const Row &row, int i)
    {
        if (row.isNull(i))
            return std::nullopt;
        return SqlColumn<T>::read(row, i);
    }
};

// A prepared statement. Statements run through Database::query or
// Database::execute; those reset and rebind them, so a statement is never
// used by hand in the common case.
class Statement {
public:
    Statement(Database *database, sqlite3_stmt *handle, QString sql, StatementFootprint footprint);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    const QString &sql() const { return sql_; }
    sqlite3_stmt *handle() const { return handle_; }
    Database *database() const { return database_; }
    const StatementFootprint &footprint() const { return footprint_; }
    bool isReadOnly() const;
    int parameterCount() const;

    void reset();
    void bind(int index, const SqlValue &value); // 1-based
    void bindArguments(const SqlArguments &arguments);
    // True when a row is ready, false when the statement is done.
    bool step();

    int columnCount() const;
    // Column indexes by name, built once (again after SQLite re-prepares the
    // statement for a changed schema).
    int indexOf(QStringView name) const;
    // Column index for a record field (the column name converted to the
    // field's camel-case name), or -1.
    int indexOfField(QStringView fieldName) const;
    // Decoding plan for one record type: the column index of each of its
    // fields (or -1), built with the names.
    const std::vector<int> &plan(const void *recordType, const std::function<std::vector<int>()> &build);

private:
    friend class Database;
    friend class Cursor;
    void buildNames() const;
    void checkNames();

    Database *database_;
    sqlite3_stmt *handle_;
    QString sql_;
    StatementFootprint footprint_;
    bool inUse_ = false;
    quint64 mergedGeneration_ = 0;
    mutable bool namesBuilt_ = false;
    mutable const char *firstName_ = nullptr; // to notice a re-prepared statement
    mutable int namedColumns_ = -1;
    mutable QHash<QString, int> names_;
    mutable QHash<QString, int> lowerNames_;
    mutable QHash<QString, int> fieldNames_;
    std::unordered_map<const void *, std::vector<int>> plans_;
};

// Rows of a running statement: `while (cursor.next()) use(cursor.row());`.
// The statement is reset when the cursor goes away.
class Cursor {
public:
    Cursor(Statement *statement, std::unique_ptr<Statement> owned);
    Cursor(Cursor &&other) noexcept;
    Cursor &operator=(Cursor &&) = delete;
    ~Cursor();

    bool next();
    Row row() const { return Row(statement_); }
    Statement *statement() const { return statement_; }

private:
    Statement *statement_;
    std::unique_ptr<Statement> owned_;
    bool done_ = false;
    bool first_ = true;
    qint64 changesAtStart_ = -1; // while the connection tracks changes
};

// A type read whole from a row has `static T fromRow(const Row &)`.
template<typename T>
concept RowDecodable = requires(const Row &row) {
    { T::fromRow(row) } -> std::same_as<T>;
};

struct DatabaseOptions {
    bool readOnly = false;      // PRAGMA query_only
    // The file is opened for reading only (SQLITE_OPEN_READONLY, implies
    // readOnly): it must exist, need not be writable, and is never written,
    // its journal mode included.
    bool readOnlyFile = false;
    // With readOnlyFile: the file is taken as one nobody changes while it is
    // open (SQLite's "immutable"), for a file in a folder where no log could
    // be written, and so no writer could be at work.
    bool immutable = false;
    bool foreignKeys = true;    // PRAGMA foreign_keys = ON
    bool walMode = true;        // PRAGMA journal_mode = WAL and synchronous = NORMAL
    int busyTimeoutMs = 5000;
    // Pages the log may hold before they are copied into the database file
    // (PRAGMA wal_autocheckpoint on a connection of its own; a pool's writer
    // hands the copy to its checkpoint thread instead). SQLite's own default is
    // 1000. A sync page rewrites the same index and search-index pages commit
    // after commit: copying them less often saves most of that work and its
    // disk flushes.
    int walAutocheckpointPages = 4000;
    // SQLite's page cache for this connection, in KiB (PRAGMA cache_size);
    // 0 keeps SQLite's default of 2,000 KiB. It grows only as pages are read.
    int cacheKib = 0;
};

// One SQLite connection. It belongs to one thread at a time: the pool's
// writer or one of its readers (or a program's own thread when opened
// directly, as tests do).
class Database {
public:
    static std::unique_ptr<Database> open(const QString &path, const DatabaseOptions &options = {});
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    sqlite3 *handle() const { return handle_; }
    const QString &path() const { return path_; }
    bool isReadOnly() const { return options_.readOnly || options_.readOnlyFile; }
    // A number no other connection of this process has had, to tell results
    // kept for this connection from those of one opened later at its address.
    quint64 serial() const { return serial_; }
    // How many transactions executeControl has begun on this connection: what
    // one read computes and keeps for its own later statements is told from
    // what an earlier read kept.
    quint64 transactionsBegun() const { return transactionsBegun_; }

    // Runs a statement with its arguments bound in placeholder order, to its end.
    template<typename... A>
    void execute(const QString &sql, const A &...arguments)
    {
        Cursor cursor = query(sql, arguments...);
        while (cursor.next()) {
        }
    }
    void executeArguments(const QString &sql, const SqlArguments &arguments);
    // Several statements without arguments (schema scripts).
    void executeScript(const QString &sql);
    // BEGIN, COMMIT, ROLLBACK and the like, which change no data. `sql` must
    // be a string literal (its address keys a statement cache).
    void executeControl(const char *sql);

    template<typename... A>
    Cursor query(const QString &sql, const A &...arguments)
    {
        return queryArguments(sql, SqlArguments{SqlValue(arguments)...});
    }
    Cursor queryArguments(const QString &sql, const SqlArguments &arguments);

    // Every row decoded as T: a record type (RowDecodable) or a column type
    // (QString, qint64, double, bool, QByteArray, optional of those) read from
    // the first column.
    template<typename T, typename... A>
    QList<T> fetchAll(const QString &sql, const A &...arguments)
    {
        return fetchAllArguments<T>(sql, SqlArguments{SqlValue(arguments)...});
    }
    template<typename T>
    QList<T> fetchAllArguments(const QString &sql, const SqlArguments &arguments)
    {
        QList<T> out;
        Cursor cursor = queryArguments(sql, arguments);
        while (cursor.next())
            out.append(decodeRow<T>(cursor.row()));
        return out;
    }
    // The first row, if any.
    template<typename T, typename... A>
    std::optional<T> fetchOne(const QString &sql, const A &...arguments)
    {
        return fetchOneArguments<T>(sql, SqlArguments{SqlValue(arguments)...});
    }
    template<typename T>
    std::optional<T> fetchOneArguments(const QString &sql, const SqlArguments &arguments)
    {
        Cursor cursor = queryArguments(sql, arguments);
        if (!cursor.next())
            return std::nullopt;
        return decodeRow<T>(cursor.row());
    }

    template<typename T>
    static T decodeRow(const Row &row)
    {
        if constexpr (RowDecodable<T>)
            return T::fromRow(row);
        else
            return row.get<T>(0);
    }

    // Rows changed by the last INSERT, UPDATE or DELETE.
    qint64 changes() const;
    qint64 totalChanges() const;
    qint64 lastInsertRowId() const;
    bool isInsideTransaction() const;

    bool tableExists(const QString &name);
    QStringList columnNames(const QString &table);

    // A prepared statement from this connection's cache (prepared on first
    // use). A statement already running (a nested query of the same SQL) gets
    // a fresh uncached copy instead.
    Cursor run(const QString &sql);

    // ---- used by the pool ----

    // While set, every statement run adds what it reads to `region`.
    void setRegionRecorder(DatabaseRegion *region) { regionRecorder_ = region; }

    // Collects what the statements of the current transaction change (the
    // writer only).
    void enableChangeTracking();
    // Hands over and clears what was collected since the last call.
    DatabaseChanges takeChanges();
    void discardChanges();
    // Marks the current transaction as changing everything (schema changes).
    void markEverythingChanged() { trackedEverything_ = true; }
    // Declares that the records the current transaction changes are those of
    // these keys alone (what a key stands for is the database's writers' and
    // readers' agreement, e.g. the mail's thread ids; other bookkeeping it
    // writes is no such record): its commit reports them, so an observation
    // may read just those records again. Calls add up. A transaction that
    // declares nothing reports no keys.
    void declareChangedKeys(const QSet<QString> &keys)
    {
        if (!tracking_)
            return;
        if (!declaredKeys_)
            declaredKeys_.emplace();
        declaredKeys_->unite(keys);
    }
    bool isTrackingChanges() const { return tracking_; }
    // A statement that changed rows may have changed any table it writes
    // (SQLite reports no row events for a table emptied at once).
    void noteRowWrites(const StatementFootprint &footprint);

    void clearStatementCache();

private:
    Database(sqlite3 *handle, QString path, DatabaseOptions options);
    std::unique_ptr<Statement> prepare(const QString &sql);
    void noteRun(Statement *statement);
    void mergeFootprint(const StatementFootprint &footprint, bool reads = true);
    static int authorize(void *self, int action, const char *a, const char *b, const char *c, const char *d);
    static void updateHook(void *self, int op, const char *db, const char *table, long long rowid);
    void refreshVirtualTables();

    sqlite3 *handle_;
    QString path_;
    DatabaseOptions options_;
    std::unordered_map<QString, std::unique_ptr<Statement>, QStringHasher> cache_;
    std::unordered_map<const char *, sqlite3_stmt *> controlStatements_; // keyed by literal

    StatementFootprint *capture_ = nullptr;
    DatabaseRegion *regionRecorder_ = nullptr;

    bool tracking_ = false;
    quint64 generation_ = 1; // one per tracked transaction
    quint64 serial_;
    quint64 transactionsBegun_ = 0;
    bool trackedEverything_ = false;
    QByteArray lastHookTable_;
    struct TableEvents {
        bool rows = false;
        bool updates = false;
    };
    QHash<QByteArray, TableEvents> events_;
    TableEvents *lastHookEvents_ = nullptr; // events_[lastHookTable_]
    QHash<QString, QSet<QString>> potentialUpdates_;
    QSet<QString> rowWrites_;
    std::optional<QSet<QString>> declaredKeys_;
    QStringList virtualTables_;
    bool virtualTablesKnown_ = false;
};

