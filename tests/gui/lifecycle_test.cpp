// The program's life cycle: start with the single-instance guard, first showing and activation, the
// tray, the close request and the exit path, destruction, and the help commands.
#include "guitestsupport.h"

#include "convertlistview.h"
#include "downloadlistview.h"
#include "managelistview.h"
#include "resultlistview.h"

#include "balloonhint.h"
#include "downloadlist.h"
#include "inifile.h"
#include "lang.h"
#include "pictures.h"
#include "programstart.h"
#include "singleinstance.h"
#include "tjob.h"
#include "trayicon.h"
#include "windowmessage.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <functional>
#include <sys/stat.h>

namespace {

// Adds nothing to ProgramFolderTest; it gives the life-cycle tests their own suite name.
class LifeCycleTest : public ProgramFolderTest
{
};

// Used after RunProgram returns, to show that no main window outlived the program.
bool anyMainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<TFrm_main *>(w))
            return true;
    return false;
}

} // namespace

TEST(SingleInstanceGuard, SecondHolderIsRefusedUntilTheFirstLetsGo)
{
    auto first = std::make_unique<SingleInstanceGuard>();
    EXPECT_TRUE(first->lockFilePath().endsWith(QStringLiteral("/IcwyvkWatvuzji_BETK_QEV.lock")));
    // The first holder takes the lock.
    ASSERT_TRUE(first->tryAcquire());
    SingleInstanceGuard second;
    EXPECT_FALSE(second.tryAcquire());
    // Destroying the first guard releases its lock, so the second guard's next try succeeds.
    first.reset();
    EXPECT_TRUE(second.tryAcquire());
}

TEST_F(LifeCycleTest, SecondCopySaysSoAndEndsWithoutWindowOrFiles)
{
    SingleInstanceGuard running;
    ASSERT_TRUE(running.tryAcquire());
    QDir folder(home());
    // Hidden entries are listed too, so a lock or marker file written by the refused copy would
    // show up as a difference.
    const QStringList before = folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    const QString config = readFile(QStringLiteral("config.ini"));

    // Created before RunProgram so that its timer can answer the box, which would otherwise block
    // the test.
    ModalAnswerer ok({QMessageBox::Ok});
    EXPECT_EQ(RunProgram(*qApp), 0);
    EXPECT_EQ(ok.texts, QStringList({QStringLiteral("Vireo Zovira Download is running!")}));
    EXPECT_EQ(ok.captions, QStringList({QStringLiteral("Vireo Video Download")}));
    EXPECT_FALSE(anyMainWindow());
    EXPECT_EQ(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    EXPECT_EQ(readFile(QStringLiteral("config.ini")), config);
}

TEST_F(LifeCycleTest, CloseHidesToTrayAndDoubleClickRestores)
{
    // Forces the tray path, whatever the desktop offers.
    TrayIcon::setAvailableForTesting(true);
    auto w = makeWindow();
    showAndSettle(*w);
    TrayIcon *tray = w->ui().trycn1;
    EXPECT_FALSE(tray->isVisible());
    EXPECT_EQ(tray->hint(), QStringLiteral("Vireo Zovira Downlad"));
    EXPECT_EQ(tray->balloonTitle(), QStringLiteral("Vireo Zovira Download"));

    // close() returns false because the close is refused: the window hides and the tray icon shows
    // instead. exitRequested stays false, since hiding is not an exit.
    EXPECT_FALSE(w->close());
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(tray->isVisible());
    EXPECT_FALSE(tray->isAnimating()); // nothing downloads
    EXPECT_EQ(tray->lastBalloonText(), QStringLiteral("Vireo Video Download Still running."));
    EXPECT_FALSE(w->exitRequested());

    // While in the tray the hint is the jobs summary.
    TJob *a = addStalledTask(*w, "a.flv");
    // The stalled server sends no data, so only these writes fill the cells the summary reads.
    w->downloads().rowOf(a)->setCellText(TJobRow::Progress, "1%");
    w->downloads().rowOf(a)->setCellText(TJobRow::Speed, "  2.00 KB/s");
    // The speed cell "  2.00 KB/s" shows up in the summary as "2 KB/s", without blanks or trailing
    // zeros. The task line follows after a CR. The hint is not updated at once, so the test polls
    // for it.
    const QString summary = QStringLiteral("1 download task in running.Speed:2 KB/s\ra.flv 1%");
    EXPECT_TRUE(QTest::qWaitFor([&] { return tray->hint() == summary; }, 3000)) << tray->hint().toStdString();

    // Emitting the signal stands for a real double click. Restoring hides the icon and resets the
    // animation to frame 0.
    emit tray->systemTrayIcon()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(tray->isVisible());
    EXPECT_EQ(tray->frame(), 0);
}

TEST_F(LifeCycleTest, TrayAnimatesWhileDownloadsRunAndTheMenuRestores)
{
    TrayIcon::setAvailableForTesting(true);
    auto w = makeWindow();
    showAndSettle(*w);
    addStalledTask(*w, "a.flv");
    w->close();
    EXPECT_TRUE(w->ui().trycn1->isAnimating());
    // The tray menu's restore command stops the animation as well as showing the window.
    w->ui().ShowMainWindow1->trigger();
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->ui().trycn1->isAnimating());
    EXPECT_EQ(w->ui().trycn1->frame(), 0);
}

