// The roads from an address or a search result to a download task, driven as a user drives them: the
// page-address flow (New Download, a dropped address), the direct-address flow (the command line),
// and the Download command of the result list, with their boxes, PendingURL and the taken results.
#include "searchfixture.h"

#include "addressflows.h"
#include "downloadlist.h"
#include "downloadrow.h"
#include "tfrm_newdown.h"
#include "tjob.h"
#include "windowmessage.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>

namespace {

class AddressFlowTest : public SearchWindowTest
{
protected:
    void SetUp() override
    {
        SearchWindowTest::SetUp();
        QGuiApplication::clipboard()->clear();
    }

    // The new-download dialog once it shows (null when it does not within two seconds).
    static TFrm_newdown *dialog(TFrm_main &w, int ms = 2000)
    {
        TFrm_newdown *d = nullptr;
        const bool shown = QTest::qWaitFor([&] { return (d = w.Frm_newdown())->isVisible(); }, ms);
        return shown ? d : nullptr;
    }
    // New Download on `address`: the dialog once it shows (null when it does not).
    static TFrm_newdown *newDownload(TFrm_main &w, const QString &address)
    {
        w.setPendingURL(address);
        w.ui().act_new->trigger();
        return dialog(w);
    }
    // Fills the dialog's fields that are given and presses "&Download".
    static void confirm(TFrm_newdown *d, const QString &url = {}, const QString &file = {},
                        const QString &folder = {})
    {
        if (!url.isNull())
            d->edt_url->setText(url);
        if (!file.isNull())
            d->edt_file->setText(file);
        if (!folder.isNull())
            d->edt_dir->setText(folder);
        d->btn_OK->click();
    }
    // The message box open on the window (null when none shows within `ms`).
    static QMessageBox *box(TFrm_main &w, int ms = 10000)
    {
        QMessageBox *found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (QMessageBox *b : w.findChildren<QMessageBox *>())
                    if (b->isVisible())
                        found = b;
                return found != nullptr;
            },
            ms);
        return found;
    }
    // Closes the box as OK and returns "caption|text".
    static QString answer(QMessageBox *b)
    {
        if (!b)
            return "<no box>";
        const QString seen = b->windowTitle() + "|" + b->text();
        b->button(QMessageBox::Ok)->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return seen;
    }
    static const TDownJobs &tasks(TFrm_main &w) { return w.downloads().DownJobs(); }
    static bool waitForTasks(TFrm_main &w, size_t n, int ms = 20000)
    {
        return QTest::qWaitFor([&] { return tasks(w).size() >= n; }, ms) && tasks(w).size() == n;
    }
    static QString rowTitle(const TJob &job)
    {
        const auto *row = dynamic_cast<const DownloadRow *>(job.ListItem);
        return row && row->item() ? row->item()->text(0) : QString();
    }
    QString saveDir() const { return home() + "save/"; }

    static void expectRandomName(const QString &name, const QString &ext)
    {
        EXPECT_TRUE(
            QRegularExpression("^[a-z]{8}" + QRegularExpression::escape(ext) + "$").match(name).hasMatch())
            << qPrintable(name);
    }
};

const QString kNoDownloadURL = "Information|Can not get download URL.";

// Counts the flows' ends.
struct FlowEnds
{
    explicit FlowEnds(TFrm_main &w) : spy(&w, &TFrm_main::pageFlowEnded) {}
    int count() const { return int(spy.count()); }
    QSignalSpy spy;
};

// A page of no known site opens the dialog: its own markup may name its video.
TEST_F(AddressFlowTest, PageFlowStopsBeforeTheDialogWithoutAWebAddress)
{
    for (const char *address : {"", "www.youtube.com/watch?v=yt5", "ftp://www.youtube.com/watch?v=yt5"}) {
        SCOPED_TRACE(address);
        auto w = makeWindow();
        FlowEnds ends(*w);
        w->setPendingURL(address);
        w->ui().act_new->trigger();
        EXPECT_EQ(answer(box(*w)), kNoDownloadURL);
        EXPECT_FALSE(w->Frm_newdown()->isVisible());
        EXPECT_EQ(w->pendingURL(), address);
        EXPECT_EQ(ends.count(), 1);
        EXPECT_TRUE(tasks(*w).empty());
    }
}

