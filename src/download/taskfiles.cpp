#include "taskfiles.h"

#include "inifile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes a descriptor however its scope is left (an allocation that throws included).
class FdCloser
{
public:
    explicit FdCloser(int fd) : m_fd(fd) {}
    ~FdCloser() { ::close(m_fd); }
    FdCloser(const FdCloser &) = delete;
    FdCloser &operator=(const FdCloser &) = delete;

private:
    int m_fd;
};

} // namespace

TaskFileRead ReadTaskFile(const QString &path, IniDocument &doc, const QString &what, QString *why)
{
    doc = IniDocument();
    const auto refuse = [&](TaskFileRead result, const QString &reason) {
        if (why)
            *why = reason;
        return result;
    };
    const auto systemError = [](int code) { return QString::fromLocal8Bit(std::strerror(code)); };
    int fd;
    do {
        // A terminal planted at the name never becomes the process's controlling terminal.
        fd = ::open(QFile::encodeName(path).constData(),
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int code = errno;
        if (code == ENOENT)
            return refuse(TaskFileRead::Missing, QStringLiteral("%1 does not exist").arg(what));
        // O_NOFOLLOW reports a link at the name as ELOOP.
        if (code == ELOOP)
            return refuse(TaskFileRead::NotAFile, QStringLiteral("%1 is not a regular file").arg(what));
        return refuse(TaskFileRead::Unreadable, QStringLiteral("%1: %2").arg(what, systemError(code)));
    }
    const FdCloser closer(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return refuse(TaskFileRead::NotAFile, QStringLiteral("%1 is not a regular file").arg(what));
    if (st.st_size > MaxTaskFileBytes) {
        return refuse(TaskFileRead::TooLarge, QStringLiteral("%1 is larger than %2 bytes (%3 bytes)")
                                                  .arg(what)
                                                  .arg(MaxTaskFileBytes)
                                                  .arg(qint64(st.st_size)));
    }
    // The file may still grow while it is read: never more than the cap, plus one byte to see that.
    QByteArray data(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype done = 0;
    int code = 0;
    for (;;) {
        if (done == data.size()) {
            if (data.size() > MaxTaskFileBytes)
                break;
            data.resize(qMin<qsizetype>(data.size() * 2, MaxTaskFileBytes + 1));
        }
        const ssize_t n = ::read(fd, data.data() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            code = errno;
        if (n <= 0)
            break;
        done += n;
    }
    if (code != 0)
        return refuse(TaskFileRead::Unreadable, QStringLiteral("%1: %2").arg(what, systemError(code)));
    if (done > MaxTaskFileBytes)
        return refuse(TaskFileRead::TooLarge,
                      QStringLiteral("%1 is larger than %2 bytes").arg(what).arg(MaxTaskFileBytes));
    data.truncate(done);
    doc = IniDocument::fromBytes(data);
    return TaskFileRead::Read;
}

bool SaveTaskFile(const IniDocument &doc, const QString &path, QString *error)
{
    const auto fail = [error](int code) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(code));
        return false;
    };
    const QByteArray target = QFile::encodeName(path);
    // A fresh, short name in the target's folder (the target's own name may already take the file
    // system's 255 bytes), created exclusively: nothing planted there is written through.
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash >= 0 ? target.left(slash + 1) : QByteArray();
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        temp = folder + ".vireo-" + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
        do {
            fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno != EEXIST)
            return fail(errno);
    }
    if (fd < 0)
        return fail(EEXIST);
    const QByteArray data = doc.toBytes();
    qint64 done = 0;
    int code = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            code = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    if (code == 0 && ::fdatasync(fd) != 0)
        code = errno;
    if (::close(fd) != 0 && code == 0)
        code = errno;
    // rename() replaces a link at the target itself; it never writes where the link points.
    if (code == 0 && ::rename(temp.constData(), target.constData()) != 0)
        code = errno;
    if (code != 0) {
        ::unlink(temp.constData());
        return fail(code);
    }
    return true;
}
