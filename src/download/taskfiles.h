#pragma once

#include <QString>

class IniDocument;

// The small files a download keeps beside its partial file: the segment file ("name.cfg") and the
// state file ("name.bkd.Status"). Their names come from the task's name, so what stands at such a name
// is never followed elsewhere: only a regular file there is read, and a save replaces whatever stands
// at the name (a symbolic link included) instead of writing through it.

// True when `path` itself is a regular file (a symbolic link to one is not).
bool IsPlainTaskFile(const QString &path);

// Writes `doc` to a new file in the same folder, flushes it to the disk and renames it over `path`: a
// crash leaves the old or the new file, and a link at `path` is replaced, its target left untouched.
// False, with `error` when given, when the folder cannot take it or `path` is a folder.
bool SaveTaskFile(const IniDocument &doc, const QString &path, QString *error = nullptr);
