// The main window's layout and the operations that do not depend on the life cycle: names, captions,
// columns, toolbar, shortcuts, the splitter rule, the site-dependent check box, JobsSummary, and the
// placement and column widths kept in config.ini.
#include "guitestsupport.h"

#include "convertlistview.h"
#include "downloadlistview.h"
#include "managelistview.h"
#include "resultlistview.h"

#include "downloadlist.h"
#include "inifile.h"
#include "pictures.h"
#include "reportlistview.h"
#include "tjob.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Adds nothing to ProgramFolderTest; it gives the window tests below that fixture's setup under
// their own suite name.
class MainWindowTest : public ProgramFolderTest
{
};

// Reads the header caption of each column in column order, so a whole header can be compared with
// one list.
QStringList headerCaptions(QTreeWidget *list)
{
    QStringList captions;
    for (int i = 0; i < list->columnCount(); ++i)
        captions << list->headerItem()->text(i);
    return captions;
}

// Returns the widths of every column but the last, since that section may stretch to fill the view
// and has no fixed width; a four-column list yields three values.
QList<int> columnWidths(QTreeWidget *list)
{
    QList<int> widths;
    for (int i = 0; i < list->columnCount() - 1; ++i) // the last may stretch
        widths << list->header()->sectionSize(i);
    return widths;
}

} // namespace

TEST(CaptionWithVersion, ReleaseFollowsMinorWithoutSeparatorAndBuildIsHidden)
{
    const struct
    {
        quint32 major, minor, release, build;
        const char *expected;
    } cases[] = {
        {1, 6, 3, 79, "Vireo Video Download 1.63"},
        {2, 0, 10, 5, "Vireo Video Download 2.010"},
        {0, 0, 0, 0, "Vireo Video Download 0.00"},
    };
    for (const auto &c : cases) {
        TFileVersionInfo v;
        // The high 16 bits of the MS word hold the major number and the low 16 bits the minor; the
        // LS word holds release and build the same way.
        v.dwFileVersionMS = c.major << 16 | c.minor;
        v.dwFileVersionLS = c.release << 16 | c.build;
        EXPECT_EQ(CaptionWithVersion(QStringLiteral("Vireo Video Download"), v),
                  QString::fromLatin1(c.expected));
    }
}

// Only the first %d receives the number; %s and a second %d stay as written, %% collapses to one
// percent sign, and a template without any directive comes back unchanged.
TEST(FormatMessage, ReplacesFirstIntegerOnlyAndLeavesOtherDirectivesAlone)
{
    EXPECT_EQ(FormatMessage(QStringLiteral("%d downloads task running, are you sure to exit now?"), 2),
              QStringLiteral("2 downloads task running, are you sure to exit now?"));
    EXPECT_EQ(FormatMessage(QStringLiteral("%s %d %d 100%%"), 7), QStringLiteral("%s 7 %d 100%"));
    EXPECT_EQ(FormatMessage(QStringLiteral("no number"), 3), QStringLiteral("no number"));
}

// A fresh window shows the version of the test program folder in its title, carries the form name
// Frm_main and opens on the search page of pgc1.
TEST_F(MainWindowTest, CaptionCarriesTheProgramVersion)
{
    auto w = makeWindow();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Vireo Video Download 1.63"));
    EXPECT_EQ(w->objectName(), QStringLiteral("Frm_main"));
    EXPECT_EQ(w->ui().pgc1->currentWidget(), w->ui().ts_Search);
}

