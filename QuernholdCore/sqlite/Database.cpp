/*
 * Wraps an SQLite connection: opening it, compiling and caching statements, stepping through rows,
 * decoding columns strictly and reporting what was changed. A query goes from run(), which finds
 * or compiles a statement, through argument binding to a cursor that steps it and resets it when
 * destroyed. While SQLite compiles, the authorizer records the tables and columns a statement
 * touches in its footprint. With tracking on, footprints are combined with the update hook's row
 * events, and takeChanges() turns both into one report and starts afresh. Cursors point at
 * statements and statements at their database, so the database must outlive them.
 */
#include "Database.h"

#include "SnakeCase.h"

#include <QUrl>

#include <sqlite3.h>

#include <atomic>
#include <cmath>

namespace {

// A threshold for clearing out, not a hard limit: run() drops idle statements once it is reached,
// but those in use stay and can keep the cache above it.
constexpr std::size_t maxCachedStatements = 256;

// SQLite keeps only the message of the latest call on the connection, so read it before making
// another call, cleanup included.
QString lastError(sqlite3 *db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

} // namespace

// Builds the list for an IN clause or a VALUES row: 3 gives "?,?,?", and 0 gives an empty string.
QString sqlPlaceholders(qsizetype count)
{
    QString out;
    out.reserve(count * 2);
    for (qsizetype i = 0; i < count; ++i) {
        if (i)
            out += u',';
        out += u'?';
    }
    return out;
}

namespace {

void appendJsonString(QString &out, const QString &text)
{
    out += u'"';
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == u'"' || c == u'\\') {
            out += u'\\';
            out += ch;
        } else if (c < 0x20) {
            out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        } else {
            out += ch;
        }
    }
    out += u'"';
}

} // namespace

QString sqlJsonArray(const QStringList &values)
{
    QString out;
    // Two brackets, then two quotes and a comma per value: for "a" and "bc" that reserves 2 + 4 +
    // 5 = 11, one more than needed. Escapes may exceed the estimate, and the string then simply
    // grows.
    qsizetype length = 2;
    for (const QString &value : values)
        length += value.size() + 3;
    out.reserve(length);
    out += u'[';
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i)
            out += u',';
        appendJsonString(out, values.at(i));
    }
    out += u']';
    return out;
}

// Splits `count` items into chunks whose sizes are powers of two no larger than `limit`, so that
// statements built per chunk come in few distinct texts and the cache can reuse them. With count
// 13 and limit 10 the largest size is 8 and the result is 8, 4, 1; a count of 20 gives 8, 8, 4. A
// limit below 1 acts as 1, and a count of 0 gives no chunks.
QList<qsizetype> statementChunks(qsizetype count, qsizetype limit)
{
    qsizetype largest = 1;
    while (largest * 2 <= limit)
        largest *= 2;
    QList<qsizetype> chunks;
    while (count > 0) {
        qsizetype size = largest;
        while (size > count)
            size /= 2;
        chunks.append(size);
        count -= size;
    }
    return chunks;
}

// ---- Row ----

int Row::columnCount() const
{
    return sqlite3_column_count(statement_->handle());
}

QString Row::columnName(int index) const
{
    return QString::fromUtf8(sqlite3_column_name(statement_->handle(), index));
}

int Row::indexOf(QStringView name) const
{
    return statement_->indexOf(name);
}

// For callers that cannot go on without the column: turns the -1 of indexOf() into a decoding
// error that names it.
int Row::requireIndex(QStringView name) const
{
    const int index = indexOf(name);
    if (index < 0)
        throw DatabaseError::decoding(QStringLiteral("no column `%1` in the row").arg(name));
    return index;
}

bool Row::isNull(int index) const
{
    return storageClass(index) == SQLITE_NULL;
}

