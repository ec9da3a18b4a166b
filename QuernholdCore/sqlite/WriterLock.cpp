#include "WriterLock.h"

#include "DatabaseError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The locks this process holds: one descriptor per lock file, shared by its
// writers.
struct Held {
    int fd = -1;
    int writers = 0;
};

std::mutex heldMutex;
// Never destroyed: a database may close during the program's exit.
QHash<QString, Held> &held = *new QHash<QString, Held>;

} // namespace

QString WriterLock::lockPath(const QString &databasePath)
{
    const QFileInfo file(databasePath);
    QString resolved = file.canonicalFilePath();
    if (resolved.isEmpty()) {
        // A database not made yet: its folder, resolved, and its name.
        const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
        resolved = folder.isEmpty() ? file.absoluteFilePath() : QDir(folder).filePath(file.fileName());
    }
    return resolved + QStringLiteral(".lock");
}

std::unique_ptr<WriterLock> WriterLock::acquire(const QString &databasePath)
{
    const QString path = lockPath(databasePath);
    std::lock_guard lock(heldMutex);
    if (auto it = held.find(path); it != held.end()) {
        ++it->writers;
        return std::unique_ptr<WriterLock>(new WriterLock(path));
    }
    // Close-on-exec: a child process must not inherit (and so keep) the lock.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw DatabaseError::sqlite(SQLITE_CANTOPEN, QStringLiteral("cannot open the lock file %1: %2")
                                                          .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            throw DatabaseError::inUse(databasePath);
        throw DatabaseError::sqlite(SQLITE_CANTOPEN, QStringLiteral("cannot lock %1: %2")
                                                          .arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
    held.insert(path, Held{fd, 1});
    return std::unique_ptr<WriterLock>(new WriterLock(path));
}

WriterLock::~WriterLock()
{
    std::lock_guard lock(heldMutex);
    auto it = held.find(lockPath_);
    if (it == held.end() || --it->writers > 0)
        return;
    ::close(it->fd); // releases the lock
    held.erase(it);
}
