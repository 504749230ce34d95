// The drop window: its place, what a drop starts, the line of flows, its menu, its language and its
// balloons.
#include "droptestsupport.h"
#include "platformdrop.h"

#include "balloonhint.h"
#include "configinfo.h"
#include "droppedaddresses.h"
#include "inifile.h"
#include "staysontop.h"
#include "tfrm_newdown.h"
#include "trayicon.h"
#include "ttzanydrop.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Adds nothing to DropWindowFixture; it gives these tests their own suite name, and DropTable
// derives from it so that the table rows get the same setup.
class DropWindowTest : public DropWindowFixture
{
};

// The English balloon text for a drop that holds something but no web address. The table compares
// balloonText() either with this text or with an empty string.
const QString kRefused = QStringLiteral("Only web addresses (http, https) can be dropped here.");

} // namespace

// ---- place ----

TEST(DropWindowPlace, DefaultIsAnEighthOfTheWidthFromTheRightAndThirtyDown)
{
    // x is the screen's left plus seven eighths of its width, cut to a whole number, and y is 30
    // in each case. For example, 1024 * 7 / 8 = 896, and 1366 * 7 / 8 = 1195.25 gives 1195; taking
    // a whole eighth (170) off 1366 would give 1196 instead. On a second screen starting at 1024,
    // 1024 + 800 * 7 / 8 = 1724.
    EXPECT_EQ(TFrmDrag::DefaultPlace(QRect(0, 0, 1024, 768)), QPoint(896, 30));
    EXPECT_EQ(TFrmDrag::DefaultPlace(QRect(0, 0, 1366, 768)), QPoint(1195, 30));
    EXPECT_EQ(TFrmDrag::DefaultPlace(QRect(1024, 0, 800, 600)), QPoint(1724, 30));
}

TEST_F(DropWindowTest, FirstPlaceIsTheDefaultOfThePrimaryScreen)
{
    makeDrag();
    // With no saved place, the first window sits at the primary screen's default. It is a 32 by 32
    // frameless tool window that stays on top and does not take the focus.
    EXPECT_EQ(drag->pos(), TFrmDrag::DefaultPlace(QGuiApplication::primaryScreen()->geometry()));
    EXPECT_EQ(drag->size(), QSize(32, 32));
    EXPECT_EQ(drag->objectName(), QStringLiteral("FrmDrag"));
    EXPECT_EQ(drag->windowTitle(), QStringLiteral("Drag Zovira Download"));
    const Qt::WindowFlags flags = drag->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::Tool));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    // 190 of 255 gives an opacity of about 0.745.
    EXPECT_NEAR(drag->windowOpacity(), 190 / 255.0, 0.01);
    // The panel covers the whole window, so a drop anywhere on the window lands on it.
    EXPECT_EQ(drag->pnl1->geometry(), drag->rect());
}

TEST_F(DropWindowTest, RemembersWhereTheUserPutIt)
{
    makeDrag();
    drag->move(100, 200);
    drag.reset(); // freed with the main window: the place is written
    // A default of -1 makes a missing key fail the check instead of passing by chance.
    const IniDocument ini = IniDocument::load(home() + QStringLiteral("config.ini"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("FrmDrag"), QStringLiteral("Left"), -1), 100);
    EXPECT_EQ(ini.readInteger(QStringLiteral("FrmDrag"), QStringLiteral("Top"), -1), 200);
    // A new window reads the saved place back.
    makeDrag();
    EXPECT_EQ(drag->pos(), QPoint(100, 200));
}

TEST_F(DropWindowTest, APlaceOnNoScreenOrNoPlaceAtAllGivesTheDefault)
{
    const QRect screens = QGuiApplication::primaryScreen()->virtualGeometry();
    const QPoint fallback = TFrmDrag::DefaultPlace(QGuiApplication::primaryScreen()->geometry());
    // Each pair is a Left and Top that must be rejected: 500 pixels past the right of all screens,
    // far above them, not a number, too big for an int, and an empty Top.
    const QList<QPair<QString, QString>> places = {
        {QString::number(screens.right() + 500), QStringLiteral("10")},
        {QStringLiteral("10"), QStringLiteral("-4000")},
        {QStringLiteral("abc"), QStringLiteral("10")},
        {QStringLiteral("99999999999999"), QStringLiteral("10")},
        {QStringLiteral("10"), QString()},
    };
    for (const auto &[left, top] : places) {
        // The loop shares one test, so this names the failing pair in the output.
        SCOPED_TRACE((left + QLatin1Char(',') + top).toStdString());
        setConfig(QStringLiteral("FrmDrag"), QStringLiteral("Left"), left);
        setConfig(QStringLiteral("FrmDrag"), QStringLiteral("Top"), top);
        makeDrag();
        EXPECT_EQ(drag->pos(), fallback);
        // Freed each round so that the next makeDrag reads the newly written place.
        drag.reset();
    }
}

