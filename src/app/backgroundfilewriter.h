#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// Keeps one list file on disk in step with the program's list, off the user-interface thread: each
// write() hands over the whole new content; a worker thread stores it with the given save function
// (whole file, flushed, renamed into place). Contents handed over while a save runs replace each
// other, so only the newest is stored next.
//
// Threads: write(), flush() and the destructor belong to the owner's thread; finished() is emitted
// there (queued) after each save. flush() and the destructor wait for the pending save: use them only
// where waiting is allowed (the program's exit).
class BackgroundFileWriter : public QObject
{
    Q_OBJECT

public:
    // Stores `content` at `path`; returns false with `error` set on failure.
    using SaveFunction = std::function<bool(const QString &path, const QByteArray &content, QString *error)>;

    BackgroundFileWriter(QString path, SaveFunction save, QObject *parent = nullptr);
    ~BackgroundFileWriter() override;

    QString path() const { return m_path; }
    // Queues `content` as the file's new content.
    void write(const QByteArray &content);
    // Waits until everything queued is stored; the last save's result.
    bool flush(QString *error = nullptr);

signals:
    // After a save: whether it succeeded and, if not, why.
    void finished(bool ok, const QString &error);

private:
    void run();

    const QString m_path;
    const SaveFunction m_save;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::optional<QByteArray> m_pending;
    bool m_busy = false;
    bool m_stop = false;
    bool m_lastOk = true;
    QString m_lastError;
    std::thread m_thread;
};
