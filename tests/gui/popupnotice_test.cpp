// The popup notices: their look, where they stack, how long they stay, how they close, and what
// their links do through the drop window's ShowNotice.
#include "droptestsupport.h"
#include "platformdrop.h"

#include "tpopform.h"
#include "tpophelper.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTest>

namespace {

// Fixture with its own popup helper measured against a plain widget as its work area; animation is
// off and the stay time is 60 seconds, so popups appear at once and do not time out during a test.
class PopupTest : public DropWindowFixture
{
protected:
    void SetUp() override
    {
        DropWindowFixture::SetUp();
        area = std::make_unique<QWidget>();
        helper = std::make_unique<TPopHelper>();
        helper->setWorkAreaWindow(area.get());
        helper->AnimateTime = 0;
        helper->StayTime = 60000;
    }
    void TearDown() override
    {
        // The helper is released before the widget it measures.
        helper.reset();
        area.reset();
        DropWindowFixture::TearDown();
    }

    // Looks a popup up by its show number; returns nullptr once that popup is released.
    TPopForm *popup(int number) const
    {
        for (TPopForm *form : helper->popups())
            if (form->number() == number)
                return form;
        return nullptr;
    }
    QList<TPopForm *> shown() const
    {
        QList<TPopForm *> list;
        for (TPopForm *form : helper->popups())
            if (form->isVisible())
                list << form;
        return list;
    }
    // The number of 116-pixel popups that fit one above another; a work area 768 high gives 768 /
    // 116 = 6 slots.
    int slotCount() const { return helper->workArea().height() / 116; }
    QRect slotRect(int slot) const
    {
        const QRect a = helper->workArea();
        // Slot 0 sits at the bottom, 18 pixels in from the right edge; each higher slot is 116
        // pixels further up, so slot 1 ends where slot 0 begins.
        return QRect(a.x() + a.width() - 201 - 18, a.y() + a.height() - (slot + 1) * 116, 201, 116);
    }
    static void clickAt(QWidget *w, const QPoint &pos)
    {
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, pos);
    }

    std::unique_ptr<QWidget> area;
    std::unique_ptr<TPopHelper> helper;
};

} // namespace

