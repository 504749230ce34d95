#include "pageresolution.h"
#include "pageresolver.h"
#include "sitesfixture.h"

#include <QElapsedTimer>
#include <QUrl>

namespace {

// Runs the event loop until `done` holds or `ms` have passed; whether it holds.
bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return done();
}

struct SiteCase
{
    const char *address;
    std::optional<TWebSite> site;
};

TEST(PageAddressSite, SchemeTestThenDetection)
{
    const SiteCase cases[] = {
        {"http://www.youtube.com/watch?v=1", TWebSite::YOUTUBE},
        {"HTTP://WWW.YOUTUBE.COM/WATCH?V=1", TWebSite::YOUTUBE},
        {"https://www.youtube.com/watch?v=1", TWebSite::YOUTUBE},
        {"HTTPS://WWW.MYVIDEO.DE/watch/1/x", TWebSite::MYVIDEO},
        // The scheme may stand anywhere in the text, as in a dropped "see http://...".
        {"see http://www.break.com/index/x", TWebSite::VBREAK},
        {"www.youtube.com/watch?v=1", std::nullopt},
        {"ftp://www.youtube.com/watch?v=1", std::nullopt},
        {"http:/www.youtube.com/watch?v=1", std::nullopt},
        {"http://www.tudou.com/programs/view/1/", std::nullopt},
        {"", std::nullopt},
    };
    for (const SiteCase &c : cases)
        EXPECT_EQ(PageAddressSite(QString::fromUtf8(c.address)), c.site) << c.address;
}

class PageResolution : public SitesTest
{
};

struct ResolutionCase
{
    const char *name;
    const char *address;
    TPageResolution::Status status;
    std::optional<TWebSite> site;
    const char *media;
};

void PrintTo(const ResolutionCase &c, std::ostream *os)
{
    *os << c.name;
}

class PageResolutionCases : public PageResolution, public ::testing::WithParamInterface<ResolutionCase>
{
};