TEST_F(LifeCycleTest, WithoutNotificationAreaCloseMinimises)
{
    // Without setAvailableForTesting the desktop's real notification area decides, so the test
    // runs only where there is none.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "this desktop has a notification area";
    auto w = makeWindow();
    showAndSettle(*w);
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isMinimized());
    EXPECT_FALSE(w->ui().trycn1->isVisible());
    // Restoring also undoes the minimising.
    w->RestoreFromTray();
    EXPECT_FALSE(w->isMinimized());
}

TEST_F(LifeCycleTest, ExitWithRunningDownloadsAsksAndNoKeepsRunning)
{
    auto w = makeWindow();
    showAndSettle(*w);
    addStalledTask(*w, "a.flv");
    addStalledTask(*w, "b.flv");
    // The paused task does not count, so the question reports 2 running.
    addStalledTask(*w, "c.flv")->Pause(); // stopped: not running
    QSignalSpy exited(w.get(), &TFrm_main::exitCompleted);

    // Answers go in order: No to the exit command, No to the later close, then Yes.
    ModalAnswerer answers({QMessageBox::No, QMessageBox::No, QMessageBox::Yes});
    w->ui().act_exit->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.texts.size() == 1; }, 5000));
    // Lets the handling of the answer finish before the checks.
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->exitRequested());
    // A No leaves the exit requested but keeps the window and tmr2 running.
    EXPECT_TRUE(w->ui().tmr2->isActive());
    // The close button now asks again instead of hiding.
    EXPECT_FALSE(w->close());
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.texts.size() == 2; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(exited.count(), 0);
    w->close();
    // The Yes ends the exit path: exitCompleted comes once, the window hides and tmr2 stops.
    EXPECT_TRUE(QTest::qWaitFor([&] { return exited.count() == 1; }, 5000));
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->ui().tmr2->isActive());
    EXPECT_EQ(answers.texts,
              QStringList(3, QStringLiteral("2 downloads task running, are you sure to exit now?")));
    EXPECT_EQ(answers.captions, QStringList(3, QStringLiteral("Confirm")));
}

TEST_F(LifeCycleTest, ExitQuestionIsModalToTheWindowOnlyAndAskedOnce)
{
    auto w = makeWindow();
    showAndSettle(*w);
    addStalledTask(*w, "a.flv");
    w->ui().act_exit->trigger();
    w->ui().act_exit->trigger(); // a second exit command brings the same question forward
    QCoreApplication::processEvents();
    // There is no answerer here, so the question stays open and can be inspected. Only one box
    // exists as a child of the window.
    const auto boxes = w->findChildren<QMessageBox *>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(boxes[0]->isVisible());
    // No is the default button, so Enter keeps the program running.
    EXPECT_EQ(boxes[0]->defaultButton(), boxes[0]->button(QMessageBox::No));
    boxes[0]->button(QMessageBox::No)->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->isVisible());
}