TEST_F(PopupTest, LooksAsDesigned)
{
    helper->Title = QStringLiteral("<b>Title</b> from a page");
    helper->TitleColor = Qt::yellow;
    helper->MessageFont = QFont(QStringLiteral("DejaVu Sans"), 9);
    helper->MessageFontColor = Qt::blue;
    helper->MsgType = 2;
    helper->FileName = QStringLiteral("/tmp/a.avi");
    // ShowPop returns each popup's number, counting 0, 1, and so on.
    EXPECT_EQ(helper->ShowPop(QStringLiteral("a.avi\rConverting completed."), QStringLiteral("Open"),
                              QStringLiteral("Open Folder")),
              0);
    // A left link text of two spaces counts as blank and hides that link.
    EXPECT_EQ(helper->ShowPop(QStringLiteral("x"), QStringLiteral("  "), QStringLiteral("Open Folder")), 1);
    TPopForm *p = popup(0);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->objectName(), QStringLiteral("PopForm0"));
    EXPECT_EQ(p->windowTitle(), QStringLiteral("PopForm0"));
    EXPECT_EQ(p->size(), QSize(201, 116));
    EXPECT_TRUE(p->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_EQ(p->titleLabel()->geometry(), QRect(26, 6, 151, 18));
    EXPECT_EQ(p->messageLabel()->geometry(), QRect(10, 35, 181, 61));
    EXPECT_EQ(p->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(p->messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(p->titleLabel()->text(), QStringLiteral("<b>Title</b> from a page"));
    // The "\r" separating file name and message is shown as a line break.
    EXPECT_EQ(p->messageLabel()->text(), QStringLiteral("a.avi\nConverting completed."));
    EXPECT_EQ(p->titleLabel()->palette().color(QPalette::WindowText), QColor(Qt::yellow));
    EXPECT_EQ(p->messageLabel()->palette().color(QPalette::WindowText), QColor(Qt::blue));
    EXPECT_TRUE(p->leftLink()->font().underline());
    EXPECT_EQ(p->leftLink()->font().family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(p->MsgType, 2);
    EXPECT_EQ(p->FileName, QStringLiteral("/tmp/a.avi"));
    // Links: the gap is a third of what the two leave free.
    const int gap = (201 - p->leftLink()->width() - p->rightLink()->width()) / 3;
    EXPECT_EQ(p->leftLink()->pos(), QPoint(gap, 86));
    EXPECT_EQ(p->rightLink()->pos(), QPoint(2 * gap + p->leftLink()->width(), 86));
    EXPECT_TRUE(p->leftLink()->isVisibleTo(p));
    EXPECT_FALSE(popup(1)->leftLink()->isVisibleTo(popup(1))); // blank link text
    EXPECT_TRUE(popup(1)->rightLink()->isVisibleTo(popup(1)));
}

TEST_F(PopupTest, AWordWiderThanTheMessageIsShortenedInItsMiddle)
{
    // A single word of 306 characters plus ".flv", far wider than the message area.
    const QString longName = QStringLiteral("a") + QString(300, QLatin1Char('b')) + QStringLiteral("z.flv");
    helper->ShowPop(longName + QStringLiteral("\rDownload completed."), QString(), QString());
    const QString shown = popup(0)->messageLabel()->text();
    EXPECT_TRUE(shown.startsWith(QLatin1Char('a')));
    EXPECT_TRUE(shown.contains(QStringLiteral("z.flv\nDownload completed.")));
    EXPECT_LT(shown.size(), longName.size());
}

TEST_F(PopupTest, PopupsStackUpwardAndTheBottomSlotIsReused)
{
    helper->ShowPop(QStringLiteral("one"), QString(), QString());
    helper->ShowPop(QStringLiteral("two"), QString(), QString());
    EXPECT_EQ(popup(0)->geometry(), slotRect(0));
    EXPECT_EQ(popup(1)->geometry(), slotRect(1));
    EXPECT_EQ(popup(0)->y() - popup(1)->y(), 116);
    popup(0)->closeByCloseBox();
    popup(1)->closeByCloseBox();
    // Closing completes asynchronously, so the test waits before showing the next popup.
    EXPECT_TRUE(QTest::qWaitFor([&] { return helper->popups().isEmpty(); }, 2000));
    helper->ShowPop(QStringLiteral("three"), QString(), QString());
    // Popup number 2 takes the freed bottom slot rather than stacking above closed ones.
    EXPECT_EQ(popup(2)->slot(), 0);
    EXPECT_EQ(popup(2)->geometry(), slotRect(0));
}

TEST_F(PopupTest, AtTheWorkAreaLimitANoticeWaitsAndPopupsNeverOverlap)
{
    const int count = slotCount();
    ASSERT_GE(count, 2);
    // count + 2 notices: every slot fills and two wait.
    for (int i = 0; i <= count + 1; ++i)
        helper->ShowPop(QStringLiteral("n%1").arg(i), QString(), QString());
    EXPECT_EQ(shown().size(), count);
    ASSERT_EQ(helper->waiting().size(), 2);
    EXPECT_FALSE(popup(count)->isVisible());

    // A gap in the middle goes to the first waiting notice, the next waits on.
    popup(1)->closeByCloseBox();
    EXPECT_TRUE(QTest::qWaitFor([&] { return popup(count) && popup(count)->isVisible(); }, 2000));
    EXPECT_EQ(popup(count)->slot(), 1);
    EXPECT_EQ(popup(count)->geometry(), slotRect(1));
    EXPECT_FALSE(popup(count + 1)->isVisible());
    popup(0)->closeByCloseBox();
    EXPECT_TRUE(QTest::qWaitFor([&] { return popup(count + 1)->isVisible(); }, 2000));
    EXPECT_EQ(popup(count + 1)->slot(), 0);

    // Checks every pair of visible popups for overlap.
    const QList<TPopForm *> visible = shown();
    for (int i = 0; i < visible.size(); ++i)
        for (int j = i + 1; j < visible.size(); ++j)
            EXPECT_FALSE(visible[i]->geometry().intersects(visible[j]->geometry()))
                << visible[i]->objectName().toStdString() << " " << visible[j]->objectName().toStdString();
}

TEST_F(PopupTest, ABurstOfNoticesKeepsOneScreenfulWaitingTheNewest)
{
    const int count = slotCount();
    ASSERT_GE(count, 2);
    for (const bool autoHide : {true, false}) {
        SCOPED_TRACE(autoHide ? "auto-hide" : "staying");
        // A fresh helper per pass, so the first pass's popups are released before the second
        // starts.
        helper = std::make_unique<TPopHelper>();
        helper->setWorkAreaWindow(area.get());
        helper->AnimateTime = 0;
        helper->StayTime = 60000;
        helper->AutoHide = autoHide;
        // With 6 slots, 68 notices: 0 to 5 are shown, 62 to 67 wait, and 6 to 61 are released,
        // leaving 12 popups.
        const int total = 3 * count + 50;
        for (int i = 0; i < total; ++i)
            helper->ShowPop(QStringLiteral("n%1").arg(i), QString(), QString());
        EXPECT_EQ(shown().size(), count);
        EXPECT_EQ(helper->popups().size(), 2 * count) << "what gave way is released";
        ASSERT_EQ(helper->waiting().size(), count);
        // The first screenful shows; the newest wait, in order.
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(shown()[i]->number(), i);
            EXPECT_EQ(helper->waiting()[i]->number(), total - count + i);
        }
        // They take the slots as they free, oldest of them first.
        popup(0)->closeByCloseBox();
        EXPECT_TRUE(QTest::qWaitFor([&] { return popup(total - count)->isVisible(); }, 2000));
        EXPECT_EQ(popup(total - count)->slot(), 0);
        EXPECT_EQ(helper->waiting().size(), count - 1);
    }
}

TEST_F(PopupTest, HidesItselfAfterItsStayTime)
{
    helper->StayTime = 300;
    int closes = 0;
    int shows = 0;
    helper->OnPopShow = [&](TPopHelper *sender) {
        EXPECT_EQ(sender, helper.get());
        ++shows;
    };
    helper->OnPopClose = [&](TPopHelper *) { ++closes; };
    helper->ShowPop(QStringLiteral("bye"), QString(), QString());
    TPopForm *p = popup(0);
    EXPECT_TRUE(p->isVisible());
    EXPECT_TRUE(p->isCountingDown());
    EXPECT_EQ(shows, 1);
    // 100 ms into a 300 ms stay, the popup must still show.
    QTest::qWait(100);
    EXPECT_TRUE(p->isVisible());
    // Released within 3 seconds, and OnPopClose runs exactly once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return helper->popups().isEmpty(); }, 3000));
    EXPECT_EQ(closes, 1);
}

TEST_F(PopupTest, WithoutAutoHideItStays)
{
    helper->AutoHide = false;
    // A short stay time that would already have run out, to show that AutoHide off ignores it.
    helper->StayTime = 50;
    helper->ShowPop(QStringLiteral("stays"), QString(), QString());
    QTest::qWait(200);
    ASSERT_EQ(helper->popups().size(), 1);
    EXPECT_TRUE(popup(0)->isVisible());
    EXPECT_FALSE(popup(0)->isCountingDown());
}

TEST_F(PopupTest, SlidesInFromTheBottomWithItsBottomEdgeFixed)
{
    helper->AnimateTime = 400;
    helper->ShowPop(QStringLiteral("slide"), QString(), QString());
    TPopForm *p = popup(0);
    const QRect target = slotRect(0);
    // With a 400 ms animation the popup starts shorter than its full 116 pixels while its bottom
    // already matches the slot.
    EXPECT_LT(p->height(), 116);
    EXPECT_EQ(p->geometry().bottom(), target.bottom());
    EXPECT_FALSE(p->isCountingDown()); // the stay starts once it is in
    EXPECT_TRUE(QTest::qWaitFor([&] { return p->geometry() == target; }, 3000));
    EXPECT_EQ(p->geometry(), target);
    EXPECT_TRUE(p->isCountingDown());
}

TEST_F(PopupTest, CloseBoxLightsUpAndClosesAtOnce)
{
    helper->AnimateTime = 400;
    helper->ShowPop(QStringLiteral("close me"), QString(), QString());
    TPopForm *p = popup(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return p->height() == 116; }, 3000));
    EXPECT_EQ(p->height(), 116);
    const auto hover = [p](const QPoint &pos) {
        QMouseEvent move(QEvent::MouseMove, QPointF(pos), QPointF(p->mapToGlobal(pos)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(p, &move);
    };
    // Samples around the close box: (187,10), (181,4) and (194,17) are inside, while (195,10) and
    // the middle of the popup are outside.
    hover(QPoint(187, 10));
    EXPECT_TRUE(p->closeBoxHot());
    hover(QPoint(100, 60));
    EXPECT_FALSE(p->closeBoxHot());
    hover(QPoint(181, 4));
    EXPECT_TRUE(p->closeBoxHot());
    hover(QPoint(195, 10));
    EXPECT_FALSE(p->closeBoxHot());
    hover(QPoint(194, 17));
    EXPECT_TRUE(p->closeBoxHot());
    // Leaving the popup clears the highlight.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(p, &leave);
    EXPECT_FALSE(p->closeBoxHot());

    // The guard turns null once the popup is deleted.
    QPointer<TPopForm> guard(p);
    // A press alone, without release, already hides the popup.
    QTest::mousePress(p, Qt::LeftButton, Qt::NoModifier, QPoint(185, 8));
    EXPECT_FALSE(guard->isVisible()); // no slide out
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 2000));
    EXPECT_TRUE(helper->popups().isEmpty());
}