TEST_F(MainWindowTest, EveryComponentCarriesItsName)
{
    auto w = makeWindow();
    // Each widget is found by object name with findChild, so renaming one breaks every lookup by
    // that name; sp4 is listed here because it is a widget, not a separator action.
    const char *widgets[] = {
        "tb1",       "pnlLeft",      "spl1",        "grp1",        "cbb_site",  "chkHigh",   "grp2",
        "edt_key",   "btn_Search",   "btnCancel",   "pgc1",        "ts_Search", "grpSearch", "lv_result",
        "spl2",      "grp_download", "lv_download", "ts_Convert",  "lv_manage", "spl3",      "grp_convert",
        "lvFiles",   "stat1",        "mm1",         "System1",     "ask1",      "Convert3",  "Options1",
        "pm_search", "pm_down",      "pm_c",        "pm_convert",  "pmtr",      "btn_new",   "btn_pre",
        "btn_start", "btn_delete",   "btn_convert", "btn_options", "btnbug",    "btn_exit",  "sp4"};
    for (const char *name : widgets)
        EXPECT_NE(w->findChild<QWidget *>(QString::fromLatin1(name)), nullptr) << name;

    // Menu items, toolbar commands and the separators N1 to N15 and sp1 to sp5 are all QActions
    // and must exist under exactly these names.
    const char *actions[] = {"act_new",
                             "act_pre",
                             "act_down",
                             "act_start",
                             "act_pause",
                             "act_stop",
                             "act_del",
                             "act_delall",
                             "act_convert",
                             "act_constart",
                             "act_conpause",
                             "act_condel",
                             "act_condelall",
                             "act_opt",
                             "act_exit",
                             "actbug",
                             "Checkfornewversion1",
                             "Options2",
                             "Exit1",
                             "Privew1",
                             "Start1",
                             "Pause1",
                             "Stop1",
                             "RemoveTask1",
                             "RemoveAllTasks2",
                             "Addtoconvertlist1",
                             "Start4",
                             "Pause4",
                             "RemoveTask3",
                             "RemoveAll2",
                             "Help1",
                             "HelpOnline1",
                             "mimbug",
                             "Exit2",
                             "Preview1",
                             "Start2",
                             "CopyDownloadURL1",
                             "Download1",
                             "Pause2",
                             "Stop2",
                             "RemoveTask2",
                             "RemoveAllTasks1",
                             "CopyDownloadURL2",
                             "Convert2",
                             "Open1",
                             "OpenFolder1",
                             "Remove2",
                             "RemoveAll3",
                             "Start3",
                             "Pause3",
                             "Remove1",
                             "RemoveAll1",
                             "ShowMainWindow1",
                             "Exittheprogram1",
                             "N1",
                             "N2",
                             "N3",
                             "N5",
                             "N6",
                             "N7",
                             "N8",
                             "N9",
                             "N10",
                             "N11",
                             "N12",
                             "N13",
                             "N14",
                             "N15",
                             "sp1",
                             "sp2",
                             "sp3",
                             "sp5"};
    for (const char *name : actions)
        EXPECT_NE(w->findChild<QAction *>(QString::fromLatin1(name)), nullptr) << name;

    // These are looked up as plain QObject because they are neither all widgets nor all actions.
    for (const char *name : {"tmr1", "tmr2", "tmrht", "ah1", "trycn1"})
        EXPECT_NE(w->findChild<QObject *>(QString::fromLatin1(name)), nullptr) << name;
    // At start only tmr2 is running, every 300 ms; tmr1 (500 ms) and tmrht (300 ms) are created
    // stopped.
    EXPECT_EQ(w->ui().tmr1->interval(), 500);
    EXPECT_FALSE(w->ui().tmr1->isActive());
    EXPECT_EQ(w->ui().tmr2->interval(), 300);
    EXPECT_TRUE(w->ui().tmr2->isActive());
    EXPECT_EQ(w->ui().tmrht->interval(), 300);
    EXPECT_FALSE(w->ui().tmrht->isActive());
}

