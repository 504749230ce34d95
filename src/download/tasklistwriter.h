#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// Writes one list file (task.cfg) off the caller's thread. write() hands over the file's whole new
// content and returns at once; a worker thread writes it with TaskListFile::writeAtomically. Contents
// handed over while a write runs replace each other, so the newest content is written next and
// intermediate ones are skipped: the file on disk always ends at the newest content handed over.
//
// Construction, write(), waitForIdle() and destruction belong to one thread (the user-interface
// thread). `onResult` runs on the worker thread after each write (true, or false with the reason); it
// is never called once the writer has been destroyed.
class TaskListWriter
{
public:
    using ResultHandler = std::function<void(bool ok, const QString &error)>;

    explicit TaskListWriter(const QString &path, ResultHandler onResult = {});
    // Waits up to two seconds for the last content to be written; a write still running after that
    // (a disk that does not answer) is left to finish on its own, without holding up the caller.
    ~TaskListWriter();
    TaskListWriter(const TaskListWriter &) = delete;
    TaskListWriter &operator=(const TaskListWriter &) = delete;

    QString path() const { return m_path; }
    void write(const QByteArray &content);
    // Waits until every content handed over is on disk; false when `ms` passed first.
    bool waitForIdle(int ms);
    // Writes handed over so far that have reached the disk (tests and benchmarks).
    quint64 writesDone() const;

private:
    struct State;
    static void run(const std::shared_ptr<State> &s, const QString &path);

    QString m_path;
    std::shared_ptr<State> m_state;
};
