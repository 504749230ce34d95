#pragma once

#include "filelock.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <sys/types.h>

class QThreadPool;

// The open file a transfer writes into. Opened without sharing: the descriptor holds an exclusive
// advisory lock (FileLock) for as long as it is open, so IsFileInUse() sees it from this or any other
// process. Only a regular file is ever opened: a symbolic link (even one that points nowhere yet), a
// folder, a device or a pipe at the path is refused, so a download never writes outside its folder.
// Writers share it through std::shared_ptr; the file closes with the last holder, or earlier with
// close(). Writes go straight to their offset (pwrite), with no buffering of their own. writeAt() and
// sync() may run on different threads at once.
class PartialFile
{
public:
    enum Mode {
        OpenExisting, // read and write an existing file; fails when it does not exist
        Create,       // create the file, or empty an existing one
    };

    // Throws DownloadError ("FileOpenError" / "FileCreateError") when the file cannot be opened, is not
    // a regular file, or another holder has it locked.
    static std::shared_ptr<PartialFile> open(const QString &path, Mode mode);
    ~PartialFile();
    PartialFile(const PartialFile &) = delete;
    PartialFile &operator=(const PartialFile &) = delete;

    // Writes all `len` bytes at `offset`; false (with errorText()) on failure.
    bool writeAt(qint64 offset, const char *data, qint64 len);
    // Flushes the written data to the disk; false (with errorText()) when the disk did not take it.
    bool sync();
    // Releases the lock and closes the file; false (with errorText()) when the close reports an error
    // (data that never reached the disk). Later calls, and the destructor, do nothing.
    bool close();
    bool truncate(qint64 size);
    qint64 size() const;
    QString path() const { return m_path; }
    QString errorText() const;

    // Flushes the data of the regular file at `path` to the disk, without taking it; false (with
    // `error`) when it cannot.
    static bool syncPath(const QString &path, QString *error);

    // The one pool on which partial files are flushed off the event loop, shared by every task and
    // transfer of the process (at most four flushes at once).
    static QThreadPool &syncPool();

    // The system calls behind the class, which a test replaces to play a failing disk.
    struct Operations
    {
        ssize_t (*pwrite)(int fd, const void *data, size_t len, off_t offset);
        int (*fdatasync)(int fd);
        int (*close)(int fd);
    };
    static Operations &operations();

private:
    PartialFile(int fd, const QString &path);
    void setErrno(int error);

    std::atomic<int> m_fd{-1}; // writes come from one thread; sync() and close() from any
    QString m_path;
    mutable std::mutex m_mutex; // m_error, and the closing of m_fd against a flush taking its copy
    QString m_error;
    FileLock m_lock;
};
