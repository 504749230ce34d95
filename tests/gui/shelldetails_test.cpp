// Details of the main window's shell: the Delete key shown beside the remove items of the list menus,
// the folder chooser's root, and texts that read right in German.
#include "guitestsupport.h"

#include "convertlistview.h"
#include "downloadlist.h"
#include "downloadlistview.h"
#include "pictures.h"
#include "selectfolder.h"
#include "tjob.h"
#include "trayicon.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {

class ShellDetailsTest : public ProgramFolderTest
{
};

// Looks up the menu action by its object name among the menu's children; findChild gives nullptr
// when no child has that name, which the caller asserts against.
QAction *item(QMenu *menu, const char *name)
{
    return menu->findChild<QAction *>(QString::fromLatin1(name));
}

} // namespace

TEST_F(ShellDetailsTest, RemoveItemsOfTheListMenusShowDelAndTheKeyRemovesOnce)
{
    auto w = makeWindow();
    // Three menu and object-name pairs; each item must exist and must show Del as its shortcut.
    for (auto [menu, name] : {std::pair{w->ui().pm_down, "RemoveTask2"},
                              std::pair{w->ui().pm_convert, "Remove1"}, std::pair{w->ui().pm_c, "Remove2"}}) {
        QAction *a = item(menu, name);
        ASSERT_NE(a, nullptr) << name;
        // PortableText gives the same key name on every platform, so the comparison with "Del"
        // does not depend on the native key names.
        EXPECT_EQ(a->shortcut().toString(QKeySequence::PortableText), QStringLiteral("Del")) << name;
    }

    // The window must be shown and active, or the key press below would not reach the window's
    // shortcuts.
    showAndSettle(*w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    // Both remove actions are counted, because several menu items carry Del: one press on the
    // download list must trigger act_del exactly once and act_condel not at all.
    QSignalSpy removeTask(w->ui().act_del, &QAction::triggered);
    QSignalSpy removeConversion(w->ui().act_condel, &QAction::triggered);
    // A row is added and made current, so the Delete press has a task to act on.
    w->ui().lv_download->setCurrentItem(
        w->ui().lv_download->addRow({"a", "a.flv", "", "", "1%", "0", "u"}, Pictures::StateIdle));
    w->ui().lv_download->setFocus();
    QTest::keyClick(w->ui().lv_download, Qt::Key_Delete);
    EXPECT_EQ(removeTask.count(), 1);
    EXPECT_EQ(removeConversion.count(), 0);
}

TEST_F(ShellDetailsTest, FolderChooserOpensAtAFullPathAndCancelGivesNothing)
{
    // Every 20 ms the timer looks for a modal QFileDialog, records the folder it opened at and
    // rejects it, so the blocking SelectFolder call returns as if the user cancelled.
    QString opened;
    QTimer peek;
    peek.setInterval(20);
    QObject::connect(&peek, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            opened = dialog->directory().absolutePath();
            dialog->reject();
        }
    });
    peek.start();
    // The path starts out non-empty, so the checks below show that a cancel clears it.
    QString path = QStringLiteral("stale");
    EXPECT_FALSE(SelectFolder(nullptr, QStringLiteral("t"), home() + QStringLiteral("save"), path));
    EXPECT_TRUE(path.isEmpty());
    EXPECT_EQ(QDir(opened).canonicalPath(), QDir(home() + QStringLiteral("save")).canonicalPath());
}

TEST_F(ShellDetailsTest, FolderChooserRootTextOpensAtTheDesktopNotTheWorkingFolder)
{
    // Making home the working folder, with a "desktop" folder inside it, means that a relative
    // reading of the root text "desktop" would open there; the test requires that it does not.
    const QString oldCurrent = QDir::currentPath();
    QDir().mkpath(home() + QStringLiteral("desktop"));
    QDir::setCurrent(home());
    QString opened;
    QTimer peek;
    peek.setInterval(20);
    QObject::connect(&peek, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            opened = dialog->directory().absolutePath();
            dialog->reject();
        }
    });
    peek.start();
    QString path;
    SelectFolder(nullptr, QStringLiteral("t"), QStringLiteral("desktop"), path);
    // The working folder is put back before any assertion, so a failing ASSERT does not leave it
    // changed for later tests.
    QDir::setCurrent(oldCurrent);
    ASSERT_FALSE(opened.isEmpty());
    EXPECT_NE(QDir(opened).canonicalPath(), QDir(home() + QStringLiteral("desktop")).canonicalPath());
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // When the platform reports no desktop folder, the expected folder is the home folder instead.
    if (!QFileInfo(desktop).isDir())
        desktop = QDir::homePath();
    EXPECT_EQ(QDir(opened).canonicalPath(), QDir(desktop).canonicalPath());
}

TEST_F(ShellDetailsTest, GermanTrayHintReadsRightForOneDownload)
{
    QFile file(QStringLiteral(VIREO_RESOURCES_DIR "/language/Deutsch.ini"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The German texts are read from the language file in the resource folder, so the window is
    // built with the strings the program ships.
    useLanguage(QStringLiteral("Deutsch"), QString::fromUtf8(file.readAll()));
    auto w = makeWindow();
    TJob *a = addStalledTask(*w, "a.flv");
    // The speed cell holds leading spaces and two decimals, while the summary must read "2 KB/s"
    // and "1%", with "\r" before the per-file line.
    w->downloads().rowOf(a)->setCellText(TJobRow::Progress, "1%");
    w->downloads().rowOf(a)->setCellText(TJobRow::Speed, "  2.00 KB/s");
    EXPECT_EQ(w->JobsSummary(), QStringLiteral("Laufende Downloads: 1. Geschwindigkeit: 2 KB/s\ra.flv 1%"));
    // The fifth header of lvFiles must stay "FPS" in German as well.
    EXPECT_EQ(w->ui().lvFiles->headerItem()->text(5), QStringLiteral("FPS"));
}
