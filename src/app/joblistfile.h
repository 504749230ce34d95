#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// joblist.cfg, the managed file list kept across runs: an INI file (UTF-8) with one section per row,
// named after the row's file name, holding its Title, Ext (the type) and Dir (the row's folder).
// Widget-free; the functions may run on any thread. See docs/formats.md.
namespace JobListFile {

// One row of the managed file list.
struct ManagedFile
{
    QString File;   // file name without folder
    QString Title;  // title of the video, or empty
    QString Type;   // an extension with its dot (".flv") or a container name ("psp")
    QString Folder; // the folder of the file, as shown

    bool operator==(const ManagedFile &) const = default;
};

// `folder` + separator (unless it ends in one) + `file`.
QString ManagedPath(const QString &folder, const QString &file);

struct LoadResult
{
    QList<ManagedFile> rows;
    // The file could not be read as it should (not a regular file, unreadable, larger than 64 MiB, a
    // NUL byte, not UTF-8). Its rows that could be read are in `rows`.
    bool damaged = false;
    // Where the damaged file was moved: "joblist.cfg.bad", else ".bad.1", ".bad.2" ...; empty when
    // it could not be moved (it is then left as it stands and must not be written over).
    QString keptAs;
};

// Reads the list at `path`, moving a damaged file aside first. A section is listed when its file
// exists in the folder its Dir names, else in `saveFolder` (the row's folder is then `saveFolder`);
// sections naming no plain file name (empty, "." or "..", or holding a separator) are skipped.
// Title defaults to empty, Ext to the extension of the section name with its dot, Dir to
// `saveFolder`. A missing file is an empty list.
LoadResult Load(const QString &path, const QString &saveFolder);

// The file's content for `rows`, in their order; rows with the same file name (letter case ignored)
// share one section, the later row's values winning. Rows whose file name cannot be a section name
// (empty, a line break, a NUL, blanks at either end) are left out; `skipped` counts them.
QByteArray ToText(const QList<ManagedFile> &rows, int *skipped = nullptr);

// Writes `content` to `path` whole: into a new temporary file in the same folder, flushed to disk,
// then renamed over `path` (a symbolic link at `path` is replaced, never written through), keeping
// the old file's mode (WriteFileWhole). Empty content removes the file instead. On failure the old
// file stays and `error` says why.
bool Save(const QString &path, const QByteArray &content, QString *error);

} // namespace JobListFile
