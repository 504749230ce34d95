/*
 * Builds every widget, action, menu, toolbar button, list view, status panel, timer, balloon hint
 * and tray icon of the main window and stores them in the MainWindowUi members, giving each its
 * component name as objectName. The actions come first because the menus and toolbar buttons built
 * afterwards link to them. The popup menus are then handed to the list views along with their
 * keyboard shortcuts. No signal is connected here. Behaviour is attached afterwards by the window
 * and controllers through the stored pointers.
 */
#include "mainwindowui.h"

#include "balloonhint.h"
#include "convertlistview.h"
#include "downloadlistview.h"
#include "managelistview.h"
#include "menuitemlink.h"
#include "pictures.h"
#include "resultlistview.h"
#include "trayicon.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using Pictures::Tool;

namespace {

// Creates a named action owned by the window and adds it to the window with a WindowShortcut
// context. Its shortcut therefore fires anywhere in the window, even while no menu or button
// showing it is open. The caption is read as UTF-8 and the name as Latin-1; the default empty icon
// leaves the action without one.
QAction *makeAction(QMainWindow *window, const char *name, const char *caption, const QKeySequence &shortcut,
                    const QIcon &icon = QIcon())
{
    auto *action = new QAction(QString::fromUtf8(caption), window);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
    action->setIcon(icon);
    window->addAction(action);
    return action;
}

// Creates a timer owned by `owner` with an interval of `ms` milliseconds; it starts at once only
// when `on` is true, otherwise someone else must start it.
QTimer *makeTimer(QObject *owner, const char *name, int ms, bool on)
{
    auto *timer = new QTimer(owner);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(ms);
    if (on)
        timer->start();
    return timer;
}

// Creates a captioned group box under `parent`, named for lookup by objectName; its size and
// contents are left to the caller.
QGroupBox *makeGroup(QWidget *parent, const char *name, const char *caption)
{
    auto *group = new QGroupBox(QString::fromUtf8(caption), parent);
    group->setObjectName(QString::fromLatin1(name));
    return group;
}

// Gives `container` a vertical layout, installed on it by the constructor, that holds only `child`
// with the same margin on all four sides, so the child fills the container.
QVBoxLayout *fill(QWidget *container, QWidget *child, int margin)
{
    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(child);
    return layout;
}

} // namespace

