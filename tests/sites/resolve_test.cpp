/*
 * Tests TParseURL::GetDownloadURL, which fetches a video page and turns it into a media address by
 * the current site's download pattern and rule. The Resolve fixture runs each call on a fresh
 * TParseURL, calling setCurWebSite first, against the SitesTest web server. Its pageWith helper
 * builds /text pages whose body the server returns as given. Rows cover each site's rule on known
 * addresses; further tests show the decoding rules, the eight digits added to queries sent to the
 * parse host, the second fetch and OnGetFail for pages that cannot be fetched, transport errors
 * reaching the caller, and the abort flag stopping fetches during a crawl.
 */
#include "helpers.h"
#include "parseurl.h"
#include "sitesfixture.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>

namespace {

class Resolve : public SitesTest
{
protected:
    // A new TParseURL for each call, so no abort flag or error type carries over from one case to
    // the next.
    static QString resolve(TWebSite site, const QString &pageURL)
    {
        TParseURL p;
        p.setCurWebSite(site);
        return p.GetDownloadURL(pageURL);
    }
    // A page of the server that shows `body`, with `extra` in its address before the body.
    static QString pageWith(const QString &body, const QString &extra = QString())
    {
        // `extra` goes ahead of "body=", so a test can place text such as "/watch/4711/" in the
        // page address itself; percent-encoding the body keeps any "&" or "=" inside it part of
        // the body.
        return s_server->url("/text?" + extra + "body=" + QString::fromLatin1(QUrl::toPercentEncoding(body)));
    }
};

struct ResolveCase
{
    const char *name;
    TWebSite site;
    const char *pageURL;
    const char *media;
};

void PrintTo(const ResolveCase &c, std::ostream *os)
{
    *os << c.name;
}

// Joins the server fixture with a row parameter, which TestWithParam alone could not give
// alongside SitesTest.
class ResolveSites : public Resolve, public ::testing::WithParamInterface<ResolveCase>
{
};

TEST_P(ResolveSites, DownloadPatternOfEverySite)
{
    const ResolveCase &c = GetParam();
    EXPECT_EQ(resolve(c.site, c.pageURL), c.media);
}

// TUDOU pages are read through the parse host, with the real page address in kw. A "-nodl" page
// fetches but holds no address and gives "". YOUKU has no download pattern, so even a YOUTUBE page
// that would resolve gives "". In "SecondFetchServes" the first fetch yields nothing usable and
// the result comes from the HTTP/1.0 fetch.
INSTANTIATE_TEST_SUITE_P(
    Sites, ResolveSites,
    ::testing::Values(
        ResolveCase{"Google", TWebSite::GOOGLE, "http://video.google.com/videoplay?docid=7",
                    "http://video.google.com/videodownload/7.mp4"},
        ResolveCase{"YouTube", TWebSite::YOUTUBE, "http://www.youtube.com/watch?v=yt7",
                    "http://www.youtube.com/get_video?video_id=yt7&l=120&t=OEgsToPDskK&sk=syt7"},
        // Blanks around the escaped address and the key are trimmed before decoding.
        ResolveCase{"Metacafe", TWebSite::METACAFE, "http://www.metacafe.com/watch/7/clip/",
                    "http://v.mccont.com/ItemFiles/%5BFrom%20www.metacafe.com%5D%207.flv?__gda__=key7"},
        ResolveCase{"Tudou", TWebSite::TUDOU,
                    "http://www.flvcd.com/parse.php?kw=http://www.tudou.com/programs/view/td7/",
                    "http://f4v.tudou.com/7.flv"},
        ResolveCase{"TudouWithoutAnswer", TWebSite::TUDOU,
                    "http://www.flvcd.com/parse.php?kw=http://www.tudou.com/programs/view/td7-nodl/", ""},
        ResolveCase{"Break", TWebSite::VBREAK, "http://www.break.com/index/funny-cat",
                    "http://media1.break.com/dnet/media/2008/5/funny-cat_clip.flv"},
        ResolveCase{"MyVideoThumbnail", TWebSite::MYVIDEO, "http://www.myvideo.de/watch/4711/Clip",
                    "http://is4.myvideo.de/de/movie4/f3/4711.flv"},
        ResolveCase{"MyVideoPlainPicture", TWebSite::MYVIDEO, "http://www.myvideo.de/watch/4711/plainthumb",
                    "http://is4.myvideo.de/de/movie4/f3/4711_1.jpg"},
        ResolveCase{"NoDownloadPattern", TWebSite::YOUTUBE, "http://www.youtube.com/watch?v=yt7-nodl", ""},
        ResolveCase{"YoukuHasNoPattern", TWebSite::YOUKU, "http://www.youtube.com/watch?v=yt7", ""},
        // Only the HTTP/1.0 body fetcher gets this page: the second fetch finds the address.
        ResolveCase{"SecondFetchServes", TWebSite::YOUTUBE, "http://www.youtube.com/watch?v=yt8-textless",
                    "http://www.youtube.com/get_video?video_id=yt8&l=120&t=OEgsToPDskK&sk=syt8"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Resolve, PagePatternsAndTheirRules)
{
    struct PageCase
    {
        TWebSite site;
        QString body, extra, media;
    } cases[] = {
        // "%25" is decoded last, so "%2520" becomes "%20"; a lower-case "%3a" stays.
        {TWebSite::METACAFE, "mediaURL=%2Fitem%2Fa%2520b%3a.flv&gdaKey= k1 &x", "",
         "/item/a%20b%3a.flv?__gda__=k1"},
        {TWebSite::YOUTUBE, "VAR FULLSCREENURL = '/WATCH_FULLSCREEN?v=1&t=2&TITLE=x", "",
         "http://www.youtube.com/get_video?v=1&t=2"},
        // Without "/watch/<digits>/" in the page address the number is empty.
        {TWebSite::MYVIDEO,
         "<meta name='medium' content='Video'/><link rel='image_src' href='http://i.test/a/thumbs/1_1.jpg' "
         "/>",
         "", "http://i.test/a/.flv"},
        {TWebSite::MYVIDEO,
         "<meta name='medium' content='Video'/><link rel='image_src' "
         "href='http://i.test/a/thumbs/b/thumbs/1.jpg' />",
         "w=/watch/4711/&", "http://i.test/a/4711.flv"},
        {TWebSite::TUDOU, "<U>http://a.test/1.flv<X> <U>http://a.test/2.flv<X>", "", "http://a.test/1.flv"},
        {TWebSite::VBREAK, "sGlobalFileName='f'; sGlobalContentFilePath='d/e'", "",
         "http://media1.break.com/dnet/media/d/e/f.flv"},
        {TWebSite::GOOGLE, "no instructions here", "", ""},
    };
    for (const PageCase &c : cases)
        EXPECT_EQ(resolve(c.site, pageWith(c.body, c.extra)), c.media) << qPrintable(c.body);
}

// The parse host is queried twice, and both queries are checked to carry the same suffix form.
TEST_F(Resolve, ParsingServiceQueriesGetEightFreshDigits)
{
    const QString page = "http://www.flvcd.com/parse.php?kw=http://www.tudou.com/programs/view/td7/";
    resolve(TWebSite::TUDOU, page);
    resolve(TWebSite::TUDOU, page);
    const QStringList queries = requests("www.flvcd.com");
    ASSERT_EQ(queries.size(), 2);
    // Anchored at both ends: "&" and exactly eight digits from 0 to 8 must end the query, and
    // nothing may follow.
    static const QRegularExpression suffix(
        R"re(^/parse\.php\?kw=http://www\.tudou\.com/programs/view/td7/&[0-8]{8}$)re");
    for (const QString &q : queries)
        EXPECT_TRUE(suffix.match(q).hasMatch()) << qPrintable(q);

    // The host test is case-sensitive: a capitalised host gets no suffix.
    resolve(TWebSite::TUDOU, "http://WWW.FLVCD.COM/parse.php?kw=x");
    const QJsonArray log = s_server->requestLog();
    EXPECT_EQ(log.last().toObject()["query"].toString(), "kw=x");
}

TEST_F(Resolve, UnfetchablePageRaisesGetFailAfterTwoFetches)
{
    TParseURL p;
    p.setCurWebSite(TWebSite::TUDOU);
    // The error type is set beforehand and is still 2 afterwards, so the failure path leaves it as
    // it was.
    p.setErrorType(2);
    int fails = 0;
    p.OnGetFail = [&fails](TParseURL *) { ++fails; };
    // An empty result with one OnGetFail call after two fetches; the second fetch uses HTTP/1.0
    // and the same suffixed query, so the digits are drawn once per call, not once per fetch.
    EXPECT_EQ(
        p.GetDownloadURL("http://www.flvcd.com/parse.php?kw=http://www.tudou.com/programs/view/td7-novideo/"),
        "");
    EXPECT_EQ(fails, 1);
    EXPECT_EQ(p.ErrorType(), 2);
    // Both fetches asked for the same suffixed address, with the HTTP/1.0 body fetcher.
    const QJsonArray log = s_server->requestLog();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].toObject()["query"], log[1].toObject()["query"]);
    EXPECT_EQ(log[1].toObject()["version"].toString(), "HTTP/1.0");

    // A page that is there but does not match raises nothing.
    EXPECT_EQ(p.GetDownloadURL("http://www.youtube.com/watch?v=yt7-nodl"), "");
    EXPECT_EQ(fails, 1);
}

TEST_F(Resolve, TransportErrorReachesTheCaller)
{
    // GetDownloadURL does not catch HttpTransportError here; the caller has to.
    EXPECT_THROW(resolve(TWebSite::GOOGLE, "http://video.google.com/videoplay?docid=1&cut=0"),
                 HttpTransportError);
}

TEST_F(Resolve, AbortFlagMeansNothingIsFetched)
{
    // The flag can only be set during a run; OnAfterParse still sees it set.
    TParseURL p;
    p.setCurWebSite(TWebSite::GOOGLE);
    // With zero pages and the abort set in the "before" event, the empty log covers both the crawl
    // and the later GetDownloadURL call.
    p.setPageCount(0);
    QString media = "unset";
    EventRecorder rec;
    rec.onEvent = [&media](TParseURL *sender, const QString &e) {
        if (e == "before")
            sender->Abort();
        // Called from the "after" event while the flag is still set, so GetDownloadURL returns ""
        // without fetching.
        if (e.startsWith("after"))
            media = sender->GetDownloadURL("http://video.google.com/videoplay?docid=7");
    };
    runCrawl(p, rec);
    EXPECT_EQ(media, "");
    EXPECT_TRUE(s_server->requestLog().isEmpty());
}

} // namespace
