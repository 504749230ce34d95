// Conversion threads run below the user-interface thread: those made inside ConversionPriority::creating,
// and those named as conversion threads that lowerCreated finds later.
#include "conversionpriority.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

// A thread that reports its id and waits until released.
class Parked
{
public:
    // Starts the thread, then blocks until the thread has stored its kernel id, so nice() and
    // name() always act on a real thread once construction returns. The thread first renames
    // itself when `name` is given, then publishes its id and notifies, then stays parked until the
    // destructor releases it.
    explicit Parked(const char *name = nullptr)
        : m_thread([this, name] {
              if (name)
                  ::prctl(PR_SET_NAME, name, 0, 0, 0);
              std::unique_lock lock(m_lock);
              m_tid = int(::syscall(SYS_gettid));
              m_changed.notify_all();
              // Keeping the thread alive is what lets the test read its priority and name later;
              // it returns only once m_released is set.
              m_changed.wait(lock, [this] { return m_released; });
          })
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] { return m_tid != 0; });
    }
    // Sets the flag under the lock and only then notifies, so the parked thread cannot miss the
    // release, and joins before the members it uses go away.
    ~Parked()
    {
        {
            std::lock_guard lock(m_lock);
            m_released = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    int nice() const
    {
        // getpriority can legitimately return -1, so success is judged by errno, which is cleared
        // first; -100 lies outside the nice range, so a failed read never matches a real priority.
        errno = 0;
        const int n = ::getpriority(PRIO_PROCESS, id_t(m_tid));
        return errno == 0 ? n : -100;
    }
    std::string name() const
    {
        char path[64];
        // The comm file holds the thread's name followed by a newline, which is stripped below.
        std::snprintf(path, sizeof path, "/proc/self/task/%d/comm", m_tid);
        FILE *f = std::fopen(path, "r");
        char text[32] = {};
        if (f) {
            if (!std::fgets(text, sizeof text, f))
                text[0] = 0;
            std::fclose(f);
        }
        std::string s(text);
        if (!s.empty() && s.back() == '\n')
            s.pop_back();
        return s;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_tid = 0;
    bool m_released = false;
    // Declared last on purpose: members start in declaration order, so the mutex, condition, id
    // and flag exist before the thread body runs and touches them.
    std::thread m_thread;
};

std::string ownName()
{
    // PR_GET_NAME writes at most 16 bytes; the 17th zeroed byte keeps the buffer terminated.
    char name[17] = {};
    ::prctl(PR_GET_NAME, name, 0, 0, 0);
    return name;
}

} // namespace

TEST(ConversionPriority, ThreadsMadeInsideRunBelowTheCallerWhoKeepsItsNameAndPriority)
{
    errno = 0;
    const int ownNice = ::getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    // If the caller already sits at kNice, a lowered thread could not be told apart from an
    // untouched one.
    if (ownNice >= ConversionPriority::kNice)
        GTEST_SKIP() << "this test already runs at the conversions' priority";
    const std::string name = ownName();

    // Made before creating(), so it must keep the caller's priority.
    Parked outside;
    std::unique_ptr<Parked> inside;
    ConversionPriority::creating([&] { inside = std::make_unique<Parked>(); });
    EXPECT_EQ(inside->nice(), ConversionPriority::kNice);
    EXPECT_EQ(inside->name(), ConversionPriority::kThreadName);
    EXPECT_EQ(outside.nice(), ownNice) << "a thread made elsewhere keeps its priority";
    // The caller's own priority and name must come back unchanged after creating() returns.
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), ownNice);
    EXPECT_EQ(ownName(), name);

    // A conversion thread that made its own before it was lowered: found by its inherited name.
    Parked late(ConversionPriority::kThreadName);
    // Differently named, so lowerCreated must leave it at the caller's priority.
    Parked other("other");
    EXPECT_EQ(late.nice(), ownNice);
    // Lowers the threads already running that carry kThreadName, here `late`, long after they were
    // made.
    ConversionPriority::lowerCreated();
    EXPECT_EQ(late.nice(), ConversionPriority::kNice);
    EXPECT_EQ(other.nice(), ownNice);
}
