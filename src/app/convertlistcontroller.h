#pragma once

#include "convertoptions.h"
#include "tccavconverter.h"
#include "tconjob.h"
#include "tfrm_copt.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <vector>

class ConvertListView;
class ManageListController;
class QTreeWidgetItem;
class QWidget;
struct MainWindowUi;
struct TConfigInfo;

// The conversion queue: the list lvFiles with one row per conversion job (TConJob), the flow that
// turns a file into a queued conversion (open dialog, probe, options dialog, job), the limit on
// conversions running at once ([Convert] "MaxJob"), the list's commands and the handling of a job's
// end message.
//
// ConvertJobs holds the jobs by slot: a new job takes a new last slot, an ended or discarded one
// leaves its slot empty; slots are never reused during a run, so a slot names a job in its end
// message (WM_CONVERTJOBEND, posted to the main window, which hands it to ConvertJobEnd).
//
// Threads: everything here runs on the user-interface thread, which never waits for a conversion's
// worker: jobs write their rows through queued calls (a call for a row that is gone is dropped), an
// ended job is released on a thread of its own, and dialogs and boxes open without a nested event
// loop. Only AbortConversions and the destructor (the program's exit) wait for the workers. The
// conversions' threads run below this thread's priority (ConversionPriority).
class ConvertListController : public QObject
{
    Q_OBJECT

public:
    // The main window's seams the queue calls: the completion sound and the popup notice.
    struct Hooks
    {
        std::function<void()> playCompleteSound;
        std::function<void(int kind, const QString &file, const QString &text)> showNotice;
    };

    // `window` receives the jobs' end messages and owns the dialogs and boxes; `config` is its live
    // settings record; `manage` receives the outputs of finished conversions.
    ConvertListController(QWidget *window, const MainWindowUi &ui, const TConfigInfo &config,
                          ManageListController &manage, Hooks hooks);
    // Aborts the jobs still present and releases every job, waiting for their workers.
    ~ConvertListController() override;

    // act_convert: makes the libraries available, then queues the managed list's selected file (on the
    // "Manage And Convert" page) or asks for a file.
    void ConvertCommand();
    // Whether the converter can run; else the converter's text. The first step of ConvertCommand.
    bool LoadCodecLibraries(QString &errorText);
    // Queues one file through the conversion options dialog; an empty or missing path asks for a file
    // first. A request made while another file is on its way waits for it to finish.
    void AddConvertFile(const QString &path);
    // Replaces the seams' hooks (tests record them).
    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    // WM_CONVERTJOBEND: `result` 0 for a finished conversion, 1 for any other end.
    void ConvertJobEnd(int slot, int result);
    // The exit: ends the open flow, aborts every job and releases them. Partial outputs stay, except
    // those of jobs the user removed whose end had not arrived yet.
    void AbortConversions();

    int CountActiveConversions() const;
    void StartWaitingConversions();

    // The list's commands: act_constart, act_conpause, act_condel, act_condelall.
    void Start();
    void Pause();
    void Remove();
    void RemoveAll();

    const TConvertJobs &ConvertJobs() const { return m_jobs; }
    // The job of a row, or null.
    TConJob *jobOf(const QTreeWidgetItem *row) const;
    // The row of a slot, or null.
    QTreeWidgetItem *rowOf(int slot) const;
    // The options dialog (null until the first file was probed).
    TFrm_copt *optionsDialog() const { return m_copt; }
    // Whether a file is on its way (open dialog, options dialog or an error box of the flow).
    bool flowOpen() const { return m_flowOpen; }

private:
    class Row;
    friend class Row;

    void startFlow(const QString &path);
    void askForFile();
    void probeAndAsk(const QString &path);
    void optionsClosed(int slot, bool accepted);
    void endFlow();
    bool CreateConvertJob(int slot, const TInputOptions &input, const TOutputOptions &output);
    void DiscardConvertJob(int slot);
    void releaseJob(int slot);
    void showBox(int icon, const QString &caption, const QString &text, bool endsFlow);
    void showWarning(const QString &caption, const QString &text);
    int maxJob() const;
    void startJob(TConJob &job);
    TConJob *selectedJob() const;
    void preparePopup();

    // Row updates from the jobs, on this thread.
    void setRowCell(int slot, int column, const QString &text);
    void setRowImage(int slot, int image);
    void deleteRow(int slot);

    QWidget *m_window;
    const MainWindowUi &m_ui;
    ConvertListView *m_list;
    const TConfigInfo &m_config;
    ManageListController &m_manage;
    Hooks m_hooks;

    TCCAVConverter ccav1; // makes the libraries available; no tasks
    TConvertJobs m_jobs;
    std::vector<std::unique_ptr<Row>> m_rows; // by slot; outlives its job
    std::vector<QTreeWidgetItem *> m_items;   // by slot; null once the row is gone
    QThreadPool m_releaser;                   // releases ended jobs
    QPointer<TFrm_copt> m_copt;
    QPointer<QWidget> m_flowWindow; // the open or options dialog, or a box of the flow
    QStringList m_pending;
    bool m_flowOpen = false;
    bool m_closing = false;
};