TEST_F(PopupTest, ClicksRaiseTheirEventsAndCloseWithClickHide)
{
    helper->ClickHide = true;
    QList<TPopForm *> messageClicks, leftClicks, rightClicks;
    helper->OnMessageClick = [&](TPopForm *s) { messageClicks << s; };
    helper->OnLeftClick = [&](TPopForm *s) { leftClicks << s; };
    helper->OnRightClick = [&](TPopForm *s) { rightClicks << s; };
    for (int i = 0; i < 4; ++i)
        helper->ShowPop(QStringLiteral("m"), QStringLiteral("Convert"), QStringLiteral("Open Folder"));
    // Four popups, each clicked in a different place: message, left link, right link and the bare
    // window body.
    QPointer<TPopForm> p0 = popup(0), p1 = popup(1), p2 = popup(2), p3 = popup(3);
    clickAt(p0->messageLabel(), QPoint(5, 5));
    clickAt(p1->leftLink(), QPoint(2, 2));
    clickAt(p2->rightLink(), QPoint(2, 2));
    // A click on the body raises none of the three events but still closes the popup under
    // ClickHide.
    clickAt(p3, QPoint(100, 100)); // on the window itself
    EXPECT_EQ(messageClicks, QList<TPopForm *>({p0.data()}));
    EXPECT_EQ(leftClicks, QList<TPopForm *>({p1.data()}));
    EXPECT_EQ(rightClicks, QList<TPopForm *>({p2.data()}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return helper->popups().isEmpty(); }, 2000));

    // Without ClickHide a link stops the count-down and the popup stays.
    helper->ClickHide = false;
    helper->ShowPop(QStringLiteral("m"), QStringLiteral("Convert"), QString());
    TPopForm *p4 = popup(4);
    EXPECT_TRUE(p4->isCountingDown());
    clickAt(p4->leftLink(), QPoint(2, 2));
    EXPECT_FALSE(p4->isCountingDown());
    EXPECT_TRUE(p4->isVisible());
}

