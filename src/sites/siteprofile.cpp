/*
 * Builds the seven built-in site profiles once, hands them out as shared records, and turns
 * address templates and keywords into result-page addresses. profileTable fills a static array
 * indexed by TWebSite value. BuiltInSiteProfile wraps each row in a shared pointer.
 * ExpandAddressTemplate, SiteKeyWord, FirstSearchURL and NextSearchURL work on any profile,
 * built-in or in force, to produce the first result address and each one after it.
 */
#include "siteprofile.h"

#include "siteprofileset.h"
#include "textcodec.h"

#include <QByteArray>

#include <array>

namespace {

using namespace Sites;

// The table is built on the first call only; a function-local static is initialised once even when
// several threads call at the same time. Later calls return the same array.
const std::array<TSiteProfile, 7> &profileTable()
{
    static const std::array<TSiteProfile, 7> table = [] {
        std::array<TSiteProfile, 7> t;
        // Row i gets TWebSite(i) and names[i], so this list must follow the enum's numbering from
        // 0 to 6. Rows that set nothing more, such as YOUKU's, keep only site, name and origin.
        const char *const names[] = {"Google", "YouTube", "Metacafe", "Tudou", "Youku", "Break", "MyVideo"};
        for (size_t i = 0; i < t.size(); ++i) {
            t[i].site = TWebSite(i);
            t[i].name = QLatin1String(names[i]);
            t[i].origin = QStringLiteral("built-in");
        }

        TSiteProfile &google = t[size_t(TWebSite::GOOGLE)];
        google.searchPattern = QStringLiteral(
            R"re(<div class="rl-metadata">\s+.*\s+<a href="([^"]+)" target="_.*">\s+(.*)\s+</a>)re");
        // Group 1 is the play address, with GoogleVideoBase put before it. Group 2 is the title,
        // and there is no description group. The page to resolve is the play address itself.
        google.groups = {1, GoogleVideoBase, 2, 0, QStringLiteral("{play}")};
        google.firstAddress =
            GoogleVideoBase + QStringLiteral("/videosearch?q={keyword}&hl=en&sitesearch=") + GoogleVideoHost;
        // After page p, {page} becomes p * 10 + 0 and is appended to the current address. For
        // example, after page 1 the address gains "&start=10".
        google.nextPage = TNextPageRule::AppendToCurrent;
        google.nextTemplate = QStringLiteral("&start={page}");
        google.pageFactor = 10;
        google.downloadPattern = QStringLiteral(
            R"re(<div id="download-instructions"><div id="download-instructions-close"></div>(.*)\s+(.*)<a href="([^"]+)">)re");
        google.resolveRule = TResolveRule::ReturnGroup;
        google.resolveGroup = 3;

        TSiteProfile &youtube = t[size_t(TWebSite::YOUTUBE)];
        youtube.searchPattern = QStringLiteral(
            R"re(<a id="video-long-title-.*" href="(.*)"  title="(.*)" rel="nofollow">.*</a>\s+.*)re"
            R"re(<div id="video-description-.*"  class="video-description">(.*)</div>)re");
        youtube.groups = {1, YouTubeBase, 2, 3, QStringLiteral("{play}")};
        youtube.firstAddress =
            YouTubeBase + QStringLiteral("/results?search_query={keyword}&search_type=&aq=f");
        // The next address is rebuilt from the keyword each time. With pageOffset 1, after page 1
        // {page} is 2, and after page 2 it is 3.
        youtube.nextPage = TNextPageRule::RebuildFromKeyword;
        youtube.nextTemplate = YouTubeBase + QStringLiteral("/results?search_query={keyword}&page={page}");
        youtube.pageOffset = 1;
        youtube.downloadPattern =
            QStringLiteral(R"re(var fullscreenUrl = .*watch_fullscreen\?(.*)&title=)re");
        youtube.resolveRule = TResolveRule::ReturnGroup;
        youtube.resolveGroup = 1;
        youtube.resolvePrefix = YouTubeBase + QStringLiteral("/get_video?");

        TSiteProfile &metacafe = t[size_t(TWebSite::METACAFE)];
        // "[h3|p]" is one character out of h, 3, | and p: the title block is found by its <p> form.
        metacafe.searchPattern = QStringLiteral(
            R"re(<[h3|p] class="ItemTitle">\s+.*<a href="([^"]+)" title="([^"]+)" >+.*</[h3|p]>+.*)re"
            R"re(<p class="ItemInfo">(.*)</p>)re");
        metacafe.groups = {1, MetacafeBase, 2, 3, QStringLiteral("{play}")};
        // The program's own windows never search Metacafe; this address serves the command line.
        metacafe.firstAddress = MetacafeBase + QStringLiteral("/tags/{keyword}");
        metacafe.nextPage = TNextPageRule::AppendToCurrent;
        // Appending makes the parameters accumulate: after page 1 the address ends "/page-2", and
        // after page 2 it ends "/page-2/page-3".
        metacafe.nextTemplate = QStringLiteral("/page-{page}");
        metacafe.pageOffset = 1;
        metacafe.downloadPattern = QStringLiteral("mediaURL=(.*)&gdaKey=(.*)&");
        metacafe.resolveRule = TResolveRule::MetacafeKey;

        TSiteProfile &tudou = t[size_t(TWebSite::TUDOU)];
        tudou.searchPattern =
            QStringLiteral(R"re(<h6 class="caption"><a title="([^"]+)" href="([^"]+)" target="new">)re");
        const QString flvcdQuery = FlvcdBase + QStringLiteral("/parse.php?kw={play}");
        // Here group 2 is the play address and group 1 the title. The page to resolve is a query
        // to the parsing service carrying the play address.
        tudou.groups = {2, QString(), 1, 0, flvcdQuery};
        tudou.firstPagePattern =
            QStringLiteral(R"re(<h6 class="caption"><a target="_blank" href="([^"]+)" title="([^"]+)">)re");
        // Page 1 is first matched with firstPagePattern, whose groups come in the other order:
        // group 1 is the play address and group 2 the title.
        tudou.firstPageGroups = {1, QString(), 2, 0, flvcdQuery};
        tudou.keywordForm = TKeywordForm::NarrowCodePage;
        tudou.firstAddress = TudouSearchBase + QStringLiteral("/isearch.do?kw={keyword}");
        tudou.highDefinitionSuffix = QStringLiteral("&high=1");
        tudou.nextPage = TNextPageRule::AppendToCurrent;
        tudou.nextTemplate = QStringLiteral("&cid=&time=&sort=&high=0&display=album&page={page}");
        tudou.pageOffset = 1;
        tudou.downloadPattern = QStringLiteral("<U>(.*)<X>");
        // LastGroup: each matched group of the download pattern replaces the result in turn, so
        // the last group visited becomes the media address.
        tudou.resolveRule = TResolveRule::LastGroup;

        // YOUKU has no rules at all.

        TSiteProfile &vbreak = t[size_t(TWebSite::VBREAK)];
        vbreak.downloadPattern = QStringLiteral("sGlobalFileName='(.*)'.*sGlobalContentFilePath='(.*)'");
        vbreak.resolveRule = TResolveRule::BreakPath;

        TSiteProfile &myvideo = t[size_t(TWebSite::MYVIDEO)];
        myvideo.searchPattern =
            QStringLiteral(R"re(<div class='vThumb'><a href='([^"]+)'  class='vLink' title='([^"]+)'>)re");
        myvideo.groups = {1, MyVideoBase, 2, 0, QStringLiteral("{play}")};
        myvideo.firstAddress = MyVideoBase + QStringLiteral("/news.php?rubrik=uoijv&searchWord={keyword}");
        myvideo.nextPage = TNextPageRule::RebuildFromKeyword;
        myvideo.nextTemplate =
            MyVideoBase + QStringLiteral("/news.php?lpage={page}&rubrik=uoijv&searchWord={keyword}");
        myvideo.pageOffset = 1;
        myvideo.downloadPattern = QStringLiteral(
            R"re(<meta name='medium' content='Video'/><link rel='image_src' href='([^"]+)' />)re");
        myvideo.resolveRule = TResolveRule::MyVideoThumbnail;
        return t;
    }();
    return table;
}

// A character GBK cannot hold becomes a question mark, as the narrow conversion does.
QByteArray toGbk(const QString &text)
{
    // When convertCharset reports failure, the UTF-8 bytes are returned unchanged, so SiteKeyWord
    // escapes those bytes instead.
    const QByteArray in = text.toUtf8();
    QByteArray out;
    if (!convertCharset(in, "UTF-8", "GBK//TRANSLIT", InvalidInput::QuestionMarkPerUtf8Char, out))
        return in;
    return out;
}

} // namespace

// The shared records are made once, as copies of the table rows. A site value outside 0..6 gets
// YOUKU's record, which has no search or download rule.
TSiteProfilePtr BuiltInSiteProfile(TWebSite site)
{
    static const std::array<TSiteProfilePtr, 7> shared = [] {
        std::array<TSiteProfilePtr, 7> out;
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = std::make_shared<const TSiteProfile>(profileTable()[i]);
        return out;
    }();
    const size_t i = size_t(site);
    return shared[i < shared.size() ? i : size_t(TWebSite::YOUKU)];
}

TSiteProfilePtr SiteProfilePtr(TWebSite site)
{
    // Asks the profile set in force (a file's replacement, else the built-in record) for this
    // site's record.
    return SiteProfilesInForce()->forSite(site);
}

const TSiteProfile &SiteProfile(TWebSite site)
{
    // Every installed set is kept for the run (see InstallSiteProfiles), so the record outlives this
    // shared pointer.
    return *SiteProfilePtr(site);
}

// One left-to-right scan: inserted text is never scanned again, so a keyword reading "{page}" is
// kept as typed. Any other brace text is copied one character at a time. For example,
// "/tags/{keyword}" with keyword "cat" gives "/tags/cat".
QString ExpandAddressTemplate(const QString &templ, const QString &keyword, const QString &page,
                              const QString &play)
{
    static const QString kKeyword = QStringLiteral("{keyword}");
    static const QString kPage = QStringLiteral("{page}");
    static const QString kPlay = QStringLiteral("{play}");
    QString out;
    // Only a size hint; the result may grow past it, for example when {page} is filled in.
    out.reserve(templ.size() + keyword.size() + play.size());
    qsizetype i = 0;
    while (i < templ.size()) {
        const QStringView rest = QStringView(templ).mid(i);
        if (rest.startsWith(kKeyword)) {
            out += keyword;
            i += kKeyword.size();
        } else if (rest.startsWith(kPage)) {
            out += page;
            i += kPage.size();
        } else if (rest.startsWith(kPlay)) {
            out += play;
            i += kPlay.size();
        } else {
            out += templ[i++];
        }
    }
    return out;
}

// UTF-8 sites get the keyword unchanged. Otherwise each GBK byte below 0x80, blanks included, is
// copied as it is, and every other byte becomes "%" plus two upper-case hex digits, so byte 0xC4
// becomes "%C4".
QString SiteKeyWord(const TSiteProfile &profile, const QString &keyword)
{
    if (profile.keywordForm == TKeywordForm::Utf8)
        return keyword;
    QString out;
    static const char hex[] = "0123456789ABCDEF";
    for (const char ch : toGbk(keyword)) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out += QLatin1Char(ch);
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 15]);
        }
    }
    return out;
}

