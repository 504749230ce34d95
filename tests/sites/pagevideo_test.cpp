/*
 * Checks how a video's media address and title are found from a page's markup alone, and how the
 * page resolver falls back to that search. Table rows give FindPageVideo some HTML and the fixed
 * page address kPage, then compare the returned media address and title. HasMediaExtension is
 * tested on its own, and a long run of unclosed tags checks that one scan finishes within a time
 * bound. The AnyPage fixture drives ResolvePageURL through the SitesTest web server, which acts as
 * proxy for any host, so site rules, the markup fallback and a stopped resolver are seen end to
 * end, with the number of requests that reached the server.
 */
#include "pageresolution.h"
#include "pagevideo.h"
#include "sitesfixture.h"

#include <QElapsedTimer>
#include <QUrl>

namespace {

// Relative addresses in the rows resolve against this: "../media/b.webm" climbs out of /shows/ to
// /media/b.webm, "e.ogv?x=1&amp;y=2" stays in /shows/ with its entity decoded, and "/v/d.mp4"
// keeps only the host. The page's own query "?id=4" never appears in a resolved address.
const char *const kPage = "http://videos.example.org/shows/page.html?id=4";

// One row: the markup and the media address and title FindPageVideo must return for it, each
// compared after conversion from UTF-8.
struct ShapeCase
{
    const char *name;
    const char *html;
    const char *media; // "" when the page names none
    const char *title;
};

// Lets googletest print a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const ShapeCase &c, std::ostream *os)
{
    *os << c.name;
}

class PageVideoShapes : public ::testing::TestWithParam<ShapeCase>
{
};

// Both fields are checked on every row, so a row that expects an empty title also shows that no
// title is invented.
TEST_P(PageVideoShapes, MediaAddressAndTitle)
{
    const ShapeCase &c = GetParam();
    const TPageVideo v = FindPageVideo(QString::fromUtf8(c.html), QString::fromLatin1(kPage));
    EXPECT_EQ(v.mediaURL, QString::fromUtf8(c.media));
    EXPECT_EQ(v.title, QString::fromUtf8(c.title));
}

// Each test is named by the lambda after its row, so row names must be unique and made only of
// letters and digits. In "OgVideo" og:title wins over <title> and "&amp;" is decoded; in
// "VideoSrc" the double blank becomes one; in "Truncated" the title runs to the end of the text,
// with "<", the quote and "/" turned into "_" as CleanHtmlText does elsewhere.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageVideoShapes,
    ::testing::Values(
        ShapeCase{"OgVideo",
                  R"(<head><meta property="og:video" content="http://cdn.example.org/a.mp4">
                     <meta property="og:title" content="Sunset &amp; Sea"><title>ignored</title></head>)",
                  "http://cdn.example.org/a.mp4", "Sunset & Sea"},
        ShapeCase{"OgVideoUrlRelative", R"(<meta property='og:video:url' content='../media/b.webm'>)",
                  "http://videos.example.org/media/b.webm", ""},
        // The secure address of the same video is preferred.
        ShapeCase{"OgSecureUrl",
                  R"(<meta property="og:video" content="http://x.example.org/c.mp4">
                     <meta property="og:video:secure_url" content="https://x.example.org/c.mp4">)",
                  "https://x.example.org/c.mp4", ""},
        // A player page (its type says so) is passed over for the next video of the page.
        ShapeCase{"OgPlayerPageSkipped",
                  R"(<meta property="og:video" content="http://x.example.org/embed/1">
                     <meta property="og:video:type" content="text/html">
                     <meta property="og:video" content="http://x.example.org/1.mp4">
                     <meta property="og:video:type" content="video/mp4">)",
                  "http://x.example.org/1.mp4", ""},
        ShapeCase{"VideoSrc", R"(<title>Clip  one</title><VIDEO SRC="/v/d.mp4" controls></VIDEO>)",
                  "http://videos.example.org/v/d.mp4", "Clip one"},
        // A manifest, and a type the converter cannot read, give way to the first readable source.
        ShapeCase{"SourceFirstReadable",
                  R"(<video><source src="/live.m3u8"><source src="/s.x" type="application/x-mpegURL">
                     <source src="e.ogv?x=1&amp;y=2" type='video/ogg; codecs="theora"'></video>)",
                  "http://videos.example.org/shows/e.ogv?x=1&y=2", ""},
        ShapeCase{"SourceOutsideVideoIgnored",
                  R"(<audio><source src="/a.mp4"></audio><picture><source src="/p.mp4"></picture>)", "", ""},
        ShapeCase{"TwitterStream", R"(<meta name="twitter:player:stream" content="//cdn.example.org/t.mp4">)",
                  "http://cdn.example.org/t.mp4", ""},
        ShapeCase{
            "LinkWithMediaExtension",
            R"(<a href="/about.html">x</a> <a href=files/clip.MOV?dl=1#t>get</a> <a href="/z.3gp">z</a>)",
            "http://videos.example.org/shows/files/clip.MOV?dl=1#t", ""},
        ShapeCase{"BaseHref", R"(<base href="http://media.example.net/dir/"><a href="f.flv">f</a>)",
                  "http://media.example.net/dir/f.flv", ""},
        // og:video wins over <video>, <video> over twitter:player:stream, that over links.
        ShapeCase{"Preference",
                  R"(<a href="/4.mp4"></a><meta name="twitter:player:stream" content="/3.mp4">
                     <video src="/2.mp4"></video><meta property="og:video" content="/1.mp4">)",
                  "http://videos.example.org/1.mp4", ""},
        // Only web addresses; a refused candidate gives way to the next one.
        ShapeCase{"OnlyWebAddresses",
                  R"(<meta property="og:video" content="file:///etc/passwd">
                     <video src="javascript:alert(1)//.mp4"></video>
                     <a href="ftp://x.example.org/a.mp4"></a><a href="data:video/mp4,x.mp4"></a>
                     <a href="HTTPS://x.example.org/ok.m4v"></a>)",
                  "https://x.example.org/ok.m4v", ""},
        // Markup inside comments and scripts is not the page's.
        ShapeCase{"CommentsAndScriptsSkipped",
                  R"(<!-- <video src="/c.mp4"></video> --><script>var s = '<video src="/s.mp4">';</script>
                     <style>a[href$=".mp4"]{}</style><title>T</title>)",
                  "", "T"},
        ShapeCase{"None",
                  R"(<html><head><title>Nothing &#x1F3AC; here</title></head><body><p>Hi</p></body></html>)",
                  "", "Nothing \xF0\x9F\x8E\xAC here"},
        // Unfinished markup ends the scan without reading past the text.
        ShapeCase{"Truncated", R"(<title>Half<video src="/h.mp4)", "", "Half_video src=__h.mp4"},
        ShapeCase{"TruncatedAttribute", R"(<meta property="og:video" content="/x.mp4)", "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// The extension must end the path and is matched in any case, with query and fragment ignored:
// "b.flv?x=.html" and "c.m4v#t" pass, while "/x?f=a.mp4" fails because the .mp4 is only in the
// query and "a.mp4.html" fails because .html ends the path.
TEST(PageVideo, MediaExtensions)
{
    for (const char *yes : {"a.mp4", "/x/A.WEBM", "b.flv?x=.html", "c.m4v#t", "d.mov", "e.ogv", "f.3gp"})
        EXPECT_TRUE(HasMediaExtension(QString::fromLatin1(yes))) << yes;
    for (const char *no : {"a.mp4.html", "/x?f=a.mp4", "mp4", "a.m3u8", "a.3gpp"})
        EXPECT_FALSE(HasMediaExtension(QString::fromLatin1(no))) << no;
}

TEST(PageVideo, LargeHostilePageIsScannedInOnePass)
{
    // Many unclosed tags and quotes: a backtracking pattern would take ages, one pass does not.
    QString html = QStringLiteral("<title>x</title>");
    // Each repeat opens a quoted attribute, a <video> and a <source> with an open single quote, 31
    // characters in all, so the page grows to about 620 thousand characters that never close.
    for (int i = 0; i < 20000; ++i)
        html += QStringLiteral("<a href=\"x <video <source src='");
    // A quote and a final link end the text; the test checks only the time taken, not what is
    // found.
    html += QStringLiteral("\"><a href=\"/last.mp4\">");
    QElapsedTimer clock;
    clock.start();
    FindPageVideo(html, QString::fromLatin1(kPage));
    // Five seconds is a wide ceiling for one pass; only a scan that starts over from each unclosed
    // tag would come near it.
    EXPECT_LT(clock.elapsed(), 5000);
}

// Through the fetch: pages of any site, on the test web server reached as their proxy.
class AnyPage : public SitesTest
{
protected:
    // The host is kept in the address so the resolver's site detection sees it, while the proxy
    // server's /text endpoint returns the percent-encoded HTML as the page body.
    static QString page(const QString &host, const QString &html)
    {
        return "http://" + host + "/text?body=" + QString::fromLatin1(QUrl::toPercentEncoding(html));
    }
};

TEST_F(AnyPage, PageOfAnUnknownSiteResolvesByItsMarkup)
{
    TParseURL resolver;
    const TPageResolution r =
        ResolvePageURL(resolver, page("videos.example.org",
                                      "<title>Fox</title><video><source src=\"/gen/100/fox.webm\"></video>"));
    EXPECT_EQ(r.status, TPageResolution::Found);
    // No built-in site matches this host, so the address came from the markup alone.
    EXPECT_EQ(r.site, std::nullopt);
    EXPECT_EQ(r.mediaURL, "http://videos.example.org/gen/100/fox.webm");
    EXPECT_EQ(r.title, "Fox");
    // One request only: the page fetch, with no second fetch on the way to the media address.
    EXPECT_EQ(requests("videos.example.org").size(), 1);
}

TEST_F(AnyPage, KnownSiteWhosePatternFailsFallsBackToTheMarkup)
{
    TParseURL resolver;
    const TPageResolution r = ResolvePageURL(
        resolver, page("www.youtube.com", "<meta property=\"og:video\" content=\"/new/1.mp4\">"));
    EXPECT_EQ(r.status, TPageResolution::Found);
    EXPECT_EQ(r.site, TWebSite::YOUTUBE);
    EXPECT_EQ(r.mediaURL, "http://www.youtube.com/new/1.mp4");
}

TEST_F(AnyPage, SiteRulesComeFirstAndCarryNoPageTitle)
{
    TParseURL resolver;
    // The site rule answers first, and as the empty title shows, its result carries no page title.
    const TPageResolution r = ResolvePageURL(resolver, "http://www.youtube.com/watch?v=yt5");
    EXPECT_EQ(r.status, TPageResolution::Found);
    EXPECT_EQ(r.mediaURL, "http://www.youtube.com/get_video?video_id=yt5&l=120&t=OEgsToPDskK&sk=syt5");
    EXPECT_TRUE(r.title.isEmpty());
}

TEST_F(AnyPage, StoppedResolverFetchesNothing)
{
    TParseURL resolver;
    // Stopping before the call gives NotFound with an empty request log, so the stop is honoured
    // before any fetch.
    resolver.Stop();
    const TPageResolution r = ResolvePageURL(resolver, page("videos.example.org", "<video src=\"/a.mp4\">"));
    EXPECT_EQ(r.status, TPageResolution::NotFound);
    EXPECT_TRUE(s_server->requestLog().isEmpty());
}

} // namespace
