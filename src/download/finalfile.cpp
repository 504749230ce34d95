#include "finalfile.h"

#include "helpers.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int RenameNoReplace(const QString &from, const QString &to)
{
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int err = errno;
    if (err != EINVAL && err != ENOSYS)
        return err;
    // No atomic form on this file system: a hard link fails when the name exists.
    if (::link(src.constData(), dst.constData()) == 0) {
        ::unlink(src.constData());
        return 0;
    }
    if (errno == EEXIST)
        return EEXIST;
    // Nor hard links: a plain rename, when nothing (not even a dangling link) stands there.
    struct stat st;
    if (::lstat(dst.constData(), &st) == 0)
        return EEXIST;
    return ::rename(src.constData(), dst.constData()) == 0 ? 0 : errno;
}

namespace {

QString errorText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

TFinalFile MovePartialToFinal(const QString &saveDir, const QString &fileName,
                              const std::function<bool(const QString &path)> &heldByOther)
{
    TFinalFile out;
    const QString partialName = fileName + QStringLiteral(".bkd");
    const QString partial = saveDir + partialName;
    out.FileName = partialName;
    struct stat st;
    if (::lstat(QFile::encodeName(partial).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        out.Error = errorText(ENOENT);
        return out;
    }
    // A candidate another task holds is never taken, even while no file of its name exists.
    constexpr int kMaxTries = 100000;
    for (int n = 0; n < kMaxTries; ++n) {
        const QString name = n == 0 ? fileName : FitFileName(QStringLiteral("(%1)").arg(n) + fileName);
        const QString target = saveDir + name;
        if (n > 0 && heldByOther && heldByOther(target))
            continue;
        const int err = RenameNoReplace(partial, target);
        if (err == 0) {
            out.FileName = name;
            out.Moved = true;
            return out;
        }
        if (err != EEXIST) {
            out.Error = errorText(err);
            return out;
        }
    }
    out.Error = errorText(EEXIST);
    return out;
}
