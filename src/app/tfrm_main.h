#pragma once

#include "configinfo.h"
#include "helpers.h"
#include "keywordhistory.h"
#include "mainwindowui.h"
#include "makersite.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

class ExitQuestion;
#include <memory>

class AddressFlows;
class ConvertListController;
class ManageListController;
class DownloadList;
class OnlineChecks;
class QSessionManager;
class QUrl;
class SearchList;
class TFrm_newdown;
class TFrm_opt;
class TFrmDrag;
class TJob;
struct TDownItemInfo;

// The main window: owns the settings record, the four lists, the toolbar and menus, the timers and
// the tray icon, and runs the program's life cycle (creation, first showing, first activation, the
// tray, the close request with its exit path, destruction). It arranges; the lists, the tray, the
// balloon and the translation are classes of their own.
//
// Parts that other areas of the program provide (the download tasks and their list, the managed and
// conversion lists, the search, the drop window, the version check, the dialogs) plug in at the
// methods marked "seam" below; until they do, those steps do nothing and the remaining steps keep
// their order.
//
// Everything here runs on the user-interface thread. Other threads reach the window only by posting
// window messages (windowmessage.h), handled in customEvent().
class TFrm_main : public QMainWindow
{
    Q_OBJECT

public:
    // `arguments` are the program's command line (the first one after the program's name, when not
    // empty, is offered as a download address after the first showing).
    explicit TFrm_main(const QStringList &arguments = QStringList(), QWidget *parent = nullptr);
    ~TFrm_main() override;

    const MainWindowUi &ui() const { return m_ui; }
    // The drop window, once the first showing has made it.
    TFrmDrag *dropWindow() const { return m_drag.get(); }
    TConfigInfo &config() { return Config; }

    // Life cycle operations.
    void HideToTray();
    void RestoreFromTray();
    QString JobsSummary() const;
    void UpdateDownloadHint();
    void ShowNotice(int kind, const QString &file, const QString &text); // seam: drop window's popup
    bool CheckFirstRun();
    void LoadGUI();
    // Window state and column widths to config.ini in one save; false when it cannot be written.
    bool SaveGUI();
    void TranslateForm();

    // A termination request (a termination signal, the end of the desktop session): the exit path
    // without the question about running downloads; a question already open is closed as if
    // answered Yes.
    void ExitWithoutAsking();
    // A save of the desktop session (a checkpoint, or the first step of its end): saves the task
    // list, the managed list, the keywords, the settings and the window placement, and marks the
    // exit as requested, but ends nothing; the program ends when the session does (or on a
    // termination signal).
    void CommitSessionData();

    // Exit commands set this and close the window; it is never cleared.
    bool exitRequested() const { return ExitRequested; }
    bool firstRun() const { return FirstRun; }
    QString pendingURL() const { return PendingURL; }
    void setPendingURL(const QString &address) { PendingURL = address; }
    const QStringList &keyWords() const { return KeyWords.words(); }
    QStringList &keyWords() { return KeyWords.words(); }
    SearchList &searchList() { return *m_search; }
    AddressFlows &flows() { return *m_flows; }

    // Re-places the left panel's controls to the group boxes' widths (after the splitter moved).
    void spl1Moved();
    // Keeps the controls' enabled state in line with the selection (runs whenever the program is idle).
    void updateActions();

    // Seams where the program's areas meet (each area's own classes do the work; these forward).

    // Download list: makes the task (a new JobIndex, never reused) and its lv_download row, starts it
    // or queues it, and saves the list. Returns the task, owned by the list.
    TJob *AppendDownJob(const QString &title, const TDownItemInfo &item, int siteKind);
    // Download tasks in the downloading state (DownJobs, not the rows' pictures).
    int CountRunningJobs() const;
    // Plays "complete.wav" beside the program, off the user-interface thread; silent without a file or a
    // sound device.
    void PlayCompleteSound();
    // The new-download dialog: the one instance made at start, or a new one (owned by this window) when
    // a flow has deleted it. How a flow opens it and reads its result: tfrm_newdown.h.
    TFrm_newdown *Frm_newdown();
    // The download list with its tasks (DownJobs).
    DownloadList &downloads() { return *m_downloads; }