TEST_F(LifeCycleTest, ExitWithoutDownloadsAsksNothing)
{
    auto w = makeWindow();
    showAndSettle(*w);
    ModalAnswerer answers({QMessageBox::No});
    QSignalSpy exited(w.get(), &TFrm_main::exitCompleted);
    w->ui().act_exit->trigger();
    // With nothing running, the exit completes within trigger(), so no wait is needed. Any
    // question would be answered No and leave the window visible.
    EXPECT_EQ(exited.count(), 1);
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(answers.texts.isEmpty());
}

TEST_F(LifeCycleTest, MaximisedAtExitOpensMaximisedNextTime)
{
    // Preset values that a maximised exit must leave unchanged.
    setConfig(QStringLiteral("GUI"), QStringLiteral("Top"), QStringLiteral("11"));
    setConfig(QStringLiteral("GUI"), QStringLiteral("Left"), QStringLiteral("12"));
    {
        auto w = makeWindow();
        w->showMaximized();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        ASSERT_TRUE(exitWindow(*w));
    }
    const IniDocument ini = IniDocument::load(home() + QStringLiteral("config.ini"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("GUI"), QStringLiteral("Maximize"), -1), 1);
    EXPECT_EQ(ini.readInteger(QStringLiteral("GUI"), QStringLiteral("Top"), -1), 11);
    EXPECT_EQ(ini.readInteger(QStringLiteral("GUI"), QStringLiteral("Left"), -1), 12);
    // The maximised geometry is not written as the window's placement.
    EXPECT_FALSE(ini.hasKey(QStringLiteral("GUI"), QStringLiteral("Width")));

    auto next = makeWindow();
    // Checked before showing: the state comes from config.ini when the window is built.
    EXPECT_TRUE(next->windowState() & Qt::WindowMaximized);
}

TEST_F(LifeCycleTest, DestructionSavesKeywordsAndSettings)
{
    // The list uses LF endings; the rewrite below uses CRLF.
    writeFile(QStringLiteral("KeyWordsList.txt"), QStringLiteral("cats\nfunny dogs\n"));
    {
        auto w = makeWindow();
        EXPECT_EQ(w->keyWords(), QStringList({"cats", "funny dogs"}));
        w->keyWords() << QStringLiteral("river");
        // Destruction alone, without an exit command, saves both the list and the settings.
        w->config().MaxJob = 3;
    }
    EXPECT_EQ(readFile(QStringLiteral("KeyWordsList.txt")),
              QStringLiteral("cats\r\nfunny dogs\r\nriver\r\n"));
    const IniDocument ini = IniDocument::load(home() + QStringLiteral("config.ini"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("Download"), QStringLiteral("MaxJob"), -1), 3);
    // The column layout is saved with the settings.
    EXPECT_TRUE(ini.hasKey(QStringLiteral("GUI"), QStringLiteral("lv_Result.Columns[0]")));
}

TEST_F(LifeCycleTest, UnwritableSettingsAtExitWaitForNobodyAndSkipThePlacement)
{
    {
        auto w = makeWindow();
        w->config().ConfigFile = home() + QStringLiteral("missing-folder/config.ini");
        ModalAnswerer ok({QMessageBox::Ok});
        // Reset inside the block while `ok` still lives, so any box shown during destruction would
        // be recorded.
        w.reset(); // no box may hold the exit
        EXPECT_TRUE(ok.texts.isEmpty());
    }
    EXPECT_FALSE(QFile::exists(home() + QStringLiteral("missing-folder/config.ini")));
    // No save went to the real file, so it holds no [GUI] section.
    EXPECT_FALSE(readFile(QStringLiteral("config.ini")).contains(QStringLiteral("[GUI]")));
}

