#include "downloadlist.h"

#include "configinfo.h"
#include "downloaderror.h"
#include "downloadlistview.h"
#include "errorbox.h"
#include "finalfile.h"
#include "helpers.h"
#include "lang.h"
#include "pictures.h"
#include "tasklistfile.h"
#include "tasklistwriter.h"
#include "tfrm_del.h"
#include "tfrm_main.h"
#include "tjob.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTreeWidgetItem>

namespace {

const QString kMessage = QStringLiteral("Message");
const QString kTaskFile = QStringLiteral("task.cfg");
constexpr int kRepaintMs = 100;
// How long the exit waits for the running tasks' flushes and segment files, all together.
constexpr int kExitFilesMs = 5000;

QString msgText(const char *key, const char *def)
{
    return GetLangText(kMessage, QString::fromLatin1(key), QString::fromUtf8(def));
}

// The transfer a loaded task gets from its address.
int siteKindOf(const QString &address)
{
    const QString lower = address.toLower();
    if (lower.contains(QLatin1String("youtube")))
        return 1;
    if (lower.contains(QLatin1String("google")))
        return 0;
    if (lower.contains(QLatin1String("mccont")))
        return 2;
    return 3;
}

// The extension of a file name from its last dot, with the dot; "" without one.
QString extensionOf(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : fileName.mid(dot);
}

} // namespace

DownloadList::DownloadList(DownloadListView *view, const TConfigInfo &config, QWidget *window)
    : m_view(view), m_config(config), m_window(window)
{
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(0);
    connect(&m_saveTimer, &QTimer::timeout, this, &DownloadList::saveNow);
    m_repaintTimer.setSingleShot(true);
    m_repaintTimer.setInterval(kRepaintMs);
    connect(&m_repaintTimer, &QTimer::timeout, this, &DownloadList::repaintRows);
}

DownloadList::~DownloadList()
{
    m_destroying = true;
    m_saveTimer.stop();
    m_repaintTimer.stop();
    delete m_removeDialog.data();
    m_jobs.clear(); // each removes its row, if it still has one, and gives up its name
    m_rows.clear();
    m_writer.reset();
}

int DownloadList::maxJob() const
{
    return qMax(1, m_config.MaxJob);
}

QString DownloadList::taskFilePath() const
{
    return m_config.SettingsPath + kTaskFile;
}

// ---- tasks ----

TJob *DownloadList::addTask(const QString &title, const TDownItemInfo &item, int siteKind,
                            const QStringList &cells)
{
    const int index = int(m_jobs.size());
    QTreeWidgetItem *viewRow =
        m_view->addRow(QStringList{title} + cells + QStringList{item.URL}, Pictures::StateWaiting);
    DownloadListView::setRowJob(viewRow, index);
    DownloadRow::Listener *listener = this;
    m_rows.push_back(std::make_unique<DownloadRow>(listener, viewRow, m_rowsDrawNothing));

    auto job = std::make_unique<TJob>();
    job->JobIndex = index;
    job->ListItem = m_rows.back().get();
    job->MainWnd = m_window;
    job->SiteKind = siteKind;
    job->Item = item;
    job->Config = m_config;
    job->StallLimitSeconds = qMax(0, m_config.TimeOut) * 60;
    job->Claims = &m_claims;
    // A name another listed task holds stays that task's: the new one settles on a free name of its own
    // when it starts, so a task waiting under a loaded task's name never takes that task's data.
    if (!m_claims.heldByOther(item.SaveDir + item.FileName, job.get()))
        m_claims.claim(job.get(), item.SaveDir + item.FileName);
    connect(job.get(), &TJob::stateChanged, this, &DownloadList::jobStateChanged);
    m_jobs.push_back(std::move(job));
    m_removeFiles.push_back(false);
    return m_jobs.back().get();
}

TJob *DownloadList::AppendDownJob(const QString &title, const TDownItemInfo &item, int siteKind)
{
    TJob *job = addTask(title, item, siteKind,
                        {QString(), QString(), QString(), QStringLiteral("0%"), QStringLiteral("0")});
    if (CountRunningJobs() < maxJob())
        job->Start();
    else
        job->SetState(TJob::Waiting);
    scheduleSave();
    return job;
}