TEST_F(DropWindowTest, LeftButtonDragOnTheImageMovesTheWindow)
{
    makeDrag();
    const QPoint start = drag->pos();
    QTest::mousePress(drag->img1, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseMove(drag->img1, QPoint(-60, 50));
    QTest::mouseRelease(drag->img1, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    // A press at (10, 10) and a move to (-60, 50), both in the image's own coordinates, is a move
    // of (-70, 40). The window follows by that same amount.
    EXPECT_EQ(drag->pos(), start + QPoint(-70, 40));

    // With Ctrl held the window stays.
    const QPoint moved = drag->pos();
    // QTest::mouseMove takes no modifiers or held buttons, so these events are built by hand with
    // Ctrl. The global points are the local ones mapped through the image: (10, 10) becomes from,
    // and (-60, 50) becomes from + (-70, 40).
    const QPoint from = drag->img1->mapToGlobal(QPoint(10, 10));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(from), Qt::LeftButton,
                      Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(drag->img1, &press);
    // A move event names no button of its own but lists the left one as held, as a real drag does.
    QMouseEvent move(QEvent::MouseMove, QPointF(-60, 50), QPointF(from + QPoint(-70, 40)), Qt::NoButton,
                     Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(drag->img1, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(-60, 50), QPointF(from + QPoint(-70, 40)),
                        Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
    QApplication::sendEvent(drag->img1, &release);
    EXPECT_EQ(drag->pos(), moved);
}

// ---- drops ----

struct DropCase
{
    // Also the gtest name of the row, so it may hold only letters, digits and underscores.
    const char *name;
    // Makes new data on each call, so each run drops data of its own.
    std::function<QMimeData *()> data;
    // An empty list means the drop must start no flow at all.
    QStringList flows; // page addresses, in order
    bool refused;      // the balloon says that only web addresses are taken
};

class DropTable : public DropWindowTest, public ::testing::WithParamInterface<DropCase>
{
};

TEST_P(DropTable, StartsOneFlowPerWebAddress)
{
    makeDrag();
    // Every row's data must be accepted, even rows that start nothing; a refusal shows only in the
    // balloon.
    EXPECT_TRUE(dropOnPanel(GetParam().data()));
    // The drop has ended before anything starts.
    EXPECT_TRUE(main->messages.isEmpty());
    EXPECT_FALSE(drag->flowRunning());
    // Flows start from the event loop after the drop, so the test waits up to two seconds for the
    // full list.
    EXPECT_TRUE(QTest::qWaitFor([&] { return main->pageAddresses() == GetParam().flows; }, 2000));
    EXPECT_EQ(main->pageAddresses(), GetParam().flows);
    // Settling and checking again shows that no extra flow starts late.
    settle();
    EXPECT_EQ(main->pageAddresses(), GetParam().flows);
    EXPECT_EQ(balloonText(), GetParam().refused ? kRefused : QString());
}

// The rows set out the rules. Only http and https addresses with a host start flows, in the order
// dropped and each address only once. The balloon shows kRefused only when the drop held something
// but no such address, so blank text shows none, and neither does an ftp address among http ones.
// In TextEndsAtItsFirstZero the length 37 keeps the zero inside the bytes: 18 for the first
// address, 1 for the zero and 18 for the second. Without that length the literal would stop at the
// zero.
INSTANTIATE_TEST_SUITE_P(
    Drops, DropTable,
    ::testing::Values(
        DropCase{"OneLinkFromABrowser",
                 [] {
                     // A browser gives the same address both as uri-list and as text. The expected
                     // list holds it once, so the two forms are not both taken.
                     QMimeData *d = UriListData("https://www.youtube.com/watch?v=abc\r\n");
                     d->setText(QStringLiteral("https://www.youtube.com/watch?v=abc"));
                     return d;
                 },
                 {"https://www.youtube.com/watch?v=abc"},
                 false},
        DropCase{"UriListWithCommentsInOrder",
                 [] {
                     // The address in the comment line is not taken, the empty line between
                     // entries is skipped, and the last line needs no line break.
                     return UriListData("# dragged from a page http://comment.example/\r\n"
                                        "http://video.example/1\r\n\r\nhttps://video.example/2\r\n"
                                        "http://video.example/3");
                 },
                 {"http://video.example/1", "https://video.example/2", "http://video.example/3"},
                 false},
        DropCase{"PlainTextCutAtBlanksAndLineBreaks",
                 [] {
                     // Spaces, a tab and line breaks all separate words. The ftp address is left
                     // out without a balloon because other addresses were found. The angle
                     // brackets around the last address are not part of it.
                     return PlainTextData(
                         "see http://a.example/v?1 and\n\thttps://b.example/x  ftp://c.example/f "
                         "<http://d.example/y> words\r\n");
                 },
                 {"http://a.example/v?1", "https://b.example/x", "http://d.example/y"},
                 false},
        DropCase{"DuplicatesOnce",
                 [] { return PlainTextData("http://a.example/1 http://b.example/2 http://a.example/1"); },
                 {"http://a.example/1", "http://b.example/2"},
                 false},
        DropCase{"CapitalSchemeAndIdn",
                 [] {
                     // The capital scheme and host are kept as dropped, and the non-ASCII host is
                     // passed on exactly as the UTF-8 text that was dropped.
                     return PlainTextData("HTTP://Example.COM/v  http://b\xc3\xbc"
                                          "cher.de/v");
                 },
                 {"HTTP://Example.COM/v", QString::fromUtf8("http://b\xc3\xbc"
                                                            "cher.de/v")},
                 false},
        DropCase{"BytesThatAreNotUtf8AroundAnAddress",
                 [] { return PlainTextData("\xff\xfe junk http://a.example/ok \xc3"); },
                 {"http://a.example/ok"},
                 false},
        DropCase{"TextEndsAtItsFirstZero",
                 [] { return PlainTextData(QByteArray("http://a.example/1\0http://b.example/2", 37)); },
                 {"http://a.example/1"},
                 false},
        DropCase{"FilesFromAFileManager",
                 [] {
                     // Local file paths start nothing and show the refusal.
                     return FileData({QStringLiteral("/tmp/a.flv"), QStringLiteral("/tmp/b.mp4")});
                 },
                 {},
                 true},
        DropCase{"FtpAddress", [] { return UriListData("ftp://files.example/video.flv\r\n"); }, {}, true},
        DropCase{"JavascriptAddress", [] { return PlainTextData("javascript:alert(1)"); }, {}, true},
        DropCase{"AddressWithoutHost", [] { return PlainTextData("http:///path http://"); }, {}, true},
        DropCase{"Picture", [] { return ImageData(); }, {}, true},
        DropCase{"Words", [] { return PlainTextData("just some words"); }, {}, true},
        DropCase{
            "BlankTextStartsNothingAndSaysNothing", [] { return PlainTextData(" \r\n\t "); }, {}, false}),
    [](const ::testing::TestParamInfo<DropCase> &info) { return std::string(info.param.name); });

TEST_F(DropWindowTest, DataWithNothingToTakeIsRefused)
{
    makeDrag();
    auto *data = new QMimeData;
    data->setData(QStringLiteral("application/x-unknown"), "x");
    // The drop does not accept data of a type the window cannot read, and no flow is asked for.
    EXPECT_FALSE(dropOnPanel(data));
    settle();
    EXPECT_TRUE(main->messages.isEmpty());
}

TEST_F(DropWindowTest, DropTargetReportsPointKeysAndKind)
{
    QWidget target;
    target.resize(50, 50);
    target.move(200, 100);
    TTzAnyDrop drop(&target); // its owner becomes its target
    ASSERT_EQ(drop.HandledTarget(), &target);
    // Making the TTzAnyDrop turns on drops for its target; clearing the target further down turns
    // them off again.
    EXPECT_TRUE(target.acceptDrops());
    QPoint point;
    TDropKeyState keys{};
    QStringList texts, files;
    // Records the last point and keys and every text given; files go to their own list.
    drop.OnDropText = [&](const QPoint &p, TDropKeyState k, const QString &t) {
        point = p;
        keys = k;
        texts << t;
    };
    drop.OnDropFile = [&](const QPoint &, TDropKeyState, const QStringList &f) { files << f; };
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));

    // The uri-list holds a comment line and a file address next to a web one.
    std::unique_ptr<QMimeData> link(UriListData("# c\r\nhttp://a.example/\r\nfile:///tmp/x\r\n"));
    EXPECT_TRUE(PlatformDrop(&target, QPoint(5, 7), link.get(), Qt::ShiftModifier));
    // The target drops the comment and joins the other lines with CRLF into one text, file address
    // included. Choosing web addresses is left to the drop window.
    EXPECT_EQ(texts, QStringList({"http://a.example/\r\nfile:///tmp/x"}));
    // The point is reported in global coordinates, not as the widget's (5, 7).
    EXPECT_EQ(point, target.mapToGlobal(QPoint(5, 7)));
    EXPECT_EQ(keys.modifiers, Qt::ShiftModifier);
    // The held left button is reported along with the Shift passed to PlatformDrop.
    EXPECT_EQ(keys.buttons, Qt::LeftButton);

    // Data with both files and text goes to OnDropFile only. The text count stays at one, and the
    // blank in the path survives.
    std::unique_ptr<QMimeData> both(FileData({QStringLiteral("/tmp/a b.flv")}));
    both->setText(QStringLiteral("http://ignored.example/"));
    EXPECT_TRUE(PlatformDrop(&target, QPoint(5, 7), both.get()));
    EXPECT_EQ(files, QStringList({"/tmp/a b.flv"}));
    EXPECT_EQ(texts.size(), 1);

    drop.setHandledTarget(nullptr);
    EXPECT_FALSE(target.acceptDrops());
}

TEST_F(DropWindowTest, FlowsRunOneAfterTheOther)
{
    makeDrag();
    // holdFlows keeps each flow running until endFlow is called, so the queue can be watched.
    main->holdFlows = true;
    EXPECT_TRUE(dropOnPanel(PlainTextData("http://a.example/1 http://b.example/2")));
    // Only the first of the two addresses is sent; the second waits.
    EXPECT_TRUE(QTest::qWaitFor([&] { return main->messages.size() == 1; }, 2000));
    EXPECT_EQ(main->messages.size(), 1);
    EXPECT_TRUE(drag->flowRunning());
    // Another drop and the menu's New Download wait their turn.
    EXPECT_TRUE(dropOnPanel(UriListData("http://c.example/3\r\n")));
    drag->NewDownlad1->trigger();
    settle();
    EXPECT_EQ(main->pageAddresses(), QStringList({"http://a.example/1"}));
    // Three are waiting: b, the dropped c, and the menu's New Download.
    EXPECT_EQ(drag->waitingFlows(), 3);

    main->endFlow();
    EXPECT_EQ(main->messages.size(), 1); // the next starts from the event loop, not inside the end
    settle();
    EXPECT_EQ(main->pageAddresses(), QStringList({"http://a.example/1", "http://b.example/2"}));
    main->endFlow();
    settle();
    main->endFlow();
    settle();
    // New Download takes the address dropped last before it.
    EXPECT_EQ(main->pageAddresses(), QStringList({"http://a.example/1", "http://b.example/2",
                                                  "http://c.example/3", "http://c.example/3"}));
    // The fourth end closes New Download's flow, leaving nothing running or waiting.
    main->endFlow();
    settle();
    EXPECT_FALSE(drag->flowRunning());
    EXPECT_EQ(drag->waitingFlows(), 0);
    // An end that belongs to no flow of the drop window changes nothing.
    main->endFlow();
    settle();
    // Four messages in all: a, b, c, and New Download's c.
    EXPECT_EQ(main->messages.size(), 4);
}

TEST_F(DropWindowTest, AFlowTheMainWindowRunsItselfMakesDropsWaitForItsEnd)
{
    makeDrag();
    main->ownFlowRunning = true; // e.g. its New Download dialog is open
    EXPECT_TRUE(dropOnPanel(PlainTextData("http://a.example/1 http://b.example/2")));
    settle();
    EXPECT_TRUE(main->messages.isEmpty()); // a main window that is busy would drop the request
    EXPECT_FALSE(drag->flowRunning());
    // Both addresses wait; nothing is sent while the main window is busy.
    EXPECT_EQ(drag->waitingFlows(), 2);

    main->ownFlowRunning = false;
    // An end from the main window's own flow releases the waiting ones, one after the other.
    main->endFlow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return main->messages.size() == 2; }, 2000));
    EXPECT_EQ(main->pageAddresses(), QStringList({"http://a.example/1", "http://b.example/2"}));
    EXPECT_EQ(drag->waitingFlows(), 0);
}

