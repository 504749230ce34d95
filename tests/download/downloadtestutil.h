#pragma once

#include "messagerecorder.h"
#include "partialfile.h"
#include "testwebserver.h"
#include "tjobrow.h"
#include "windowmessage.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QStringList>

#include <cerrno>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <utility>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

// Runs the event loop until `done` holds. The deadline only keeps a broken build from hanging the
// suite; it is not a speed check.
inline bool runUntil(const std::function<bool()> &done, int guardMs = 60000)
{
    QDeadlineTimer deadline(guardMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(data);
}

// The Range headers of the logged requests whose path starts with `pathPrefix`, in order ("" for a
// request without one).
inline QStringList loggedRanges(const TestWebServer &server, const QString &pathPrefix)
{
    QStringList out;
    for (const QJsonValue &v : server.requestLog()) {
        const QJsonObject o = v.toObject();
        if (o.value("path").toString().startsWith(pathPrefix))
            out << (o.value("range").isString() ? o.value("range").toString() : QString());
    }
    return out;
}

// First byte asked for by a "bytes=a-b" header, or -1.
inline qint64 rangeStart(const QString &range)
{
    if (!range.startsWith("bytes="))
        return -1;
    return range.mid(6, range.indexOf('-') - 6).toLongLong();
}

// A row that remembers what the job wrote into it.
class RecordingRow : public TJobRow
{
public:
    void setCellText(Column column, const QString &text) override { cells[column] = text; }
    void setStateImage(int image) override { images << image; }
    void deleteRow() override { deleted = true; }

    QMap<int, QString> cells;
    QList<int> images;
    bool deleted = false;
};

using EndReceiver = MessageRecorder<WindowMessage::WM_DOWNJOBEND>;

// Replaces the partial files' system calls for its lifetime (a disk that fails), restoring them after.
class ScopedFileOperations
{
public:
    explicit ScopedFileOperations(const PartialFile::Operations &ops) : m_saved(PartialFile::operations())
    {
        PartialFile::operations() = ops;
    }
    ~ScopedFileOperations() { PartialFile::operations() = m_saved; }
    ScopedFileOperations(const ScopedFileOperations &) = delete;
    ScopedFileOperations &operator=(const ScopedFileOperations &) = delete;

private:
    PartialFile::Operations m_saved;
};

// The system calls with one of them failing with `error`.
inline PartialFile::Operations failingWrite()
{
    PartialFile::Operations ops = PartialFile::operations();
    ops.pwrite = [](int, const void *, size_t, off_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    return ops;
}
inline PartialFile::Operations failingSync()
{
    PartialFile::Operations ops = PartialFile::operations();
    ops.fdatasync = [](int) {
        errno = EIO;
        return -1;
    };
    return ops;
}
inline PartialFile::Operations failingClose()
{
    PartialFile::Operations ops = PartialFile::operations();
    ops.close = [](int fd) {
        ::close(fd);
        errno = EIO;
        return -1;
    };
    return ops;
}