TEST_F(LifeCycleTest, UnwritableProgramFolderIsToldOnceAtTheFirstShowing)
{
    const QString missing = home() + QStringLiteral("missing");
    // The program folder now names a folder that does not exist.
    qputenv("VIREO_HOME", QFile::encodeName(missing));
    // Cancels the save-folder prompt each time it is the active modal window.
    QTimer noFolder; // no settings, so no save folder: the folder prompt is cancelled
    noFolder.setInterval(20);
    QObject::connect(&noFolder, &QTimer::timeout, [] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    noFolder.start();
    ModalAnswerer ok({QMessageBox::Ok, QMessageBox::Ok});
    {
        auto w = makeWindow();
        showAndSettle(*w);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ok.texts.isEmpty(); }, 5000));
        // Told once, naming the file that could not be written.
        EXPECT_EQ(ok.texts, QStringList{QStringLiteral("Unable to write to %1/config.ini").arg(missing)});
        EXPECT_EQ(ok.captions, QStringList{QStringLiteral("Error")});
        w->CommitSessionData(); // fails again: said already
        EXPECT_TRUE(exitWindow(*w));
    }
    // Gives late boxes time to appear before the count is checked.
    QTest::qWait(50);
    EXPECT_EQ(ok.texts.size(), 1);
    // The failed saves never create the folder.
    EXPECT_FALSE(QFile::exists(missing));
}

TEST_F(LifeCycleTest, FirstRunShowsTheKeywordBalloonOnce)
{
    {
        auto w = makeWindow();
        // The marker store of this test is empty, so this counts as a first run.
        EXPECT_TRUE(w->firstRun());
        showAndSettle(*w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        QWidget *balloon = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (balloon = w->ui().ah1->balloon()) != nullptr; }, 2000));
        ASSERT_NE(balloon, nullptr);
        EXPECT_EQ(balloon->findChild<QLabel *>(QStringLiteral("balloonText"))->text(),
                  QStringLiteral("Enter your keywords here."));
        EXPECT_EQ(balloon->findChild<QLabel *>(QStringLiteral("balloonTitle"))->text(),
                  QStringLiteral("Information"));
        // The balloon timer is no longer running once the balloon is up.
        EXPECT_FALSE(w->ui().tmrht->isActive());
    }
    QSettings marker(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kelvane"),
                     QStringLiteral("Vireo Zovira Download"));
    // The marker records the program folder, so the next window is not a first run.
    EXPECT_EQ(marker.value(QStringLiteral("Path")).toString(), home());

    auto next = makeWindow();
    EXPECT_FALSE(next->firstRun());
    showAndSettle(*next);
    ASSERT_TRUE(QTest::qWaitForWindowActive(next.get()));
    EXPECT_FALSE(next->ui().tmrht->isActive());
    EXPECT_EQ(next->ui().ah1->balloon(), nullptr);
}

// The keyword balloon of a first run is due 300 ms after the activation; an exit in between (or a
// settings file that cannot be written at the end) must neither show it nor reach the balloon freed
// with the window.
TEST_F(LifeCycleTest, FirstRunBalloonNeverComesAfterTheExit)
{
    {
        // Not a first run, so that no balloon comes before the test makes one due.
        QSettings marker(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kelvane"),
                         QStringLiteral("Vireo Zovira Download"));
        // Writing the marker first makes this a later run.
        marker.setValue(QStringLiteral("Path"), home());
    }
    auto w = makeWindow();
    ASSERT_FALSE(w->firstRun());
    showAndSettle(*w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    ASSERT_EQ(w->ui().ah1->balloon(), nullptr);
    // Unwritable only from now on, so that the first showing has nothing to say.
    w->config().ConfigFile = home() + QStringLiteral("missing-folder/config.ini");
    // Started by hand to make the balloon due.
    w->ui().tmrht->start();
    ModalAnswerer ok({QMessageBox::Ok});
    // The exit must stop the balloon timer.
    w->ExitWithoutAsking();
    EXPECT_FALSE(w->ui().tmrht->isActive());
    // A timeout already queued when the exit came.
    QMetaObject::invokeMethod(w->ui().tmrht, "timeout");
    QApplication::processEvents();
    EXPECT_EQ(w->ui().ah1->balloon(), nullptr);
    w.reset();
    // Destruction with the unwritable path shows no box.
    EXPECT_TRUE(ok.texts.isEmpty());
}

TEST_F(LifeCycleTest, CommandLineAddressIsOfferedOnceAfterTheFirstShowing)
{
    TrayIcon::setAvailableForTesting(true);
    auto w = makeWindow({QStringLiteral("vireo"), QStringLiteral("http://media.example/clip.flv")});
    // The address is held back until the first showing.
    EXPECT_TRUE(w->pendingURL().isEmpty());
    showAndSettle(*w);
    EXPECT_EQ(w->pendingURL(), QStringLiteral("http://media.example/clip.flv"));
    EXPECT_TRUE(w->ui().tmr1->isActive());
    // tmr1 runs once and stops within two seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->ui().tmr1->isActive(); }, 2000));
    w->close();
    // Hiding and restoring does not start tmr1 again, so the address is offered only once.
    w->RestoreFromTray();
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->ui().tmr1->isActive());
}