TEST_F(MainWindowTest, ActionsHaveTheirCaptionsAndShortcuts)
{
    auto w = makeWindow();
    // Captions are compared exactly, ampersand mnemonics and trailing dots included; shortcuts are
    // compared in PortableText form, where an empty string means no shortcut.
    const struct
    {
        const char *name, *caption, *shortcut;
    } cases[] = {
        {"act_new", "&New Download...", "Ctrl+Alt+N"},
        {"act_pre", "&Preview...", ""},
        {"act_down", "&Download", ""},
        {"act_start", "&Start", "Ctrl+S"},
        {"act_pause", "&Pause", "Ctrl+P"},
        {"act_stop", "&Stop", "Ctrl+T"},
        {"act_del", "&Remove Task", ""},
        {"act_delall", "Remove &All Tasks", "Ctrl+Del"},
        {"act_convert", "&Convert", "Ctrl+Alt+C"},
        {"act_constart", "&Start", "F5"},
        {"act_conpause", "&Pause", "F6"},
        {"act_condel", "&Rmove", ""},
        {"act_condelall", "Remove &All", ""},
        {"act_opt", "&options...", "Ctrl+O"},
        {"act_exit", "E&xit", "Ctrl+Alt+X"},
        {"actbug", "Bug And Suggestions...", ""},
        {"Help1", "&Help", "F1"},
    };
    for (const auto &c : cases) {
        auto *action = w->findChild<QAction *>(QString::fromLatin1(c.name));
        ASSERT_NE(action, nullptr) << c.name;
        EXPECT_EQ(action->text(), QString::fromUtf8(c.caption)) << c.name;
        EXPECT_EQ(action->shortcut().toString(QKeySequence::PortableText), QString::fromLatin1(c.shortcut))
            << c.name;
    }
    // The stop command's menu items and the download list's copy item are hidden; the action is not.
    for (const char *hidden : {"Stop1", "Stop2", "CopyDownloadURL2"})
        EXPECT_FALSE(w->findChild<QAction *>(QString::fromLatin1(hidden))->isVisible()) << hidden;
    // The Ctrl+T case in the shortcut test below depends on act_stop staying visible while its
    // menu items are hidden.
    EXPECT_TRUE(w->ui().act_stop->isVisible());
}

TEST_F(MainWindowTest, MenusListTheirItemsInOrder)
{
    auto w = makeWindow();
    // Reads a menu's items as object names with separators included, so item order and separator
    // positions are checked together.
    const auto names = [](QMenu *menu) {
        QStringList list;
        for (QAction *a : menu->actions())
            list << a->objectName();
        return list;
    };
    EXPECT_EQ(names(w->ui().System1), QStringList({"Checkfornewversion1", "N3", "Options2", "N2", "Exit1"}));
    EXPECT_EQ(names(w->ui().ask1), QStringList({"Privew1", "N6", "Start1", "Pause1", "Stop1", "N1",
                                                "RemoveTask1", "RemoveAllTasks2"}));
    EXPECT_EQ(names(w->ui().Convert3), QStringList({"Addtoconvertlist1", "N12", "Start4", "Pause4", "N11",
                                                    "RemoveTask3", "RemoveAll2"}));
    EXPECT_EQ(names(w->ui().Options1), QStringList({"Help1", "HelpOnline1", "N5", "mimbug", "N15", "Exit2"}));
    EXPECT_EQ(names(w->ui().pm_search), QStringList({"Preview1", "N7", "Start2", "CopyDownloadURL1"}));
    EXPECT_EQ(names(w->ui().pm_down), QStringList({"Download1", "Pause2", "Stop2", "N8", "RemoveTask2",
                                                   "RemoveAllTasks1", "CopyDownloadURL2"}));
    EXPECT_EQ(names(w->ui().pm_c),
              QStringList({"Convert2", "N10", "Open1", "OpenFolder1", "N14", "Remove2", "RemoveAll3"}));
    EXPECT_EQ(names(w->ui().pm_convert), QStringList({"Start3", "Pause3", "N9", "Remove1", "RemoveAll1"}));
    EXPECT_EQ(names(w->ui().pmtr), QStringList({"ShowMainWindow1", "N13", "Exittheprogram1"}));

    QStringList titles;
    for (QAction *a : w->ui().mm1->actions())
        titles << a->text();
    // Top-level menu titles come from the menu bar's own actions and keep their mnemonic markers.
    EXPECT_EQ(titles, QStringList({"&System", "&Download", "&Convert", "&Help"}));
    // A bound item shows its action's caption and runs it.
    auto *start1 = w->findChild<QAction *>(QStringLiteral("Start1"));
    // Start1 shows act_start's caption, and triggering it must fire act_start exactly once.
    EXPECT_EQ(start1->text(), QStringLiteral("&Start"));
    QSignalSpy started(w->ui().act_start, &QAction::triggered);
    start1->trigger();
    EXPECT_EQ(started.count(), 1);
}

