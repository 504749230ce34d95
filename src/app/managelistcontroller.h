#pragma once

#include "joblistfile.h"
#include "tfrm_del.h"

#include <QObject>
#include <QPointer>
#include <QString>

class BackgroundFileWriter;
class ManageListView;
class QPersistentModelIndex;
class QLabel;
class QTreeWidgetItem;
class QWidget;
struct MainWindowUi;
struct TConfigInfo;

// The managed file list lv_manage and its file joblist.cfg: finished downloads and conversion outputs,
// the list's commands (Open, Open Folder, Remove, Remove All) and the file kept across runs.
//
// The file is rewritten whole at every change of the list, on a worker thread (newest content wins),
// and at exit; a failed write keeps the old file and says so in the status bar. A damaged file is
// moved aside before anything could write over it, and an error box names it once the window shows.
//
// Everything here runs on the user-interface thread. The controller does not own the list view; it
// must be destroyed before the view (the main window holds it as a member).
class ManageListController : public QObject
{
    Q_OBJECT

public:
    // `window` owns the dialogs and boxes; `config` is the main window's live settings record.
    ManageListController(QWidget *window, const MainWindowUi &ui, const TConfigInfo &config);
    ~ManageListController() override;

    // At the window's creation: the rows of joblist.cfg.
    void LoadManageList();
    // At exit: writes joblist.cfg from the rows (waiting for it), then empties the list. Later
    // changes of the list are no longer written.
    void SaveManageList();

    // Adds a row and writes the file.
    void AddManagedFile(const QString &file, const QString &title, const QString &type,
                        const QString &folder);

    // The row's Folder, with a separator unless it ends in one, followed by its File.
    static QString ManagedPath(const QTreeWidgetItem *row);
    // The selected row nearest the top, or none.
    QTreeWidgetItem *firstSelected() const;
    ManageListView *list() const { return m_list; }
    QList<JobListFile::ManagedFile> rows() const;

    // The commands of the list's popup menu. Remove and RemoveAll need a selected row; they ask with
    // the remove dialog (window-modal, no nested loop) about the rows selected, or all rows, at the
    // time of asking. On OK the rows go from the last to the first, with their files when the dialog's
    // check box is ticked: a link goes, never what it points to; a folder is never removed; a row whose
    // file is already gone just goes. A row whose file could not be deleted stays, and an error box
    // names those files.
    void Open();
    void OpenFolder();
    void Remove();
    void RemoveAll();
    // The open remove dialog, or null.
    TFrm_del *removeDialog() const { return m_removeDialog; }

private:
    void save();
    void saveFinished(bool ok, const QString &error);
    void showLoadError();
    void removeRows(bool all);
    void removeChosen(const QList<QPersistentModelIndex> &rows, bool removeFiles);
    bool eventFilter(QObject *watched, QEvent *e) override;

    QWidget *m_window;
    ManageListView *m_list;
    QLabel *m_status;
    const TConfigInfo &m_config;
    BackgroundFileWriter *m_writer = nullptr;
    QString m_loadError; // shown once the window is on screen
    bool m_writable = true;
    bool m_closed = false;
    QString m_shownError; // the status text this controller set last
    QPointer<TFrm_del> m_removeDialog;
};