TEST_F(DropWindowTest, ABusyMainWindowIsAskedAgainWhenItEndsNoFlow)
{
    makeDrag();
    main->ownFlowRunning = true; // e.g. its new-download dialog open for the result list
    EXPECT_TRUE(dropOnPanel(PlainTextData("http://a.example/1")));
    settle();
    EXPECT_TRUE(main->messages.isEmpty());
    main->ownFlowRunning = false; // the dialog closed; no flow ended
    // No flow ends here, so the drop window has to ask again by itself. The wait is three seconds,
    // longer than elsewhere, to leave time for that retry.
    EXPECT_TRUE(QTest::qWaitFor([&] { return main->messages.size() == 1; }, 3000));
    EXPECT_EQ(main->pageAddresses(), QStringList({"http://a.example/1"}));
}

TEST_F(DropWindowTest, ADropWhileAModalDialogIsOpenStartsTheFlow)
{
    auto w = makeWindow(); // the program's rule for modal windows comes with the main window
    makeDrag();
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    bool accepted = false;
    bool dragBlocked = true;
    QStringList seen;
    // Runs inside the event loop that QMessageBox::information starts below, so the drop happens
    // while the modal box is open.
    QTimer::singleShot(0, [&] {
        // A drop window blocked by the modal box could not receive the drop.
        dragBlocked = IsBlockedByModalWindow(drag.get());
        std::unique_ptr<QMimeData> data(UriListData("http://a.example/watch\r\n"));
        accepted = PlatformDrop(drag.get(), QPoint(16, 16), data.get());
        // Gives the queued flow time to start before the addresses are read.
        QTest::qWait(50);
        seen = main->pageAddresses();
        // Closing the box makes information() return so the test can go on.
        QApplication::activeModalWidget()->close();
    });
    QMessageBox::information(main.get(), QStringLiteral("Options"), QStringLiteral("open"));
    EXPECT_FALSE(dragBlocked);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(seen, QStringList({"http://a.example/watch"}));
}

