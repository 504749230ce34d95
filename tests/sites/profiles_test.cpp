/*
 * Tests the per-site search profiles: how a typed keyword is converted for a site, how the first
 * and later result-page addresses are built, which sites have no search or download pattern, and
 * which site a page address belongs to. Each search row runs SiteKeyWord, then FirstSearchURL,
 * then NextSearchURL twice, each time fed the previous address, so sites that extend the previous
 * address can be told from sites that rebuild it from the keyword. Further tests cover
 * CleanHtmlText's title cleaning, GetMyVideoID, and how PerlRegex matches a page that holds lone
 * surrogate halves.
 */
#include "parseurl.h"
#include "perlregex.h"
#include "siteprofile.h"
#include "websites.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Sites;

namespace {

// One search row: the site, the keyword as typed, whether high definition is asked for, and the
// expected addresses of pages 1, 2 and 3.
struct AddressCase
{
    const char *name;
    TWebSite site;
    const char *keyword; // UTF-8, as typed (already trimmed)
    bool hd;
    QString first, second, third;
};

void PrintTo(const AddressCase &c, std::ostream *os)
{
    *os << c.name;
}

class SearchAddresses : public ::testing::TestWithParam<AddressCase>
{
};

// The index given to NextSearchURL is the number of pages already read: 1 gives the page-2 address
// and 2 the page-3 address.
TEST_P(SearchAddresses, FirstAddressAndTheNextTwoPages)
{
    const AddressCase &c = GetParam();
    const TSiteProfile &profile = SiteProfile(c.site);
    const QString key = SiteKeyWord(profile, QString::fromUtf8(c.keyword));
    const QString page1 = FirstSearchURL(profile, key, c.hd);
    // page1 is passed in, so sites that accumulate extend it, while sites that rebuild ignore it.
    const QString page2 = NextSearchURL(profile, page1, key, 1);
    const QString page3 = NextSearchURL(profile, page2, key, 2);
    EXPECT_EQ(page1, c.first);
    EXPECT_EQ(page2, c.second);
    EXPECT_EQ(page3, c.third);
}

// For TUDOU this is appended to the previous address once per later page, so the page-3 address
// holds it twice.
const QString tudouSuffix = QStringLiteral("&cid=&time=&sort=&high=0&display=album&page=");

// GOOGLE appends "&start=10" and then "&start=20", so page 3 holds both; METACAFE appends
// "/page-2" and then "/page-3". YOUTUBE and MYVIDEO rebuild from the keyword, so the first
// address's "&search_type=&aq=f" is gone from page 2. The MYVIDEO keyword "{page} x" comes through
// as typed, not filled in as a placeholder.
INSTANTIATE_TEST_SUITE_P(
    Sites, SearchAddresses,
    ::testing::Values(
        // Google accumulates its start parameter; the keyword goes in unescaped.
        AddressCase{"GoogleAccumulates", TWebSite::GOOGLE, "tom & jerry", false,
                    GoogleVideoBase + "/videosearch?q=tom & jerry&hl=en&sitesearch=" + GoogleVideoHost,
                    GoogleVideoBase + "/videosearch?q=tom & jerry&hl=en&sitesearch=" + GoogleVideoHost +
                        "&start=10",
                    GoogleVideoBase + "/videosearch?q=tom & jerry&hl=en&sitesearch=" + GoogleVideoHost +
                        "&start=10&start=20"},
        // YouTube rebuilds from the keyword: the first address's extra parameters do not recur.
        AddressCase{"YouTubeRebuilds", TWebSite::YOUTUBE, "caf\xc3\xa9 bar", false,
                    YouTubeBase + QString::fromUtf8("/results?search_query=café bar&search_type=&aq=f"),
                    YouTubeBase + QString::fromUtf8("/results?search_query=café bar&page=2"),
                    YouTubeBase + QString::fromUtf8("/results?search_query=café bar&page=3")},
        AddressCase{"MetacafeAccumulates", TWebSite::METACAFE, "cats", false, MetacafeBase + "/tags/cats",
                    MetacafeBase + "/tags/cats/page-2", MetacafeBase + "/tags/cats/page-2/page-3"},
        // Tudou: the keyword in GBK (bytes above 127 as %XX), "&high=1" kept and the suffix repeated.
        AddressCase{"TudouHighDefinition", TWebSite::TUDOU, "\xe7\x8c\xab a", true,
                    TudouSearchBase + "/isearch.do?kw=%C3%A8 a&high=1",
                    TudouSearchBase + "/isearch.do?kw=%C3%A8 a&high=1" + tudouSuffix + "2",
                    TudouSearchBase + "/isearch.do?kw=%C3%A8 a&high=1" + tudouSuffix + "2" + tudouSuffix +
                        "3"},
        AddressCase{"TudouPlain", TWebSite::TUDOU, "cats", false, TudouSearchBase + "/isearch.do?kw=cats",
                    TudouSearchBase + "/isearch.do?kw=cats" + tudouSuffix + "2",
                    TudouSearchBase + "/isearch.do?kw=cats" + tudouSuffix + "2" + tudouSuffix + "3"},
        AddressCase{"MyVideoRebuilds", TWebSite::MYVIDEO, "{page} x", false,
                    MyVideoBase + "/news.php?rubrik=uoijv&searchWord={page} x",
                    MyVideoBase + "/news.php?lpage=2&rubrik=uoijv&searchWord={page} x",
                    MyVideoBase + "/news.php?lpage=3&rubrik=uoijv&searchWord={page} x"}),
    [](const auto &info) { return std::string(info.param.name); });

// YOUKU has neither pattern and VBREAK only a download pattern, so FirstSearchURL returns an empty
// string for both instead of a partial address.
TEST(SiteProfiles, SitesWithoutSearchHaveNoAddressesOrPatterns)
{
    for (TWebSite site : {TWebSite::YOUKU, TWebSite::VBREAK}) {
        EXPECT_TRUE(SiteProfile(site).searchPattern.isEmpty());
        EXPECT_TRUE(FirstSearchURL(SiteProfile(site), "x", false).isEmpty());
    }
    EXPECT_TRUE(SiteProfile(TWebSite::YOUKU).downloadPattern.isEmpty());
    EXPECT_FALSE(SiteProfile(TWebSite::VBREAK).downloadPattern.isEmpty());
}

// GetPattern(false) gives the current site's search pattern and GetPattern(true) its download
// pattern. setCurWebSite must come first, and changing the site changes what is returned.
TEST(SiteProfiles, GetPatternFollowsTheCurrentSite)
{
    TParseURL p;
    p.setCurWebSite(TWebSite::TUDOU);
    EXPECT_EQ(p.GetPattern(false),
              R"re(<h6 class="caption"><a title="([^"]+)" href="([^"]+)" target="new">)re");
    EXPECT_EQ(p.GetPattern(true), "<U>(.*)<X>");
    p.setCurWebSite(TWebSite::MYVIDEO);
    EXPECT_EQ(p.GetPattern(false),
              R"re(<div class='vThumb'><a href='([^"]+)'  class='vLink' title='([^"]+)'>)re");
}

// The emoji takes two UTF-16 units, yet it becomes a single "?". A site whose keyword stays in
// UTF-8, as GOOGLE here, keeps the text as typed.
TEST(SiteProfiles, UnencodableKeywordLettersBecomeQuestionMarksForTudou)
{
    // U+1F600 has no GBK form.
    EXPECT_EQ(SiteKeyWord(SiteProfile(TWebSite::TUDOU), QString::fromUtf8("a\xf0\x9f\x98\x80z")), "a?z");
    EXPECT_EQ(SiteKeyWord(SiteProfile(TWebSite::GOOGLE), QString::fromUtf8("caf\xc3\xa9")),
              QString::fromUtf8("café"));
}

struct DetectCase
{
    const char *url;
    std::optional<TWebSite> site;
};

// The site words are tried in a fixed order, in any case, and the first one found anywhere in the
// address decides: a YOUTUBE address with "google" in its query counts as GOOGLE, and a MYVIDEO
// address with "metacafe" in its path as METACAFE. The TUDOU address shown and the empty string
// both give nullopt.
TEST(SiteDetection, FirstWordFoundDecides)
{
    const DetectCase cases[] = {
        {"http://www.youtube.com/watch?v=1&ref=google", TWebSite::GOOGLE}, // "google" is tested first
        {"HTTP://WWW.YOUTUBE.COM/WATCH?V=1", TWebSite::YOUTUBE},
        {"http://www.metacafe.com/watch/1/x/", TWebSite::METACAFE},
        {"http://www.Break.com/index/x", TWebSite::VBREAK},
        {"http://www.myvideo.de/watch/1/x", TWebSite::MYVIDEO},
        {"http://www.myvideo.de/watch/1/metacafe-copy", TWebSite::METACAFE},
        {"http://www.tudou.com/programs/view/1/", std::nullopt},
        {"", std::nullopt},
    };
    for (const DetectCase &c : cases)
        EXPECT_EQ(DetectWebSite(QString::fromUtf8(c.url)), c.site) << c.url;
}

TEST(CleanHtmlText, Examples)
{
    // Tags go; "/", ":" and a literal double quote become "_" before entities are decoded, so
    // "&quot;" still yields a real quote. Decoding runs twice, which turns "&amp;quot;" into a
    // quote. In "<<b>>" the inner tag goes and the outer brackets become "__". Blanks at both ends
    // are trimmed, and "&nbsp;" disappears while the two plain blanks before it stay.
    const std::pair<const char *, const char *> cases[] = {
        {"<b>Tom &amp; Jerry</b>  &nbsp;clip", "Tom & Jerry  clip"},
        {"a/b: c", "a_b_ c"},
        {"say \"hi\" &quot;there&quot;", "say _hi_ \"there\""}, // literal quotes go before entities come back
        {"it&#39;s\t\r\n\fok", "it's ok"},
        {"  \x01 <i>x</i> <a href=\"y\">z</a>\x02 ", "x z"},
        {"&amp;quot;", "\""}, // decoded twice over: &amp; first, then &quot;
        {"<<b>>", "__"},
        {"", ""},
        // Controls inside a title (an escape sequence that retitles a terminal, a bell, DEL, C1) go.
        {"Clip\x1b]0;owned\x07 one\x7f", "Clip]0;owned one"},
        {"a\xc2\x9b"
         "31mb\xc2\x85"
         "c",
         "a31mbc"}, // C1 controls (CSI, NEL) go too
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(CleanHtmlText(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
    // A zero byte too.
    EXPECT_EQ(CleanHtmlText(QString("x") + QChar(0) + "y"), "xy");
}

// The digits between "/watch/" and the next "/" are returned, for either scheme and in any case.
// An empty number, no "/" after the digits, or no scheme at all gives "".
TEST(MyVideoID, NumberFromThePlayAddress)
{
    EXPECT_EQ(TParseURL::GetMyVideoID("http://www.myvideo.de/watch/4711/Clip"), "4711");
    EXPECT_EQ(TParseURL::GetMyVideoID("HTTP://WWW.MYVIDEO.DE/WATCH/12/x"), "12");
    EXPECT_EQ(TParseURL::GetMyVideoID("https://www.myvideo.de/watch/4711/Clip"), "4711");
    EXPECT_EQ(TParseURL::GetMyVideoID("HTTPS://WWW.MYVIDEO.DE/WATCH/13/x"), "13");
    EXPECT_EQ(TParseURL::GetMyVideoID("http://www.myvideo.de/watch//x"), "");
    EXPECT_EQ(TParseURL::GetMyVideoID("http://www.myvideo.de/watch/4711"), "");
    EXPECT_EQ(TParseURL::GetMyVideoID("www.myvideo.de/watch/4711/"), "");
}

} // namespace

namespace {

// The page holds a lone high half and a lone low half, yet matching still walks the whole text:
// the first group comes back with U+FFFD in place of the half, execNext finds the second match,
// and a third call fails. CleanHtmlText replaces a trailing half in the same way.
TEST(PatternSubjects, PageWithALoneSurrogateHalfStillMatchesThroughout)
{
    const QString page =
        QStringLiteral("<U>a") + QChar(0xD800) + QStringLiteral("<X> <U>b<X> ") + QChar(0xDC00);
    // Under SitePattern the ".*" stops at the first "<X>": a greedy run would have reached the
    // last one and captured more than "a" and the replaced half.
    PerlRegex re(QStringLiteral("<U>(.*)<X>"), PerlRegex::SitePattern);
    ASSERT_TRUE(re.exec(page));
    EXPECT_EQ(re.group(1), QStringLiteral("a") + QChar(QChar::ReplacementCharacter));
    ASSERT_TRUE(re.execNext());
    EXPECT_EQ(re.group(1), "b");
    EXPECT_FALSE(re.execNext());
    EXPECT_EQ(CleanHtmlText(QStringLiteral("<b>x</b>") + QChar(0xDC00)),
              QStringLiteral("x") + QChar(QChar::ReplacementCharacter));
}

} // namespace
