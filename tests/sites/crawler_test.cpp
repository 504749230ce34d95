/*
 * Drives TParseURL through whole crawls against the SitesTest server. Each test sets the crawler
 * up with prepare or by hand, lets runCrawl start it and wait, then compares the EventRecorder's
 * log with the expected order. The log entries are "before", "html", "parse:N", "match:ID",
 * "fail:K" and "after:…". The words of the keyword steer what the server answers; with "n2", for
 * example, page N lists matches N01 and N02. The server's request log shows which result pages and
 * video pages were fetched. Later tests stop, abort or destroy a crawler mid-run, and two
 * parameterised suites cover five sites and both ways of ending a run.
 */
#include "parseurl.h"
#include "siteprofile.h"
#include "sitesfixture.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <atomic>

using namespace Sites;

namespace {

class Crawler : public SitesTest
{
protected:
    // A crawler set up as the Search button sets it up.
    static void prepare(TParseURL &p, TWebSite site, const QString &keyword, int pages, bool hd = false)
    {
        // The site's profile converts the typed keyword first, and that converted key is both
        // stored and used to build the first result address, so KeyWord and SearchURL agree; hd is
        // only passed on to FirstSearchURL.
        const TSiteProfile &profile = SiteProfile(site);
        const QString key = SiteKeyWord(profile, keyword);
        p.setCurWebSite(site);
        p.setKeyWord(key);
        p.setSearchURL(FirstSearchURL(profile, key, hd));
        p.setPageCount(pages);
    }
};

// Even with nothing to fetch, a run raises before and after, and the after entry shows busy=1 and
// aborted=0.
TEST_F(Crawler, PageCountZeroFetchesNothing)
{
    TParseURL p;
    prepare(p, TWebSite::GOOGLE, "cats", 0);
    EventRecorder rec;
    runCrawl(p, rec);
    EXPECT_EQ(rec.events, QStringList({"before", "after:busy=1,aborted=0"}));
    EXPECT_TRUE(s_server->requestLog().isEmpty());
}

// "empty1" makes the first result page unreachable: fail with kind 1 follows html, and the run
// ends without asking for pages 2 to 5. The search address stays on page 1 because it moves on
// only once a page has been handled.
TEST_F(Crawler, UnreachableFirstPageEndsTheRun)
{
    TParseURL p;
    prepare(p, TWebSite::GOOGLE, "empty1", 5);
    const QString first = p.SearchURL();
    EventRecorder rec;
    runCrawl(p, rec);
    EXPECT_EQ(rec.events, QStringList({"before", "html", "fail:1", "after:busy=1,aborted=0"}));
    EXPECT_EQ(p.ErrorType(), 1);
    EXPECT_EQ(p.SearchURL(), first);
    // Both fetchers were tried, once each.
    EXPECT_EQ(requests("video.google.com").size(), 2);
}

// Each page is parsed once, then its matches follow in list order before the next html. Each
// handled page appends one more start parameter to the current address instead of replacing it, so
// after two pages the address ends in start=10&start=20. The recorder's two flags stay false when
// worker and owner notices each came on their expected thread.
TEST_F(Crawler, MainPathReportsEveryMatchOnTheWorkerInOrder)
{
    TParseURL p;
    prepare(p, TWebSite::GOOGLE, "n2", 2);
    EventRecorder rec;
    runCrawl(p, rec);
    EXPECT_EQ(rec.events, QStringList({"before", "html", "parse:1", "match:101", "match:102", "html",
                                       "parse:2", "match:201", "match:202", "after:busy=1,aborted=0"}));
    EXPECT_FALSE(rec.workerEventOnOwner);
    EXPECT_FALSE(rec.ownerEventOffOwner);
    EXPECT_EQ(p.ErrorType(), 0);
    EXPECT_TRUE(p.LastRunError().isEmpty());
    // Left pointing at the page after the last one handled.
    EXPECT_TRUE(p.SearchURL().endsWith("&sitesearch=video.google.com&start=10&start=20"))
        << qPrintable(p.SearchURL());
}

// Page 2 parses to nothing: fail with kind 2 comes right after its parse entry, and the run still
// goes on to page 3.
TEST_F(Crawler, PageWithoutMatchIsReportedAndTheNextPageStillComes)
{
    TParseURL p;
    prepare(p, TWebSite::GOOGLE, "nomatch2 n1", 3);
    EventRecorder rec;
    runCrawl(p, rec);
    EXPECT_EQ(rec.events, QStringList({"before", "html", "parse:1", "match:101", "html", "parse:2", "fail:2",
                                       "html", "parse:3", "match:301", "after:busy=1,aborted=0"}));
    // Kind 2 marks a parsed page without a match, unlike kind 1 for an unreachable first page.
    EXPECT_EQ(p.ErrorType(), 2);

    // ErrorType is never reset: a clean run keeps the last failure's kind.
    prepare(p, TWebSite::GOOGLE, "n1", 1);
    EventRecorder again;
    runCrawl(p, again);
    EXPECT_EQ(p.ErrorType(), 2);
}

TEST_F(Crawler, DuplicatesAcrossPagesAndLetterCaseAreReportedOncePerRun)
{
    TParseURL p;
    // The same crawler runs twice and reports 101 again in the second run. The memory of reported
    // matches starts empty on each run, while repeats within a run, in any letter case, are
    // dropped.
    for (int run = 0; run < 2; ++run) {
        prepare(p, TWebSite::GOOGLE, "dup n2", 2);
        EventRecorder rec;
        runCrawl(p, rec);
        // Page 1 lists 101 twice, page 2 lists it again in capitals.
        EXPECT_EQ(rec.events.filter("match:"),
                  QStringList({"match:101", "match:102", "match:201", "match:202"}))
            << "run " << run;
    }
}

TEST_F(Crawler, AbortDuringPage2Of5StillFetchesTheRemainingPages)
{
    TParseURL p;
    prepare(p, TWebSite::GOOGLE, "n2", 5);
    EventRecorder rec;
    // Aborting at parse:2 suppresses page 2's matches and every later one, yet pages 3 to 5 are
    // still fetched and parsed, and the after entry shows aborted=1.
    rec.onEvent = [](TParseURL *sender, const QString &e) {
        if (e == "parse:2")
            sender->Abort();
    };
    runCrawl(p, rec);
    EXPECT_EQ(rec.events,
              QStringList({"before", "html", "parse:1", "match:101", "match:102", "html", "parse:2", "html",
                           "parse:3", "html", "parse:4", "html", "parse:5", "after:busy=1,aborted=1"}));
    const QStringList google = requests("video.google.com");
    EXPECT_EQ(google.filter("/videosearch").size(), 5);
    EXPECT_EQ(google.filter("/videoplay").size(), 2); // only page 1's matches were resolved
    // Every page was handled, so the address points past page 5.
    EXPECT_TRUE(p.SearchURL().endsWith("&start=10&start=20&start=30&start=40&start=50"))
        << qPrintable(p.SearchURL());
    EXPECT_FALSE(p.Aborted() && p.Busy());
}

// Page 1 itself has no match here, so the abort comes before any match and none is ever reported,
// although pages 2 and 3 are still fetched and parsed.
TEST_F(Crawler, AbortFromAFailureHandlerStopsMatchHandling)
{
    // As the main window does: every failure aborts the run.
    TParseURL p;
    prepare(p, TWebSite::GOOGLE, "nomatch1 n1", 3);
    EventRecorder rec;
    rec.onEvent = [](TParseURL *sender, const QString &e) {
        if (e.startsWith("fail:"))
            sender->Abort();
    };
    runCrawl(p, rec);
    EXPECT_EQ(rec.events, QStringList({"before", "html", "parse:1", "fail:2", "html", "parse:2", "html",
                                       "parse:3", "after:busy=1,aborted=1"}));
}

TEST_F(Crawler, StartWhileBusyDoesNothing)
{
    TParseURL p;
    prepare(p, TWebSite::GOOGLE, "n1", 1);
    EventRecorder rec;
    // The Start calls are queued on the application object, so they run from the event loop while
    // runCrawl waits and the crawler is busy.
    rec.onEvent = [](TParseURL *sender, const QString &e) {
        if (e == "before" || e == "html")
            QMetaObject::invokeMethod(QCoreApplication::instance(), [sender] { sender->Start(); });
    };
    runCrawl(p, rec);
    // Runs any Start still queued after the run; one that got through would show as a second
    // before.
    QCoreApplication::processEvents();
    EXPECT_EQ(rec.events.count("before"), 1);
    EXPECT_EQ(rec.events.count("after:busy=1,aborted=0"), 1);
}

TEST_F(Crawler, TransportErrorEndsTheRunWithoutGetFail)
{
    TParseURL p;
    p.setCurWebSite(TWebSite::GOOGLE);
    p.setSearchURL(GoogleVideoBase + "/videosearch?q=n1&cut=0"); // the connection closes before the body
    p.setPageCount(3);
    EventRecorder rec;
    runCrawl(p, rec);
    // A transport failure raises no fail notice and leaves ErrorType alone; the run ends after the
    // first html and keeps the reason in LastRunError.
    EXPECT_EQ(rec.events, QStringList({"before", "html", "after:busy=1,aborted=0"}));
    EXPECT_FALSE(p.LastRunError().isEmpty());
    EXPECT_EQ(p.ErrorType(), 0);
}

TEST_F(Crawler, UnfetchableVideoPageRaisesGetFailAndTheMatchStillComes)
{
    TParseURL p;
    prepare(p, TWebSite::YOUTUBE, "n2 novideo", 1);
    EventRecorder rec;
    runCrawl(p, rec);
    // For this site each match needs its video page to find the download address. "novideo" makes
    // that fetch fail, so fail:0 precedes each match, which is still reported without a download
    // address.
    EXPECT_EQ(rec.events, QStringList({"before", "html", "parse:1", "fail:0", "match:101", "fail:0",
                                       "match:102", "after:busy=1,aborted=0"}));
    ASSERT_EQ(rec.matches.size(), 2);
    EXPECT_TRUE(rec.matches[0].DownloadURL.isEmpty());
    EXPECT_EQ(rec.matches[0].Title, "Clip 101 & friends");
}

TEST_F(Crawler, VideoPageWithoutDownloadPatternGivesAnEmptyAddressSilently)
{
    TParseURL p;
    prepare(p, TWebSite::TUDOU, "n1 nodl", 1);
    EventRecorder rec;
    runCrawl(p, rec);
    // A video page that is fetched but lacks the download pattern raises no fail, unlike the
    // unfetchable page of the previous test.
    EXPECT_EQ(rec.events, QStringList({"before", "html", "parse:1", "match:101", "after:busy=1,aborted=0"}));
    ASSERT_EQ(rec.matches.size(), 1);
    EXPECT_EQ(rec.matches[0].PlayURL, "http://www.tudou.com/programs/view/td101-nodl/");
    EXPECT_TRUE(rec.matches[0].DownloadURL.isEmpty());
}

TEST_F(Crawler, TudouFirstPagePassRunsBeforeTheMainPassOnPage1Only)
{
    TParseURL p;
    prepare(p, TWebSite::TUDOU, "featured n3", 2);
    EventRecorder rec;
    runCrawl(p, rec);
    // Featured: 901, 902, then 901 again ends that pass (903 is never reached). The main list's 901 is
    // passed over. Page 2 has no featured block.
    EXPECT_EQ(rec.events.filter("match:"), QStringList({"match:901", "match:902", "match:101", "match:102",
                                                        "match:103", "match:201", "match:202", "match:203"}));
    ASSERT_GE(rec.matches.size(), 3);
    EXPECT_EQ(rec.matches[0].Title, "Featured 901");
    EXPECT_EQ(rec.matches[0].PlayURL, "http://www.tudou.com/programs/view/td901/");
    EXPECT_EQ(rec.matches[0].DownloadURL, "http://f4v.tudou.com/901.flv");
    EXPECT_EQ(rec.matches[0].WebSite, TWebSite::TUDOU);

    // Every match is resolved through the parsing service, the play address unescaped, with "&" and
    // eight digits from 0 to 8 after it; a repeated match is resolved before it is found repeated.
    const QStringList flvcd = requests("www.flvcd.com");
    // 3 + 4 + 3: the featured pass resolves 901, 902 and the repeated 901; page 1's main list
    // resolves its own 901 plus 101 to 103; page 2 resolves 201 to 203.
    EXPECT_EQ(flvcd.size(), 3 + 4 + 3);
    static const QRegularExpression query(
        R"re(^/parse\.php\?kw=http://www\.tudou\.com/programs/view/td\d+/&[0-8]{8}$)re");
    for (const QString &r : flvcd)
        EXPECT_TRUE(query.match(r).hasMatch()) << qPrintable(r);
}

TEST_F(Crawler, TudouKeywordTravelsInTheNarrowCodePage)
{
    TParseURL p;
    // hd adds high=1 to the first address, and the next-page address is that address with more
    // parameters appended, so the second request carries high twice.
    prepare(p, TWebSite::TUDOU, QString::fromUtf8("\xe7\x8c\xab n1"), 2, true);
    EventRecorder rec;
    runCrawl(p, rec);
    const QStringList pages = requests("so.tudou.com");
    ASSERT_EQ(pages.size(), 2);
    // The keyword's non-ASCII character goes out as percent-escaped bytes of a narrow encoding
    // rather than as its UTF-8 bytes, and the blank goes out as %20.
    EXPECT_EQ(pages[0], "/isearch.do?kw=%C3%A8%20n1&high=1");
    EXPECT_EQ(pages[1], "/isearch.do?kw=%C3%A8%20n1&high=1&cid=&time=&sort=&high=0&display=album&page=2");
    // The address itself keeps the blank as typed.
    EXPECT_TRUE(p.SearchURL().contains("kw=%C3%A8 n1&high=1&cid="));
}

TEST_F(Crawler, TudouPageInGbkLabelledGb2312KeepsEveryCharacter)
{
    TParseURL p;
    prepare(p, TWebSite::TUDOU, "gbk n2", 1);
    EventRecorder rec;
    runCrawl(p, rec);
    ASSERT_EQ(rec.matches.size(), 2);
    // Both titles must come through whole although the page's label names the narrower of the two
    // encodings.
    EXPECT_EQ(rec.matches[0].Title, QString::fromUtf8("朱镕基 101"));
    EXPECT_EQ(rec.matches[1].Title, QString::fromUtf8("朱镕基 102"));
}

TEST_F(Crawler, Utf8KeywordTravelsAsItsBytes)
{
    TParseURL p;
    prepare(p, TWebSite::MYVIDEO, QString::fromUtf8("caf\xc3\xa9 n1"), 2);
    EventRecorder rec;
    runCrawl(p, rec);
    // The same host also serves video pages, so only result-page requests are kept.
    const QStringList pages = requests("www.myvideo.de").filter("/news.php");
    ASSERT_EQ(pages.size(), 2);
    // The server reads the request line byte for byte as Latin-1.
    EXPECT_EQ(pages[0], QString::fromLatin1("/news.php?rubrik=uoijv&searchWord=caf\xc3\xa9%20n1"));
    EXPECT_EQ(pages[1], QString::fromLatin1("/news.php?lpage=2&rubrik=uoijv&searchWord=caf\xc3\xa9%20n1"));
    EXPECT_EQ(rec.events.filter("match:").size(), 2);
}

// One row of the per-site suite: a site, the host and second-page request it must produce, and the
// record expected first.
struct SiteCase
{
    const char *name;
    TWebSite site;
    const char *searchHost;
    QString page2Request; // path and query of the second result page
    TParseData first;     // the first record reported
};

// GoogleTest prints a parameter through this overload, so failures name the case instead of
// dumping its bytes.
void PrintTo(const SiteCase &c, std::ostream *os)
{
    *os << c.name;
}

class CrawlerSites : public SitesTest, public ::testing::WithParamInterface<SiteCase>
{
};

TEST_P(CrawlerSites, TwoPagesOfResults)
{
    const SiteCase &c = GetParam();
    TParseURL p;
    const TSiteProfile &profile = SiteProfile(c.site);
    p.setCurWebSite(c.site);
    p.setKeyWord("n2");
    p.setSearchURL(FirstSearchURL(profile, "n2", false));
    p.setPageCount(2);
    EventRecorder rec;
    runCrawl(p, rec);
    EXPECT_EQ(rec.events.filter("match:"), QStringList({"match:101", "match:102", "match:201", "match:202"}));
    ASSERT_FALSE(rec.matches.isEmpty());
    const TParseData &d = rec.matches.first();
    EXPECT_EQ(d.WebSite, c.site);
    EXPECT_EQ(d.Title, c.first.Title);
    EXPECT_EQ(d.Description, c.first.Description);
    EXPECT_EQ(d.PlayURL, c.first.PlayURL);
    EXPECT_EQ(d.DownloadURL, c.first.DownloadURL);
    // Cuts the second-page request down to its first path segment, which marks result pages.
    // "/videosearch?q=..." gives "/videosearch", "/tags/n2/page-2?" gives "/tags", and
    // "/news.php?lpage=2..." gives "/news.php"; video-page requests on the same host do not start
    // with it.
    const QString searchPath = c.page2Request.section('?', 0, 0).section('/', 0, 1);
    QStringList pages;
    for (const QString &r : requests(c.searchHost))
        if (r.startsWith(searchPath))
            pages << r;
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(pages[1], c.page2Request);
}

// The last argument names each instance after its case, as in
// CrawlerSites.TwoPagesOfResults/Google.
INSTANTIATE_TEST_SUITE_P(
    Sites, CrawlerSites,
    ::testing::Values(
        SiteCase{"Google",
                 TWebSite::GOOGLE,
                 "video.google.com",
                 "/videosearch?q=n2&hl=en&sitesearch=video.google.com&start=10",
                 {TWebSite::GOOGLE, "Clip 101 & friends", "", "http://video.google.com/videoplay?docid=101",
                  "http://video.google.com/videodownload/101.mp4"}},
        SiteCase{"YouTube",
                 TWebSite::YOUTUBE,
                 "www.youtube.com",
                 "/results?search_query=n2&page=2",
                 {TWebSite::YOUTUBE, "Clip 101 & friends", "About \"101\"  now",
                  "http://www.youtube.com/watch?v=yt101",
                  "http://www.youtube.com/get_video?video_id=yt101&l=120&t=OEgsToPDskK&sk=syt101"}},
        SiteCase{"Metacafe",
                 TWebSite::METACAFE,
                 "www.metacafe.com",
                 "/tags/n2/page-2?",
                 {TWebSite::METACAFE, "Clip 101 & friends", "About \"101\"  now",
                  "http://www.metacafe.com/watch/101/clip_101/",
                  "http://v.mccont.com/ItemFiles/%5BFrom%20www.metacafe.com%5D%20101.flv?__gda__=key101"}},
        SiteCase{"Tudou",
                 TWebSite::TUDOU,
                 "so.tudou.com",
                 "/isearch.do?kw=n2&cid=&time=&sort=&high=0&display=album&page=2",
                 {TWebSite::TUDOU, "Clip 101 & friends", "", "http://www.tudou.com/programs/view/td101/",
                  "http://f4v.tudou.com/101.flv"}},
        SiteCase{"MyVideo",
                 TWebSite::MYVIDEO,
                 "www.myvideo.de",
                 "/news.php?lpage=2&rubrik=uoijv&searchWord=n2",
                 {TWebSite::MYVIDEO, "Clip 101 & friends", "", "http://www.myvideo.de/watch/101/Clip_101",
                  "http://is4.myvideo.de/de/movie4/f3/101.flv"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Crawler, DestructionDuringARunWaitsForTheWorkerAndRaisesNothingMore)
{
    EventRecorder rec;
    {
        TParseURL p;
        prepare(p, TWebSite::GOOGLE, "n5", 5);
        rec.attach(p, nullptr);
        // Start is called directly rather than through runCrawl, so the scope ends while the
        // worker is still running.
        p.Start();
        ASSERT_TRUE(p.Busy());
    }                                  // destroyed while busy
    QCoreApplication::processEvents(); // a stray finish notice would arrive here
    EXPECT_EQ(rec.events.first(), "before");
    // No after notice came, neither from the destructor nor from a delivery queued for later.
    EXPECT_EQ(rec.events.filter("after").size(), 0);
}

// An owner that derives from the crawler stops it first in its own destructor: once Stop() returns, no
// worker calls one of its overrides, so none can reach members that are being destroyed.
class OwningCrawler : public TParseURL
{
public:
    // The counters are held by reference because the test reads them after this object is gone.
    OwningCrawler(std::atomic<int> &matches, std::atomic<int> &lateCalls)
        : m_matches(matches), m_lateCalls(lateCalls)
    {}
    ~OwningCrawler() override
    {
        // Stop runs while every member of this class is still alive; once it returns, any override
        // call made after m_gone is set counts as late.
        Stop();
        m_gone = true;
        QThread::msleep(50); // a worker still running would call an override in this window
    }

protected:
    // Each override records the call before doing the base work, so a call during destruction
    // would reach m_titles or be counted.
    void DoParseMatch() override
    {
        record();
        TParseURL::DoParseMatch();
    }
    void DoGetHtml() override
    {
        record();
        TParseURL::DoGetHtml();
    }

private:
    // Before m_gone is set, a call reads ParseData and appends to m_titles; after that, it is
    // counted in m_lateCalls instead. Every call raises m_matches either way.
    void record()
    {
        if (m_gone)
            ++m_lateCalls;
        else
            m_titles << ParseData().Title; // a member of the derived part
        ++m_matches;
    }

    std::atomic<int> &m_matches;
    std::atomic<int> &m_lateCalls;
    // Atomic because the destructor writes it while a worker may still read it in an override.
    std::atomic<bool> m_gone{false};
    QStringList m_titles;
};

TEST_F(Crawler, AnOwnerThatStopsFirstIsNeverCalledWhileItIsDestroyed)
{
    std::atomic<int> calls{0}, lateCalls{0};
    {
        OwningCrawler p(calls, lateCalls);
        prepare(p, TWebSite::GOOGLE, "n20", 5);
        p.Start();
        ASSERT_TRUE(p.Busy());
        QElapsedTimer clock;
        clock.start();
        // Waits up to 30 s for three override calls, so destruction lands while the run is under
        // way.
        while (calls < 3 && clock.elapsed() < 30000)
            QThread::msleep(1);
        ASSERT_GE(calls.load(), 3);
    } // destroyed while matches stream in
    EXPECT_EQ(lateCalls.load(), 0);
}

// Stop and destruction end a run at once, even while a result page trickles in at two bytes a second
// (the whole page would take minutes), and nothing is raised after them. A run started after Stop is
// not finished by the stopped run's late notice.
class CrawlerEnds : public Crawler, public ::testing::WithParamInterface<bool>
{
};

// The parameter chooses destruction (true) or Stop (false); either must return quickly while the
// first page is still arriving.
TEST_P(CrawlerEnds, DuringATricklingPage)
{
    const bool destroy = GetParam();
    EventRecorder rec;
    std::atomic<bool> fetching{false};
    // Set from the recorder's callback at the first html and polled by the loop below, hence
    // atomic.
    rec.onEvent = [&](TParseURL *, const QString &e) {
        if (e == "html")
            fetching = true;
    };
    auto p = std::make_unique<TParseURL>();
    // "&rate=2" rides along in the keyword's query and makes the server send the page at two bytes
    // a second.
    prepare(*p, TWebSite::GOOGLE, "n1&rate=2", 3);
    rec.attach(*p, nullptr);
    p->Start();
    while (!fetching)
        QThread::msleep(10);
    QThread::msleep(300); // the request is on its way
    QElapsedTimer clock;
    clock.start();
    if (destroy)
        p.reset();
    else
        p->Stop();
    // The page would need minutes, so returning in under 30 s shows the fetch was dropped rather
    // than awaited.
    EXPECT_LT(clock.elapsed(), 30000);
    EXPECT_EQ(rec.events, QStringList({"before", "html"}));
    if (destroy) {
        QCoreApplication::processEvents();
        EXPECT_EQ(rec.events, QStringList({"before", "html"}));
        return;
    }
    EXPECT_FALSE(p->Busy());
    // The next run, started before the stopped run's notice has been delivered, runs to its end.
    prepare(*p, TWebSite::GOOGLE, "n1", 1);
    EventRecorder again;
    runCrawl(*p, again);
    EXPECT_EQ(again.events,
              QStringList({"before", "html", "parse:1", "match:101", "after:busy=1,aborted=0"}));
    QCoreApplication::processEvents();
    // The stopped run's notice, delivered only now, adds no after entry to the first recorder.
    EXPECT_EQ(rec.events.filter("after").size(), 0);
}

// Names the two instances Stopped and Destroyed.
INSTANTIATE_TEST_SUITE_P(Crawler, CrawlerEnds, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             return std::string(i.param ? "Destroyed" : "Stopped");
                         });

} // namespace
