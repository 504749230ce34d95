#pragma once

#include <QString>

class IniDocument;

// The small files a download keeps beside its partial file: the segment file ("name.cfg") and the
// state file ("name.bkd.Status"). Their names come from the task's name, so what stands at such a name
// is never followed elsewhere: only a regular file of a sane size there is read, and a save replaces whatever
// stands at the name (a symbolic link included) instead of writing through it.

// The most bytes a segment or state file may have (ten parts with addresses of about 90 KB each fit).
// A larger file at the name is no file of this program and is not read.
constexpr qint64 MaxTaskFileBytes = 1024 * 1024;

enum class TaskFileRead {
    Read,       // `doc` holds the file
    Missing,    // nothing stands at the name
    NotAFile,   // a symbolic link (even a dangling one), pipe, folder or device stands there
    TooLarge,   // a regular file of more than MaxTaskFileBytes
    Unreadable, // it could not be opened or read
};

// Reads the segment or state file at `path` into `doc` through one descriptor, opened without following
// a link and without waiting for a pipe's writer, after fstat on that descriptor has shown a regular
// file of at most MaxTaskFileBytes: what is read is what was checked, whatever is swapped in at the name
// meanwhile. Anything but Read leaves `doc` empty and, when given, sets `why` to a short reason in
// English ("the state file" is `what` in it).
TaskFileRead ReadTaskFile(const QString &path, IniDocument &doc, const QString &what, QString *why = nullptr);

// Writes `doc` to a new file in the same folder, flushes it to the disk and renames it over `path`: a
// crash leaves the old or the new file, and a link at `path` is replaced, its target left untouched.
// False, with `error` when given, when the folder cannot take it or `path` is a folder.
bool SaveTaskFile(const IniDocument &doc, const QString &path, QString *error = nullptr);