TEST_F(AddressFlowTest, PageFlowResolvesOffTheWindowsThreadAndMakesATask)
{
    auto w = makeWindow();
    FlowEnds ends(*w);
    const QString page = "HTTP://WWW.YOUTUBE.COM/watch?v=yt5";
    TFrm_newdown *d = newDownload(*w, page);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->edt_url->text(), page);
    EXPECT_EQ(d->edt_dir->text(), w->config().SaveFolder);
    EXPECT_EQ(d->edt_file->text(), "Automatic");
    confirm(d);
    ASSERT_TRUE(waitForTasks(*w, 1));
    const TJob &job = *tasks(*w)[0];
    const QString media = "http://www.youtube.com/get_video?video_id=yt5&l=120&t=OEgsToPDskK&sk=syt5";
    EXPECT_EQ(job.Item.URL, media);
    EXPECT_EQ(QDir(job.Item.SaveDir).canonicalPath(), QDir(saveDir()).canonicalPath());
    EXPECT_TRUE(job.Item.SaveDir.endsWith('/'));
    expectRandomName(job.Item.FileName, ".flv"); // "get_video" names no file
    EXPECT_EQ(job.Item.FileExt, ".flv");
    EXPECT_EQ(job.SiteKind, 1);
    EXPECT_EQ(rowTitle(job), "UnKnow");
    EXPECT_EQ(w->pendingURL(), media);
    EXPECT_EQ(ends.count(), 1);

    // New Download again starts from the media address.
    w->ui().act_new->trigger();
    d = dialog(*w);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->edt_url->text(), media);
    d->btn_Cancel->click();
    EXPECT_EQ(ends.count(), 2);
    EXPECT_EQ(w->pendingURL(), media);
    EXPECT_EQ(tasks(*w).size(), 1u);
}

struct PageCase
{
    const char *name;
    const char *edited;  // the address as confirmed in the dialog
    const char *file;    // the file-name field as confirmed
    const char *box;     // "" no box
    const char *pending; // PendingURL afterwards; "=" the edited address
    const char *media;   // the task's address, "" no task
    const char *taskFile;
    int kind;
};

void PrintTo(const PageCase &c, std::ostream *os)
{
    *os << c.name;
}

class PageFlowCases : public AddressFlowTest, public ::testing::WithParamInterface<PageCase>
{
};

TEST_P(PageFlowCases, BoxPendingAddressAndTask)
{
    const PageCase &c = GetParam();
    auto w = makeWindow();
    FlowEnds ends(*w);
    TFrm_newdown *d = newDownload(*w, "http://www.youtube.com/watch?v=yt5");
    ASSERT_NE(d, nullptr);
    confirm(d, c.edited, c.file);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ends.count() > 0 || box(*w, 0); }, 20000));
    const QString shown = box(*w, 0) ? answer(box(*w, 0)) : QStringLiteral("");
    EXPECT_TRUE(QString(shown).startsWith(QString::fromUtf8(c.box))) << qPrintable(shown);
    EXPECT_EQ(shown.isEmpty(), QString(c.box).isEmpty()) << qPrintable(shown);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ends.count() == 1; }, 5000));
    EXPECT_EQ(w->pendingURL(), QString(c.pending) == "=" ? QString(c.edited) : QString(c.pending));
    if (QString(c.media).isEmpty()) {
        EXPECT_TRUE(tasks(*w).empty());
        return;
    }
    ASSERT_EQ(tasks(*w).size(), 1u);
    const TJob &job = *tasks(*w)[0];
    EXPECT_EQ(job.Item.URL, c.media);
    EXPECT_EQ(job.Item.FileName, c.taskFile);
    EXPECT_EQ(job.SiteKind, c.kind);
}

