#pragma once

#include <QString>

#include <memory>

// The right of this process to write one database file.
//
// Two processes writing one account's database at once lose mail without an
// error: each full sync removes what its own run did not see. Whoever opens a
// database for writing therefore first takes an exclusive advisory lock
// (flock) on the file "<database>.lock" beside it. The kernel releases it when
// the process ends, however it ends, so a crashed process leaves no stale lock
// behind; the lock file itself stays (removing it would let two processes
// lock two different files of the same name).
//
// Within one process the lock is shared: every writer of the same file holds
// the one lock, which goes when the last of them lets go. Readers never take
// it and are never held up by it.
class WriterLock {
public:
    // Takes the lock of the database at `databasePath`, or throws a
    // DatabaseError: inUse when another process holds it, sqlite
    // (SQLITE_CANTOPEN) when the lock file cannot be made.
    static std::unique_ptr<WriterLock> acquire(const QString &databasePath);

    ~WriterLock();
    WriterLock(const WriterLock &) = delete;
    WriterLock &operator=(const WriterLock &) = delete;

    // The lock file: "<database>.lock", the database's folder named the way
    // the file system resolves it.
    static QString lockPath(const QString &databasePath);

private:
    explicit WriterLock(QString lockPath) : lockPath_(std::move(lockPath)) {}
    QString lockPath_;
};