TEST_F(DropWindowTest, AddressesOfOneDropAreCappedAndNothingBlocks)
{
    makeDrag();
    main->holdFlows = true;
    QByteArray many;
    // 5000 lines, each holding a web address, far more than one drop may start.
    for (int i = 0; i < 5000; ++i)
        many += "http://a.example/" + QByteArray::number(i) + "\n";
    // Four MiB of a single unbroken word must neither stall the split nor start anything.
    many += QByteArray(4 * 1024 * 1024, 'x'); // a huge piece that is no address
    EXPECT_TRUE(dropOnPanel(PlainTextData(many)));
    settle();
    // Sent and waiting flows add up to 100, the cap for one drop.
    EXPECT_EQ(drag->waitingFlows() + int(main->messages.size()), 100);
}

// ---- menu ----

TEST_F(DropWindowTest, MenuHasItsItemsInOrder)
{
    makeDrag();
    QStringList names, captions;
    // Separators stay in the list as "-" so their places are checked too.
    for (QAction *a : drag->pm1->actions()) {
        names << a->objectName();
        captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
    }
    EXPECT_EQ(names, QStringList({"NewDownlad1", "N3", "Show1", "N1", "About1", "N2", "Exit1"}));
    EXPECT_EQ(captions, QStringList({"New Downlad...", "-", "Open/&Hide Vireo Zovira Downad", "-", "&About",
                                     "-", "E&xit"}));
    EXPECT_EQ(drag->NewDownlad1->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
}

TEST_F(DropWindowTest, NewDownloadBeforeAnyDropAsksWithNothingDropped)
{
    makeDrag();
    drag->NewDownlad1->trigger();
    settle();
    ASSERT_EQ(main->messages.size(), 1);
    // With nothing dropped yet, the request carries 0 and an empty text.
    EXPECT_EQ(main->messages[0].wParam, 0);
    EXPECT_EQ(main->messages[0].droppedText, QString());
}

TEST_F(DropWindowTest, ShowHidesAShownMainWindowAndRestoresAHiddenOrMinimisedOne)
{
    makeDrag();
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    // On a shown main window, Show1 asks it to close rather than restoring it.
    drag->Show1->trigger();
    EXPECT_FALSE(main->isVisible()); // a close request
    EXPECT_EQ(main->restoreCalls, 0);
    drag->Show1->trigger();
    EXPECT_EQ(main->restoreCalls, 1);
    main->showMinimized();
    drag->Show1->trigger(); // minimised counts as not shown
    EXPECT_EQ(main->restoreCalls, 2);
    // A double click on the image does the same.
    QTest::mouseDClick(drag->img1, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_FALSE(main->isVisible());
}

TEST_F(DropWindowTest, AboutIsOwnedByTheDropWindowAndExitAsksTheMainWindow)
{
    makeDrag();
    drag->About1->trigger();
    // The About box is asked for once, with the drop window as its owner.
    EXPECT_EQ(main->aboutOwners, QList<QWidget *>({drag.get()}));
    drag->Exit1->trigger();
    EXPECT_EQ(main->exitCalls, 1);
}

// ---- with the real main window ----

TEST_F(DropWindowTest, MainWindowMakesItAtFirstShowingAndFreesIt)
{
    auto w = makeWindow();
    // No drop window exists before the first show.
    EXPECT_EQ(w->dropWindow(), nullptr);
    showAndSettle(*w);
    QPointer<TFrmDrag> made = w->dropWindow();
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isVisible());
    EXPECT_EQ(made->parentWidget(), nullptr); // stays while the main window is in the tray
    w->RestoreFromTray();
    EXPECT_EQ(w->dropWindow(), made.data()); // later showings make none
    w.reset();
    // Freeing the main window also frees the parentless drop window, so the QPointer becomes null.
    EXPECT_TRUE(made.isNull());
}

TEST_F(DropWindowTest, ShowOfTheMainWindowUsesTheTray)
{
    // Claims a tray, so Show1 hides the main window to the tray icon.
    TrayIcon::setAvailableForTesting(true);
    auto w = makeWindow();
    showAndSettle(*w);
    w->dropWindow()->Show1->trigger();
    EXPECT_FALSE(w->isVisible());
    // Hiding shows the tray icon and is not an exit. The second trigger brings the window back and
    // hides the icon.
    EXPECT_TRUE(w->ui().trycn1->isVisible());
    EXPECT_FALSE(w->exitRequested());
    w->dropWindow()->Show1->trigger();
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->ui().trycn1->isVisible());
}

