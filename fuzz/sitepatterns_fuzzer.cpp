// The site rules over any page: every built-in site's result and download patterns run over the page
// with bounded work (a page that would make a pattern backtrack ends the search, it never holds the
// caller: the fuzzer's time limit per input fails the run otherwise), every match and group lies inside
// the page, and the browser-like scan of a page finds only http and https addresses.

#include "fuzzsupport.h"
#include "pagevideo.h"
#include "parseurl.h"
#include "perlregex.h"
#include "siteprofile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <vector>

namespace {

constexpr TWebSite kSites[] = {TWebSite::GOOGLE, TWebSite::YOUTUBE, TWebSite::METACAFE, TWebSite::TUDOU,
                               TWebSite::YOUKU,  TWebSite::VBREAK,  TWebSite::MYVIDEO};

std::vector<PerlRegex> &patterns()
{
    static std::vector<PerlRegex> all = [] {
        std::vector<PerlRegex> out;
        for (const TWebSite site : kSites) {
            const TSiteProfilePtr p = BuiltInSiteProfile(site);
            for (const QString &pattern : {p->searchPattern, p->firstPagePattern, p->downloadPattern}) {
                if (pattern.isEmpty())
                    continue;
                PerlRegex re(pattern, PerlRegex::SitePattern);
                FUZZ_CHECK_MSG(re.isValid(), pattern);
                out.push_back(re);
            }
        }
        return out;
    }();
    return all;
}

void checkMatches(PerlRegex &re, const QString &page)
{
    qsizetype matches = 0;
    for (bool found = re.exec(page); found; found = re.execNext()) {
        FUZZ_CHECK(++matches <= page.size() + 1);
        for (int i = 0; i <= re.groupCount(); ++i) {
            const qsizetype start = re.groupStart(i), length = re.groupLength(i);
            if (start < 0) {
                FUZZ_CHECK(length == 0 && re.group(i).isEmpty());
                continue;
            }
            FUZZ_CHECK(length >= 0 && start + length <= page.size());
            FUZZ_CHECK(re.group(i) == page.mid(start, length));
        }
    }
}

bool httpAddress(const QString &url)
{
    return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzEnsureApplication();
    patterns();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const QString pageURL = QString::fromUtf8(fuzzBytes(in.ConsumeRandomLengthString(100)));
    const QString page = QString::fromUtf8(fuzzBytes(in.ConsumeRemainingBytesAsString()));

    for (PerlRegex &re : patterns())
        checkMatches(re, page);

    static TParseURL *crawler = new TParseURL; // lives for the whole process
    for (const TWebSite site : kSites) {
        crawler->setCurWebSite(site);
        (void)crawler->MatchDownloadURL(pageURL, page);
    }

    const TPageVideo video = FindPageVideo(page, pageURL);
    FUZZ_CHECK_MSG(video.mediaURL.isEmpty() || httpAddress(video.mediaURL), video.mediaURL);
    for (const QChar ch : video.title)
        FUZZ_CHECK(ch.unicode() >= 0x20 && !(ch.unicode() >= 0x7f && ch.unicode() <= 0x9f));
    return 0;
}