int DownloadList::CountRunningJobs() const
{
    int running = 0;
    for (const auto &job : m_jobs)
        if (job && job->State == TJob::Downloading && job->Active)
            ++running;
    return running;
}

void DownloadList::StartWaitingJobs()
{
    // A task whose start waits for its pause to be saved takes its place already.
    const auto taken = [this] {
        int n = CountRunningJobs();
        for (const auto &job : m_jobs)
            if (job && job->ListItem && job->State != TJob::Downloading && job->continuationPending())
                ++n;
        return n;
    };
    int running = taken();
    for (const auto &job : m_jobs) {
        if (running >= maxJob())
            return;
        if (job && job->ListItem && job->State == TJob::Waiting && !job->Removing &&
            !job->continuationPending()) {
            job->Start();
            // A start that fails at once leaves its place free.
            running = taken();
        }
    }
}

TJob *DownloadList::jobOfRow(const QTreeWidgetItem *row) const
{
    const int index = DownloadListView::rowJob(row);
    if (index < 0 || index >= int(m_jobs.size()))
        return nullptr;
    TJob *job = m_jobs[size_t(index)].get();
    return job && job->ListItem ? job : nullptr;
}

DownloadRow *DownloadList::rowOf(const TJob *job) const
{
    if (!job || job->JobIndex < 0 || job->JobIndex >= int(m_rows.size()))
        return nullptr;
    return m_rows[size_t(job->JobIndex)].get();
}

TJob *DownloadList::selectedJob() const
{
    return jobOfRow(m_view->selectedRow());
}

void DownloadList::jobStateChanged()
{
    scheduleSave();
    const int running = CountRunningJobs();
    if (running != m_lastRunning) {
        m_lastRunning = running;
        emit runningCountChanged(running);
    }
}

// ---- commands ----

void DownloadList::startCommand()
{
    TJob *job = selectedJob();
    // A live transfer is never started a second time.
    if (!job || job->State == TJob::Downloading)
        return;
    if (CountRunningJobs() >= maxJob()) {
        job->SetState(TJob::Waiting);
        return;
    }
    if (job->State == TJob::Stopped) {
        try {
            job->Resume();
        } catch (const DownloadError &e) {
            job->AddLog(msgText("ResumeFail", "Unable to resume download.") + QLatin1Char(' ') +
                        e.className() + QStringLiteral(": ") + e.message());
            OpenErrorBox(m_window, msgText("ResumeFail", "Unable to resume download.") + QLatin1Char('\n') +
                                       e.message());
        }
        return;
    }
    job->Start();
}

void DownloadList::pauseCommand()
{
    TJob *job = selectedJob();
    if (!job || job->State != TJob::Downloading)
        return;
    try {
        job->Pause();
    } catch (const DownloadError &e) {
        OpenErrorBox(m_window, e.message());
    }
}

void DownloadList::removeCommand()
{
    if (m_removeDialog)
        return;
    if (TJob *job = selectedJob())
        askRemove({job->JobIndex});
}

void DownloadList::removeAllCommand()
{
    if (m_removeDialog || m_view->topLevelItemCount() == 0)
        return;
    // The tasks listed now, from the last to the first; tasks added while the dialog is open stay.
    std::vector<int> indexes;
    for (int i = int(m_jobs.size()) - 1; i >= 0; --i)
        if (m_jobs[size_t(i)]->ListItem)
            indexes.push_back(i);
    if (!indexes.empty())
        askRemove(indexes);
}

void DownloadList::askRemove(const std::vector<int> &indexes)
{
    auto *dialog = new TFrm_del(m_window);
    dialog->Config = m_config;
    m_removeDialog = dialog;
    const bool single = indexes.size() == 1;
    dialog->ask(this, [this, indexes, single](const TFrm_del &d) {
        if (d.Confirmed)
            for (int index : indexes)
                removeTask(index, d.RemoveFiles);
        if (single)
            StartWaitingJobs();
    });
}

