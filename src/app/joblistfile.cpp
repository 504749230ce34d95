#include "joblistfile.h"

#include "inifile.h"
#include "wholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace JobListFile {

namespace {

const QString kTitle = QStringLiteral("Title");
const QString kExt = QStringLiteral("Ext");
const QString kDir = QStringLiteral("Dir");
constexpr qint64 kMaxSize = 64 * 1024 * 1024;

bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

bool canBeSection(const QString &name)
{
    return isPlainFileName(name) && !name.contains(QLatin1Char('\n')) && !name.contains(QLatin1Char('\r')) &&
           name == name.trimmed();
}

QString extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot);
}

// Reads the whole file when it is a sound list; `damaged` otherwise (with what could be read).
QString readText(const QString &path, bool &damaged)
{
    damaged = false;
    const QFileInfo info(path);
    if (!info.exists())
        return QString();
    // A pipe, a device or a folder is no list (and reading a pipe could wait for ever).
    if (!info.isFile() || info.size() > kMaxSize) {
        damaged = true;
        return QString();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        damaged = true;
        return QString();
    }
    // What the file holds (one byte more shows a file that grew past the limit), not a buffer of the
    // limit's size for every list.
    QByteArray data = file.read(qMin(info.size(), kMaxSize) + 1);
    if (file.error() != QFileDevice::NoError || data.size() > kMaxSize) {
        damaged = true;
        return QString();
    }
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    if (data.contains('\0'))
        damaged = true;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        damaged = true;
    return text;
}

// Moves a damaged list aside without replacing anything; the new name, or empty.
QString moveAside(const QString &path)
{
    const QByteArray from = QFile::encodeName(path);
    for (int n = 0; n < 1000; ++n) {
        const QString target =
            path + QStringLiteral(".bad") + (n == 0 ? QString() : QStringLiteral(".%1").arg(n));
        // link + unlink never replaces an existing name; a folder or a file system without hard
        // links falls back to a checked rename.
        const QByteArray to = QFile::encodeName(target);
        if (::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            return target;
        }
        if (errno == EEXIST)
            continue;
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            continue;
        if (::rename(from.constData(), to.constData()) == 0)
            return target;
        return QString();
    }
    return QString();
}

} // namespace

QString ManagedPath(const QString &folder, const QString &file)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder + file;
    return folder + QLatin1Char('/') + file;
}

LoadResult Load(const QString &path, const QString &saveFolder)
{
    LoadResult result;
    const QString text = readText(path, result.damaged);
    if (result.damaged)
        result.keptAs = moveAside(path);
    const IniDocument doc = IniDocument::fromText(text);
    for (const QString &name : doc.sections()) {
        if (!isPlainFileName(name))
            continue;
        QString dir = doc.readString(name, kDir, saveFolder);
        // A relative folder would name a place that depends on where the program was started.
        if (!QDir::isAbsolutePath(dir))
            dir = saveFolder;
        QString folder;
        if (QFileInfo(ManagedPath(dir, name)).isFile())
            folder = dir;
        else if (!saveFolder.isEmpty() && QFileInfo(ManagedPath(saveFolder, name)).isFile())
            folder = saveFolder;
        else
            continue;
        result.rows.append(
            {name, doc.readString(name, kTitle), doc.readString(name, kExt, extensionOf(name)), folder});
    }
    return result;
}

QByteArray ToText(const QList<ManagedFile> &rows, int *skipped)
{
    IniDocument doc;
    int left = 0;
    for (const ManagedFile &row : rows) {
        if (!canBeSection(row.File)) {
            ++left;
            continue;
        }
        // A zero byte would make the file read as damaged (a title kept from a damaged list, say).
        doc.writeString(row.File, kTitle, QString(row.Title).remove(QChar(0)));
        doc.writeString(row.File, kExt, QString(row.Type).remove(QChar(0)));
        doc.writeString(row.File, kDir, QString(row.Folder).remove(QChar(0)));
    }
    if (skipped)
        *skipped = left;
    return doc.isEmpty() ? QByteArray() : doc.toBytes();
}

bool Save(const QString &path, const QByteArray &content, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QFileInfo info(path);
    if (content.isEmpty()) {
        if (!info.exists() && !info.isSymLink())
            return true;
        if (info.isDir() && !info.isSymLink())
            return fail(QStringLiteral("%1 is a folder").arg(path));
        QFile file(path);
        return file.remove() || fail(file.errorString());
    }
    return WriteFileWhole(path, content, error);
}

} // namespace JobListFile
