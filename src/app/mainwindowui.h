#pragma once

#include <QList>

class BalloonHint;
class ConvertListView;
class DownloadListView;
class ManageListView;
class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QMenuBar;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QWidget;
class ResultListView;
class TrayIcon;

// The controls of the main window, built by setupUi under their component names (objectName). All are
// owned by the window passed to setupUi. Behaviour is wired by the window, not here.
struct MainWindowUi
{
    // Actions (actlst1), each added to the window so its shortcut works anywhere in it.
    QAction *act_new = nullptr;
    QAction *act_pre = nullptr;
    QAction *act_down = nullptr;
    QAction *act_start = nullptr;
    QAction *act_pause = nullptr;
    QAction *act_stop = nullptr;
    QAction *act_del = nullptr;
    QAction *act_delall = nullptr;
    QAction *act_convert = nullptr;
    QAction *act_constart = nullptr;
    QAction *act_conpause = nullptr;
    QAction *act_condel = nullptr;
    QAction *act_condelall = nullptr;
    QAction *act_opt = nullptr;
    QAction *act_exit = nullptr;
    QAction *actbug = nullptr;

    // Main menu mm1 and the items that are not bound to an action.
    QMenuBar *mm1 = nullptr;
    QMenu *System1 = nullptr;
    QMenu *ask1 = nullptr;
    QMenu *Convert3 = nullptr;
    QMenu *Options1 = nullptr;
    QAction *Checkfornewversion1 = nullptr;
    QAction *Help1 = nullptr;
    QAction *HelpOnline1 = nullptr;
    QAction *Exit2 = nullptr; // "&About..."

    // Popup menus and their own items.
    QMenu *pm_search = nullptr;
    QMenu *pm_down = nullptr;
    QMenu *pm_c = nullptr;
    QMenu *pm_convert = nullptr;
    QMenu *pmtr = nullptr;
    QAction *CopyDownloadURL1 = nullptr;
    QAction *CopyDownloadURL2 = nullptr;
    QAction *Open1 = nullptr;
    QAction *OpenFolder1 = nullptr;
    QAction *Remove2 = nullptr;
    QAction *RemoveAll3 = nullptr;
    QAction *ShowMainWindow1 = nullptr;

    // Toolbar tb1.
    QToolBar *tb1 = nullptr;
    QList<QToolButton *> toolButtons; // btn_new ... btn_exit, left to right

    // Left panel.
    QSplitter *spl1 = nullptr;
    QWidget *pnlLeft = nullptr;
    QGroupBox *grp1 = nullptr;
    QComboBox *cbb_site = nullptr;
    QCheckBox *chkHigh = nullptr;
    QGroupBox *grp2 = nullptr;
    QLineEdit *edt_key = nullptr;
    QPushButton *btn_Search = nullptr;
    QPushButton *btnCancel = nullptr;

    // Pages.
    QTabWidget *pgc1 = nullptr;
    QWidget *ts_Search = nullptr;
    QGroupBox *grpSearch = nullptr;
    ResultListView *lv_result = nullptr;
    QSplitter *spl2 = nullptr;
    QGroupBox *grp_download = nullptr;
    DownloadListView *lv_download = nullptr;
    QWidget *ts_Convert = nullptr;
    ManageListView *lv_manage = nullptr;
    QSplitter *spl3 = nullptr;
    QGroupBox *grp_convert = nullptr;
    ConvertListView *lvFiles = nullptr;

    // Status bar stat1 with its two panels.
    QStatusBar *stat1 = nullptr;
    QLabel *statPanel0 = nullptr;
    QLabel *statPanel1 = nullptr;

    // Non-visual components.
    QTimer *tmr1 = nullptr;
    QTimer *tmr2 = nullptr;
    QTimer *tmrht = nullptr;
    BalloonHint *ah1 = nullptr;
    TrayIcon *trycn1 = nullptr;

    // Filter of the open-file dialog dlgOpen1 that adds files to the managed list.
    static constexpr const char *dlgOpen1Filter = "All support files (*.mp4 *.flv);;MP4 Files (*.mp4);;"
                                                  "FLV Files (*.flv);;MV4 Files (*.mv4);;All files (*)";

    void setupUi(QMainWindow *window);

    // The lists in the order their column widths are stored.
    QList<QWidget *> lists() const;
};
