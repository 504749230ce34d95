#include "downloadtask.h"

#include "clioutput.h"
#include "configinfo.h"
#include "helpers.h"
#include "progressbar.h"
#include "terminaltext.h"
#include "tjob.h"
#include "tjobrow.h"
#include "windowmessage.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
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

// The task's row on the console (see ConsoleProgress): a bar on a terminal, today's plain line every
// few seconds otherwise, JSON progress objects, or nothing. Goes to stderr (JSON: stdout), so stdout's
// plain lines carry only the final path.
class ConsoleRow : public TJobRow
{
public:
    const TJob *job = nullptr; // set once the job exists; read for the byte counts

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
        if (!job)
            return;
        const bool parts = job->SiteKind == 0 || job->SiteKind == 2;
        const qint64 done = parts ? job->Transfer->TotalCount : job->Received;
        const qint64 total = parts ? job->Transfer->ContentLength : job->ContentLength;
        const QString name = TerminalText(m_cells[File].isEmpty() ? job->Item.FileName : m_cells[File]);
        const QString line =
            QStringLiteral("%1  %2  %3  %4")
                .arg(name, m_cells[Size].isEmpty() ? QStringLiteral("?") : m_cells[Size],
                     m_cells[Progress].isEmpty() ? QStringLiteral("0.0%") : m_cells[Progress],
                     m_cells[Speed].isEmpty() ? QStringLiteral("0.00 KB/s") : m_cells[Speed]);
        m_progress.update(name, done, total, line, force);
    }

    void endLine() { m_progress.finish(); }

private:
    QString m_cells[5];
    ConsoleProgress m_progress;
};

// Receives the job's end message and does the final rename, as the download list does.
class FetchReceiver : public QObject
{
public:
    explicit FetchReceiver(TJob *job) : m_job(job) {}
    int exitCode = 1;
    QString finalPath;
    QString error;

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
        if (m_job->RenameToFinalName(&error)) {
            finalPath = m_job->Item.SaveDir + m_job->Item.FileName;
            exitCode = 0;
        } else {
            error = QStringLiteral("vireo-cli: ") + error; // shown after the task's last progress line
            exitCode = 1;
        }
        QCoreApplication::exit(exitCode);
    }

private:
    TJob *m_job;
};

// A failed download's partial file that the same command could not continue from: it starts such a
// download anew, so the file is left only when it holds something. A one-request download's file holds
// the beginning of the document; a ranged one's is of use only with its segment file.
void dropUnusablePartial(const TJob &job)
{
    const QString partial = job.OwnedPartial;
    if (partial.isEmpty())
        return;
    const QString segmentFile = job.segmentPath();
    const QFileInfo info(partial);
    if (!info.isFile() || info.isSymLink() || QFileInfo(segmentFile).exists() ||
        QFileInfo(segmentFile).isSymLink())
        return;
    if (info.size() == 0 || !job.wholeFile())
        QFile::remove(partial);
}

} // namespace

int RunConsoleDownload(const TConsoleDownload &task)
{
    TConfigInfo config;
    LoadConfig(config);

    ConsoleRow row; // outlives the job, which may still write to it while it goes
    TJob job;
    FetchReceiver receiver(&job);
    job.ListItem = &row;
    row.job = &job;
    job.MainWnd = &receiver;
    job.JobIndex = 0;
    job.SiteKind = task.SiteKind;
    job.Item.URL = task.URL;
    job.Item.SaveDir = IncludeBackslash(QDir(task.SaveDir).absolutePath());
    job.Item.FileName = task.FileName;
    job.Item.FileExt = task.FileExt;
    job.Config = config;
    job.StallLimitSeconds = config.TimeOut * 60;
    if (task.MaxRetries > 0)
        job.Transfer->MaxRetries = task.MaxRetries;
    if (task.RetryDelayMs >= 0)
        job.Transfer->RetryDelayMs = task.RetryDelayMs;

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
    row.job = nullptr;

    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    ::close(s_signalPipe[0]);
    ::close(s_signalPipe[1]);

    if (signalExit)
        return signalExit;
    if (code == 0 && receiver.exitCode == 0) {
        CliOutput::result(TerminalText(receiver.finalPath), "done",
                          {{QStringLiteral("path"), receiver.finalPath}, {QStringLiteral("url"), task.URL}});
        return 0;
    }
    if (!receiver.error.isEmpty())
        CliOutput::error(receiver.error);
    if (job.State == TJob::Failed) {
        job.WaitForFiles(QDeadlineTimer(QDeadlineTimer::Forever)); // the segment file of what arrived
        dropUnusablePartial(job);
        for (const QString &line : job.Log)
            CliOutput::error(line);
    }
    return 1;
}
