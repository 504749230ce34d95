#pragma once

#include "downloadrow.h"
#include "nameclaims.h"
#include "tasklistfile.h"
#include "tdownitem.h"
#include "tfrm_del.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class DownloadListView;
class QTreeWidgetItem;
class QWidget;
class TaskListWriter;
class TJob;
struct TConfigInfo;

// The tasks of a run, in the order they were created; a task's index is its JobIndex, never reused.
// Finished and removed tasks keep their entry, without a row.
using TDownJobs = std::vector<std::unique_ptr<TJob>>;

// The download list: the tasks (DownJobs) and their rows in lv_download, the scheduler that keeps at
// most Config.MaxJob tasks downloading (a stored value below 1 counts as 1), the list's commands
// (start, pause, stop, remove, remove all), the end of a task (WM_DOWNJOBEND) and the task file
// task.cfg, written whole off the user-interface thread whenever the list changes.
//
// Everything runs on the user-interface thread. The main window owns the list, forwards its seams,
// commands and the tasks' end messages here, and gives it the hooks through which a finished task
// reaches the rest of the program.
class DownloadList : public QObject, private DownloadRow::Listener
{
    Q_OBJECT

public:
    struct Hooks
    {
        std::function<void()> playCompleteSound;
        std::function<void(const QString &file, const QString &title, const QString &type,
                           const QString &folder)>
            addManagedFile;
        std::function<void(int kind, const QString &file, const QString &text)> showNotice;
    };

    // `view` and `window` outlive the list; `window` owns its dialogs and receives the tasks' end
    // messages (which it hands to DownJobEnd). `config` is the window's settings record, read when
    // needed (MaxJob, TimeOut, AppPath, the language file).
    DownloadList(DownloadListView *view, const TConfigInfo &config, QWidget *window);
    ~DownloadList() override;

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    const Hooks &hooks() const { return m_hooks; }

    const TDownJobs &DownJobs() const { return m_jobs; }

    // Makes the task and its row (state picture 5, cells "", "", "", "0%", "0", the address), then
    // starts it when fewer than MaxJob tasks download, else it waits. The list file is saved.
    TJob *AppendDownJob(const QString &title, const TDownItemInfo &item, int siteKind);
    // Tasks downloading (state Downloading and active).
    int CountRunningJobs() const;
    // Starts waiting tasks, first created first, while fewer than MaxJob download.
    void StartWaitingJobs();
    int maxJob() const;

    // The commands, on the selected row.
    void startCommand();
    void pauseCommand();
    void removeCommand();
    void removeAllCommand();

    // WM_DOWNJOBEND: `what` 0 the task finished, 1 it was removed.
    void DownJobEnd(int index, int what);

    // task.cfg: read once at the window's creation; written at exit (then the running transfers stop
    // and keep their segment files). At most `maxTasks` tasks are listed: a file holding more is kept
    // aside whole (the user is told where) and the list saved from then on holds the first ones.
    void LoadTaskList(int maxTasks = TaskListFile::MaxTasks);
    void SaveTaskList();
    // Destroys the tasks (the exit path has stopped them); the list file is no longer written.
    void DestroyJobs();

    // The tray hint while the window is in the tray.
    QString JobsSummary() const;
    // The list's hint: the selected task's log.
    void UpdateDownloadHint();

    TJob *jobOfRow(const QTreeWidgetItem *row) const;
    DownloadRow *rowOf(const TJob *job) const;
    QString taskFilePath() const;

    // Tests and benchmarks: waits until the list file on disk holds the newest list; false after `ms`.
    bool waitForTaskFile(int ms);
    // Tests: how many times the list file has been written in this run.
    quint64 taskFileWrites() const;
    // Brings every row's cells up to date now instead of at the next repaint.
    void flushRows();
    // The benchmark's baseline: rows made from now on leave their cells and pictures as made.
    void setRowsDrawNothing(bool on) { m_rowsDrawNothing = on; }
    // The remove dialog while it is open.
    TFrm_del *removeDialog() const { return m_removeDialog; }

signals:
    // The number of downloading tasks after a change (also when it stays 0 at a task's end).
    void runningCountChanged(int running);

private:
    void rowChanged(DownloadRow *row) override;
    void sizeLearned(DownloadRow *row) override;
    void rowDeleted(DownloadRow *row) override;

    // A task and its row with these cells (File, Type, Size, Progress, Speed), not started.
    TJob *addTask(const QString &title, const TDownItemInfo &item, int siteKind, const QStringList &cells);
    void jobStateChanged();
    void askRemove(const std::vector<int> &indexes);
    void removeTask(int index, bool removeFiles);
    void finishTask(TJob *job);
    void scheduleSave();
    void saveNow();
    void saveResult(bool ok, const QString &error);
    QByteArray taskFileContent() const;
    void showLoadProblem(const QString &text);
    void repaintRows();
    TJob *selectedJob() const;

    DownloadListView *m_view;
    const TConfigInfo &m_config;
    QPointer<QWidget> m_window;
    Hooks m_hooks;

    NameClaims m_claims; // before the tasks, which release their names when destroyed
    std::vector<std::unique_ptr<DownloadRow>> m_rows; // by JobIndex; outlive the tasks
    TDownJobs m_jobs;
    std::vector<char> m_removeFiles; // by JobIndex: the remove dialog's choice

    std::unique_ptr<TaskListWriter> m_writer;
    QByteArray m_lastContent; // handed to the writer last; the file is not written again for the same
    QTimer m_saveTimer;
    bool m_saveBlocked = false; // the file on disk could not be read nor renamed: never write over it
    bool m_exitSaved = false;
    bool m_destroying = false;
    bool m_saveErrorShown = false;

    QTimer m_repaintTimer;
    std::vector<DownloadRow *> m_dirtyRows;
    bool m_rowsDrawNothing = false;

    QPointer<TFrm_del> m_removeDialog;
    int m_lastRunning = 0;
};
