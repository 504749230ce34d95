#pragma once

#include "partialfile.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unistd.h>

// Partial files' flushes held on the disk until the test lets them go, so that what a test does
// meanwhile happens for certain while a flush (a pause's save, say) is still running. Install
// operations() with a scoped replacement of PartialFile::operations(); `entered` counts the flushes
// that have begun. Include only where the download engine is linked.
struct HeldDisk
{
    static inline std::mutex mutex;
    static inline std::condition_variable released;
    static inline bool free = false;
    static inline std::atomic<int> entered{0};

    static PartialFile::Operations operations()
    {
        PartialFile::Operations ops = PartialFile::operations();
        ops.fdatasync = [](int fd) {
            ++entered;
            std::unique_lock<std::mutex> lock(mutex);
            released.wait_for(lock, std::chrono::seconds(60), [] { return free; }); // a guard only
            return ::fdatasync(fd);
        };
        return ops;
    }
    static void hold()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        free = false;
        entered = 0;
    }
    static void release()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            free = true;
        }
        released.notify_all();
    }
    // Puts operations() in place for its lifetime.
    struct Installed
    {
        Installed() : saved(PartialFile::operations()) { PartialFile::operations() = operations(); }
        ~Installed() { PartialFile::operations() = saved; }
        Installed(const Installed &) = delete;
        Installed &operator=(const Installed &) = delete;
        PartialFile::Operations saved;
    };
    // Lets the disk go however the test ends, before what it holds is destroyed.
    struct Releaser
    {
        ~Releaser() { release(); }
    };
};