TEST_F(LifeCycleTest, MissingSaveFolderIsAskedForAtFirstShowing)
{
    // Points the save folder at a folder that does not exist.
    setConfig(QStringLiteral("General"), QStringLiteral("Save Folder"), home() + QStringLiteral("gone"));
    const QString chosen = home() + QStringLiteral("save");
    auto w = makeWindow();
    QString title;
    QTimer picker;
    picker.setInterval(20);
    // Polls for the folder dialog, records its title, and accepts the chosen folder. The name box
    // is cleared so the dialog accepts the folder itself rather than a name inside it.
    QObject::connect(&picker, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        title = dialog->windowTitle();
        dialog->setDirectory(chosen);
        if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            edit->clear();
        QMetaObject::invokeMethod(dialog, "accept");
    });
    picker.start();
    showAndSettle(*w);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !title.isEmpty(); }, 3000));
    EXPECT_EQ(title, QStringLiteral("Select Folder for save videos"));
    // Both sides are made canonical, so links in the temporary path do not break the comparison.
    EXPECT_EQ(QDir(w->config().SaveFolder).canonicalPath(), QDir(chosen).canonicalPath());
}

TEST_F(LifeCycleTest, HelpCommandsOpenTheirPages)
{
    UrlRecorder opened;
    auto w = makeWindow();
    // Without help.html the command opens nothing.
    w->ui().Help1->trigger(); // no help.html yet: nothing happens
    EXPECT_TRUE(opened.urls.isEmpty());
    writeFile(QStringLiteral("help.html"), QStringLiteral("<html></html>"));
    w->ui().Help1->trigger();
    w->ui().HelpOnline1->trigger();
    w->ui().actbug->trigger();
    ASSERT_EQ(opened.urls.size(), 3);
    const QUrl help = QUrl::fromLocalFile(home() + QStringLiteral("help.html"));
    EXPECT_EQ(opened.urls[0], help);
    // Without a maker site, the online commands open their sections of the help file.
    EXPECT_EQ(opened.urls[1].adjusted(QUrl::RemoveFragment), help);
    EXPECT_EQ(opened.urls[1].fragment(), QStringLiteral("tutorial"));
    EXPECT_EQ(opened.urls[2].fragment(), QStringLiteral("report"));

    // Set after the window is built: the later commands read the maker site from config.ini when
    // triggered.
    setConfig(QStringLiteral("General"), QStringLiteral("MakerSite"),
              QStringLiteral("https://mirror.example/vireo/"));
    w->ui().HelpOnline1->trigger();
    w->ui().actbug->trigger();
    ASSERT_EQ(opened.urls.size(), 5);
    // The page names are appended to the site address.
    EXPECT_EQ(opened.urls[3], QUrl(QStringLiteral("https://mirror.example/vireo/tutorial.html")));
    EXPECT_EQ(opened.urls[4], QUrl(QStringLiteral("https://mirror.example/vireo/support.html")));
}

