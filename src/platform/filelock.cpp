/*
 * Wraps flock advisory locks: lock() drops any lock it already holds and then takes a non-blocking
 * exclusive lock on the caller's descriptor, retrying only when a signal interrupts the call;
 * isLockedByOther() probes with a shared lock on a descriptor of its own.
 */
#include "filelock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

bool FileLock::lock(int fd)
{
    unlock();
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return false;
    m_fd = fd;
    return true;
}

void FileLock::unlock()
{
    if (m_fd >= 0)
        ::flock(m_fd, LOCK_UN);
    m_fd = -1;
}

bool FileLock::isLockedByOther(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened, missing or unreadable, counts as not locked.
    if (fd < 0)
        return false;
    // A shared lock is refused exactly when someone holds the exclusive one.
    int rc;
    do {
        rc = ::flock(fd, LOCK_SH | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    // Only EWOULDBLOCK counts as held; any other flock failure reports the file as free.
    const bool held = rc != 0 && errno == EWOULDBLOCK;
    if (rc == 0)
        ::flock(fd, LOCK_UN);
    ::close(fd);
    return held;
}