TEST_F(PopupTest, CaptionDragMovesItOnlyWhileNotCountingDown)
{
    helper->ShowPop(QStringLiteral("counting"), QString(), QString());
    TPopForm *counting = popup(0);
    const QPoint before = counting->pos();
    // Dragging a popup that is counting down leaves it where it is.
    QTest::mousePress(counting, Qt::LeftButton, Qt::NoModifier, QPoint(100, 10));
    QTest::mouseMove(counting, QPoint(40, 10));
    QTest::mouseRelease(counting, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
    EXPECT_EQ(counting->pos(), before);

    helper->AutoHide = false;
    helper->ShowPop(QStringLiteral("still"), QString(), QString());
    TPopForm *still = popup(1);
    const QPoint start = still->pos();
    // Pressing at (50,5) and moving to (0,-25) moves the popup by (-50,-30).
    QTest::mousePress(still->titleLabel(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 5)); // via the title
    QTest::mouseMove(still->titleLabel(), QPoint(0, -25));
    QTest::mouseRelease(still->titleLabel(), Qt::LeftButton, Qt::NoModifier, QPoint(0, -25));
    EXPECT_EQ(still->pos(), start + QPoint(-50, -30));
    EXPECT_TRUE(still->isVisible()); // a drag is no click
}

TEST_F(PopupTest, DestroyingTheNotifierReleasesEveryPopup)
{
    // One notice more than there are slots, so one of them waits; it must be released as well.
    for (int i = 0; i <= slotCount(); ++i)
        helper->ShowPop(QStringLiteral("n"), QString(), QString());
    QList<QPointer<TPopForm>> guards;
    for (TPopForm *p : helper->popups())
        guards << p;
    helper.reset();
    for (const QPointer<TPopForm> &g : guards)
        EXPECT_TRUE(g.isNull());
}

// ---- through the drop window ----

class NoticeTest : public DropWindowFixture
{
protected:
    // Creates a small file in home's save folder and returns its full path.
    QString makeFile(const QString &name)
    {
        writeFile(QStringLiteral("save/") + name, QStringLiteral("x"));
        return home() + QStringLiteral("save/") + name;
    }
    TPopForm *popup(int number) const
    {
        // Searches the drop window's helper instead of one made by the fixture.
        for (TPopForm *form : drag->phlpr1->popups())
            if (form->number() == number)
                return form;
        return nullptr;
    }
    void clickLink(int number, bool left)
    {
        TPopForm *p = popup(number);
        ASSERT_TRUE(p);
        // Clicks near the link's top-left corner, then settles so the link's action has run.
        QTest::mouseClick(left ? p->leftLink() : p->rightLink(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(2, 2));
        settle();
    }
};

TEST_F(NoticeTest, ShowNoticeSetsTitleFontsAndLinksByKind)
{
    makeDrag();
    drag->phlpr1->AnimateTime = 0;
    // The drop window's helper closes a popup when it is clicked.
    EXPECT_TRUE(drag->phlpr1->ClickHide);
    // Kind 1, a finished download, offers Convert and Open Folder; kind 2, a finished conversion,
    // offers Open.
    EXPECT_EQ(drag->ShowNotice(1, QStringLiteral("/x/a.flv"), QStringLiteral("a\rDownload completed.")), 0);
    EXPECT_EQ(drag->ShowNotice(2, QStringLiteral("/x/a.avi"), QStringLiteral("a.avi\rConverting completed.")),
              1);
    EXPECT_EQ(popup(0)->titleLabel()->text(), QStringLiteral("Information"));
    EXPECT_EQ(popup(0)->leftLink()->text(), QStringLiteral("Convert"));
    EXPECT_EQ(popup(0)->rightLink()->text(), QStringLiteral("Open Folder"));
    EXPECT_EQ(popup(1)->leftLink()->text(), QStringLiteral("Open"));
    // Without a language file the title font stays Arial.
    EXPECT_EQ(popup(0)->titleLabel()->font().family(), QStringLiteral("Arial")); // no language file
    EXPECT_EQ(popup(0)->titleLabel()->palette().color(QPalette::WindowText), QColor(Qt::yellow));
    EXPECT_EQ(popup(0)->messageLabel()->palette().color(QPalette::WindowText), QColor(Qt::blue));
    // The second notice stacks one popup height above the first.
    EXPECT_EQ(popup(1)->y(), popup(0)->y() - 116);
}

TEST_F(NoticeTest, EachPopupsLinksActOnItsOwnNotice)
{
    makeDrag();
    const QString first = makeFile(QStringLiteral("first.flv"));
    const QString second = makeFile(QStringLiteral("second.flv"));
    drag->ShowNotice(1, first, QStringLiteral("first"));
    drag->ShowNotice(1, second, QStringLiteral("second"));
    clickLink(0, true);
    // Each Convert link converts the file of its own notice, in click order.
    EXPECT_EQ(main->converted, QStringList({first}));
    clickLink(1, true);
    EXPECT_EQ(main->converted, QStringList({first, second}));
}

TEST_F(NoticeTest, ConvertWithoutLibrariesShowsTheConvertersText)
{
    makeDrag();
    main->librariesLoad = false;
    // With libraries unavailable, Convert shows the converter's error text instead of converting.
    main->librariesError = QStringLiteral("libavcodec <missing>");
    drag->ShowNotice(1, makeFile(QStringLiteral("a.flv")), QStringLiteral("a"));
    clickLink(0, true);
    EXPECT_TRUE(main->converted.isEmpty());
    QMessageBox *box = nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return (box = drag->findChild<QMessageBox *>(QStringLiteral("convertErrorBox"))) != nullptr; },
        2000));
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), QStringLiteral("libavcodec <missing>"));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Error"));
    // The error box does not block the drop window.
    EXPECT_FALSE(IsBlockedByModalWindow(drag.get()));
    box->close();
}