TEST_F(DropWindowTest, ShowOfTheMainWindowWithoutTrayMinimisesAndComesBack)
{
    // Runs only where no tray is present, since a tray would change the path taken.
    if (TrayIcon::available())
        GTEST_SKIP() << "this desktop has a notification area";
    auto w = makeWindow();
    showAndSettle(*w);
    w->dropWindow()->Show1->trigger();
    EXPECT_TRUE(w->isMinimized());
    w->dropWindow()->Show1->trigger();
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isMinimized());
}

TEST_F(DropWindowTest, ExitTakesTheExitPath)
{
    auto w = makeWindow();
    showAndSettle(*w);
    QSignalSpy exited(w.get(), &TFrm_main::exitCompleted);
    w->dropWindow()->Exit1->trigger();
    EXPECT_TRUE(w->exitRequested());
    // The exit is requested and then finishes, with exitCompleted sent once.
    EXPECT_EQ(exited.count(), 1);
}

TEST_F(DropWindowTest, DropOnTheProgramsWindowReachesTheMainWindowsFlow)
{
    auto w = makeWindow();
    showAndSettle(*w);
    QSignalSpy ended(w.get(), &TFrm_main::pageFlowEnded);
    // Whatever the flow asks (neither address is a known site's), the answer is no.
    QTimer answer;
    // Every 10 ms any open modal dialog is rejected, so each flow ends without a download.
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    answer.start(10);
    TFrmDrag *d = w->dropWindow();
    std::unique_ptr<QMimeData> data(PlainTextData("http://one.example/1 http://two.example/2"));
    ASSERT_TRUE(PlatformDrop(d, QPoint(16, 16), data.get()));
    // Both run, one after the other.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended.count() == 2; }, 2000));
    EXPECT_EQ(ended.count(), 2);
    // Both the drop window and the main window are left holding the address of the last flow.
    EXPECT_EQ(d->droppedText(), QStringLiteral("http://two.example/2"));
    EXPECT_EQ(w->pendingURL(), QStringLiteral("http://two.example/2"));
}