// Checks the index, which the raw readers below do not, so call it before them. It must also come
// first because SQLite leaves a column's type undefined once a raw read has converted the value.
int Row::storageClass(int index) const
{
    if (index < 0 || index >= columnCount())
        throw DatabaseError::decoding(QStringLiteral("column index %1 out of range").arg(index));
    return sqlite3_column_type(statement_->handle(), index);
}

qint64 Row::rawInt64(int index) const
{
    return sqlite3_column_int64(statement_->handle(), index);
}

double Row::rawDouble(int index) const
{
    return sqlite3_column_double(statement_->handle(), index);
}

QString Row::rawText(int index) const
{
    // The text is fetched before its length: fetching may convert the value to UTF-8, and the byte
    // count must be that of the converted form. The explicit length keeps NUL characters inside
    // the text.
    auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement_->handle(), index));
    const int bytes = sqlite3_column_bytes(statement_->handle(), index);
    return QString::fromUtf8(text, bytes);
}

// Returns the text without copying it. The view points into SQLite's memory and ends with the next
// step or reset of the statement, or with a conversion of the same column. SQL NULL gives a null
// view, while empty text gives an empty one that is not null.
QByteArrayView Row::utf8(int index) const
{
    auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement_->handle(), index));
    const int bytes = sqlite3_column_bytes(statement_->handle(), index);
    return text ? QByteArrayView(text, bytes) : QByteArrayView();
}

QByteArray Row::rawBlob(int index) const
{
    auto *data = static_cast<const char *>(sqlite3_column_blob(statement_->handle(), index));
    const int bytes = sqlite3_column_bytes(statement_->handle(), index);
    // SQLite returns a null pointer for a blob of length zero; the literal makes the result empty
    // but not null.
    if (!data)
        return QByteArray("");
    return QByteArray(data, bytes);
}

void Row::failDecoding(int index, const char *expected) const
{
    // Indexed by SQLite's type codes, which run from 1 (integer) to 5 (NULL); the empty entry
    // fills slot 0.
    static const char *const names[] = {"", "an integer", "a real", "text", "a blob", "NULL"};
    const int type = sqlite3_column_type(statement_->handle(), index);
    throw DatabaseError::decoding(QStringLiteral("column `%1`: expected %2, found %3")
                                      .arg(columnName(index), QLatin1String(expected),
                                           QLatin1String(type >= 1 && type <= 5 ? names[type] : "?")));
}

QString SqlColumn<QString>::read(const Row &row, int i)
{
    if (row.storageClass(i) != SQLITE_TEXT)
        row.failDecoding(i, "text");
    return row.rawText(i);
}

// Text is accepted as well and yields its UTF-8 bytes; numbers and NULL fail.
QByteArray SqlColumn<QByteArray>::read(const Row &row, int i)
{
    const int type = row.storageClass(i);
    if (type == SQLITE_BLOB)
        return row.rawBlob(i);
    if (type == SQLITE_TEXT)
        return row.rawText(i).toUtf8();
    row.failDecoding(i, "a blob");
}

qint64 SqlColumn<qint64>::read(const Row &row, int i)
{
    const int type = row.storageClass(i);
    if (type == SQLITE_INTEGER)
        return row.rawInt64(i);
    if (type == SQLITE_FLOAT) {
        // Only a whole number inside the integer's range converts; anything
        // else (a damaged file) fails to decode.
        const double value = row.rawDouble(i);
        // The upper bound is exclusive because 2^63 is exact as a double but one more than the
        // largest qint64, while -2^63 itself fits. So 3.0 reads as 3, and 3.5 or 2^63 fails.
        if (value == std::trunc(value) && value >= -9223372036854775808.0 && value < 9223372036854775808.0)
            return qint64(value);
    }
    row.failDecoding(i, "an integer");
}

double SqlColumn<double>::read(const Row &row, int i)
{
    const int type = row.storageClass(i);
    if (type == SQLITE_FLOAT || type == SQLITE_INTEGER)
        return row.rawDouble(i);
    row.failDecoding(i, "a number");
}

