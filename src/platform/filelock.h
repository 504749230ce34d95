#pragma once

#include <QString>

// An exclusive advisory lock on an open file (flock). While a FileLock holds a file, IsFileInUse()
// reports it in use, from this process or any other. The lock goes with the descriptor: it is
// released by unlock(), by the destructor, or when the process ends.
class FileLock
{
public:
    FileLock() = default;
    ~FileLock() { unlock(); }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Takes the lock on the open descriptor `fd` (not owned). False when another holder has it.
    bool lock(int fd);
    void unlock();
    bool isLocked() const { return m_fd >= 0; }

    // True when some descriptor holds an exclusive lock on the file at `path`.
    static bool isLockedByOther(const QString &path);

private:
    int m_fd = -1;
};