    // Search and address flows.
    void DownloadPageURL();   // new download from PendingURL (page address)
    void DownloadDirectURL(); // new download dialog with PendingURL (media address)

    // Conversion lists.
    void AddManagedFile(const QString &file, const QString &title, const QString &type,
                        const QString &folder);
    void AddConvertFile(const QString &path);
    bool LoadCodecLibraries(QString &errorText);
    ManageListController &manageList() const { return *m_manageList; }
    ConvertListController &convertList() const { return *m_convertList; }

    // Options and update.
    void StartUpdateCheck(bool manual);
    void StartGetNews();
    // The About box, window-modal to `owner` (this window or the drop window); returns at once.
    void ShowAbout(QWidget *owner);
    // The options dialog (act_opt), window-modal; returns at once. What OK changes takes effect when
    // the dialog closes (settingsChanged()).
    void act_optExecute();
    // The version and news checks with their windows.
    OnlineChecks *onlineChecks() const { return m_onlineChecks; }

signals:
    // The close request was granted and the exit path has run; the program's loop may end now.
    void exitCompleted();
    // A page-address or direct-address flow has ended (task made, cancelled or failed); emitted once per
    // flow.
    void pageFlowEnded();
    // The options dialog was closed with OK and its values are in Config.
    void settingsChanged();

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    bool event(QEvent *e) override;
    void changeEvent(QEvent *e) override;
    void customEvent(QEvent *e) override;

private:
    void wireActions();
    void firstShowing();
    void tmr1Timer();
    void tmr2Timer();
    void tmrhtTimer();
    void commitDataRequested(QSessionManager &manager);
    void exitQuestionAnswered(bool yes);
    // Steps 3 to 7 of the close request, once.
    void RunExitPath();
    bool CanWriteSettings() const;
    // Says once per run that config.ini cannot be written: on the standard error output, and in a
    // box that waits for nothing while the window shows and the program is not exiting.
    void ReportUnwritable(const QString &error);
    void openHelp();
    void openAddress(const QUrl &address);
    void openMakerPage(MakerSite::Page page);
    void optionsAccepted(const TConfigInfo &edited);
    void applyLanguage();

    // Seams of the creation, exit and destruction steps.
    void LoadKeyWords();
    void SaveKeyWords();
    void LoadManageList();
    void SaveManageList();
    void LoadTaskList();
    void SaveTaskList();
    // Download list: writes task.cfg from DownJobs as it stands, leaving every transfer running
    // (a save of the desktop session; SaveTaskList also stops them).
    void FlushTaskList();
    void StopSearch();
    void AbortConversions();
    void DestroyJobs();
    void CreateDropWindow();
    QString droppedText() const;
    std::unique_ptr<TFrmDrag> m_drag; // made at the first showing, freed with the window

    MainWindowUi m_ui;
    QStringList m_arguments;

    TConfigInfo Config;
    KeyWordHistory KeyWords;
    QStringList NewInfo;
    bool ExitRequested = false;
    bool FirstRun = false;
    QString PendingURL;

    bool m_firstShowingDone = false;
    bool m_firstActivationDone = false;
    bool m_exitPathDone = false;
    bool m_exitConfirmed = false; // the question was answered Yes, or a termination needs no answer
    bool m_unwritableReported = false;
    ExitQuestion *m_exitQuestion = nullptr;

    // The areas' own classes (after Config, which they read; destroyed before it and before the
    // controls they use).
    std::unique_ptr<SearchList> m_search;
    std::unique_ptr<AddressFlows> m_flows; // TakenURLs, the flows on PendingURL
    std::unique_ptr<ManageListController> m_manageList;
    std::unique_ptr<ConvertListController> m_convertList; // released first: its jobs write to the lists
    std::unique_ptr<DownloadList> m_downloads;
    QPointer<TFrm_newdown> m_newDown;

    OnlineChecks *m_onlineChecks = nullptr;
    QPointer<TFrm_opt> m_optionsDialog;
};

// "caption major.minor<release>" from the file version: 1.6.3.79 gives "<caption> 1.63".
QString CaptionWithVersion(const QString &caption, const TFileVersionInfo &version);

// A message text with one integer argument: the first "%d" becomes the number, "%%" a percent sign.
// Texts come from language files, so nothing else in them is interpreted.
QString FormatMessage(const QString &format, qint64 n);