TEST_F(MainWindowTest, ToolbarButtonsAndSeparatorsInOrder)
{
    auto w = makeWindow();
    QStringList order;
    // Separators are named by their action's object name, every other entry by the widget the
    // toolbar created for it; an action with no widget would drop out of the list.
    for (QAction *a : w->ui().tb1->actions()) {
        if (a->isSeparator())
            order << a->objectName();
        else if (QWidget *widget = w->ui().tb1->widgetForAction(a))
            order << widget->objectName();
    }
    EXPECT_EQ(order, QStringList({"btn_new", "btn_pre", "sp1", "btn_start", "btn_delete", "sp2",
                                  "btn_convert", "sp3", "btn_options", "sp5", "btnbug", "sp4", "btn_exit"}));
    // Each button shows its caption, the trailing space of "New " included, and runs the listed
    // action; note that btn_start runs act_down, not act_start.
    const struct
    {
        const char *button, *caption, *action;
    } cases[] = {{"btn_new", "New ", "act_new"},
                 {"btn_pre", "Preview", "act_pre"},
                 {"btn_start", "Download", "act_down"},
                 {"btn_delete", "Remove", "act_del"},
                 {"btn_convert", "Convert", "act_convert"},
                 {"btn_options", "Options", "act_opt"},
                 {"btnbug", "Bug", "actbug"},
                 {"btn_exit", "Exit", "act_exit"}};
    for (const auto &c : cases) {
        auto *button = w->findChild<QToolButton *>(QString::fromLatin1(c.button));
        ASSERT_NE(button, nullptr) << c.button;
        EXPECT_EQ(button->text(), QString::fromUtf8(c.caption)) << c.button;
        // Every toolbar button keeps a minimum size of at least 54 by 36 pixels.
        EXPECT_GE(button->minimumWidth(), 54);
        EXPECT_GE(button->minimumHeight(), 36);
        QSignalSpy triggered(w->findChild<QAction *>(QString::fromLatin1(c.action)), &QAction::triggered);
        // The exit button is never clicked, so the window survives the rest of the loop; only its
        // caption and size are checked.
        if (QString::fromLatin1(c.action) != QLatin1String("act_exit")) {
            button->click();
            EXPECT_EQ(triggered.count(), 1) << c.button;
        }
    }
    // sp4 is a spacer widget of fixed width 29 placed between btnbug and btn_exit.
    EXPECT_EQ(w->findChild<QWidget *>(QStringLiteral("sp4"))->width(), 29);
}