INSTANTIATE_TEST_SUITE_P(
    Flows, PageFlowCases,
    ::testing::Values(
        // The edited address is read by its own site's rules, not by those of the address first given.
        PageCase{"EditedAddressIsDetectedAgain", "http://www.myvideo.de/watch/4711/Clip", "Automatic", "",
                 "http://is4.myvideo.de/de/movie4/f3/4711.flv", "http://is4.myvideo.de/de/movie4/f3/4711.flv",
                 "4711.flv", 2},
        PageCase{"TypedName", "http://www.myvideo.de/watch/4711/Clip", "my.video-1", "",
                 "http://is4.myvideo.de/de/movie4/f3/4711.flv", "http://is4.myvideo.de/de/movie4/f3/4711.flv",
                 "myvideo1.flv", 2},
        // "Automatic" is compared exactly: in other letters it is a typed name.
        PageCase{"AutomaticComparedExactly", "http://www.myvideo.de/watch/4711/Clip", "automatic", "",
                 "http://is4.myvideo.de/de/movie4/f3/4711.flv", "http://is4.myvideo.de/de/movie4/f3/4711.flv",
                 "automatic.flv", 2},
        PageCase{"GoogleMediaIsMp4", "http://video.google.com/videoplay?docid=7", "Clip", "",
                 "http://video.google.com/videodownload/7.mp4", "http://video.google.com/videodownload/7.mp4",
                 "Clip.mp4", 0},
        PageCase{"NoMediaAddressOnThePage", "http://www.youtube.com/watch?v=yt5-nodl", "Automatic",
                 "Information|Can not get download URL.", "", "", "", 0},
        // A media file's address of no known site is downloaded as it stands, not read as a page.
        PageCase{"MediaAddressOfNoKnownSite", "http://media.test/gen/40000/clip.flv", "Automatic", "", "=",
                 "http://media.test/gen/40000/clip.flv", "clip.flv", 2},
        PageCase{"EditedToAnUnknownSite", "http://www.tudou.com/programs/view/td1/", "Automatic",
                 "Information|Can not get download URL.", "", "", "", 0},
        // A transport failure: an error box with its text; the edited address stays pending.
        PageCase{"TransportError", "http://www.youtube.com/watch?v=yt5&cut=0", "Automatic", "Error|", "=", "",
                 "", 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(AddressFlowTest, CancelledPageFlowKeepsThePendingAddress)
{
    auto w = makeWindow();
    FlowEnds ends(*w);
    TFrm_newdown *d = newDownload(*w, "http://www.youtube.com/watch?v=yt5");
    ASSERT_NE(d, nullptr);
    d->edt_url->setText("http://www.youtube.com/watch?v=other");
    d->btn_Cancel->click();
    EXPECT_EQ(ends.count(), 1);
    EXPECT_EQ(w->pendingURL(), "http://www.youtube.com/watch?v=yt5");
    EXPECT_TRUE(tasks(*w).empty());
}

TEST_F(AddressFlowTest, SecurePageAddressIsResolvedToo)
{
    // No real network: the secure request goes to the test server as its proxy, which cannot tunnel, so
    // the flow ends in the transport failure's box rather than in "Can not get download URL.".
    const QByteArray old = qgetenv("https_proxy");
    qputenv("https_proxy", s_server->proxyAddress().toUtf8());
    auto w = makeWindow();
    TFrm_newdown *d = newDownload(*w, "HTTPS://www.youtube.com/watch?v=yt5");
    ASSERT_NE(d, nullptr);
    confirm(d);
    const QString shown = answer(box(*w));
    qputenv("https_proxy", old);
    EXPECT_TRUE(shown.startsWith("Error|")) << qPrintable(shown);
    EXPECT_EQ(w->pendingURL(), "HTTPS://www.youtube.com/watch?v=yt5");
}

TEST_F(AddressFlowTest, WhileAPageIsResolvedTheWindowAnswersAndNewDownloadWaits)
{
    auto w = makeWindow();
    FlowEnds ends(*w);
    TFrm_newdown *d = newDownload(*w, "http://www.youtube.com/watch?v=yt8&hold=flow");
    ASSERT_NE(d, nullptr);
    confirm(d);
    ASSERT_TRUE(waitForRequest("hold=flow"));
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(10);
    QTest::qWait(300);
    EXPECT_GT(ticks, 5); // the window's thread goes on
    // New Download, and a dropped address, are ignored while the flow runs.
    w->ui().act_new->trigger();
    postWindowMessage(w.get(), WindowMessage::WM_DRAGDOWNLOAD, 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->Frm_newdown()->isVisible());
    EXPECT_EQ(ends.count(), 0);
    EXPECT_EQ(w->pendingURL(), "http://www.youtube.com/watch?v=yt8&hold=flow");
    s_server->release("flow");
    ASSERT_TRUE(waitForTasks(*w, 1));
    EXPECT_EQ(tasks(*w)[0]->Item.URL,
              "http://www.youtube.com/get_video?video_id=yt8&l=120&t=OEgsToPDskK&sk=syt8");
    EXPECT_EQ(ends.count(), 1);
}

TEST_F(AddressFlowTest, ExitWhileAPageIsResolvedDoesNotWaitForIt)
{
    auto w = makeWindow();
    TFrm_newdown *d = newDownload(*w, "http://www.youtube.com/watch?v=yt8&hold=exit");
    ASSERT_NE(d, nullptr);
    confirm(d);
    ASSERT_TRUE(waitForRequest("hold=exit"));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(exitWindow(*w));
    w.reset();
    EXPECT_LT(clock.elapsed(), 10000); // the server would hold the page for a minute
    s_server->release("exit");
}

TEST_F(AddressFlowTest, CommandLineAddressBecomesADownloadingTask)
{
    const QString media = s_server->url("/gen/40000/clip.flv");
    auto w = makeWindow({"vireo", media});
    FlowEnds ends(*w);
    showAndSettle(*w);
    TFrm_newdown *d = dialog(*w, 5000); // about half a second after the first showing
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->edt_url->text(), media);
    EXPECT_EQ(d->edt_file->text(), "Automatic");
    confirm(d);
    ASSERT_TRUE(waitForTasks(*w, 1));
    const TJob &job = *tasks(*w)[0];
    EXPECT_EQ(job.Item.URL, media);
    EXPECT_EQ(job.Item.FileName, "clip.flv");
    EXPECT_EQ(job.Item.FileExt, ".flv");
    EXPECT_EQ(job.SiteKind, 2);
    EXPECT_EQ(rowTitle(job), "UnKnow");
    EXPECT_EQ(ends.count(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(saveDir() + "clip.flv"); }, 30000));
}

TEST_F(AddressFlowTest, DirectFlowWithAnEmptyAddressAndItsCancel)
{
    auto w = makeWindow({"vireo", "http://media.test/a.flv"});
    FlowEnds ends(*w);
    showAndSettle(*w);
    TFrm_newdown *d = dialog(*w, 5000);
    ASSERT_NE(d, nullptr);
    d->btn_Cancel->click();
    EXPECT_EQ(ends.count(), 1);
    EXPECT_EQ(w->pendingURL(), "http://media.test/a.flv");
    // The drop window's direct download: an empty address.
    postWindowMessage(w.get(), WindowMessage::WM_DRAGDOWNLOAD, 1);
    d = dialog(*w);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->edt_url->text(), "");
    confirm(d, "http://media.test/b.FLV", "Automatic");
    ASSERT_TRUE(waitForTasks(*w, 1));
    EXPECT_EQ(tasks(*w)[0]->Item.FileName, "bFLV.flv"); // a name with its own extension loses the dot
    EXPECT_EQ(w->pendingURL(), "http://media.test/b.FLV");
    EXPECT_EQ(ends.count(), 2);
}

