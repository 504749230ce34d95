#include "partialfile.h"

#include "downloaderror.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::shared_ptr<PartialFile> PartialFile::open(const QString &path, Mode mode)
{
    const QByteArray name = QFile::encodeName(path);
    const int flags = O_RDWR | O_CLOEXEC | (mode == Create ? O_CREAT : 0);
    int fd;
    do {
        fd = ::open(name.constData(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    const QString className =
        mode == Create ? QStringLiteral("FileCreateError") : QStringLiteral("FileOpenError");
    const QString verb =
        mode == Create ? QStringLiteral("Cannot create file") : QStringLiteral("Cannot open file");
    if (fd < 0)
        throw DownloadError(
            className,
            QStringLiteral("%1 \"%2\". %3").arg(verb, path, QString::fromLocal8Bit(std::strerror(errno))));
    std::shared_ptr<PartialFile> file(new PartialFile(fd, path));
    if (!file->m_lock.lock(fd))
        throw DownloadError(className,
                            QStringLiteral("%1 \"%2\". The file is in use by another task.").arg(verb, path));
    // Emptied only once the lock is ours, so a file another task holds is never cut. An empty file is
    // left alone: on ext4 a truncation to zero marks the file as "replaced by truncate", and its close
    // then pushes every page written since to the disk and waits for it (a second or more per GiB).
    struct stat st;
    const bool empty = ::fstat(fd, &st) == 0 && st.st_size == 0;
    if (mode == Create && !empty && ::ftruncate(fd, 0) != 0)
        throw DownloadError(
            className,
            QStringLiteral("%1 \"%2\". %3").arg(verb, path, QString::fromLocal8Bit(std::strerror(errno))));
    return file;
}

PartialFile::PartialFile(int fd, const QString &path) : m_fd(fd), m_path(path) {}

PartialFile::~PartialFile()
{
    m_lock.unlock();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool PartialFile::writeAt(qint64 offset, const char *data, qint64 len)
{
    while (len > 0) {
        const ssize_t n = ::pwrite(m_fd, data, size_t(len), off_t(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_error = QString::fromLocal8Bit(std::strerror(errno));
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
    return ::fdatasync(m_fd) == 0;
}

bool PartialFile::truncate(qint64 size)
{
    return ::ftruncate(m_fd, off_t(size)) == 0;
}

qint64 PartialFile::size() const
{
    struct stat st;
    return ::fstat(m_fd, &st) == 0 ? qint64(st.st_size) : -1;
}