// SQLite has no boolean type, so any number other than zero counts as true.
bool SqlColumn<bool>::read(const Row &row, int i)
{
    const int type = row.storageClass(i);
    if (type == SQLITE_INTEGER)
        return row.rawInt64(i) != 0;
    if (type == SQLITE_FLOAT)
        return row.rawDouble(i) != 0;
    row.failDecoding(i, "a boolean");
}

// ---- Statement ----

Statement::Statement(Database *database, sqlite3_stmt *handle, QString sql, StatementFootprint footprint)
    : database_(database), handle_(handle), sql_(std::move(sql)), footprint_(std::move(footprint))
{
}

Statement::~Statement()
{
    sqlite3_finalize(handle_);
}

bool Statement::isReadOnly() const
{
    return sqlite3_stmt_readonly(handle_) != 0;
}

int Statement::parameterCount() const
{
    return sqlite3_bind_parameter_count(handle_);
}

// SQLite keeps bindings across a reset, so they are cleared separately; otherwise the next run
// would start with old values and a cached statement would hold on to large ones. The reset comes
// first, since a statement in the middle of a run refuses new bindings.
void Statement::reset()
{
    sqlite3_reset(handle_);
    sqlite3_clear_bindings(handle_);
}

// `index` counts from 1, as SQLite numbers its parameters.
void Statement::bind(int index, const SqlValue &value)
{
    int rc = SQLITE_OK;
    std::visit(
        [&](const auto &v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                rc = sqlite3_bind_null(handle_, index);
            } else if constexpr (std::is_same_v<V, qint64>) {
                rc = sqlite3_bind_int64(handle_, index, v);
            } else if constexpr (std::is_same_v<V, double>) {
                rc = sqlite3_bind_double(handle_, index, v);
            } else if constexpr (std::is_same_v<V, QString>) {
                // Bound with its length, so that NUL characters inside survive,
                // and as UTF-8, the database's own encoding: Qt's encoder is
                // much faster than SQLite converting UTF-16 itself.
                const QByteArray utf8 = v.toUtf8();
                // SQLITE_TRANSIENT makes SQLite copy the bytes during the call; `utf8` is gone at
                // the end of this branch, long before the statement is stepped.
                rc = sqlite3_bind_text(handle_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            } else {
                rc = sqlite3_bind_blob(handle_, index, v.constData(), int(v.size()), SQLITE_TRANSIENT);
            }
        },
        value.storage());
    if (rc != SQLITE_OK)
        throw DatabaseError::sqlite(rc, lastError(database_->handle()), sql_);
}

void Statement::bindArguments(const SqlArguments &arguments)
{
    // SQLite would treat an unbound parameter as NULL without complaint, so a count that differs
    // in either direction is refused before anything is bound.
    if (arguments.size() != parameterCount())
        throw DatabaseError::misuse(QStringLiteral("%1 arguments given for %2 placeholders in `%3`")
                                        .arg(arguments.size())
                                        .arg(parameterCount())
                                        .arg(sql_));
    for (int i = 0; i < arguments.size(); ++i)
        bind(i + 1, arguments.at(i));
}

// Returns true with a row ready and false at the end; any other outcome throws.
bool Statement::step()
{
    const int rc = sqlite3_step(handle_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The extended code tells more than the plain one, for example which kind of constraint
    // failed; `rc` stands in if the connection reports none.
    const int code = sqlite3_extended_errcode(database_->handle());
    throw DatabaseError::sqlite(code ? code : rc, lastError(database_->handle()), sql_);
}

int Statement::columnCount() const
{
    return sqlite3_column_count(handle_);
}

// SQLite recompiles a statement by itself when the schema has changed, and a `SELECT *` may then
// have other columns. A different column count, or a different address of the first name, is taken
// as the sign of it. The addresses are only compared, never read through. Plans hold indexes into
// the old columns, so they go together with the names.
void Statement::checkNames()
{
    const int count = sqlite3_column_count(handle_);
    const char *first = count > 0 ? sqlite3_column_name(handle_, 0) : nullptr;
    if (namesBuilt_ && (count != namedColumns_ || first != firstName_)) {
        namesBuilt_ = false;
        plans_.clear();
    }
}

// Fills three lookups from name to index: exact, lower-case and record field name. Going backwards
// lets earlier columns overwrite later ones: for id, name, id the last `id` stores 2 and the first
// then replaces it with 0.
void Statement::buildNames() const
{
    names_.clear();
    lowerNames_.clear();
    fieldNames_.clear();
    const int count = sqlite3_column_count(handle_);
    for (int i = count - 1; i >= 0; --i) { // the first of equal names wins
        const QString name = QString::fromUtf8(sqlite3_column_name(handle_, i));
        names_.insert(name, i);
        lowerNames_.insert(name.toLower(), i);
        fieldNames_.insert(SnakeCase::fieldName(name), i);
    }
    namedColumns_ = count;
    firstName_ = count > 0 ? sqlite3_column_name(handle_, 0) : nullptr;
    namesBuilt_ = true;
}

// An exact match wins over one that ignores case, so columns `ID` and `id` of one row can both be
// reached. Returns -1 when neither matches.
int Statement::indexOf(QStringView name) const
{
    if (!namesBuilt_)
        buildNames();
    auto it = names_.constFind(name.toString());
    if (it != names_.cend())
        return *it;
    return lowerNames_.value(name.toString().toLower(), -1);
}

int Statement::indexOfField(QStringView fieldName) const
{
    if (!namesBuilt_)
        buildNames();
    return fieldNames_.value(fieldName.toString(), -1);
}

// Calls `build` once per record type and keeps its result until checkNames() finds changed
// columns; the returned reference lasts no longer than that. If `build` throws, nothing is stored
// and the next call tries again.
const std::vector<int> &Statement::plan(const void *recordType, const std::function<std::vector<int>()> &build)
{
    auto it = plans_.find(recordType);
    if (it == plans_.end())
        it = plans_.emplace(recordType, build()).first;
    return it->second;
}

// ---- Cursor ----

Cursor::Cursor(Statement *statement, std::unique_ptr<Statement> owned)
    : statement_(statement), owned_(std::move(owned))
{
    // Keeps run() from giving the same cached statement to a second cursor, whose reset would cut
    // this one short.
    statement_->inUse_ = true;
    Database *db = statement_->database();
    // The change counter is needed only for statements that can insert or delete; updates are
    // reported by the update hook.
    if (db->isTrackingChanges() && !statement_->footprint().rowWrites.isEmpty())
        changesAtStart_ = db->totalChanges();
}

// The source gives up its statement pointer, so its destructor neither resets the statement nor
// marks it idle while the new cursor uses it.
Cursor::Cursor(Cursor &&other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)), owned_(std::move(other.owned_)), done_(other.done_),
      first_(other.first_), changesAtStart_(other.changesAtStart_)
{
}

Cursor::~Cursor()
{
    if (!statement_)
        return;
    // Tables the statement may insert into or delete from are noted only if the counter rose. This
    // also covers writes the update hook does not report, such as those to WITHOUT ROWID tables.
    if (changesAtStart_ >= 0 && statement_->database()->totalChanges() > changesAtStart_)
        statement_->database()->noteRowWrites(statement_->footprint());
    // The statement must be reset and unbound before it is marked idle, since run() hands it out
    // again as it is. An owned statement is finalized afterwards, when `owned_` is destroyed.
    statement_->reset();
    statement_->inUse_ = false;
}

bool Cursor::next()
{
    // Stepping a finished statement again would make SQLite run it from the start, repeating its
    // writes, so the end is remembered.
    if (done_)
        return false;
    if (!statement_->step()) {
        done_ = true;
        return false;
    }
    // An automatic recompile happens in the first step of a run, so one check at the first row is
    // enough.
    if (first_) {
        first_ = false;
        statement_->checkNames();
    }
    return true;
}

// ---- Database ----

Database::Database(sqlite3 *handle, QString path, DatabaseOptions options)
    : handle_(handle), path_(std::move(path)), options_(options)
{
    // Gives each connection in the process its own number, starting at 1; the counter is atomic
    // because connections may be opened on several threads.
    static std::atomic<quint64> connections{0};
    serial_ = ++connections;
}

Database::~Database()
{
    // Statements are finalized before the connection is closed. Those in controlStatements_ are
    // raw handles without an owner and need it done by hand.
    cache_.clear();
    for (auto &[sql, stmt] : controlStatements_)
        sqlite3_finalize(stmt);
    sqlite3_close_v2(handle_);
}

std::unique_ptr<Database> Database::open(const QString &path, const DatabaseOptions &options)
{
    sqlite3 *handle = nullptr;
    // NOMUTEX turns off SQLite's own locking of the connection, so two threads must not use it at
    // the same time.
    int flags = (options.readOnlyFile ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
        | SQLITE_OPEN_NOMUTEX;
    QByteArray name = path.toUtf8();
    if (options.readOnlyFile && options.immutable) {
        flags |= SQLITE_OPEN_URI;
        // Immutable promises SQLite that the file does not change, and it then skips locking. The
        // option can only be given in a URI; encoding the path keeps a `?` or `#` in it from being
        // read as URI syntax.
        name = QUrl::fromLocalFile(path).toEncoded() + "?immutable=1";
    }
    const int rc = sqlite3_open_v2(name.constData(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which carries the message and has to be
        // closed; it is null only when memory ran out.
        const QString text = handle ? lastError(handle) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(handle);
        throw DatabaseError::sqlite(rc, text);
    }
    // From here the object owns the handle, so a setup step that throws closes the connection too.
    std::unique_ptr<Database> db(new Database(handle, path, options));
    sqlite3_extended_result_codes(handle, 1);
    sqlite3_busy_timeout(handle, options.busyTimeoutMs);
    sqlite3_set_authorizer(handle, &Database::authorize, db.get());
    if (options.foreignKeys)
        db->executeScript(QStringLiteral("PRAGMA foreign_keys = ON"));
    const bool writes = !options.readOnly && !options.readOnlyFile;
    if (options.walMode) {
        // The journal mode is stored in the file, so only a connection that writes sets it.
        if (writes)
            db->executeScript(QStringLiteral("PRAGMA journal_mode = WAL"));
        db->executeScript(QStringLiteral("PRAGMA synchronous = NORMAL"));
        if (writes && options.walAutocheckpointPages > 0)
            db->executeScript(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(options.walAutocheckpointPages));
    }
    // Statement journals and temporary b-trees stay in memory: a statement
    // that writes a whole page of messages (and their search index) would
    // otherwise spill its statement journal into a temporary file.
    db->executeScript(QStringLiteral("PRAGMA temp_store = MEMORY"));
    // Also covers `readOnly` on a file opened for writing: SQLite then refuses changes. It comes
    // after the journal mode has been set.
    if (!writes)
        db->executeScript(QStringLiteral("PRAGMA query_only = 1"));
    // A negative size counts KiB and a positive one pages: 2000 is sent as -2000, meaning 2000
    // KiB.
    if (options.cacheKib > 0)
        db->executeScript(QStringLiteral("PRAGMA cache_size = -%1").arg(options.cacheKib));
    return db;
}

std::unique_ptr<Statement> Database::prepare(const QString &sql)
{
    StatementFootprint footprint;
    // The authorizer writes to whatever capture_ points at while SQLite compiles. The former
    // target is put back right after the compile, before anything can throw, so capture_ never
    // keeps the address of this local.
    StatementFootprint *previous = std::exchange(capture_, &footprint);
    sqlite3_stmt *stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v3(handle_, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                      &tail);
    capture_ = previous;
    if (rc != SQLITE_OK) {
        const QString text = lastError(handle_);
        sqlite3_finalize(stmt);
        throw DatabaseError::sqlite(sqlite3_extended_errcode(handle_), text, sql);
    }
    // Blank text or a lone comment compiles without error but gives no statement.
    if (!stmt)
        throw DatabaseError::misuse(QStringLiteral("empty statement `%1`").arg(sql));
    // SQLite compiles only the first statement and points `tail` at the rest, which would
    // otherwise be dropped silently. "SELECT 1;" passes; "SELECT 1; SELECT 2" is refused, and so
    // is a comment after the semicolon.
    if (tail && QByteArray(tail).trimmed().size() > 0) {
        sqlite3_finalize(stmt);
        throw DatabaseError::misuse(QStringLiteral("more than one statement in `%1`").arg(sql));
    }
    return std::make_unique<Statement>(this, stmt, sql, std::move(footprint));
}

// Returns a cursor on the cached statement if it is idle. If another cursor is using it, as when a
// query runs inside a loop over the same query, a separate copy is compiled that the new cursor
// owns and that ends with it.
Cursor Database::run(const QString &sql)
{
    auto it = cache_.find(sql);
    if (it != cache_.end()) {
        if (!it->second->inUse_) {
            noteRun(it->second.get());
            return Cursor(it->second.get(), nullptr);
        }
        auto fresh = prepare(sql);
        Statement *raw = fresh.get();
        noteRun(raw);
        return Cursor(raw, std::move(fresh));
    }
    if (cache_.size() >= maxCachedStatements) {
        // Drops every idle statement at once rather than the oldest. Those in use must stay,
        // because their cursors hold plain pointers to them.
        for (auto i = cache_.begin(); i != cache_.end();) {
            if (i->second->inUse_)
                ++i;
            else
                i = cache_.erase(i);
        }
    }
    auto prepared = prepare(sql);
    Statement *raw = prepared.get();
    cache_.emplace(sql, std::move(prepared));
    noteRun(raw);
    return Cursor(raw, nullptr);
}

Cursor Database::queryArguments(const QString &sql, const SqlArguments &arguments)
{
    Cursor cursor = run(sql);
    cursor.statement()->bindArguments(arguments);
    return cursor;
}

void Database::executeArguments(const QString &sql, const SqlArguments &arguments)
{
    Cursor cursor = queryArguments(sql, arguments);
    // Rows are thrown away, but stepping to the end is what completes the statement. The row
    // writes are noted when the cursor is destroyed.
    while (cursor.next()) {
    }
}

void Database::executeScript(const QString &sql)
{
    // SQLite compiles each statement of the script as it goes; the authorizer
    // reports what they touch, as for prepared statements.
    StatementFootprint footprint;
    StatementFootprint *previous = std::exchange(capture_, &footprint);
    const qint64 changesAtStart = totalChanges();
    char *error = nullptr;
    const int rc = sqlite3_exec(handle_, sql.toUtf8().constData(), nullptr, nullptr, &error);
    capture_ = previous;
    // Done before the error check: statements ahead of the failing one may already have taken
    // effect. The script shares one footprint, so if any row changed, all tables it may insert
    // into or delete from are noted.
    mergeFootprint(footprint);
    if (tracking_ && totalChanges() > changesAtStart)
        noteRowWrites(footprint);
    if (rc != SQLITE_OK) {
        const QString text = error ? QString::fromUtf8(error) : lastError(handle_);
        sqlite3_free(error);
        throw DatabaseError::sqlite(sqlite3_extended_errcode(handle_), text, sql);
    }
}

void Database::executeControl(const char *sql)
{
    if (qstrncmp(sql, "BEGIN", 5) == 0)
        ++transactionsBegun_;
    // A reference into the map, so the compiled statement is kept for the next call; after a
    // failure it is set back to null and the next call compiles again.
    sqlite3_stmt *&stmt = controlStatements_[sql];
    if (!stmt && sqlite3_prepare_v3(handle_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
        const QString text = lastError(handle_);
        sqlite3_finalize(stmt);
        stmt = nullptr;
        throw DatabaseError::sqlite(sqlite3_extended_errcode(handle_), text, QString::fromLatin1(sql));
    }
    const int rc = sqlite3_step(stmt);
    // Reset before the check, so that the statement is ready for reuse even when this throws. The
    // reset repeats the step's error, which leaves code and message readable below.
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw DatabaseError::sqlite(sqlite3_extended_errcode(handle_), lastError(handle_), QString::fromLatin1(sql));
}

qint64 Database::changes() const
{
    return sqlite3_changes64(handle_);
}

qint64 Database::totalChanges() const
{
    return sqlite3_total_changes64(handle_);
}

qint64 Database::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(handle_);
}

bool Database::isInsideTransaction() const
{
    // SQLite leaves autocommit mode from BEGIN until the commit or rollback.
    return sqlite3_get_autocommit(handle_) == 0;
}

// Compares the name with its exact case and looks at tables of the main schema only; views and
// temporary tables give false.
bool Database::tableExists(const QString &name)
{
    return fetchOne<qint64>(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"), name)
        .has_value();
}

QStringList Database::columnNames(const QString &table)
{
    return fetchAll<QString>(QStringLiteral("SELECT name FROM pragma_table_info(?) ORDER BY cid"), table);
}

void Database::clearStatementCache()
{
    for (auto i = cache_.begin(); i != cache_.end();) {
        if (i->second->inUse_)
            ++i;
        else
            i = cache_.erase(i);
    }
}

void Database::noteRun(Statement *statement)
{
    if (regionRecorder_)
        regionRecorder_->formUnion(statement->footprint().reads);
    // A statement's footprint counts once per transaction.
    if (tracking_ && statement->mergedGeneration_ != generation_) {
        // discardChanges() raises generation_, so a cached statement is merged again on its first
        // run after that. Its reads were added above, hence the `false`.
        statement->mergedGeneration_ = generation_;
        mergeFootprint(statement->footprint(), false);
    }
}

void Database::noteRowWrites(const StatementFootprint &footprint)
{
    if (tracking_)
        rowWrites_.unite(footprint.rowWrites);
}

void Database::mergeFootprint(const StatementFootprint &footprint, bool reads)
{
    if (reads && regionRecorder_)
        regionRecorder_->formUnion(footprint.reads);
    if (!tracking_)
        return;
    if (footprint.schemaChange)
        trackedEverything_ = true;
    // Collects the columns that may change: one statement setting `a` and another setting `b` of
    // the same table give {a, b}. takeChanges() uses them only if the hook saw an update of that
    // table.
    for (auto it = footprint.updates.cbegin(); it != footprint.updates.cend(); ++it)
        potentialUpdates_[it.key()].unite(*it);
}

// SQLite calls this for each access while compiling. It always allows the access and only records
// it, and records nothing unless a capture is active. Names are lowered to match those
// takeChanges() compares.
int Database::authorize(void *self, int action, const char *a, const char *b, const char *, const char *)
{
    auto *db = static_cast<Database *>(self);
    StatementFootprint *fp = db->capture_;
    if (!fp)
        return SQLITE_OK;
    auto lower = [](const char *text) { return QString::fromUtf8(text ? text : "").toLower(); };
    switch (action) {
    case SQLITE_READ:
        if (a) {
            const QString table = lower(a);
            // An empty column name means the table is read without any particular column, as by
            // `SELECT count(*)`; such a query depends on the table's rows.
            if (b && *b)
                fp->reads.addColumn(table, lower(b));
            else
                fp->reads.addTableRows(table);
        }
        break;
    case SQLITE_INSERT:
    case SQLITE_DELETE:
        // Creating or dropping a table also writes SQLite's own `sqlite_` tables, which are not
        // row changes to report.
        if (a && qstrncmp(a, "sqlite_", 7) != 0)
            fp->rowWrites.insert(lower(a));
        break;
    case SQLITE_UPDATE:
        if (a && b)
            fp->updates[lower(a)].insert(lower(b));
        break;
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
        fp->transactionControl = true;
        break;
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_TRIGGER:
    case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_ALTER_TABLE:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_VTABLE:
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
        fp->schemaChange = true;
        break;
    default:
        break;
    }
    return SQLITE_OK;
}

// Changes made before this call are not reported. Further calls do nothing.
void Database::enableChangeTracking()
{
    if (tracking_)
        return;
    tracking_ = true;
    sqlite3_update_hook(handle_, &Database::updateHook, this);
}

// Runs inside SQLite for each changed row and must not use the connection itself; that is why
// virtual tables are looked up later, in takeChanges().
void Database::updateHook(void *self, int op, const char *, const char *table, long long)
{
    auto *db = static_cast<Database *>(self);
    if (!db->tracking_)
        return;
    // Statements change one table many rows at a time: keep the entry of the
    // last table at hand. Only this branch inserts into events_, so a rehash
    // never leaves the kept pointer behind.
    if (!db->lastHookEvents_ || db->lastHookTable_ != table) {
        db->lastHookTable_ = QByteArray(table);
        db->lastHookEvents_ = &db->events_[db->lastHookTable_];
    }
    TableEvents *events = db->lastHookEvents_;
    if (op == SQLITE_UPDATE)
        events->updates = true;
    else
        events->rows = true;
}

void Database::refreshVirtualTables()
{
    virtualTables_.clear();
    Cursor cursor = run(QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND sql LIKE 'CREATE VIRTUAL TABLE%'"));
    while (cursor.next())
        virtualTables_.append(cursor.row().text(0).toLower());
    // Set last, so that a failed query leaves the list marked unknown and it is read again.
    virtualTablesKnown_ = true;
}

// Builds the report from the collected events and then clears them, so each change is handed out
// once.
DatabaseChanges Database::takeChanges()
{
    DatabaseChanges out;
    if (trackedEverything_) {
        out.setEverything();
        // The schema may have gained or lost virtual tables, so the list is read again when next
        // needed.
        virtualTablesKnown_ = false;
    }
    if (!events_.isEmpty() && !virtualTablesKnown_ && !isInsideTransaction())
        refreshVirtualTables();
    if (declaredKeys_)
        out.setKeys(*declaredKeys_);
    else
        out.setUnkeyed();
    for (const QString &table : std::as_const(rowWrites_))
        out.addRowChange(table);
    for (auto it = events_.cbegin(); it != events_.cend(); ++it) {
        const QString table = QString::fromUtf8(it.key()).toLower();
        // Full-text tables change through their shadow tables ("x_data" ...).
        for (const QString &vt : std::as_const(virtualTables_)) {
            // For a virtual table `docs` (4 characters), `docs_data` matches because its character
            // at index 4 is `_`, while `docs2` does not. The size test comes first and keeps that
            // index in range.
            if (table.size() > vt.size() && table.startsWith(vt) && table.at(vt.size()) == u'_')
                out.addRowChange(vt);
        }
        if (it->rows)
            out.addRowChange(table);
        if (it->updates) {
            // The hook names the table but not the columns, so these come from the footprints.
            // Without any, all columns are reported, so that no change is missed.
            auto columns = potentialUpdates_.constFind(table);
            if (columns == potentialUpdates_.cend() || columns->isEmpty())
                out.addUpdateOfAllColumns(table);
            else
                out.addUpdate(table, *columns);
        }
    }
    discardChanges();
    return out;
}

void Database::discardChanges()
{
    ++generation_;
    events_.clear();
    rowWrites_.clear();
    declaredKeys_.reset();
    potentialUpdates_.clear();
    lastHookTable_.clear();
    // Pointed into events_, which has just been cleared; the next hook call looks its entry up
    // anew.
    lastHookEvents_ = nullptr;
    trackedEverything_ = false;
}