// ---- the Download command of the result list ----

class ResultDownloadTest : public AddressFlowTest
{
protected:
    // Fills lv_result with rows (title, play address, download address) and selects those given.
    static void fill(TFrm_main &w, const QList<QStringList> &rows, const QList<int> &selected)
    {
        ResultListView *list = w.ui().lv_result;
        list->clear();
        for (const QStringList &r : rows)
            list->addRow({r[0], "N/A", r[1], r[2]});
        for (int i : selected)
            list->topLevelItem(i)->setSelected(true);
    }
    static const inline QList<QStringList> kRows = {
        {"First clip", "http://www.youtube.com/watch?v=ytA", "http://www.youtube.com/get_video?video_id=A"},
        {"Second clip", "http://www.youtube.com/watch?v=ytB", "http://www.youtube.com/get_video?video_id=B"},
    };
    // Runs Download and answers every box; the boxes' "caption|text".
    static QStringList download(TFrm_main &w)
    {
        QStringList boxes;
        w.ui().act_down->trigger();
        while (QMessageBox *b = box(w, 300))
            boxes << answer(b);
        return boxes;
    }
};

const QString kTaken = "Vireo Video Download|This item has in download lists.";

TEST_F(ResultDownloadTest, SecondOfTwoRowsTakenShowsOneBoxAndTheFirstBecomesATask)
{
    // The media answers are held, so the tasks keep their rows while they are looked at.
    QList<QStringList> rows = kRows;
    for (QStringList &r : rows)
        r[2] += "&hold=taken";
    auto w = makeWindow();
    fill(*w, rows, {1});
    EXPECT_TRUE(download(*w).isEmpty());
    ASSERT_EQ(tasks(*w).size(), 1u);
    fill(*w, rows, {0, 1});
    EXPECT_EQ(download(*w), QStringList({kTaken}));
    ASSERT_EQ(tasks(*w).size(), 2u);
    const TJob &job = *tasks(*w)[1];
    EXPECT_EQ(rowTitle(job), "First clip");
    EXPECT_EQ(job.Item.URL, "http://www.youtube.com/get_video?video_id=A&hold=taken");
    EXPECT_EQ(job.Item.FileName, "First clip.flv");
    EXPECT_EQ(job.Item.FileExt, ".flv");
    EXPECT_EQ(job.SiteKind, 1);
    EXPECT_EQ(w->flows().TakenURLs(),
              QStringList({"http://www.youtube.com/watch?v=ytB", "http://www.youtube.com/watch?v=ytA"}));
    w.reset();
    s_server->release("taken");
}