void DownloadList::removeTask(int index, bool removeFiles)
{
    if (index < 0 || index >= int(m_jobs.size()))
        return;
    TJob *job = m_jobs[size_t(index)].get();
    // Gone meanwhile: finished, or removed by another command.
    if (!job->ListItem || job->Removing || job->State == TJob::Done)
        return;
    m_removeFiles[size_t(index)] = removeFiles;
    job->Remove();
}

// ---- end of a task ----

void DownloadList::DownJobEnd(int index, int what)
{
    const int running = CountRunningJobs();
    if (running <= 0) {
        m_lastRunning = 0;
        emit runningCountChanged(0);
    }
    if (index < 0 || index >= int(m_jobs.size()) || !m_jobs[size_t(index)])
        return;
    TJob *job = m_jobs[size_t(index)].get();
    if (what == 1) {
        // Only the files this task made or loaded go, never another task's.
        if (m_removeFiles[size_t(index)] && !job->OwnedPartial.isEmpty()) {
            QFile::remove(job->OwnedPartial);
            QFile::remove(job->OwnedPartial + QStringLiteral(".Status"));
        }
        m_claims.release(job);
    } else if (!job->Removing && job->ListItem) {
        finishTask(job);
    }
    scheduleSave();
    StartWaitingJobs();
}

void DownloadList::finishTask(TJob *job)
{
    const QString folder = job->Item.SaveDir;
    const TFinalFile final = MovePartialToFinal(folder, job->Item.FileName, [this, job](const QString &path) {
        return m_claims.heldByOther(path, job);
    });
    if (final.Moved) {
        job->Item.FileName = final.FileName;
        job->FullPath = folder + final.FileName;
        job->OwnedPartial.clear();
    } else {
        // The data stays in its partial file, which no later task of the name may empty: this task
        // keeps the name for the run, and a segmented one records its finished parts again, so a
        // later start of the name finds the document complete instead of creating the file anew.
        job->KeepFinishedData();
        OpenErrorBox(m_window,
                     msgText("MoveFail", "The downloaded file could not be given its name. Its data is in") +
                         QLatin1Char('\n') + folder + final.FileName + QStringLiteral("\n") + final.Error);
    }
    if (m_hooks.playCompleteSound)
        m_hooks.playCompleteSound();
    const QTreeWidgetItem *item = rowOf(job)->item();
    const QString title = item ? item->text(DownloadListView::Title) : QString();
    if (m_hooks.addManagedFile)
        m_hooks.addManagedFile(final.FileName, title, job->Item.FileExt, folder);
    job->DeleteListItem();
    if (m_hooks.showNotice)
        m_hooks.showNotice(1, folder + final.FileName,
                           final.FileName + QLatin1Char('\r') + msgText("DownDone", "Download completed."));
    // The final file now exists: its name is taken without a claim.
    if (final.Moved)
        m_claims.release(job);
}

// ---- rows ----

void DownloadList::rowChanged(DownloadRow *row)
{
    m_dirtyRows.push_back(row);
    if (!m_repaintTimer.isActive())
        m_repaintTimer.start();
}

void DownloadList::sizeLearned(DownloadRow *)
{
    scheduleSave();
}

void DownloadList::rowDeleted(DownloadRow *row)
{
    std::erase(m_dirtyRows, row);
    scheduleSave();
}

void DownloadList::repaintRows()
{
    std::vector<DownloadRow *> rows;
    rows.swap(m_dirtyRows);
    for (DownloadRow *row : rows)
        row->flush();
}

void DownloadList::flushRows()
{
    m_repaintTimer.stop();
    repaintRows();
}

// ---- task file ----

QByteArray DownloadList::taskFileContent() const
{
    QList<TTaskRecord> records;
    for (const auto &job : m_jobs) {
        if (!job || !job->ListItem)
            continue;
        const QTreeWidgetItem *item = m_rows[size_t(job->JobIndex)]->item();
        TTaskRecord r;
        r.Title = item ? item->text(DownloadListView::Title) : QString();
        r.SaveDir = job->Item.SaveDir;
        r.FileName = job->Item.FileName;
        r.Download = job->Item.URL;
        r.Size = job->Item.Size;
        records.append(r);
    }
    return TaskListFile::compose(records);
}

void DownloadList::scheduleSave()
{
    if (m_saveBlocked || m_exitSaved || m_destroying)
        return;
    if (!m_saveTimer.isActive())
        m_saveTimer.start();
}