TEST_F(MainWindowTest, ListsAreReportsWithTheirColumns)
{
    auto w = makeWindow();
    const MainWindowUi &ui = w->ui();
    // Four captions but three widths: the final Download URL column is the one left to stretch.
    EXPECT_EQ(headerCaptions(ui.lv_result),
              QStringList({"Title", "Description", "Play URL", "Download URL"}));
    EXPECT_EQ(columnWidths(ui.lv_result), QList<int>({200, 250, 100}));
    EXPECT_EQ(headerCaptions(ui.lv_download),
              QStringList({"Title", "File", "Type", "Size", "Progress", "Speed", "Download URL"}));
    EXPECT_EQ(columnWidths(ui.lv_download), QList<int>({100, 100, 50, 70, 70, 70}));
    EXPECT_EQ(headerCaptions(ui.lv_manage), QStringList({"File", "Title", "Type", "Folder"}));
    EXPECT_EQ(columnWidths(ui.lv_manage), QList<int>({200, 200, 50}));
    // The caption "File Size" appears twice, at positions 2 and 7, so these columns can only be
    // told apart by index.
    EXPECT_EQ(headerCaptions(ui.lvFiles), QStringList({"Input", "Total Time", "File Size", "Output",
                                                       "Progress", "FPS", "Current Time", "File Size"}));
    EXPECT_EQ(columnWidths(ui.lvFiles), QList<int>({100, 65, 55, 150, 80, 50, 80}));
    // All four lists act as flat reports: no expand decoration, whole-row selection and no
    // in-place editing.
    for (QTreeWidget *list :
         {static_cast<QTreeWidget *>(ui.lv_result), static_cast<QTreeWidget *>(ui.lv_download),
          static_cast<QTreeWidget *>(ui.lv_manage), static_cast<QTreeWidget *>(ui.lvFiles)}) {
        EXPECT_FALSE(list->rootIsDecorated()) << list->objectName().toStdString();
        EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
        EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    }
    // The result and manage lists allow multiple rows to be selected; the download and convert
    // lists allow one.
    EXPECT_EQ(ui.lv_result->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(ui.lv_manage->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(ui.lv_download->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(ui.lvFiles->selectionMode(), QAbstractItemView::SingleSelection);
    // Each list opens its own popup menu, whose items are checked in MenusListTheirItemsInOrder.
    EXPECT_EQ(ui.lv_result->popupMenu(), ui.pm_search);
    EXPECT_EQ(ui.lv_download->popupMenu(), ui.pm_down);
    EXPECT_EQ(ui.lv_manage->popupMenu(), ui.pm_c);
    EXPECT_EQ(ui.lvFiles->popupMenu(), ui.pm_convert);
    // Index 2 of the four sites is the one that enables chkHigh in HighDefinitionOnlyForTudou.
    EXPECT_EQ(ui.cbb_site->count(), 4);
    EXPECT_EQ(ui.cbb_site->itemText(2), QStringLiteral("Tudou Zovira"));
}

TEST_F(MainWindowTest, DoubleClicksRunTheirCommands)
{
    auto w = makeWindow();
    QSignalSpy down(w->ui().act_down, &QAction::triggered);
    QSignalSpy start(w->ui().act_start, &QAction::triggered);
    // addRow takes one text per column; the download row also takes the state picture shown for
    // it.
    auto *result = w->ui().lv_result->addRow({"a", "b", "c", "d"});
    auto *task = w->ui().lv_download->addRow({"a", "", "", "", "0%", "0", "u"}, Pictures::StateWaiting);
    // The double-click signals are emitted directly, so no mouse event is needed: the result list
    // runs act_down and the download list runs act_start.
    emit w->ui().lv_result->itemDoubleClicked(result, 0);
    emit w->ui().lv_download->itemDoubleClicked(task, 0);
    EXPECT_EQ(down.count(), 1);
    EXPECT_EQ(start.count(), 1);
}

TEST_F(MainWindowTest, ShortcutsRunTheirActionOnce)
{
    auto w = makeWindow();
    // QTest key clicks reach window shortcuts only once the window is shown and active.
    showAndSettle(*w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    w->ui().lv_result->setFocus();
    const struct
    {
        QAction *action;
        int key;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        {w->ui().act_delall, Qt::Key_Delete, Qt::ControlModifier},
        {w->ui().act_start, Qt::Key_S, Qt::ControlModifier},
        {w->ui().act_constart, Qt::Key_F5, Qt::NoModifier},
        {w->ui().act_stop, Qt::Key_T, Qt::ControlModifier},
    };
    // Each spy is made just before its key press and must see exactly one trigger, so a key that
    // fired both an action and a bound menu item would fail.
    for (const auto &c : cases) {
        QSignalSpy triggered(c.action, &QAction::triggered);
        QTest::keyClick(w.get(), Qt::Key(c.key), c.modifiers);
        EXPECT_EQ(triggered.count(), 1) << c.action->objectName().toStdString();
    }
    // While the download list has the focus, Delete removes the task through its popup item.
    w->ui().lv_download->setFocus();
    QSignalSpy removed(w->ui().act_del, &QAction::triggered);
    QTest::keyClick(w->ui().lv_download, Qt::Key_Delete);
    EXPECT_EQ(removed.count(), 1);
}

TEST_F(MainWindowTest, SplitterMovePlacesTheSearchControls)
{
    auto w = makeWindow();
    showAndSettle(*w);
    const MainWindowUi &ui = w->ui();
    // Worked numbers: the group is 4 pixels narrower than the panel, the combo is group minus 38
    // and the edit group minus 54; the search button's left is (group minus 145) / 2 in integer
    // division, so 181 gives 18 and 146 gives 0, and Cancel starts 80 pixels to its right.
    const struct
    {
        int panel, group, combo, edit, searchLeft, cancelLeft;
    } cases[] = {
        {185, 181, 143, 127, 18, 98},
        {245, 241, 203, 187, 48, 128},
        {150, 146, 108, 92, 0, 80},
    };
    for (const auto &c : cases) {
        // setSizes does not emit splitterMoved, so the signal is emitted by hand once the layout
        // has settled.
        ui.spl1->setSizes({c.panel, ui.spl1->width() - c.panel});
        // Lets the group box take its new width before it is asserted.
        QCoreApplication::processEvents();
        ASSERT_EQ(ui.grp1->width(), c.group);
        emit ui.spl1->splitterMoved(c.panel, 1);
        EXPECT_EQ(ui.cbb_site->width(), c.combo);
        EXPECT_EQ(ui.edt_key->width(), c.edit);
        EXPECT_EQ(ui.btn_Search->x(), c.searchLeft);
        EXPECT_EQ(ui.btnCancel->x(), c.cancelLeft);
    }
    // Resizing the window re-places nothing.
    const int combo = ui.cbb_site->width();
    w->resize(w->width() + 120, w->height());
    QCoreApplication::processEvents();
    EXPECT_EQ(ui.cbb_site->width(), combo);
}

TEST_F(MainWindowTest, HighDefinitionOnlyForTudou)
{
    auto w = makeWindow();
    QComboBox *site = w->ui().cbb_site;
    QCheckBox *high = w->ui().chkHigh;
    // chkHigh starts disabled because the initial site is not index 2.
    EXPECT_FALSE(high->isEnabled());
    site->setCurrentIndex(2);
    EXPECT_TRUE(high->isEnabled());
    // Leaving site 2 clears the check as well as disabling the box; returning enables it again but
    // leaves it unchecked.
    high->setChecked(true);
    site->setCurrentIndex(1);
    EXPECT_FALSE(high->isEnabled());
    EXPECT_FALSE(high->isChecked());
    site->setCurrentIndex(2);
    EXPECT_TRUE(high->isEnabled());
    EXPECT_FALSE(high->isChecked());
}

TEST_F(MainWindowTest, DefaultSiteIsSelectedAtStart)
{
    // "Default Site" in the General section picks the initial combo index, and the check box
    // follows that first selection too.
    setConfig(QStringLiteral("General"), QStringLiteral("Default Site"), QStringLiteral("2"));
    auto w = makeWindow();
    EXPECT_EQ(w->ui().cbb_site->currentIndex(), 2);
    EXPECT_TRUE(w->ui().chkHigh->isEnabled());
}

TEST_F(MainWindowTest, JobsSummaryCountsDownloadingTasks)
{
    auto w = makeWindow();
    DownloadList &list = w->downloads();
    // Fills a task row's Progress and Speed cells; the summary's numbers and percentages are built
    // from these cell texts.
    const auto cells = [&](TJob *job, const char *progress, const char *speed) {
        list.rowOf(job)->setCellText(TJobRow::Progress, progress);
        list.rowOf(job)->setCellText(TJobRow::Speed, speed);
    };
    // With no running task the summary is only the program name.
    EXPECT_EQ(w->JobsSummary(), QStringLiteral("Vireo Video Download"));
    TJob *stopped = addStalledTask(*w, "idle.flv");
    // A paused task is left out even when its progress and speed cells are filled.
    stopped->Pause();
    cells(stopped, "50.0%", " 99.00 KB/s");
    EXPECT_EQ(w->JobsSummary(), QStringLiteral("Vireo Video Download"));
    cells(addStalledTask(*w, "a.flv"), "10.0%", " 12.50 KB/s");
    // With MaxJob at 1 and a.flv already running, the next task is held as Waiting; raising MaxJob
    // to 5 lets the two after it run.
    w->config().MaxJob = 1;
    TJob *waiting = addStalledTask(*w, "w.flv");
    EXPECT_EQ(waiting->State, TJob::Waiting);
    w->config().MaxJob = 5;
    cells(addStalledTask(*w, "b.mp4"), "20.0%", "  3.25 KB/s");
    cells(addStalledTask(*w, "c.mp4"), "0%", "0"); // no speed yet
    // Worked: 12.50 + 3.25 + 0 = 15.75 KB/s, %d becomes 3 for a.flv, b.mp4 and c.mp4, and each
    // running task adds "\r", its file name, a space and its progress; the paused and waiting
    // tasks are absent.
    EXPECT_EQ(
        w->JobsSummary(),
        QStringLiteral("3 download task in running.Speed:15.75 KB/s\ra.flv 10.0%\rb.mp4 20.0%\rc.mp4 0%"));
    EXPECT_EQ(w->CountRunningJobs(), 3);
}

TEST_F(MainWindowTest, JobsSummaryWithLanguageFilePadsTheSpeedLabel)
{
    // JobsRun and Speed in the [Message] section of the language file replace the built-in texts.
    useLanguage(QStringLiteral("Test"),
                QStringLiteral("[Message]\nJobsRun=%d Aufgaben laufen.\nSpeed=Tempo:\n"));
    auto w = makeWindow();
    TJob *a = addStalledTask(*w, "a.flv");
    w->downloads().rowOf(a)->setCellText(TJobRow::Progress, "5.0%");
    w->downloads().rowOf(a)->setCellText(TJobRow::Speed, "  8.00 KB/s");
    // With these texts a space separates the message from the label and the label from the number,
    // and 8.00 is written as 8, dropping trailing zeros that 15.75 did not have.
    EXPECT_EQ(w->JobsSummary(), QStringLiteral("1 Aufgaben laufen. Tempo: 8 KB/s\ra.flv 5.0%"));
}

TEST_F(MainWindowTest, DownloadHintFollowsTheSelectedTask)
{
    auto w = makeWindow();
    DownloadListView *list = w->ui().lv_download;
    TJob *task = addStalledTask(*w, "a.flv");
    // The task's log lines are joined with "\r\n" to form the hint.
    task->Log = QStringList{"Start Download at 10:00", "Download failed error code:404 Reason:Not Found"};
    QTreeWidgetItem *withLog = w->downloads().rowOf(task)->item();
    // This row is added straight to the view, with no task behind it.
    QTreeWidgetItem *withoutTask = list->addRow({"b", "b.flv", "", "", "0%", "0", "u"});

    withLog->setSelected(true);
    w->UpdateDownloadHint();
    EXPECT_TRUE(list->showHint());
    EXPECT_EQ(list->toolTip(),
              QStringLiteral("Start Download at 10:00\r\nDownload failed error code:404 Reason:Not Found"));
    list->clearSelection();
    // Selecting a row without a task keeps the previous hint text rather than clearing it.
    withoutTask->setSelected(true);
    w->UpdateDownloadHint();
    EXPECT_EQ(list->hint(),
              QStringLiteral("Start Download at 10:00\r\nDownload failed error code:404 Reason:Not Found"));
    list->clearSelection();
    // With nothing selected the hint is switched off and the tooltip emptied.
    w->UpdateDownloadHint();
    EXPECT_FALSE(list->showHint());
    EXPECT_TRUE(list->toolTip().isEmpty());
}

TEST_F(MainWindowTest, ColumnWidthsAndBoundsAreStoredUnderTheirKeys)
{
    {
        // The first window lives only in this scope, so it is gone before config.ini is read, and
        // the second window loads the stored values at start-up.
        auto w = makeWindow();
        w->ui().lv_result->header()->resizeSection(0, 321);
        // Column 7 is lvFiles' last, stretching column, yet its width is stored as well.
        w->ui().lvFiles->header()->resizeSection(7, 77);
        w->move(40, 30);
        w->resize(800, 500);
        w->SaveGUI();
    }
    const IniDocument ini = IniDocument::load(home() + QStringLiteral("config.ini"));
    const QString gui = QStringLiteral("GUI");
    // Keys take the form ListName.Columns[i] with the list names spelled as here, so lv_Result
    // differs in case from the object name lv_result.
    EXPECT_EQ(ini.readInteger(gui, QStringLiteral("lv_Result.Columns[0]"), -1), 321);
    EXPECT_EQ(ini.readInteger(gui, QStringLiteral("lvFiles.Columns[7]"), -1), 77);
    const struct
    {
        const char *prefix;
        int count;
    } lists[] = {{"lv_Result.Columns[", 4},
                 {"lv_download.Columns[", 7},
                 {"lv_manage.Columns[", 4},
                 {"lvFiles.Columns[", 8}};
    // Each list stores one key per column and none past its last column.
    for (const auto &l : lists) {
        for (int i = 0; i < l.count; ++i)
            EXPECT_TRUE(
                ini.hasKey(gui, QString::fromLatin1(l.prefix) + QString::number(i) + QLatin1Char(']')))
                << l.prefix << i;
        EXPECT_FALSE(
            ini.hasKey(gui, QString::fromLatin1(l.prefix) + QString::number(l.count) + QLatin1Char(']')));
    }
    // Maximize is 0 because the window was moved and resized but not maximized.
    EXPECT_EQ(ini.readInteger(gui, QStringLiteral("Maximize"), -1), 0);
    EXPECT_EQ(ini.readInteger(gui, QStringLiteral("Left"), -1), 40);
    EXPECT_EQ(ini.readInteger(gui, QStringLiteral("Top"), -1), 30);
    EXPECT_EQ(ini.readInteger(gui, QStringLiteral("Width"), -1), 800);
    EXPECT_EQ(ini.readInteger(gui, QStringLiteral("Height"), -1), 500);

    auto again = makeWindow();
    EXPECT_EQ(again->ui().lv_result->header()->sectionSize(0), 321);
    // Column 6 was never resized, so it comes back at its default width of 80.
    EXPECT_EQ(again->ui().lvFiles->header()->sectionSize(6), 80);
    EXPECT_EQ(again->x(), 40);
    EXPECT_EQ(again->y(), 30);
    EXPECT_EQ(again->size(), QSize(800, 500));
}

TEST_F(MainWindowTest, MissingOrNonNumericPlacementKeepsCurrentValues)
{
    // A non-numeric Width is ignored and the window keeps its default 713; non-numeric column 1
    // keeps 100, while a numeric column 3 takes 99 over its default 70.
    setConfig(QStringLiteral("GUI"), QStringLiteral("Width"), QStringLiteral("wide"));
    setConfig(QStringLiteral("GUI"), QStringLiteral("lv_download.Columns[1]"), QStringLiteral("x"));
    setConfig(QStringLiteral("GUI"), QStringLiteral("lv_download.Columns[3]"), QStringLiteral("99"));
    auto w = makeWindow();
    EXPECT_EQ(w->width(), 713);
    EXPECT_EQ(w->ui().lv_download->header()->sectionSize(1), 100);
    EXPECT_EQ(w->ui().lv_download->header()->sectionSize(3), 99);
}

// The pictures are drawn at the size and scale asked for: every one has visible pixels at 1x and 2x.
TEST(Pictures, EveryPictureIsDrawnAtOneAndTwoTimesScale)
{
    QList<QIcon> icons;
    // Walks every tool picture from NewDownload through Help by the enum's integer values.
    for (int t = int(Pictures::Tool::NewDownload); t <= int(Pictures::Tool::Help); ++t)
        icons << Pictures::tool(Pictures::Tool(t));
    for (int f = 0; f < Pictures::trayFrameCount(); ++f)
        icons << Pictures::trayFrame(f);
    for (int s = Pictures::StateDownloading; s <= Pictures::StateConverting; ++s)
        icons << Pictures::stateImage(s);
    // State 0 has no picture; state images begin at StateDownloading.
    EXPECT_TRUE(Pictures::stateImage(0).isNull());
    for (int i = 0; i < icons.size(); ++i) {
        for (qreal scale : {1.0, 2.0}) {
            // At scale 2 a 20 by 20 request must yield a 40 by 40 image.
            const QImage image = icons[i].pixmap(QSize(20, 20), scale).toImage();
            ASSERT_EQ(image.size(), QSize(20, 20) * scale) << i;
            int opaque = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    opaque += qAlpha(image.pixel(x, y)) > 128;
            // More than one in twenty pixels must have alpha above 128: over 20 of 400 at 1x and
            // over 80 of 1600 at 2x.
            EXPECT_GT(opaque, image.width() * image.height() / 20) << "picture " << i << " at " << scale;
        }
    }
    // The tray animation moves: its frames differ.
    EXPECT_NE(Pictures::trayFrame(1).pixmap(32, 32).toImage(),
              Pictures::trayFrame(2).pixmap(32, 32).toImage());
}
