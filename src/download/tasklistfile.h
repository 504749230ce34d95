#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One task as task.cfg stores it.
struct TTaskRecord
{
    QString Title;    // the row's caption; the section name
    QString SaveDir;  // "SaveDir": the save folder with its trailing separator
    QString FileName; // "FileName"
    QString Download; // "Download": the media address
    qint64 Size = 0;  // "Size": the content length in bytes, 0 while unknown

    bool operator==(const TTaskRecord &) const = default;
};

// task.cfg, the download list kept from one run to the next (see docs/formats.md): an INI file whose
// first line names its format version, then one section per task, named after its title, with the keys
// "SaveDir", "FileName", "Download" and "Size" in that order. Widget-free; any thread.
namespace TaskListFile {

constexpr int FormatVersion = 1;
// The first line of every file written; the version number follows it.
inline constexpr char VersionLinePrefix[] = "; Vireo Video Download task list, format ";
// Larger files are not read (a task takes about 300 bytes).
constexpr qint64 MaxFileSize = 64 * 1024 * 1024;
// At most this many tasks are listed from one file (each costs a row and a transfer at start); a file
// holding more is kept aside whole (see load()).
constexpr int MaxTasks = 5000;

struct ReadResult
{
    enum Status {
        Ok,
        Bad,   // not UTF-8, a zero byte, a line that is no section, key or comment, a broken version line
        Newer, // written by a newer format
    };
    Status status = Ok;
    QList<TTaskRecord> records; // every section in file order (for Ok); the first of equal names counts
    QString problem;            // for Bad and Newer: what is wrong, in English
    bool more = false;          // for Ok: the file holds more sections than `records` (see parse())
};

// Reads the file's text. A file without the version line is read as the plain INI of the first
// program versions (no escapes). Reading stops at the section after the first `maxTasks` ones
// (`more` is then set; nothing after it is looked at).
ReadResult parse(const QByteArray &bytes, int maxTasks = MaxTasks);

// The whole file for `records`, in their order: titles that are equal to an earlier one (letter case
// ignored) get the sections "title (2)", "title (3)" ...; line breaks, other control characters,
// backslashes and blanks at either end of a title or value are escaped, so each reads back as it was.
QByteArray compose(const QList<TTaskRecord> &records);

// The section names compose() gives `titles`, in order.
QStringList sectionNames(const QStringList &titles);

struct LoadResult
{
    enum Status {
        Missing,    // no file: an empty list
        Loaded,     // records holds the file's tasks
        KeptAside,  // the file could not be used; it now has the name keptAs
        KeepFailed, // the file could not be used, nor renamed; it must not be written over
        // The file holds more than the tasks allowed: records holds the first ones. The whole file now
        // also has the name keptAs and stays at its own name until the caller saves the shorter list
        // there (on a file system without hard links it is renamed); when no name could be given,
        // keptAs is empty, problem says why, and the file must not be written over.
        Capped
    };
    Status status = Missing;
    ReadResult::Status kind = ReadResult::Ok; // Bad or Newer for KeptAside and KeepFailed
    QList<TTaskRecord> records;
    QString keptAs;
    QString problem;
};

// Reads `path`. A file that cannot be used (unreadable, too large, Bad or Newer) is renamed
// "<path>.bad-<yyyyMMdd-HHmmss>" or "<path>.newer-<yyyyMMdd-HHmmss>" (with "-2", "-3" ... when that
// name is taken); nothing is written over. A file holding more than `maxTasks` sections gives its first
// `maxTasks` tasks and is kept as "<path>.full-<yyyyMMdd-HHmmss>" (Capped): a hard link, so that a
// program that ends before it saves the list it shows still finds the whole file at `path`.
LoadResult load(const QString &path, int maxTasks = MaxTasks);

// Writes `data` to a new temporary file beside `path`, flushes it to the disk and renames it over
// `path`, then flushes the folder; on failure the old file is untouched and `error` says why. The
// file keeps the mode of the one it replaces (see WriteFileWhole).
bool writeAtomically(const QString &path, const QByteArray &data, QString *error = nullptr);

// Escaping of titles and values (format 1): "\\" for a backslash, "\xHH" for a control character and
// for a blank at either end. unescape() leaves any other backslash as it stands.
QString escape(const QString &text);
QString unescape(const QString &text);

} // namespace TaskListFile