void DownloadList::saveNow()
{
    if (m_saveBlocked || m_exitSaved || m_destroying || m_config.SettingsPath.isEmpty())
        return;
    const QByteArray content = taskFileContent();
    // A change that leaves the list's file as it is (a size of unknown length growing, a picture)
    // writes nothing.
    if (m_writer && m_writer->path() == taskFilePath() && content == m_lastContent)
        return;
    if (!m_writer || m_writer->path() != taskFilePath()) {
        m_writer = std::make_unique<TaskListWriter>(taskFilePath(), [this](bool ok, const QString &error) {
            QMetaObject::invokeMethod(
                this, [this, ok, error] { saveResult(ok, error); }, Qt::QueuedConnection);
        });
    }
    m_lastContent = content;
    m_writer->write(content);
}

quint64 DownloadList::taskFileWrites() const
{
    return m_writer ? m_writer->writesDone() : 0;
}

void DownloadList::saveResult(bool ok, const QString &error)
{
    if (ok) {
        m_saveErrorShown = false;
        return;
    }
    m_lastContent.clear(); // not on the disk: the next change writes it again
    if (m_saveErrorShown || m_destroying)
        return;
    m_saveErrorShown = true;
    OpenErrorBox(m_window, msgText("TaskFileSaveFail", "The task list could not be saved:") +
                               QLatin1Char('\n') + taskFilePath() + QLatin1Char('\n') + error);
}

bool DownloadList::waitForTaskFile(int ms)
{
    if (m_saveTimer.isActive()) {
        m_saveTimer.stop();
        saveNow();
    }
    return !m_writer || m_writer->waitForIdle(ms);
}

void DownloadList::LoadTaskList(int maxTasks)
{
    const TaskListFile::LoadResult loaded = TaskListFile::load(taskFilePath(), maxTasks);
    if (loaded.status == TaskListFile::LoadResult::KeptAside) {
        const bool newer = loaded.kind == TaskListFile::ReadResult::Newer;
        showLoadProblem(
            (newer ? msgText("TaskFileNewer", "The task list was written by a newer version of the "
                                              "program. It has been kept as")
                   : msgText("TaskFileBad", "The task list could not be read. It has been kept as")) +
            QLatin1Char('\n') + loaded.keptAs + QLatin1Char('\n') + loaded.problem);
        return;
    }
    if (loaded.status == TaskListFile::LoadResult::KeepFailed) {
        m_saveBlocked = true;
        showLoadProblem(msgText("TaskFileKept",
                                "The task list could not be read. It is left as it is and the "
                                "list is not saved in this run:") +
                        QLatin1Char('\n') + taskFilePath() + QLatin1Char('\n') + loaded.problem);
        return;
    }
    if (loaded.status == TaskListFile::LoadResult::Capped) {
        // The first tasks are listed; every task stays in the whole file, kept aside.
        if (loaded.keptAs.isEmpty()) {
            m_saveBlocked = true;
            showLoadProblem(FormatMessage(msgText("TaskFileTooManyKept",
                                                  "Only the first %d tasks of the task list are listed. The "
                                                  "list is left as it is and not saved in this run:"),
                                          maxTasks) +
                            QLatin1Char('\n') + taskFilePath() + QLatin1Char('\n') + loaded.problem);
        } else {
            showLoadProblem(
                FormatMessage(msgText("TaskFileTooMany", "Only the first %d tasks of the task list "
                                                         "are listed. The whole list has been kept as"),
                              maxTasks) +
                QLatin1Char('\n') + loaded.keptAs);
        }
    }
    for (const TTaskRecord &r : loaded.records) {
        if (r.Download.isEmpty() || r.FileName.isEmpty() || !QDir::isAbsolutePath(r.SaveDir))
            continue;
        const QString folder = IncludeBackslash(r.SaveDir);
        const QString file = folder + r.FileName;
        const bool hasPartial = QFileInfo(file + QStringLiteral(".bkd")).isFile();
        // A task that has fetched data but lost its partial file has nothing to continue from; one that
        // never started (no size learned) has no partial file yet.
        if (!hasPartial && r.Size > 0)
            continue;
        int kind = siteKindOf(r.Download);
        // A task whose parts were recorded continues in parts, not from zero in one request.
        if ((kind == 1 || kind == 3) && QFileInfo::exists(file + QStringLiteral(".cfg")))
            kind = 2;
        TDownItemInfo item;
        item.URL = r.Download;
        item.SaveDir = folder;
        item.FileName = r.FileName;
        item.FileExt = extensionOf(r.FileName);
        item.Size = r.Size;
        TJob *job = addTask(
            r.Title, item, kind,
            {r.FileName, item.FileExt, QString::number(r.Size), QStringLiteral("0%"), QStringLiteral("0")});
        // A second task under the same name (a list edited by hand) owns nothing of the first's.
        if (hasPartial && !m_claims.heldByOther(file, job))
            job->OwnedPartial = file + QStringLiteral(".bkd");
        job->SetState(TJob::Idle);
    }
    // Loading changes nothing on disk, except after a cap: the whole list is kept aside, so the
    // shorter one replaces task.cfg at once (else each start would cap again and keep one more copy).
    m_saveTimer.stop();
    if (loaded.status == TaskListFile::LoadResult::Capped && !loaded.keptAs.isEmpty())
        scheduleSave();
}

