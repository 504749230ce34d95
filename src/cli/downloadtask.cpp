#include "downloadtask.h"

#include "configinfo.h"
#include "helpers.h"
#include "terminaltext.h"
#include "tjob.h"
#include "tjobrow.h"
#include "windowmessage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

int s_signalPipe[2] = {-1, -1};

void onSignal(int sig)
{
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(s_signalPipe[1], &b, 1);
}

// The task's row as one console line: rewritten in place on a terminal, printed every few seconds
// otherwise. Goes to stderr, so stdout carries only the final path.
class ConsoleRow : public TJobRow
{
public:
    ConsoleRow() : m_tty(::isatty(STDERR_FILENO)) { m_clock.start(); }

    void setCellText(Column column, const QString &text) override
    {
        m_cells[column] = text.trimmed();
        if (column == Progress || column == Speed || column == Size)
            show(false);
    }
    void setStateImage(int) override {}
    void deleteRow() override {}

    void show(bool force)
    {
        const qint64 now = m_clock.elapsed();
        if (!force && now - m_last < (m_tty ? 200 : 5000))
            return;
        m_last = now;
        const QString line =
            QStringLiteral("%1  %2  %3  %4")
                .arg(m_cells[File], m_cells[Size].isEmpty() ? QStringLiteral("?") : m_cells[Size],
                     m_cells[Progress].isEmpty() ? QStringLiteral("0.0%") : m_cells[Progress],
                     m_cells[Speed].isEmpty() ? QStringLiteral("0.00 KB/s") : m_cells[Speed]);
        if (m_tty)
            std::fprintf(stderr, "\r%-78s", qPrintable(line));
        else
            std::fprintf(stderr, "%s\n", qPrintable(line));
        m_shown = true;
    }

    void endLine()
    {
        if (m_tty && m_shown)
            std::fputc('\n', stderr);
        m_shown = false;
    }

private:
    QString m_cells[5];
    bool m_tty;
    bool m_shown = false;
    QElapsedTimer m_clock;
    qint64 m_last = -100000;
};

// Receives the job's end message and does the final rename, as the download list does.
class FetchReceiver : public QObject
{
public:
    explicit FetchReceiver(TJob *job) : m_job(job) {}
    int exitCode = 1;
    QString finalPath;

protected:
    void customEvent(QEvent *event) override
    {
        if (int(event->type()) != WindowMessage::WM_DOWNJOBEND)
            return;
        const auto *msg = static_cast<WindowMessageEvent *>(event);
        if (msg->lParam() != 0)
            return;
        // Only the task's own partial file becomes the result; a file that stands at the final name
        // is someone else's and is never reported.
        QString error;
        if (m_job->RenameToFinalName(&error)) {
            finalPath = m_job->Item.SaveDir + m_job->Item.FileName;
            exitCode = 0;
        } else {
            std::fprintf(stderr, "vireo-cli: %s\n", TerminalText(error).toUtf8().constData());
            exitCode = 1;
        }
        QCoreApplication::exit(exitCode);
    }

private:
    TJob *m_job;
};

} // namespace

int RunConsoleDownload(const TConsoleDownload &task)
{
    TConfigInfo config;
    LoadConfig(config);

    ConsoleRow row; // outlives the job, which may still write to it while it goes
    TJob job;
    FetchReceiver receiver(&job);
    job.ListItem = &row;
    job.MainWnd = &receiver;
    job.JobIndex = 0;
    job.SiteKind = task.SiteKind;
    job.Item.URL = task.URL;
    job.Item.SaveDir = IncludeBackslash(QDir(task.SaveDir).absolutePath());
    job.Item.FileName = task.FileName;
    job.Item.FileExt = task.FileExt;
    job.Config = config;
    job.StallLimitSeconds = config.TimeOut * 60;

    bool stopping = false;
    QObject::connect(&job, &TJob::stateChanged, &receiver, [&](TJob *j) {
        if (j->State == TJob::Failed && !stopping)
            QMetaObject::invokeMethod(
                qApp, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    });

    if (::pipe2(s_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return 1;
    QSocketNotifier signalNotifier(s_signalPipe[0], QSocketNotifier::Read);
    int signalExit = 0;
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &receiver, [&] {
        unsigned char sig = 0;
        if (::read(s_signalPipe[0], &sig, 1) != 1 || stopping)
            return;
        stopping = true;
        signalExit = 128 + sig;
        job.StopAndSave();
        QCoreApplication::exit(signalExit);
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    job.Start();
    const int code = QCoreApplication::exec();
    row.show(true);
    row.endLine();

    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    ::close(s_signalPipe[0]);
    ::close(s_signalPipe[1]);

    if (signalExit)
        return signalExit;
    if (code == 0 && receiver.exitCode == 0) {
        std::printf("%s\n", qPrintable(receiver.finalPath));
        return 0;
    }
    if (job.State == TJob::Failed)
        for (const QString &line : job.Log)
            std::fprintf(stderr, "%s\n", TerminalText(line).toUtf8().constData());
    return 1;
}