TEST_F(NoticeTest, OpenAndOpenFolderUseTheShellAndAFileThatIsGoneDoesNothing)
{
    makeDrag();
    UrlRecorder opened;
    const QString video = makeFile(QStringLiteral("v.avi"));
    drag->ShowNotice(2, video, QStringLiteral("v.avi"));
    drag->ShowNotice(2, video, QStringLiteral("v.avi"));
    // Open hands the file to the shell and Open Folder hands over the save folder; UrlRecorder
    // records both URLs.
    clickLink(0, true);
    clickLink(1, false);
    EXPECT_EQ(opened.urls, QList<QUrl>({QUrl::fromLocalFile(video), QUrl::fromLocalFile(home() + "save")}));

    const QString gone = home() + QStringLiteral("gone/x.flv");
    drag->ShowNotice(1, gone, QStringLiteral("x"));
    drag->ShowNotice(2, gone, QStringLiteral("x"));
    drag->ShowNotice(2, gone, QStringLiteral("x"));
    // For a missing file, Convert, Open and Open Folder all do nothing, so the URL count stays at
    // 2.
    clickLink(2, true);
    clickLink(3, true);
    clickLink(4, false);
    EXPECT_TRUE(main->converted.isEmpty());
    EXPECT_EQ(opened.urls.size(), 2);
}