TEST_F(DropWindowTest, DropsWhileTheMainWindowsOwnNewDownloadIsOpenFollowItInTurn)
{
    auto w = makeWindow();
    showAndSettle(*w);
    QSignalSpy ended(w.get(), &TFrm_main::pageFlowEnded);
    // Gives the main window's own New Download an address of its own, so its dialog can be told
    // apart.
    w->setPendingURL(QStringLiteral("http://www.youtube.com/watch?v=own"));
    w->ui().act_new->trigger();
    TFrm_newdown *dialog = w->Frm_newdown();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->isVisible(); }, 2000));
    std::unique_ptr<QMimeData> data(
        PlainTextData("http://www.youtube.com/watch?v=a1 http://www.youtube.com/watch?v=a2"));
    // The drop goes in while that dialog is open.
    ASSERT_TRUE(PlatformDrop(w->dropWindow(), QPoint(16, 16), data.get()));
    settle();
    // The open dialog keeps its own address while the dropped ones wait.
    EXPECT_EQ(dialog->edt_url->text(), QStringLiteral("http://www.youtube.com/watch?v=own"));
    dialog->btn_Cancel->click();
    // Each dropped address then opens the dialog in its turn; none is lost.
    for (const QString &address : {QStringLiteral("http://www.youtube.com/watch?v=a1"),
                                   QStringLiteral("http://www.youtube.com/watch?v=a2")}) {
        SCOPED_TRACE(qPrintable(address));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The dialog is fetched again on each poll rather than using the earlier pointer.
                dialog = w->Frm_newdown();
                return dialog->isVisible() && dialog->edt_url->text() == address;
            },
            3000));
        dialog->btn_Cancel->click();
    }
    // Three ends: one for the own dialog and one for each dropped address.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended.count() == 3; }, 2000));
    EXPECT_EQ(ended.count(), 3);
    EXPECT_FALSE(w->dropWindow()->flowRunning());
    EXPECT_EQ(w->dropWindow()->waitingFlows(), 0);
}

