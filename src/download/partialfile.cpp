#include "partialfile.h"

#include "downloaderror.h"

#include <QFile>
#include <QThreadPool>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

int openNoFollow(const QByteArray &name, int flags)
{
    int fd;
    do {
        fd = ::open(name.constData(), flags | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

QThreadPool &PartialFile::syncPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(4);
        return p;
    }();
    return *pool;
}

PartialFile::Operations &PartialFile::operations()
{
    static Operations ops{&::pwrite, &::fdatasync, &::close};
    return ops;
}

std::shared_ptr<PartialFile> PartialFile::open(const QString &path, Mode mode)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: opening a pipe that nobody writes must not wait; it is refused below.
    const int fd = openNoFollow(name, O_RDWR | O_NONBLOCK | (mode == Create ? O_CREAT : 0));
    const int openError = errno;
    const QString className =
        mode == Create ? QStringLiteral("FileCreateError") : QStringLiteral("FileOpenError");
    const QString verb =
        mode == Create ? QStringLiteral("Cannot create file") : QStringLiteral("Cannot open file");
    const auto failure = [&](const QString &why) {
        return DownloadError(className, QStringLiteral("%1 \"%2\". %3").arg(verb, path, why));
    };
    if (fd < 0) {
        // O_NOFOLLOW reports a link at the path as ELOOP; say what it is.
        struct stat ls;
        if (openError == ELOOP && ::lstat(name.constData(), &ls) == 0 && S_ISLNK(ls.st_mode))
            throw failure(QStringLiteral("The file is a symbolic link."));
        throw failure(errnoText(openError));
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw failure(QStringLiteral("It is not a regular file."));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::shared_ptr<PartialFile> file(new PartialFile(fd, path));
    if (!file->m_lock.lock(fd))
        throw failure(QStringLiteral("The file is in use by another task."));
    // Emptied only once the lock is ours, so a file another task holds is never cut. An empty file is
    // left alone: on ext4 a truncation to zero marks the file as "replaced by truncate", and its close
    // then pushes every page written since to the disk and waits for it (a second or more per GiB).
    if (mode == Create && st.st_size != 0 && ::ftruncate(fd, 0) != 0)
        throw failure(errnoText(errno));
    return file;
}

PartialFile::PartialFile(int fd, const QString &path) : m_fd(fd), m_path(path) {}

PartialFile::~PartialFile()
{
    close();
}

void PartialFile::setErrno(int error)
{
    const QString text = errnoText(error);
    const std::lock_guard<std::mutex> hold(m_mutex);
    m_error = text;
}

QString PartialFile::errorText() const
{
    const std::lock_guard<std::mutex> hold(m_mutex);
    return m_error;
}

bool PartialFile::writeAt(qint64 offset, const char *data, qint64 len)
{
    while (len > 0) {
        const ssize_t n =
            operations().pwrite(m_fd.load(std::memory_order_relaxed), data, size_t(len), off_t(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            setErrno(errno);
            return false;
        }
        data += n;
        offset += n;
        len -= n;
    }
    return true;
}

bool PartialFile::sync()
{
    // A close on another thread may come at any moment: the flush works on its own descriptor of the
    // same open file, taken while the file is surely open, so it never flushes a reused number.
    int fd;
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        if (m_fd < 0) {
            m_error = QStringLiteral("the file is closed");
            return false;
        }
        do {
            fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            m_error = errnoText(errno);
            return false;
        }
    }
    const bool ok = operations().fdatasync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!ok)
        setErrno(error);
    return ok;
}

bool PartialFile::close()
{
    int fd;
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        if (m_fd < 0)
            return true;
        m_lock.unlock();
        fd = m_fd.exchange(-1);
    }
    // A close that fails (EINTR included) has still released the descriptor on Linux: never retried.
    if (operations().close(fd) == 0)
        return true;
    setErrno(errno);
    return false;
}

bool PartialFile::truncate(qint64 size)
{
    return m_fd >= 0 && ::ftruncate(m_fd, off_t(size)) == 0;
}

qint64 PartialFile::size() const
{
    struct stat st;
    return m_fd >= 0 && ::fstat(m_fd, &st) == 0 ? qint64(st.st_size) : -1;
}

bool PartialFile::syncPath(const QString &path, QString *error)
{
    const int fd = openNoFollow(QFile::encodeName(path), O_RDONLY | O_NONBLOCK);
    struct stat st;
    bool ok = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    int failure = fd < 0 ? errno : (ok ? 0 : EINVAL);
    if (ok && operations().fdatasync(fd) != 0) {
        ok = false;
        failure = errno;
    }
    if (fd >= 0 && operations().close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (!ok && error)
        *error = errnoText(failure);
    return ok;
}
