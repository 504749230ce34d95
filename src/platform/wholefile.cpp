#include "wholefile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Creates a new file "<prefix><random>" with `mode` (less the umask); its descriptor, or -1 with errno.
int createTemporary(const QByteArray &prefix, mode_t mode, QByteArray &name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

bool WriteFileWhole(const QString &path, const QByteArray &data, QString *error)
{
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const auto fail = [&](int err, const char *what) {
        if (error)
            *error =
                QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
        return false;
    };
    // The old file's mode carries over. Until it is set the new file is private; without an old file
    // the umask decides, as for any file the user's programs create.
    struct stat old = {};
    const bool replacing = ::stat(target.constData(), &old) == 0 && S_ISREG(old.st_mode);
    QByteArray temp;
    const int fd = createTemporary(folder + '/' + '.' + QFile::encodeName(info.fileName()) + '.',
                                   replacing ? 0600 : 0666, temp);
    if (fd < 0)
        return fail(errno, "cannot create a temporary file");
    const auto failAndRemove = [&](int err, const char *what) {
        ::unlink(temp.constData());
        return fail(err, what);
    };
    // A file system without modes (FAT) refuses the change; the content matters more there.
    if (replacing)
        ::fchmod(fd, old.st_mode & 0777);
    const char *p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : ENOSPC;
            ::close(fd);
            return failAndRemove(err, "cannot write");
        }
        p += n;
        left -= n;
    }
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        return failAndRemove(err, "cannot flush");
    }
    if (::close(fd) != 0)
        return failAndRemove(errno, "cannot close");
    if (::rename(temp.constData(), target.constData()) != 0)
        return failAndRemove(errno, "cannot rename");
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}