void DownloadList::showLoadProblem(const QString &text)
{
    // After the window has been shown, so the box has its owner on screen.
    QTimer::singleShot(0, this, [this, text] { OpenErrorBox(m_window, text); });
}

void DownloadList::SaveTaskList()
{
    if (!m_saveBlocked && !m_exitSaved) {
        m_saveTimer.stop();
        saveNow();
        if (m_writer)
            m_writer->waitForIdle(5000);
    }
    m_exitSaved = true;
    // Every task flushes its data and writes its segment file at once, on the flush pool; the exit
    // waits for all of them together, and not for ever (a hung disk leaves the last segment files
    // written, which claim only data that reached the disk).
    for (const auto &job : m_jobs)
        if (job && job->ListItem && job->Active)
            job->StopAndSaveInBackground();
    const QDeadlineTimer deadline(kExitFilesMs);
    for (const auto &job : m_jobs)
        if (job && !job->WaitForFiles(deadline))
            break;
}

void DownloadList::DestroyJobs()
{
    m_destroying = true;
    if (m_writer)
        m_writer->waitForIdle(2000);
    m_jobs.clear();
}

// ---- hints ----

QString DownloadList::JobsSummary() const
{
    int count = 0;
    double totalSpeed = 0;
    QString lines;
    const QLocale locale;
    for (const auto &job : m_jobs) {
        if (!job || !job->ListItem || job->State != TJob::Downloading)
            continue;
        const DownloadRow *row = rowOf(job.get());
        ++count;
        const QString speed = row->text(TJobRow::Speed);
        if (speed.contains(QLatin1String("KB")) && speed.size() > 4) {
            bool ok = false;
            const double value = locale.toDouble(speed.left(speed.size() - 4).trimmed(), &ok);
            if (ok)
                totalSpeed += value;
        }
        lines +=
            QLatin1Char('\r') + row->text(TJobRow::File) + QLatin1Char(' ') + row->text(TJobRow::Progress);
    }
    if (count == 0)
        return QStringLiteral("Vireo Video Download");
    QLocale shortest = locale;
    shortest.setNumberOptions(QLocale::OmitGroupSeparator);
    const QString format =
        GetLangText(kMessage, QStringLiteral("JobsRun"), QStringLiteral("%d download task in running.")) +
        GetLangTextPadded(kMessage, QStringLiteral("Speed"), QStringLiteral("Speed:")) +
        shortest.toString(totalSpeed, 'g', QLocale::FloatingPointShortest) + QStringLiteral(" KB/s");
    return FormatMessage(format, count) + lines;
}

void DownloadList::UpdateDownloadHint()
{
    QTreeWidgetItem *row = m_view->selectedRow();
    if (!row) {
        m_view->setShowHint(false);
        return;
    }
    const TJob *job = jobOfRow(row);
    if (!job)
        return;
    m_view->setHint(job->Log.join(QStringLiteral("\r\n")));
    m_view->setShowHint(true);
}