TEST_F(LifeCycleTest, TerminationSignalTakesTheExitPathWithoutAsking)
{
    // The timers are tied to `scope`, so a callback never runs once the test has ended.
    QObject scope; // the test's timers end with it, whenever the program ends
    QTimer::singleShot(300, &scope, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *main = qobject_cast<TFrm_main *>(w))
                addStalledTask(*main, "a.flv");
        ::raise(SIGTERM);
    });
    // A question would be answered No and keep the program running, so texts staying empty shows
    // that none was asked.
    ModalAnswerer no({QMessageBox::No});
    EXPECT_EQ(RunProgram(*qApp), 0);
    EXPECT_TRUE(no.texts.isEmpty());
    EXPECT_FALSE(anyMainWindow());
    const IniDocument ini = IniDocument::load(home() + QStringLiteral("config.ini"));
    EXPECT_TRUE(ini.hasKey(QStringLiteral("Download"), QStringLiteral("MaxJob")));
    // The exit path saved both the settings and the column layout.
    EXPECT_TRUE(ini.hasKey(QStringLiteral("GUI"), QStringLiteral("lvFiles.Columns[7]")));
}

TEST_F(LifeCycleTest, TerminationSignalWhileTheExitQuestionIsOpenAnswersYes)
{
    writeFile(QStringLiteral("KeyWordsList.txt"), QStringLiteral("cats\n"));
    Qt::WindowModality modality = Qt::NonModal;
    int running = 0;
    QObject scope; // the test's timers end with it, whenever the program ends
    // The callback runs inside RunProgram's event loop. The locals it captures by reference
    // outlive it, because RunProgram returns only after the program ends.
    QTimer::singleShot(200, &scope, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *main = qobject_cast<TFrm_main *>(w)) {
                addStalledTask(*main, "a.flv");
                running = main->CountRunningJobs();
                main->keyWords() << QStringLiteral("dogs");
                main->config().MaxJob = 2;
                // The running task makes the exit command ask the question, which nobody answers.
                main->ui().act_exit->trigger();
            }
        }
        // The question stays open: nobody answers it. The session ends instead.
        QTimer::singleShot(100, &scope, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                modality = box->windowModality();
            ::raise(SIGTERM);
        });
    });
    EXPECT_EQ(RunProgram(*qApp), 0);
    EXPECT_EQ(running, 1);
    // The question was window-modal when the signal came.
    EXPECT_EQ(modality, Qt::WindowModal);
    EXPECT_FALSE(anyMainWindow());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The signal takes Yes for the open question, so the usual saves still run.
    EXPECT_EQ(readFile(QStringLiteral("KeyWordsList.txt")), QStringLiteral("cats\r\ndogs\r\n"));
    const IniDocument ini = IniDocument::load(home() + QStringLiteral("config.ini"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("Download"), QStringLiteral("MaxJob"), -1), 2);
    EXPECT_TRUE(ini.hasKey(QStringLiteral("GUI"), QStringLiteral("lvFiles.Columns[7]")));
}

TEST_F(LifeCycleTest, SessionEndWithDownloadsRunningExitsWithoutAsking)
{
    ModalAnswerer no({QMessageBox::No});
    int running = 0;
    QObject scope; // the test's timers end with it, whenever the program ends
    QTimer::singleShot(200, &scope, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *main = qobject_cast<TFrm_main *>(w)) {
                addStalledTask(*main, "a.flv");
                running = main->CountRunningJobs();
                main->config().MaxJob = 4;
            }
        // What the desktop's session manager makes of its "die" message.
        QEvent quit(QEvent::Quit);
        // The quit event is sent directly to the application object.
        QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    });
    EXPECT_EQ(RunProgram(*qApp), 0);
    EXPECT_EQ(running, 1);
    // No question is asked, although a download runs.
    EXPECT_TRUE(no.texts.isEmpty());
    EXPECT_FALSE(anyMainWindow());
    const IniDocument ini = IniDocument::load(home() + QStringLiteral("config.ini"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("Download"), QStringLiteral("MaxJob"), -1), 4);
}