// An empty firstAddress gives an empty address, with no suffix added. The high-definition suffix
// goes on after the template has been expanded.
QString FirstSearchURL(const TSiteProfile &profile, const QString &siteKeyWord, bool highDefinition)
{
    if (profile.firstAddress.isEmpty())
        return QString();
    QString url = ExpandAddressTemplate(profile.firstAddress, siteKeyWord);
    if (highDefinition)
        url += profile.highDefinitionSuffix;
    return url;
}

QString NextSearchURL(const TSiteProfile &profile, const QString &current, const QString &siteKeyWord,
                      int page)
{
    // The product is taken in 64 bits, so a large page number or pageFactor cannot overflow int
    // before pageOffset is added. For example, page 3 with factor 10 and offset 0 gives "30".
    const QString number = QString::number(qint64(page) * profile.pageFactor + profile.pageOffset);
    switch (profile.nextPage) {
    case TNextPageRule::AppendToCurrent:
        return current + ExpandAddressTemplate(profile.nextTemplate, siteKeyWord, number);
    case TNextPageRule::RebuildFromKeyword:
        return ExpandAddressTemplate(profile.nextTemplate, siteKeyWord, number);
    // With no next-page rule, the current address is returned unchanged.
    case TNextPageRule::None:
        break;
    }
    return current;
}