void MainWindowUi::setupUi(QMainWindow *window)
{
    // The objectName matches the component name so code can look the window up by it, like every
    // other control built below.
    window->setObjectName(QStringLiteral("Frm_main"));
    window->setWindowTitle(QStringLiteral("Vireo Video Download"));
    window->setWindowIcon(Pictures::trayFrame(0));
    // Set on the window, so every child built below inherits this font unless it sets its own.
    window->setFont(QFont(QStringLiteral("Tahoma"), 8));

    // Actions, in the order of the action list.
    act_new = makeAction(window, "act_new", "&New Download...", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N),
                         Pictures::tool(Tool::NewDownload));
    // An empty key sequence gives the action no shortcut; it is reached only through menus and
    // buttons.
    act_pre = makeAction(window, "act_pre", "&Preview...", QKeySequence(), Pictures::tool(Tool::Preview));
    act_down = makeAction(window, "act_down", "&Download", QKeySequence(), Pictures::tool(Tool::Download));
    act_start = makeAction(window, "act_start", "&Start", QKeySequence(Qt::CTRL | Qt::Key_S),
                           Pictures::tool(Tool::Start));
    act_pause = makeAction(window, "act_pause", "&Pause", QKeySequence(Qt::CTRL | Qt::Key_P),
                           Pictures::tool(Tool::Pause));
    act_stop = makeAction(window, "act_stop", "&Stop", QKeySequence(Qt::CTRL | Qt::Key_T),
                          Pictures::tool(Tool::Stop));
    act_del = makeAction(window, "act_del", "&Remove Task", QKeySequence(), Pictures::tool(Tool::Remove));
    act_delall = makeAction(window, "act_delall", "Remove &All Tasks",
                            QKeySequence(Qt::CTRL | Qt::Key_Delete), Pictures::tool(Tool::RemoveAll));
    act_convert = makeAction(window, "act_convert", "&Convert", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C),
                             Pictures::tool(Tool::Convert));
    // The converting page has its own Start and Pause actions (F5, F6), separate from the download
    // ones, so each page's commands can be enabled independently.
    act_constart =
        makeAction(window, "act_constart", "&Start", QKeySequence(Qt::Key_F5), Pictures::tool(Tool::Start));
    act_conpause =
        makeAction(window, "act_conpause", "&Pause", QKeySequence(Qt::Key_F6), Pictures::tool(Tool::Pause));
    act_condel = makeAction(window, "act_condel", "&Rmove", QKeySequence(), Pictures::tool(Tool::Remove));
    act_condelall =
        makeAction(window, "act_condelall", "Remove &All", QKeySequence(), Pictures::tool(Tool::RemoveAll));
    act_opt = makeAction(window, "act_opt", "&options...", QKeySequence(Qt::CTRL | Qt::Key_O),
                         Pictures::tool(Tool::Options));
    act_exit = makeAction(window, "act_exit", "E&xit", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_X),
                          Pictures::tool(Tool::Exit));
    actbug =
        makeAction(window, "actbug", "Bug And Suggestions...", QKeySequence(), Pictures::tool(Tool::Bug));

    // Main menu.
    mm1 = window->menuBar();
    mm1->setObjectName(QStringLiteral("mm1"));
    // Adds a named top-level menu to the menu bar; the menus appear in the order of these calls.
    const auto menu = [&](const char *name, const char *caption) {
        QMenu *m = mm1->addMenu(QString::fromUtf8(caption));
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };
    System1 = menu("System1", "&System");
    // Items not bound to an action are kept in members so the window can connect their triggered
    // signals itself.
    Checkfornewversion1 =
        AddMenuItem(System1, QStringLiteral("Checkfornewversion1"), QStringLiteral("&Check for new version"));
    AddMenuSeparator(System1, QStringLiteral("N3"));
    AddLinkedMenuItem(System1, QStringLiteral("Options2"), act_opt);
    AddMenuSeparator(System1, QStringLiteral("N2"));
    AddLinkedMenuItem(System1, QStringLiteral("Exit1"), act_exit);

    ask1 = menu("ask1", "&Download");
    AddLinkedMenuItem(ask1, QStringLiteral("Privew1"), act_pre);
    AddMenuSeparator(ask1, QStringLiteral("N6"));
    AddLinkedMenuItem(ask1, QStringLiteral("Start1"), act_start);
    AddLinkedMenuItem(ask1, QStringLiteral("Pause1"), act_pause);
    // Only this menu entry is hidden; act_stop itself was added to the window by makeAction, so
    // its shortcut remains registered.
    AddLinkedMenuItem(ask1, QStringLiteral("Stop1"), act_stop)->setVisible(false);
    AddMenuSeparator(ask1, QStringLiteral("N1"));
    AddLinkedMenuItem(ask1, QStringLiteral("RemoveTask1"), act_del);
    AddLinkedMenuItem(ask1, QStringLiteral("RemoveAllTasks2"), act_delall);

    Convert3 = menu("Convert3", "&Convert");
    AddLinkedMenuItem(Convert3, QStringLiteral("Addtoconvertlist1"), act_convert);
    AddMenuSeparator(Convert3, QStringLiteral("N12"));
    AddLinkedMenuItem(Convert3, QStringLiteral("Start4"), act_constart);
    AddLinkedMenuItem(Convert3, QStringLiteral("Pause4"), act_conpause);
    AddMenuSeparator(Convert3, QStringLiteral("N11"));
    AddLinkedMenuItem(Convert3, QStringLiteral("RemoveTask3"), act_condel);
    AddLinkedMenuItem(Convert3, QStringLiteral("RemoveAll2"), act_condelall);

    Options1 = menu("Options1", "&Help");
    Help1 = AddMenuItem(Options1, QStringLiteral("Help1"), QStringLiteral("&Help"));
    // Help1 is not made by makeAction, so its shortcut, context, icon and addition to the window
    // are done by hand to make F1 work anywhere in the window.
    Help1->setShortcut(QKeySequence(Qt::Key_F1));
    Help1->setShortcutContext(Qt::WindowShortcut);
    Help1->setIcon(Pictures::tool(Tool::Help));
    window->addAction(Help1);
    HelpOnline1 =
        AddMenuItem(Options1, QStringLiteral("HelpOnline1"), QStringLiteral("Video &Tutorial Online..."));
    AddMenuSeparator(Options1, QStringLiteral("N5"));
    AddLinkedMenuItem(Options1, QStringLiteral("mimbug"), actbug);
    AddMenuSeparator(Options1, QStringLiteral("N15"));
    Exit2 = AddMenuItem(Options1, QStringLiteral("Exit2"), QStringLiteral("&About..."));

    // Popup menus.
    const auto popup = [&](const char *name) {
        auto *m = new QMenu(window);
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };
    pm_search = popup("pm_search");
    AddLinkedMenuItem(pm_search, QStringLiteral("Preview1"), act_pre);
    AddMenuSeparator(pm_search, QStringLiteral("N7"));
    AddLinkedMenuItem(pm_search, QStringLiteral("Start2"), act_down);
    CopyDownloadURL1 =
        AddMenuItem(pm_search, QStringLiteral("CopyDownloadURL1"), QStringLiteral("&Copy Download URL"));

    pm_down = popup("pm_down");
    AddLinkedMenuItem(pm_down, QStringLiteral("Download1"), act_start);
    AddLinkedMenuItem(pm_down, QStringLiteral("Pause2"), act_pause);
    AddLinkedMenuItem(pm_down, QStringLiteral("Stop2"), act_stop)->setVisible(false);
    AddMenuSeparator(pm_down, QStringLiteral("N8"));
    // Kept in a local so the download list can take its Delete key and the item can show it,
    // further below.
    QAction *removeTask2 = AddLinkedMenuItem(pm_down, QStringLiteral("RemoveTask2"), act_del);
    AddLinkedMenuItem(pm_down, QStringLiteral("RemoveAllTasks1"), act_delall);
    CopyDownloadURL2 =
        AddMenuItem(pm_down, QStringLiteral("CopyDownloadURL2"), QStringLiteral("Copy Download URL"));
    // Built and reachable through the member, but not shown in the popup menu.
    CopyDownloadURL2->setVisible(false);

    pm_c = popup("pm_c");
    AddLinkedMenuItem(pm_c, QStringLiteral("Convert2"), act_convert);
    AddMenuSeparator(pm_c, QStringLiteral("N10"));
    Open1 = AddMenuItem(pm_c, QStringLiteral("Open1"), QStringLiteral("&Open"));
    OpenFolder1 = AddMenuItem(pm_c, QStringLiteral("OpenFolder1"), QStringLiteral("Open &Folder"));
    AddMenuSeparator(pm_c, QStringLiteral("N14"));
    Remove2 = AddMenuItem(pm_c, QStringLiteral("Remove2"), QStringLiteral("&Remove"));
    RemoveAll3 = AddMenuItem(pm_c, QStringLiteral("RemoveAll3"), QStringLiteral("Remove &All"));

    pm_convert = popup("pm_convert");
    AddLinkedMenuItem(pm_convert, QStringLiteral("Start3"), act_constart);
    AddLinkedMenuItem(pm_convert, QStringLiteral("Pause3"), act_conpause);
    AddMenuSeparator(pm_convert, QStringLiteral("N9"));
    QAction *remove1 = AddLinkedMenuItem(pm_convert, QStringLiteral("Remove1"), act_condel);
    AddLinkedMenuItem(pm_convert, QStringLiteral("RemoveAll1"), act_condelall);

    pmtr = popup("pmtr");
    ShowMainWindow1 =
        AddMenuItem(pmtr, QStringLiteral("ShowMainWindow1"), QStringLiteral("&Show Main Window"));
    AddMenuSeparator(pmtr, QStringLiteral("N13"));
    AddLinkedMenuItem(pmtr, QStringLiteral("Exittheprogram1"), act_exit);

    // Toolbar.
    tb1 = new QToolBar(window);
    tb1->setObjectName(QStringLiteral("tb1"));
    // The toolbar is fixed in place, and its toggle action is hidden so the window's context menu
    // offers no way to hide the bar.
    tb1->setMovable(false);
    tb1->setFloatable(false);
    tb1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tb1->setIconSize(QSize(20, 20));
    tb1->toggleViewAction()->setVisible(false);
    window->addToolBar(Qt::TopToolBarArea, tb1);
    // Builds one toolbar button linked to `action` and appends it to toolButtons, so that list's
    // order is the order of these calls, left to right.
    const auto button = [&](const char *name, const char *caption, QAction *action) {
        QToolButton *b =
            MakeLinkedToolButton(QString::fromLatin1(name), QString::fromUtf8(caption), action, tb1);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setMinimumSize(54, 36);
        tb1->addWidget(b);
        toolButtons << b;
    };
    const auto separator = [&](const char *name) {
        tb1->addSeparator()->setObjectName(QString::fromLatin1(name));
    };
    button("btn_new", "New ", act_new);
    button("btn_pre", "Preview", act_pre);
    separator("sp1");
    button("btn_start", "", act_down);
    button("btn_delete", "Remove", act_del);
    separator("sp2");
    button("btn_convert", "Convert", act_convert);
    separator("sp3");
    button("btn_options", "Options", act_opt);
    separator("sp5");
    button("btnbug", "Bug", actbug);
    {
        // A plain 29-pixel spacer keeps the Exit button apart from the rest; it is a widget, not a
        // separator, so it draws nothing.
        auto *gap = new QWidget(tb1);
        gap->setObjectName(QStringLiteral("sp4"));
        gap->setFixedWidth(29);
        tb1->addWidget(gap);
    }
    button("btn_exit", "Exit", act_exit);

    // Central area: the left panel and the pages, with the splitter between them.
    auto *central = new QWidget(window);
    central->setObjectName(QStringLiteral("centralArea"));
    window->setCentralWidget(central);
    // Filling the central widget with zero margin makes the splitter cover the whole client area.
    spl1 = new QSplitter(Qt::Horizontal, central);
    spl1->setObjectName(QStringLiteral("spl1"));
    // Non-collapsible children together with the left panel's 120-pixel minimum width keep the
    // splitter from squeezing either side away.
    spl1->setChildrenCollapsible(false);
    fill(central, spl1, 0);

    pnlLeft = new QWidget(spl1);
    pnlLeft->setObjectName(QStringLiteral("pnlLeft"));
    pnlLeft->setMinimumWidth(120);
    auto *left = new QVBoxLayout(pnlLeft);
    left->setContentsMargins(2, 2, 2, 2);
    left->setSpacing(4);

    // The group boxes' contents are placed by position, as designed; moving the splitter re-places
    // them (TFrm_main::spl1Moved), resizing the window does not.
    grp1 = makeGroup(pnlLeft, "grp1", " Web Site ");
    // The fixed heights stand in for a size the layout would otherwise take from the contents,
    // since the controls inside are placed with setGeometry rather than by a layout.
    grp1->setFixedHeight(76);
    cbb_site = new QComboBox(grp1);
    cbb_site->setObjectName(QStringLiteral("cbb_site"));
    cbb_site->addItems({QStringLiteral("Google Zovira"), QStringLiteral("Youtube Zovira"),
                        QStringLiteral("Tudou Zovira"), QStringLiteral("MyVideo.de Zovira")});
    cbb_site->setCurrentIndex(0);
    cbb_site->setGeometry(19, 20, 143, 22);
    chkHigh = new QCheckBox(QStringLiteral("High Definition"), grp1);
    chkHigh->setObjectName(QStringLiteral("chkHigh"));
    chkHigh->setGeometry(19, 48, 150, 20);
    left->addWidget(grp1);

    grp2 = makeGroup(pnlLeft, "grp2", " Search Box ");
    grp2->setFixedHeight(90);
    edt_key = new QLineEdit(grp2);
    edt_key->setObjectName(QStringLiteral("edt_key"));
    edt_key->setGeometry(27, 22, 127, 22);
    btn_Search = new QPushButton(QStringLiteral("Search"), grp2);
    btn_Search->setObjectName(QStringLiteral("btn_Search"));
    btn_Search->setGeometry(18, 54, 65, 25);
    btn_Search->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), grp2);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(98, 54, 65, 25);
    left->addWidget(grp2);
    // The stretch after the two groups takes all spare height, so the groups stay at the top of
    // the panel.
    left->addStretch(1);

    pgc1 = new QTabWidget(spl1);
    pgc1->setObjectName(QStringLiteral("pgc1"));

    // Created without a parent; addTab makes the tab widget its owner.
    ts_Search = new QWidget;
    ts_Search->setObjectName(QStringLiteral("ts_Search"));
    pgc1->addTab(ts_Search, QStringLiteral("Search And Download"));
    spl2 = new QSplitter(Qt::Vertical, ts_Search);
    spl2->setObjectName(QStringLiteral("spl2"));
    spl2->setChildrenCollapsible(false);
    fill(ts_Search, spl2, 2);
    grpSearch = makeGroup(spl2, "grpSearch", " Search ");
    lv_result = new ResultListView(grpSearch);
    fill(grpSearch, lv_result, 4);
    grp_download = makeGroup(spl2, "grp_download", " Download ");
    lv_download = new DownloadListView(grp_download);
    fill(grp_download, lv_download, 4);
    spl2->addWidget(grpSearch);
    spl2->addWidget(grp_download);
    // Extra height goes only to the result group; the download group keeps its height when the
    // window grows. It starts at 230 over 175 pixels.
    spl2->setStretchFactor(0, 1);
    spl2->setStretchFactor(1, 0);
    spl2->setSizes({230, 175});

    ts_Convert = new QWidget;
    ts_Convert->setObjectName(QStringLiteral("ts_Convert"));
    pgc1->addTab(ts_Convert, QStringLiteral("Manage And Convert"));
    spl3 = new QSplitter(Qt::Vertical, ts_Convert);
    spl3->setObjectName(QStringLiteral("spl3"));
    spl3->setChildrenCollapsible(false);
    fill(ts_Convert, spl3, 2);
    // The managed list sits directly in the splitter, without a group box, unlike the converting
    // list below it.
    lv_manage = new ManageListView(spl3);
    grp_convert = makeGroup(spl3, "grp_convert", " Converting ");
    lvFiles = new ConvertListView(grp_convert);
    lvFiles->setDropSource(lv_manage);
    fill(grp_convert, lvFiles, 4);
    spl3->addWidget(lv_manage);
    spl3->addWidget(grp_convert);
    // Same split as the search page: the managed list takes extra height, the converting group
    // keeps 175 pixels at start.
    spl3->setStretchFactor(0, 1);
    spl3->setStretchFactor(1, 0);
    spl3->setSizes({230, 175});

    spl1->addWidget(pnlLeft);
    spl1->addWidget(pgc1);
    spl1->setStretchFactor(0, 0);
    spl1->setStretchFactor(1, 1);
    // 185 + 528 = 713, the client width passed to resize at the end, so the splitter starts at its
    // designed position.
    spl1->setSizes({185, 528});

    // Each list gets its popup menu and, for the keys it handles while focused, the menu item
    // those keys trigger.
    lv_result->setPopupMenu(pm_search);
    lv_download->setPopupMenu(pm_down);
    lv_download->addPopupShortcut(QKeySequence(Qt::Key_Delete), removeTask2);
    lv_manage->setPopupMenu(pm_c);
    lv_manage->addPopupShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), Open1);
    lv_manage->addPopupShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), OpenFolder1);
    lv_manage->addPopupShortcut(QKeySequence(Qt::Key_Delete), Remove2);
    lvFiles->setPopupMenu(pm_convert);
    lvFiles->addPopupShortcut(QKeySequence(Qt::Key_Delete), remove1);
    // Shown in the menus; the lists handle these keys while they have the focus.
    const auto showShortcut = [](QAction *item, const QKeySequence &key) {
        item->setShortcut(key);
        item->setShortcutContext(Qt::WidgetShortcut);
    };
    showShortcut(Open1, QKeySequence(Qt::CTRL | Qt::Key_O));
    showShortcut(OpenFolder1, QKeySequence(Qt::CTRL | Qt::Key_F));
    showShortcut(Remove2, QKeySequence(Qt::Key_Delete));
    showShortcut(removeTask2, QKeySequence(Qt::Key_Delete));
    showShortcut(remove1, QKeySequence(Qt::Key_Delete));

    // Status bar: panel 0 (200 pixels) for the search, panel 1 for other messages.
    stat1 = window->statusBar();
    stat1->setObjectName(QStringLiteral("stat1"));
    // Panel 0 keeps exactly 200 pixels; panel 1, added with stretch 1, takes all the remaining
    // width but never less than 50.
    statPanel0 = new QLabel(stat1);
    statPanel0->setFixedWidth(200);
    statPanel1 = new QLabel(stat1);
    statPanel1->setMinimumWidth(50);
    stat1->addWidget(statPanel0);
    stat1->addWidget(statPanel1, 1);

    // Non-visual components.
    tmr1 = makeTimer(window, "tmr1", 500, false);
    tmr2 = makeTimer(window, "tmr2", 300, true);
    tmrht = makeTimer(window, "tmrht", 300, false);
    ah1 = new BalloonHint(window);
    ah1->setObjectName(QStringLiteral("ah1"));
    ah1->setShowTime(3000);
    trycn1 = new TrayIcon(window);
    trycn1->setHint(QStringLiteral("Vireo Zovira Downlad"));
    trycn1->setBalloonTitle(QStringLiteral("Vireo Zovira Download"));
    // The tray icon's right-click menu is pmtr, holding Show Main Window and Exit.
    trycn1->setContextMenu(pmtr);

    // The designed client area, 713 x 432 below the menu bar, at the designed place.
    window->resize(713, 432 + mm1->sizeHint().height());
    window->move(183, 192);
}

// The order is fixed: stored column widths are matched to lists by position, so reordering here
// hands saved widths to the wrong lists.
QList<QWidget *> MainWindowUi::lists() const
{
    return {lv_result, lv_download, lv_manage, lvFiles};
}
