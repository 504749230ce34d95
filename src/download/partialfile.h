#pragma once

#include "filelock.h"

#include <QString>

#include <memory>

// The open file a transfer writes into. Opened without sharing: the descriptor holds an exclusive
// advisory lock (FileLock) for as long as the object lives, so IsFileInUse() sees it from this or any
// other process. Writers share it through std::shared_ptr; the file closes with the last holder.
// Writes go straight to their offset (pwrite), with no buffering of their own. writeAt() and sync()
// may run on different threads at once.
class PartialFile
{
public:
    enum Mode {
        OpenExisting, // read and write an existing file; fails when it does not exist
        Create,       // create the file, or empty an existing one
    };

    // Throws DownloadError ("FileOpenError" / "FileCreateError") when the file cannot be opened or
    // another holder has it locked.
    static std::shared_ptr<PartialFile> open(const QString &path, Mode mode);
    ~PartialFile();
    PartialFile(const PartialFile &) = delete;
    PartialFile &operator=(const PartialFile &) = delete;

    // Writes all `len` bytes at `offset`; false (with errorText()) on failure.
    bool writeAt(qint64 offset, const char *data, qint64 len);
    // Flushes the written data to the disk.
    bool sync();
    bool truncate(qint64 size);
    qint64 size() const;
    QString path() const { return m_path; }
    QString errorText() const { return m_error; }

private:
    PartialFile(int fd, const QString &path);

    int m_fd = -1;
    QString m_path;
    QString m_error;
    FileLock m_lock;
};