TEST_F(ResultDownloadTest, SameRowTwiceAndAddressesThatDifferInCase)
{
    auto w = makeWindow();
    fill(*w, kRows, {0});
    EXPECT_TRUE(download(*w).isEmpty());
    EXPECT_EQ(download(*w), QStringList({kTaken}));
    fill(*w, {{"Again", "HTTP://WWW.YOUTUBE.COM/WATCH?V=YTA", "x"}}, {0});
    EXPECT_EQ(download(*w), QStringList({kTaken}));
    EXPECT_EQ(tasks(*w).size(), 1u);
    // A double click downloads the selection too.
    fill(*w, kRows, {1});
    emit w->ui().lv_result->rowActivated(w->ui().lv_result->topLevelItem(1));
    EXPECT_TRUE(waitForTasks(*w, 2));
}

TEST_F(ResultDownloadTest, BlankPlayAddressIsNeverTaken)
{
    auto w = makeWindow();
    fill(*w, {{"Blank", "   ", ""}}, {0});
    EXPECT_TRUE(download(*w).isEmpty());
    EXPECT_TRUE(download(*w).isEmpty());
    EXPECT_EQ(tasks(*w).size(), 2u);
    EXPECT_TRUE(w->flows().TakenURLs().isEmpty());
    EXPECT_EQ(tasks(*w)[0]->Item.FileName, "Blank.flv");    // named from the title
    EXPECT_EQ(tasks(*w)[1]->Item.FileName, "(1)Blank.flv"); // the first holds the name
}

TEST_F(ResultDownloadTest, WithoutASaveFolderTheDialogAsksOnceAndIsFreedAfterUse)
{
    auto w = makeWindow();
    w->config().SaveFolder.clear();
    const QString folder = home() + "chosen";
    QDir().mkpath(folder);
    fill(*w, kRows, {0, 1});
    w->ui().act_down->trigger();
    QPointer<TFrm_newdown> d = dialog(*w);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->edt_url->text(), "http://www.youtube.com/get_video?video_id=A");
    EXPECT_EQ(d->edt_file->text(), "First clip.flv");
    confirm(d, {}, "Renamed.flv", folder);
    ASSERT_TRUE(waitForTasks(*w, 2)); // the second row needs no dialog: the folder is set now
    EXPECT_EQ(w->config().SaveFolder, folder + "/");
    EXPECT_EQ(tasks(*w)[0]->Item.FileName, "Renamed.flv");
    EXPECT_EQ(tasks(*w)[0]->Item.FileExt, ".flv");
    EXPECT_EQ(tasks(*w)[0]->Item.SaveDir, folder + "/");
    EXPECT_EQ(tasks(*w)[1]->Item.FileName, "Second clip.flv");
    EXPECT_TRUE(QTest::qWaitFor([&] { return d.isNull(); }, 2000));
    EXPECT_NE(w->Frm_newdown(), nullptr);
}