TEST_F(LifeCycleTest, SessionSaveKeepsTheProgramRunning)
{
    TrayIcon::setAvailableForTesting(true);
    auto w = makeWindow();
    showAndSettle(*w);
    addStalledTask(*w, "a.flv");
    w->keyWords() << QStringLiteral("river");
    w->config().MaxJob = 3;
    w->resize(640, 400);
    QSignalSpy exited(w.get(), &TFrm_main::exitCompleted);
    ModalAnswerer no({QMessageBox::No});

    // Saves everything but keeps the program running: no exitCompleted, the window stays visible
    // and tmr2 runs.
    w->CommitSessionData();
    QTest::qWait(50);
    EXPECT_EQ(exited.count(), 0);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->ui().tmr2->isActive());
    EXPECT_TRUE(no.texts.isEmpty());
    // The list started empty, so only the added entry is written.
    EXPECT_EQ(readFile(QStringLiteral("KeyWordsList.txt")), QStringLiteral("river\r\n"));
    const IniDocument ini = IniDocument::load(home() + QStringLiteral("config.ini"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("Download"), QStringLiteral("MaxJob"), -1), 3);
    EXPECT_EQ(ini.readInteger(QStringLiteral("GUI"), QStringLiteral("Width"), -1), 640);
    // The task list is on disk and its transfer goes on.
    EXPECT_TRUE(readFile(QStringLiteral("task.cfg")).contains(QStringLiteral("FileName=a.flv")));
    EXPECT_EQ(w->CountRunningJobs(), 1);

    // The exit is marked as requested: the close button asks about the downloads, not the tray.
    EXPECT_TRUE(w->exitRequested());
    // Because the exit is now marked as requested, close asks the question (answered No) and does
    // not hide to the tray.
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(QTest::qWaitFor([&] { return no.texts.size() == 1; }, 5000));
    EXPECT_FALSE(w->ui().trycn1->isVisible());
}

TEST_F(LifeCycleTest, DropWindowMessageClearsTheAddressForTheDirectFlow)
{
    auto w = makeWindow({QStringLiteral("vireo"), QStringLiteral("http://media.example/clip.flv")});
    showAndSettle(*w);
    ASSERT_EQ(w->pendingURL(), QStringLiteral("http://media.example/clip.flv"));
    // Posted, not sent, so processEvents is needed to deliver it.
    postWindowMessage(w.get(), WindowMessage::WM_DRAGDOWNLOAD, 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->pendingURL().isEmpty());
}

namespace {

// What stands at config.ini's name when the program starts, and where the settings end up at exit.
struct SettingsFileShape
{
    // Name used for the test instance.
    const char *name;
    // Makes the shape in the program folder (which holds a config.ini with a save folder).
    std::function<void(const QString &home)> make;
    // Where the saved settings must be found after the exit.
    const char *savedAt; // relative to the program folder; nullptr: nowhere
    // Whether the error box appears, exactly once.
    bool told;           // said once, at the first showing
    // Whether config.ini is still a link after the exit.
    bool stillLink;      // config.ini is still a link after the exit
    // A FIFO (relative to the program folder) that must still be one after the exit.
    const char *fifo = nullptr;
};

// Runs the same exit test once for each settings-file shape below.
class SettingsFileShapeTest : public ProgramFolderTest,
                              public ::testing::WithParamInterface<SettingsFileShape>
{
};

void linkTo(const QString &home, const QString &target)
{
    // Creates config.ini as a link to `target`; the cases pass both relative and absolute targets.
    ASSERT_TRUE(QFile::link(target, home + QStringLiteral("config.ini")));
}

void makeFifo(const QString &path)
{
    // Read and write for the owner only.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
}

} // namespace