// ---- language and balloons ----

TEST_F(DropWindowTest, MenuAndHintFollowTheLanguageFile)
{
    // Show1 gets a new caption and Exit1 an empty one. The hint comes from [Message] Drag, and the
    // font and size come from [Translation].
    useLanguage(QStringLiteral("Deutsch"),
                QStringLiteral("[Translation]\nDefaultFont=DejaVu Sans\nDefaultFontSize=10\n"
                               "FrmDrag.Show1.caption=&Zeigen\nFrmDrag.Exit1.caption=\n"
                               "[Message]\nDrag=Hierher ziehen.\n"));
    auto w = makeWindow();
    showAndSettle(*w);
    TFrmDrag *d = w->dropWindow();
    EXPECT_EQ(d->Show1->text(), QStringLiteral("&Zeigen"));
    EXPECT_EQ(d->Exit1->text(), QStringLiteral("E&xit")); // mode B: an empty text changes nothing
    EXPECT_EQ(d->img1->toolTip(), QStringLiteral("Hierher ziehen."));
    EXPECT_EQ(d->font().family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(d->pm1->font().pointSize(), 10);

    // A change of language reaches the window through QEvent::LanguageChange.
    writeFile(QStringLiteral("language/Deutsch.ini"),
              QStringLiteral("[Translation]\nFrmDrag.Show1.caption=&Anzeigen\n"));
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(d, &change);
    EXPECT_EQ(d->Show1->text(), QStringLiteral("&Anzeigen"));
    // With Drag gone from the file, the hint falls back to its English text.
    EXPECT_EQ(d->img1->toolTip(), QStringLiteral("You can play URL to here to download the video."));
}

TEST_F(DropWindowTest, FirstRunShowsTheBalloonForFourSeconds)
{
    // Built by hand instead of with makeDrag so that firstRun can be set in the links.
    main = std::make_unique<MainStandIn>();
    TFrmDragLinks links = main->links();
    links.firstRun = true;
    drag = std::make_unique<TFrmDrag>(links);
    drag->show();
    // Showing starts a 300 ms timer, and the balloon's show time is four seconds.
    EXPECT_TRUE(drag->tmr1->isActive());
    EXPECT_EQ(drag->tmr1->interval(), 300);
    EXPECT_EQ(drag->ah1->showTime(), 4000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return drag->ah1->balloon() != nullptr; }, 2000));
    // Once the balloon is up the timer has stopped.
    EXPECT_FALSE(drag->tmr1->isActive());
    EXPECT_EQ(balloonText(), QStringLiteral("You can play URL to here to download the video."));
    QWidget *balloon = drag->ah1->balloon();
    const QRect screen = drag->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(balloon->geometry())) << "the balloon stays on the screen";
}