TEST_F(ResultDownloadTest, NameTypedInTheDialogThatWouldLeaveTheFolderIsReplaced)
{
    auto w = makeWindow();
    w->config().SaveFolder.clear();
    fill(*w, {{"Tom - a.b", "http://video.google.com/videoplay?docid=1", ""}}, {0});
    w->ui().act_down->trigger();
    TFrm_newdown *d = dialog(*w);
    ASSERT_NE(d, nullptr);
    confirm(d, "http://x.test/", "../../outside.flv", saveDir());
    ASSERT_TRUE(waitForTasks(*w, 1));
    EXPECT_EQ(tasks(*w)[0]->Item.FileName, "Tom  ab.mp4");
    EXPECT_EQ(tasks(*w)[0]->Item.FileExt, ".mp4");
    EXPECT_EQ(tasks(*w)[0]->Item.URL, ""); // the row's download address, not the dialog's
}

TEST_F(ResultDownloadTest, NameTypedInTheDialogIsCutToFitTheFileSystem)
{
    auto w = makeWindow();
    w->config().SaveFolder.clear();
    fill(*w, kRows, {0});
    w->ui().act_down->trigger();
    TFrm_newdown *d = dialog(*w);
    ASSERT_NE(d, nullptr);
    const QString typed = QString(300, QChar(0x00E9)) + ".flv"; // 604 bytes in UTF-8
    confirm(d, {}, typed, saveDir());
    ASSERT_TRUE(waitForTasks(*w, 1));
    const QString name = tasks(*w)[0]->Item.FileName;
    EXPECT_EQ(name, FitFileName(typed));
    EXPECT_LE(name.toUtf8().size() + QByteArray(".bkd.Status").size(), 255);
    EXPECT_TRUE(name.endsWith(QString(QChar(0x00E9)) + ".flv"));
}

TEST_F(ResultDownloadTest, CancelledDialogMakesNoTaskAndTakesNothing)
{
    auto w = makeWindow();
    w->config().SaveFolder.clear();
    fill(*w, kRows, {0});
    w->ui().act_down->trigger();
    TFrm_newdown *d = dialog(*w);
    ASSERT_NE(d, nullptr);
    d->btn_Cancel->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(tasks(*w).empty());
    EXPECT_TRUE(w->flows().TakenURLs().isEmpty());
    EXPECT_TRUE(w->config().SaveFolder.isEmpty());
}

// Each selected row asks on its own: the first row's Cancel leaves the dialog to ask for the second,
// and Download still answers afterwards.
TEST_F(ResultDownloadTest, CancelOnTheFirstOfTwoRowsAsksAgainForTheSecond)
{
    auto w = makeWindow();
    w->config().SaveFolder.clear();
    fill(*w, kRows, {0, 1});
    w->ui().act_down->trigger();
    TFrm_newdown *d = dialog(*w);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->edt_file->text(), "First clip.flv");
    d->btn_Cancel->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QPointer<TFrm_newdown> second = dialog(*w);
    ASSERT_NE(second, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(second.isNull());
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->edt_file->text(), "Second clip.flv");
    confirm(second, {}, {}, saveDir());
    ASSERT_TRUE(waitForTasks(*w, 1));
    EXPECT_EQ(tasks(*w)[0]->Item.FileName, "Second clip.flv");
    EXPECT_TRUE(QTest::qWaitFor([&] { return second.isNull(); }, 2000)); // freed after the Download

    fill(*w, kRows, {0});
    EXPECT_TRUE(download(*w).isEmpty());
    EXPECT_TRUE(waitForTasks(*w, 2));
}

TEST_F(ResultDownloadTest, ResultOfASearchIsDownloadedUnderItsAddressesName)
{
    auto w = makeWindow();
    w->config().MaxPage = 1;
    search(*w, 2, "n1");
    ASSERT_TRUE(waitForEnd(*w));
    ASSERT_EQ(w->ui().lv_result->topLevelItemCount(), 1);
    w->ui().lv_result->topLevelItem(0)->setSelected(true);
    w->ui().act_down->trigger();
    ASSERT_TRUE(waitForTasks(*w, 1));
    const TJob &job = *tasks(*w)[0];
    // "http://f4v.tudou.com/101.flv" names the file, ".flv" included.
    EXPECT_EQ(job.Item.FileName, "101.flv");
    EXPECT_EQ(job.Item.FileExt, ".flv");
    EXPECT_EQ(job.SiteKind, 3);
    EXPECT_EQ(rowTitle(job), "Clip 101 & friends");
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(saveDir() + "101.flv"); }, 30000));
}

} // namespace