TEST_P(SettingsFileShapeTest, ExitSavesThroughLinksAndSaysOnceWhatCannotBeWritten)
{
    const SettingsFileShape &shape = GetParam();
    shape.make(home());
    // Shapes with settings that cannot be read have no save folder, so the prompt would block.
    QTimer noFolder; // a shape without readable settings has no save folder: the prompt is cancelled
    noFolder.setInterval(20);
    QObject::connect(&noFolder, &QTimer::timeout, [] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    noFolder.start();
    // Two Ok answers, so a second box would be answered and counted rather than block the test.
    ModalAnswerer ok({QMessageBox::Ok, QMessageBox::Ok});
    {
        auto w = makeWindow();
        showAndSettle(*w);
        ASSERT_NE(w->dropWindow(), nullptr); // the first showing ran
        if (shape.told) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !ok.texts.isEmpty(); }, 5000));
        } else {
            // Shapes that are not told must not leave a box open on the window.
            EXPECT_TRUE(w->findChildren<QMessageBox *>().isEmpty());
        }
        w->config().MaxJob = 3;
        EXPECT_TRUE(exitWindow(*w));
    }
    EXPECT_EQ(ok.texts.size(), shape.told ? 1 : 0);
    if (shape.told) {
        // home() ends in a slash, so the format has none before config.ini.
        EXPECT_EQ(ok.texts.value(0), QStringLiteral("Unable to write to %1config.ini").arg(home()));
    }
    EXPECT_EQ(QFileInfo(home() + QStringLiteral("config.ini")).isSymLink(), shape.stillLink);
    if (shape.savedAt) {
        const IniDocument ini = IniDocument::load(home() + QLatin1String(shape.savedAt));
        EXPECT_EQ(ini.readInteger(QStringLiteral("Download"), QStringLiteral("MaxJob"), -1), 3);
        EXPECT_TRUE(ini.hasKey(QStringLiteral("GUI"), QStringLiteral("Width")));
    }
    // No shape creates the missing folder.
    EXPECT_FALSE(QFile::exists(home() + QStringLiteral("gone")));
    if (shape.fifo) {
        struct stat st = {};
        // lstat does not follow links, so this checks that the pipe itself is still a FIFO and was
        // not replaced by a regular file.
        ASSERT_EQ(::lstat(QFile::encodeName(home() + QLatin1String(shape.fifo)).constData(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SettingsFileShapeTest,
    ::testing::Values(SettingsFileShape{"LinkToAFileElsewhere",
                                        [](const QString &home) {
                                            // Moves config.ini into real/ and replaces it with a
                                            // relative link; the save goes through the link and
                                            // the link is kept.
                                            QDir(home).mkpath(QStringLiteral("real"));
                                            QFile::rename(home + QStringLiteral("config.ini"),
                                                          home + QStringLiteral("real/config.ini"));
                                            linkTo(home, QStringLiteral("real/config.ini"));
                                        },
                                        "real/config.ini", false, true},
                      SettingsFileShape{"DanglingLinkIntoAFolder",
                                        [](const QString &home) {
                                            // An absolute link to a file not yet present in an
                                            // existing folder; the save creates the target.
                                            QDir(home).mkpath(QStringLiteral("real"));
                                            QFile::remove(home + QStringLiteral("config.ini"));
                                            linkTo(home, home + QStringLiteral("real/config.ini"));
                                        },
                                        "real/config.ini", false, true},
                      SettingsFileShape{"LinkIntoAMissingFolder",
                                        [](const QString &home) {
                                            // A link into a folder that does not exist: told,
                                            // nothing saved.
                                            QFile::remove(home + QStringLiteral("config.ini"));
                                            linkTo(home, QStringLiteral("gone/config.ini"));
                                        },
                                        nullptr, true, true},
                      SettingsFileShape{"FolderAtTheName",
                                        [](const QString &home) {
                                            // A folder takes the name: told, and it stays a
                                            // folder.
                                            QFile::remove(home + QStringLiteral("config.ini"));
                                            QDir(home).mkpath(QStringLiteral("config.ini"));
                                        },
                                        nullptr, true, false},
                      SettingsFileShape{"LoopOfLinks",
                                        [](const QString &home) {
                                            // config.ini and loop.ini link to each other. Not
                                            // told: the settings end up in a plain config.ini that
                                            // is no longer a link.
                                            QFile::remove(home + QStringLiteral("config.ini"));
                                            linkTo(home, QStringLiteral("loop.ini"));
                                            QFile::link(QStringLiteral("config.ini"),
                                                        home + QStringLiteral("loop.ini"));
                                        },
                                        "config.ini", false, false},
                      SettingsFileShape{"LinkToAFifo",
                                        [](const QString &home) {
                                            // A link to a pipe: told, nothing saved, and the pipe
                                            // is kept.
                                            QFile::remove(home + QStringLiteral("config.ini"));
                                            makeFifo(home + QStringLiteral("pipe"));
                                            linkTo(home, QStringLiteral("pipe"));
                                        },
                                        nullptr, true, true, "pipe"}),
    [](const ::testing::TestParamInfo<SettingsFileShape> &info) { return std::string(info.param.name); });