TEST_F(DropWindowTest, NeitherTheDropWindowNorItsDropsTakeTheFocus)
{
    makeDrag();
    // The edit in the main window that holds the focus before any click or drop.
    QWidget *edit = focusedEditInMain();
    QTest::mouseClick(drag->img1, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // Tries both an accepted drop and a refused one with its balloon.
    EXPECT_TRUE(dropOnPanel(PlainTextData("http://a.example/")));
    EXPECT_TRUE(dropOnPanel(PlainTextData("words")));
    settle();
    // Activation and focus stay where they were.
    EXPECT_EQ(QApplication::activeWindow(), main.get());
    EXPECT_EQ(QApplication::focusWidget(), edit);
}

TEST_F(DropWindowTest, ShippedLanguageFilesNameTheMenuWithDistinctMnemonics)
{
    struct Expected
    {
        const char *language;
        const char *show;
        const char *refused;
    };
    const Expected rows[] = {
        {"English", "Open/&Hide Vireo Zovira Downad",
         "Only web addresses (http, https) can be dropped here."},
        {"Deutsch", "Vireo Zovira Download &zeigen/verbergen",
         "Hier können nur Webadressen (http, https) abgelegt werden."},
        {"Chinese-Simplified", "显示/隐藏 Vireo Zovira Download(&H)", "这里只能拖放网址（http、https）。"},
    };
    for (const Expected &row : rows) {
        SCOPED_TRACE(row.language);
        // Reads the language file shipped with the program, not one written by the test.
        QFile shipped(QStringLiteral(VIREO_RESOURCES_DIR "/language/") + QString::fromLatin1(row.language) +
                      QStringLiteral(".ini"));
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
        useLanguage(QString::fromLatin1(row.language), QString::fromUtf8(shipped.readAll()));
        LoadConfig(*std::make_unique<TConfigInfo>()); // makes the chosen file the one lookups read
        // The old window is freed so that the new one reads the chosen language.
        drag.reset();
        makeDrag();
        EXPECT_EQ(drag->Show1->text(), QString::fromUtf8(row.show));
        // The letter after each menu text's first '&', in lower case, is its mnemonic and must not
        // repeat. Separators, texts without '&', and texts ending in '&' are skipped.
        QSet<QChar> mnemonics;
        for (QAction *a : drag->pm1->actions()) {
            const QString text = a->text();
            const qsizetype amp = text.indexOf(QLatin1Char('&'));
            if (a->isSeparator() || amp < 0 || amp + 1 >= text.size())
                continue;
            const QChar key = text[amp + 1].toLower();
            EXPECT_FALSE(mnemonics.contains(key)) << text.toStdString();
            mnemonics.insert(key);
        }
        // A file address is refused, so the balloon shows that language's refusal text.
        EXPECT_TRUE(dropOnPanel(PlainTextData("file:///etc/passwd")));
        EXPECT_EQ(balloonText(), QString::fromUtf8(row.refused));
    }
}