TEST_P(PageResolutionCases, StatusSiteAndMediaAddress)
{
    const ResolutionCase &c = GetParam();
    TParseURL resolver;
    const TPageResolution r = ResolvePageURL(resolver, QString::fromUtf8(c.address));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.site, c.site);
    EXPECT_EQ(r.mediaURL, QString::fromUtf8(c.media));
    EXPECT_EQ(r.error.isEmpty(), c.status != TPageResolution::TransportError) << qPrintable(r.error);
    if (c.site) {
        EXPECT_EQ(resolver.CurWebSite(), *c.site);
    }
    if (!HasWebScheme(QString::fromUtf8(c.address))) {
        EXPECT_TRUE(s_server->requestLog().isEmpty()) << "nothing is fetched without a web address";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, PageResolutionCases,
    ::testing::Values(
        ResolutionCase{"Capitals", "HTTP://WWW.YOUTUBE.COM/watch?v=yt5", TPageResolution::Found,
                       TWebSite::YOUTUBE,
                       "http://www.youtube.com/get_video?video_id=yt5&l=120&t=OEgsToPDskK&sk=syt5"},
        ResolutionCase{"MyVideo", "http://www.myvideo.de/watch/4711/Clip", TPageResolution::Found,
                       TWebSite::MYVIDEO, "http://is4.myvideo.de/de/movie4/f3/4711.flv"},
        ResolutionCase{"NoScheme", "www.youtube.com/watch?v=yt5", TPageResolution::NotFound, std::nullopt,
                       ""},
        // A page of no known site that names no video in its markup.
        ResolutionCase{"UnknownSite", "http://www.tudou.com/programs/view/td1/", TPageResolution::NotFound,
                       std::nullopt, ""},
        ResolutionCase{"NoMatch", "http://www.youtube.com/watch?v=yt5-nodl", TPageResolution::NotFound,
                       TWebSite::YOUTUBE, ""},
        ResolutionCase{"NotFetched", "http://www.youtube.com/watch?v=yt5-novideo", TPageResolution::NotFound,
                       TWebSite::YOUTUBE, ""},
        // "google" is looked for first: a YouTube page that names it is read with Google's rules.
        ResolutionCase{"GoogleWordFirst", "http://www.youtube.com/watch?v=yt5&from=google",
                       TPageResolution::NotFound, TWebSite::GOOGLE, ""},
        ResolutionCase{"Transport", "http://video.google.com/videoplay?docid=1&cut=0",
                       TPageResolution::TransportError, TWebSite::GOOGLE, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PageResolution, OnlyWebMediaAddressesAreFollowed)
{
    // A page read by Google's rules (its address names "google") whose download link is no web address.
    for (const QString &link :
         {QString("file:///etc/passwd"), QString("javascript:alert(1)"),
          QString("ftp://video.google.com/1.mp4"), QString("HTTPS://video.google.com/1.mp4")}) {
        const QString body =
            "<div id=\"download-instructions\"><div id=\"download-instructions-close\"></div>"
            "x\n y<a href=\"" +
            link + "\">";
        const QString page =
            s_server->url("/text?from=google&body=" + QString::fromLatin1(QUrl::toPercentEncoding(body)));
        TParseURL resolver;
        const TPageResolution r = ResolvePageURL(resolver, page);
        const bool web = link.startsWith("HTTPS");
        EXPECT_EQ(r.status, web ? TPageResolution::Found : TPageResolution::NotFound) << qPrintable(link);
        EXPECT_EQ(r.mediaURL, web ? link : QString());
    }
}

// Read as a page, a media file would be fetched whole to find nothing in it; a known site's address is
// still read by its rules.
TEST_F(PageResolution, MediaAddressOfNoKnownSiteIsItsOwnMediaAddress)
{
    const struct
    {
        const char *address;
        const char *media; // "" read as a page
    } cases[] = {
        {"http://media.test/gen/40000/clip.flv", "http://media.test/gen/40000/clip.flv"},
        {"see HTTPS://cdn.test/v/a.MP4?sig=1#t=2 ", "HTTPS://cdn.test/v/a.MP4?sig=1#t=2"},
        {"http://media.test/gen/40000/clip.flv.html", ""},
        {"http://is4.myvideo.de/de/movie4/f3/4711.flv", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        s_server->clearLog();
        TParseURL resolver;
        const TPageResolution r = ResolvePageURL(resolver, QString::fromUtf8(c.address));
        EXPECT_EQ(r.mediaURL, QString::fromUtf8(c.media));
        EXPECT_EQ(r.status, *c.media ? TPageResolution::Found : TPageResolution::NotFound);
        EXPECT_EQ(s_server->requestLog().isEmpty(), *c.media != 0);
    }
}

TEST_F(PageResolution, HttpsAddressIsFetched)
{
    // No real network here: the secure request goes to the test server as its proxy, which cannot
    // tunnel, so it ends in a transport error rather than in "no web address".
    const QByteArray old = qgetenv("https_proxy");
    qputenv("https_proxy", s_server->proxyAddress().toUtf8());
    TParseURL resolver;
    const TPageResolution r = ResolvePageURL(resolver, "https://www.youtube.com/watch?v=yt5");
    qputenv("https_proxy", old);
    EXPECT_EQ(r.status, TPageResolution::TransportError);
    EXPECT_EQ(r.site, TWebSite::YOUTUBE);
    EXPECT_FALSE(r.error.isEmpty());
}

TEST_F(PageResolution, ResolverAnswersOnItsOwnThreadWhileThatThreadRuns)
{
    PageResolver resolver;
    QEventLoop loop;
    TPageResolution result;
    QThread *thread = nullptr;
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(10);
    // The page answers after a second; meanwhile the calling thread goes on.
    resolver.start("http://www.youtube.com/watch?v=yt6&stall=1", [&](const TPageResolution &r) {
        result = r;
        thread = QThread::currentThread();
        loop.quit();
    });
    EXPECT_TRUE(resolver.running());
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_FALSE(resolver.running());
    EXPECT_EQ(thread, QThread::currentThread());
    EXPECT_EQ(result.status, TPageResolution::Found);
    EXPECT_EQ(result.mediaURL, "http://www.youtube.com/get_video?video_id=yt6&l=120&t=OEgsToPDskK&sk=syt6");
    EXPECT_GT(ticks, 20);
}

TEST_F(PageResolution, ResolverDiscardedWhileThePageIsHeldEndsAtOnceAndCallsNothing)
{
    bool called = false;
    QElapsedTimer clock;
    {
        PageResolver resolver;
        resolver.start("http://www.youtube.com/watch?v=yt6&hold=resolver",
                       [&](const TPageResolution &) { called = true; });
        ASSERT_TRUE(waitFor([] { return !requests("www.youtube.com").isEmpty(); }, 10000));
        clock.start();
    }
    // The server would hold the page for a minute; the fetch is cancelled instead.
    EXPECT_LT(clock.elapsed(), 10000);
    s_server->release("resolver");
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST_F(PageResolution, ResolverMayBeDiscardedInsideItsAnswer)
{
    auto *resolver = new PageResolver;
    QEventLoop loop;
    resolver->start("http://www.youtube.com/watch?v=yt6", [&](const TPageResolution &) {
        delete resolver;
        loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace
