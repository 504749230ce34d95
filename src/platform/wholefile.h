#pragma once

#include <QByteArray>
#include <QString>

// Writes `data` as the whole content of `path`: into a new temporary file beside it, flushed to the
// disk, renamed over `path` (a symbolic link at `path` is replaced, never written through), then the
// folder is flushed. A crash leaves the old file or the new one, never half of one; on failure the
// old file is untouched, no temporary file is left and `error` says why.
//
// The new file has the mode of the regular file it replaces (through a link: the link's target),
// else the one a newly created file gets (0666 less the umask). Any thread.
bool WriteFileWhole(const QString &path, const QByteArray &data, QString *error = nullptr);