TEST_F(NoticeTest, PopupsDoNotTakeTheFocus)
{
    makeDrag();
    QWidget *edit = focusedEditInMain();
    drag->phlpr1->AnimateTime = 0;
    drag->ShowNotice(1, QStringLiteral("/x/a.flv"), QStringLiteral("a"));
    drag->ShowNotice(2, QStringLiteral("/x/b.avi"), QStringLiteral("b"));
    settle();
    // Clicking a message or a link must leave the main window active and the focus in its edit.
    QTest::mouseClick(popup(0)->messageLabel(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    QTest::mouseClick(popup(1)->rightLink(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    settle();
    EXPECT_EQ(QApplication::activeWindow(), main.get());
    EXPECT_EQ(QApplication::focusWidget(), edit);
}

TEST_F(NoticeTest, TheMainWindowsShowNoticeReachesThePopup)
{
    auto w = makeWindow();
    showAndSettle(*w);
    // The main window passes its notice on to its drop window's helper.
    w->ShowNotice(1, QStringLiteral("/x/a.flv"), QStringLiteral("a\rDownload completed."));
    const QList<TPopForm *> popups = w->dropWindow()->phlpr1->popups();
    ASSERT_EQ(popups.size(), 1);
    EXPECT_TRUE(popups[0]->isVisible());
    EXPECT_EQ(popups[0]->FileName, QStringLiteral("/x/a.flv"));
}
