/*
 * creating() lends kThreadName to the calling thread while `call` runs, so the threads it makes
 * inherit the name; lowerCreated() then finds those threads by their comm under /proc/self/task.
 */
#include "conversionpriority.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace ConversionPriority {

void creating(const std::function<void()> &call)
{
    // PR_GET_NAME writes up to 16 bytes, terminator included.
    char name[17] = {};
    const bool named = ::prctl(PR_GET_NAME, name, 0, 0, 0) == 0;
    if (named)
        ::prctl(PR_SET_NAME, kThreadName, 0, 0, 0);
    call();
    if (named)
        ::prctl(PR_SET_NAME, name, 0, 0, 0);
    lowerCreated();
}

void lowerCreated()
{
    // A comm file ends in a newline, so the name is compared with one appended.
    const QByteArray wanted = QByteArray(kThreadName) + '\n';
    const QStringList tids =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : tids) {
        bool ok = false;
        const int tid = entry.toInt(&ok);
        if (!ok)
            continue;
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll() != wanted)
            continue; // gone meanwhile, or not one of ours
        // errno is cleared first because -1 is a valid nice value.
        errno = 0;
        const int nice = ::getpriority(PRIO_PROCESS, id_t(tid));
        // Only threads above kNice are changed, so none is ever raised.
        if (errno == 0 && nice < kNice)
            ::setpriority(PRIO_PROCESS, id_t(tid), kNice);
    }
}

} // namespace ConversionPriority
