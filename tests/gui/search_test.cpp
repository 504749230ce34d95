// The search of the main window against the test web server: the first result address of each site,
// the rows and status texts of a run, Search and Cancel, failures, Preview and Copy Download URL.
#include "searchfixture.h"

#include "parseurl.h"

#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>

namespace {

// One entry of the site box. It holds the path and query the first results page must request, and
// the four texts expected in the first result row.
struct SiteCase
{
    const char *name;
    int index; // in the site box
    // Passed to search() as its fourth argument. Only the Tudou case sets it, and it adds
    // "&high=1" to the request.
    bool high;
    const char *host;
    const char *firstRequest;
    const char *title, *description, *play, *download; // of the first row
};

// Lets gtest print a case by its name rather than as raw bytes.
void PrintTo(const SiteCase &c, std::ostream *os)
{
    *os << c.name;
}

class SearchSites : public SearchWindowTest, public ::testing::WithParamInterface<SiteCase>
{
};

// The keyword "  n2 " is trimmed before it is sent, as firstRequest shows. With MaxPage 2 the list
// gets four rows, two from each page. The recorder stores each status text as "panel:text". The
// first two entries show both panels cleared before the run starts, and panel 1 ends empty.
TEST_P(SearchSites, FirstAddressRowsAndStatusTexts)
{
    const SiteCase &c = GetParam();
    auto w = makeWindow();
    w->config().MaxPage = 2;
    PanelRecorder panels(*w);
    search(*w, c.index, "  n2 ", c.high);
    ASSERT_TRUE(waitForEnd(*w));

    const QStringList asked = requests(c.host);
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked.first(), QString::fromUtf8(c.firstRequest));
    EXPECT_EQ(column(*w, ResultListView::Title), QStringList({"Clip 101 & friends", "Clip 102 & friends",
                                                              "Clip 201 & friends", "Clip 202 & friends"}));
    QTreeWidgetItem *first = w->ui().lv_result->topLevelItem(0);
    EXPECT_EQ(first->text(ResultListView::Description), QString::fromUtf8(c.description));
    EXPECT_EQ(first->text(ResultListView::PlayURL), QString::fromUtf8(c.play));
    EXPECT_EQ(first->text(ResultListView::DownloadURL), QString::fromUtf8(c.download));
    EXPECT_EQ(panels.texts, QStringList({"0:", "1:", "0:Search... Please wait", "0:Get search result...",
                                         "0:Parse page 1...", "0:Get search result...", "0:Parse page 2...",
                                         "0:Search Done"}));
    EXPECT_EQ(w->ui().statPanel1->text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Sites, SearchSites,
    ::testing::Values(
        SiteCase{"Google", 0, false, "video.google.com",
                 "/videosearch?q=n2&hl=en&sitesearch=video.google.com", "Clip 101 & friends", "N/A",
                 "http://video.google.com/videoplay?docid=101",
                 "http://video.google.com/videodownload/101.mp4"},
        SiteCase{"YouTube", 1, false, "www.youtube.com", "/results?search_query=n2&search_type=&aq=f",
                 "Clip 101 & friends", "About \"101\"  now", "http://www.youtube.com/watch?v=yt101",
                 "http://www.youtube.com/get_video?video_id=yt101&l=120&t=OEgsToPDskK&sk=syt101"},
        SiteCase{"Tudou", 2, false, "so.tudou.com", "/isearch.do?kw=n2", "Clip 101 & friends", "N/A",
                 "http://www.tudou.com/programs/view/td101/", "http://f4v.tudou.com/101.flv"},
        SiteCase{"TudouHighDefinition", 2, true, "so.tudou.com", "/isearch.do?kw=n2&high=1",
                 "Clip 101 & friends", "N/A", "http://www.tudou.com/programs/view/td101/",
                 "http://f4v.tudou.com/101.flv"},
        SiteCase{"MyVideo", 3, false, "www.myvideo.de", "/news.php?rubrik=uoijv&searchWord=n2",
                 "Clip 101 & friends", "N/A", "http://www.myvideo.de/watch/101/Clip_101",
                 "http://is4.myvideo.de/de/movie4/f3/101.flv"}),
    [](const auto &info) { return std::string(info.param.name); });

class Search : public SearchWindowTest
{
};

// Cancel while idle must not touch panel 1. A second search while the first run waits on a held
// page must send no request and post no status text.
TEST_F(Search, SearchWhileBusySendsNothingAndCancelWhileIdleDoesNothing)
{
    auto w = makeWindow();
    w->config().MaxPage = 1;
    w->ui().statPanel1->setText("before");
    w->ui().btnCancel->click();
    EXPECT_EQ(w->ui().statPanel1->text(), "before");

    search(*w, 1, "n1 holdpage1");
    // waitForRequest returns once the server has received the held request, so the first run is
    // still in progress here.
    ASSERT_TRUE(waitForRequest("holdpage1"));
    EXPECT_TRUE(w->searchList().crawler().Busy());
    // Texts of the first search still queued when its request arrived are not the second's.
    QTest::qWait(100);
    PanelRecorder panels(*w);
    // Clearing the log leaves only requests the second search might send.
    s_server->clearLog();
    search(*w, 0, "n1");
    QTest::qWait(200);
    EXPECT_TRUE(s_server->requestLog().isEmpty());
    EXPECT_TRUE(panels.texts.isEmpty()) << panels.texts.join(" | ").toStdString();

    // After the release the first run finishes. The single row is a YouTube address, the site of
    // the first search, not the Google one chosen second.
    s_server->release("page1");
    ASSERT_TRUE(waitForEnd(*w));
    EXPECT_EQ(column(*w, ResultListView::PlayURL), QStringList({"http://www.youtube.com/watch?v=yt101"}));
    EXPECT_EQ(w->ui().statPanel0->text(), "Search Done");
}

// Rows are listed as each video page arrives. Cancel shows "Aborting..." at once, even though the
// held fetch has not finished yet.
TEST_F(Search, HeldVideoPageListsEarlierRowsAndCancelAnswersAtOnce)
{
    auto w = makeWindow();
    w->config().MaxPage = 1;
    search(*w, 1, "n3 hold102");
    ASSERT_TRUE(waitForRequest("yt102-hold102"));
    // The first result is listed while the second one's page is still on its way.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->ui().lv_result->topLevelItemCount() == 1; }, 5000));
    EXPECT_TRUE(w->searchList().crawler().Busy());
    EXPECT_EQ(w->ui().statPanel0->text(), "Parse page 1...");

    w->ui().btnCancel->click();
    EXPECT_EQ(w->ui().statPanel1->text(), "Aborting...");
    s_server->release("video102");
    ASSERT_TRUE(waitForEnd(*w));
    // The match being read when Cancel came is not listed, nor any after it.
    EXPECT_EQ(column(*w, ResultListView::PlayURL), QStringList({"http://www.youtube.com/watch?v=yt101"}));
    EXPECT_EQ(w->ui().statPanel0->text(), "Aborted");
    EXPECT_EQ(w->ui().statPanel1->text(), "");
}

// Cancel on page two of five still fetches results pages 3 to 5, the last with "&page=5". It
// requests no video pages from them and adds no rows.
TEST_F(Search, CancelInPageTwoOfFiveFetchesTheRestAndListsNothingMore)
{
    auto w = makeWindow();
    w->config().MaxPage = 5;
    PanelRecorder panels(*w);
    search(*w, 1, "n2 hold202");
    ASSERT_TRUE(waitForRequest("yt202-hold202"));
    // Rows for 101, 102 and 201 are listed; the video page for 202 is held by the server.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->ui().lv_result->topLevelItemCount() == 3; }, 5000));
    w->ui().btnCancel->click();
    s_server->release("video202");
    ASSERT_TRUE(waitForEnd(*w));

    EXPECT_EQ(column(*w, ResultListView::Title),
              QStringList({"Clip 101 & friends", "Clip 102 & friends", "Clip 201 & friends"}));
    QStringList pages, videos;
    for (const QString &r : requests("www.youtube.com"))
        (r.startsWith("/results") ? pages : videos) << r;
    EXPECT_EQ(pages.size(), 5);
    EXPECT_TRUE(pages.last().endsWith("&page=5")) << qPrintable(pages.last());
    EXPECT_EQ(videos.size(), 4) << qPrintable(videos.join(' ')); // 101, 102, 201, 202: none of pages 3-5
    // indexOf gives -1 if "Aborting..." was never posted, and ASSERT_GE then stops the test.
    const qsizetype cancel = panels.texts.indexOf("1:Aborting...");
    ASSERT_GE(cancel, 0);
    // After Cancel, panel 0 still steps through pages 3 to 5. It ends "Aborted", and panel 1 is
    // then cleared.
    EXPECT_EQ(
        panels.texts.mid(cancel + 1),
        QStringList({"0:Get search result...", "0:Parse page 3...", "0:Get search result...",
                     "0:Parse page 4...", "0:Get search result...", "0:Parse page 5...", "0:Aborted", "1:"}));
}

// A keyword the server answers badly, with the texts both panels must show at the end and the
// number of rows left.
struct FailureCase
{
    const char *name;
    const char *keyword;
    const char *panel0, *panel1;
    int rows;
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class SearchFailures : public SearchWindowTest, public ::testing::WithParamInterface<FailureCase>
{
};

// Every case searches YouTube with MaxPage 3.
TEST_P(SearchFailures, StatusTextsAtTheEnd)
{
    const FailureCase &c = GetParam();
    auto w = makeWindow();
    w->config().MaxPage = 3;
    search(*w, 1, c.keyword);
    ASSERT_TRUE(waitForEnd(*w));
    EXPECT_EQ(w->ui().statPanel0->text(), c.panel0);
    EXPECT_EQ(w->ui().statPanel1->text(), c.panel1);
    EXPECT_EQ(w->ui().lv_result->topLevelItemCount(), c.rows);
}

// The panel 1 text expected for any failed fetch.
const char *const kNetwork = "Get search result failure, please check your network connection.";

// Fetch failures keep the rows of the earlier pages: no rows if page 1 fails, and two rows, page
// 1's, if page 2 fails or has no match. AllFine lists six rows from three pages.
INSTANTIATE_TEST_SUITE_P(
    Failures, SearchFailures,
    ::testing::Values(FailureCase{"AllFine", "n2", "Search Done", "", 6},
                      FailureCase{"FirstPageNotFetched", "n2 empty1", "Aborted", kNetwork, 0},
                      FailureCase{"SecondPageNotFetched", "n2 empty2", "Aborted", kNetwork, 2},
                      FailureCase{"PageWithoutMatch", "n2 nomatch2", "Aborted",
                                  "Can not parse search result.", 2},
                      // The video page of the first match cannot be fetched: the run stops handling matches.
                      FailureCase{"VideoPageNotFetched", "n2 novideo", "Aborted", kNetwork, 1},
                      // The connection breaks: the run ends early, which is no "Search Done".
                      FailureCase{"TransportError", "n2&cut=0", "Aborted", kNetwork, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// Panel 1 must show the current run's failure. Here that is the network text, not the parse
// failure left by the run before.
TEST_F(Search, VideoPageFailureNeverShowsAnEarlierRunsFailure)
{
    auto w = makeWindow();
    w->config().MaxPage = 1;
    search(*w, 1, "n2 nomatch1");
    ASSERT_TRUE(waitForEnd(*w));
    ASSERT_EQ(w->ui().statPanel1->text(), "Can not parse search result.");
    search(*w, 1, "n2 novideo");
    ASSERT_TRUE(waitForEnd(*w));
    EXPECT_EQ(w->ui().statPanel1->text(), kNetwork);
    EXPECT_EQ(w->ui().statPanel0->text(), "Aborted");
}

// Closing must cancel the held fetch rather than wait for it: the window is destroyed in under 10
// s.
TEST_F(Search, ClosingTheWindowWhileAPageIsHeldDoesNotWaitForIt)
{
    auto w = makeWindow();
    w->config().MaxPage = 1;
    search(*w, 1, "n2 hold101");
    ASSERT_TRUE(waitForRequest("hold101"));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(exitWindow(*w));
    w.reset();
    // The server holds the page for a minute; the window's end cancels the fetch instead.
    EXPECT_LT(clock.elapsed(), 10000);
    // Releases the held page so the server does not keep holding it.
    s_server->release("video101");
}

TEST_F(Search, TranslatedEndTexts)
{
    // The language is installed before the window is made, so the window starts with the "Test"
    // texts for Aborting, Aborted and SearchDone.
    useLanguage("Test", "[Message]\nAborting=Halt...\nAborted=Gestoppt\nSearchDone=Fertig\n");
    auto w = makeWindow();
    w->config().MaxPage = 1;
    search(*w, 1, "n1");
    ASSERT_TRUE(waitForEnd(*w));
    EXPECT_EQ(w->ui().statPanel0->text(), "Fertig");
    // A page of its own: a hold stays released for the rest of the suite once an earlier test let it go.
    search(*w, 1, "n3 hold103");
    ASSERT_TRUE(waitForRequest("hold103"));
    w->ui().btnCancel->click();
    EXPECT_EQ(w->ui().statPanel1->text(), "Halt...");
    s_server->release("video103");
    ASSERT_TRUE(waitForEnd(*w));
    EXPECT_EQ(w->ui().statPanel0->text(), "Gestoppt");
    EXPECT_EQ(w->ui().statPanel1->text(), "");
}

// Preview opens the play address only when, after trimming, it is an http or https address;
// "HTTPS" comes out as "https". Blank, empty, file, javascript and bare path addresses open
// nothing.
TEST_F(Search, PreviewOpensOnlyWebPagesAndCopyTakesTheDownloadAddress)
{
    UrlRecorder opened;
    auto w = makeWindow();
    ResultListView *list = w->ui().lv_result;
    const struct
    {
        const char *play;
        const char *opened; // nullptr: nothing opened
    } cases[] = {
        {"  http://www.youtube.com/watch?v=1  ", "http://www.youtube.com/watch?v=1"},
        {"HTTPS://www.youtube.com/watch?v=2", "https://www.youtube.com/watch?v=2"},
        {"   ", nullptr},
        {"", nullptr},
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"/usr/bin/xterm", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.play);
        // Each case starts from an empty list, so its one row is the only selection.
        list->clear();
        list->addRow({"t", "N/A", QString::fromUtf8(c.play), "http://media.test/a.flv"});
        list->topLevelItem(0)->setSelected(true);
        opened.urls.clear();
        w->ui().act_pre->trigger();
        if (c.opened)
            EXPECT_EQ(opened.urls, QList<QUrl>({QUrl(c.opened)}));
        else
            EXPECT_TRUE(opened.urls.isEmpty());
    }

    // The first selected row in the list's order counts, whatever order they were selected in.
    list->clear();
    list->addRow({"a", "N/A", "http://p.test/a", "http://media.test/a.flv"});
    list->addRow({"b", "N/A", "http://p.test/b", ""});
    list->addRow({"c", "N/A", "http://p.test/c", "http://media.test/c.flv"});
    // Row 2 is selected before row 1, yet row 1 ("b") counts. Its download address is empty, so
    // Copy replaces "before" with an empty clipboard.
    list->topLevelItem(2)->setSelected(true);
    list->topLevelItem(1)->setSelected(true);
    QGuiApplication::clipboard()->setText("before");
    w->ui().CopyDownloadURL1->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
    opened.urls.clear();
    w->ui().act_pre->trigger();
    EXPECT_EQ(opened.urls, QList<QUrl>({QUrl("http://p.test/b")}));

    // Nothing selected: nothing happens.
    list->clearSelection();
    // With no row selected, Copy leaves the clipboard unchanged.
    QGuiApplication::clipboard()->setText("kept");
    w->ui().CopyDownloadURL1->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
}

TEST_F(Search, EnterInTheKeywordBoxSearches)
{
    auto w = makeWindow();
    w->config().MaxPage = 1;
    w->ui().cbb_site->setCurrentIndex(0);
    w->ui().edt_key->setText("n1");
    QTest::keyClick(w->ui().edt_key, Qt::Key_Return);
    ASSERT_TRUE(waitForEnd(*w));
    EXPECT_EQ(w->ui().lv_result->topLevelItemCount(), 1);
    EXPECT_EQ(w->ui().statPanel0->text(), "Search Done");
}

// Cells longer than kMaxCellChars are cut to exactly that length, ending in an ellipsis (U+2026).
// The short description stays as given. Copy and Preview still use the whole 100014-character
// addresses.
TEST_F(Search, LongTextsAreShownCutAndAddressesKeptWhole)
{
    UrlRecorder opened;
    auto w = makeWindow();
    const QString title(100000, 'T');
    const QString play = "http://p.test/" + QString(100000, 'p');
    const QString download = "http://d.test/" + QString(100000, 'd');
    QTreeWidgetItem *row = w->ui().lv_result->addResult(title, "short", play, download);
    for (int column : {ResultListView::Title, ResultListView::PlayURL, ResultListView::DownloadURL}) {
        EXPECT_EQ(row->text(column).size(), ResultListView::kMaxCellChars);
        EXPECT_TRUE(row->text(column).endsWith(QChar(0x2026)));
    }
    EXPECT_EQ(row->text(ResultListView::Description), "short");
    row->setSelected(true);
    w->ui().CopyDownloadURL1->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), download);
    w->ui().act_pre->trigger();
    EXPECT_EQ(opened.urls, QList<QUrl>({QUrl(play)}));
}

TEST_F(Search, KeywordIsTrimmedAndSentAsUtf8)
{
    auto w = makeWindow();
    w->config().MaxPage = 1;
    // Leading and trailing spaces and tabs are trimmed. The inner space is kept and sent as %20.
    search(*w, 1, QString::fromUtf8(" \tn1 caf\xc3\xa9  "));
    ASSERT_TRUE(waitForEnd(*w));
    const QStringList asked = requests("www.youtube.com");
    ASSERT_FALSE(asked.isEmpty());
    // The server reads the request line byte by byte: the keyword's UTF-8 bytes, as Latin-1 letters.
    EXPECT_EQ(asked.first(), QString::fromLatin1("/results?search_query=n1%20caf\xc3\xa9&search_type=&aq=f"));
    EXPECT_EQ(w->ui().lv_result->topLevelItemCount(), 1);
}

} // namespace
