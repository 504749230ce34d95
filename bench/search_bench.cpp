// Benchmark of the search crawler: pattern matching speed per site on a large result page and on a
// hostile page, and the crawl's overhead over the bare page fetches. Prints numbers; asserts nothing.

#include "helpers.h"
#include "parseurl.h"
#include "perlregex.h"
#include "siteprofile.h"
#include "testwebserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace {

// One result block of each site, as its result pages carry it.
QString resultBlock(TWebSite site, int id)
{
    const QString n = QString::number(id);
    switch (site) {
    case TWebSite::GOOGLE:
        return "<div class=\"rl-metadata\">\n  <span class=\"rl-domain\">video.google.com</span>\n  <a "
               "href=\"/videoplay?docid=" +
               n + "\" target=\"_top\">\n    Clip " + n + " &amp; <b>friends</b>\n  </a>\n</div>\n";
    case TWebSite::YOUTUBE:
        return "<div class=\"vlentry\">\n<a id=\"video-long-title-" + n + "\" href=\"/watch?v=" + n +
               "\"  title=\"Clip " + n + "\" rel=\"nofollow\">Clip " + n +
               "</a>\n</div>\n<div id=\"video-description-" + n + "\"  class=\"video-description\">About " +
               n + "</div>\n";
    case TWebSite::METACAFE:
        return "<div class=\"item\">\n<p class=\"ItemTitle\">\n  <a href=\"/watch/" + n +
               "/c/\" title=\"Clip " + n + "\" >Clip</a></p>\n<p class=\"ItemInfo\">About " + n +
               "</p>\n</div>\n";
    case TWebSite::TUDOU:
        return "<div class=\"pack\"><h6 class=\"caption\"><a title=\"Clip " + n +
               "\" href=\"http://www.tudou.com/programs/view/" + n + "/\" target=\"new\"></a></h6></div>\n";
    case TWebSite::MYVIDEO:
        return "<div class='vThumb'><a href='/watch/" + n + "/c'  class='vLink' title='Clip " + n +
               "'><img src='x.jpg'/></a></div>\n";
    default:
        return QString();
    }
}

// A page built against a site's pattern: its opening repeated many times, each followed by part of what
// must come after it, and the rest of the pattern at the very end of the page but for its last
// character. The literals the matcher looks for first are all there, so every opening sends the lazy
// ".*" runs across the rest of the page before the match fails.
struct Hostile
{
    QString block, tail;
};

Hostile hostileParts(TWebSite site)
{
    switch (site) {
    case TWebSite::GOOGLE:
        return {"<div class=\"rl-metadata\">\n<a href=\"x\" target=\"_", "\">\n t \n</a"};
    case TWebSite::YOUTUBE:
        return {"<a id=\"video-long-title-1\" href=\"x\"  title=\"y\" rel=\"nofollow\">z</a>\n",
                "<div id=\"video-description-1\"  class=\"video-description\">d</div"};
    case TWebSite::METACAFE:
        return {"<p class=\"ItemTitle\">\n<a href=\"x\" title=\"y\" >", "</p><p class=\"ItemInfo\">d</p"};
    case TWebSite::TUDOU:
        return {"<h6 class=\"caption\"><a title=\"x\" href=\"y", "\" target=\"new\""};
    case TWebSite::MYVIDEO:
        return {"<div class='vThumb'><a href='x", "'  class='vLink' title='y'"};
    default:
        return {};
    }
}

const char *siteName(TWebSite site)
{
    static const char *names[] = {"google", "youtube", "metacafe", "tudou", "youku", "break", "myvideo"};
    return names[int(site)];
}

QString filler(int bytes)
{
    QString out;
    const QString para =
        QStringLiteral("<p class=\"text\">Lorem ipsum dolor sit amet, consectetur adipiscing elit.</p>\n");
    while (out.size() < bytes)
        out += para;
    return out;
}

QString pageOf(TWebSite site, qsizetype size, bool hostile)
{
    QString page = QStringLiteral("<html><body>\n");
    if (hostile) {
        const Hostile h = hostileParts(site);
        while (page.size() + h.block.size() + h.tail.size() < size)
            page += h.block + QLatin1Char(' ');
        return page + h.tail;
    }
    int id = 1;
    const QString gap = filler(3000);
    while (page.size() < size)
        page += resultBlock(site, id++) + gap;
    page.truncate(size);
    return page;
}

struct MatchTiming
{
    double ms = 0;
    int matches = 0;
};

MatchTiming timeMatching(const QString &pattern, const QString &page, int rounds)
{
    MatchTiming t;
    const PerlRegex compiled(pattern, PerlRegex::SitePattern); // the crawler compiles each pattern once
    QElapsedTimer clock;
    clock.start();
    for (int r = 0; r < rounds; ++r) {
        PerlRegex re = compiled;
        int n = 0;
        if (re.exec(page)) {
            do {
                ++n;
                for (int g = 1; g <= re.lastGroup(); ++g)
                    (void)re.group(g);
            } while (re.execNext());
        }
        t.matches = n;
    }
    t.ms = double(clock.nsecsElapsed()) / 1e6 / rounds;
    return t;
}

// Wall time of a crawl, Start to OnAfterParse; `workerMs` gets the part spent on the worker, from the
// first page request to the last match (thread start and the finish notice left out).
double runCrawl(TWebSite site, const QString &keyword, int pages, QStringList *fetched, double *workerMs)
{
    TParseURL p;
    const TSiteProfile &profile = SiteProfile(site);
    p.setCurWebSite(site);
    p.setKeyWord(keyword);
    p.setSearchURL(FirstSearchURL(profile, keyword, false));
    p.setPageCount(pages);
    QEventLoop loop;
    QStringList urls;
    urls << p.SearchURL();
    QElapsedTimer clock;
    qint64 firstNs = 0, lastNs = 0;
    p.OnGetHtml = [&](TParseURL *) {
        if (!firstNs)
            firstNs = clock.nsecsElapsed();
    };
    p.OnParseMatch = [&](TParseURL *, const TParseData &d) {
        urls << d.PlayURL;
        lastNs = clock.nsecsElapsed();
    };
    p.OnAfterParse = [&loop](TParseURL *) { loop.quit(); };
    clock.start();
    p.Start();
    loop.exec();
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    *workerMs = double(lastNs - firstNs) / 1e6;
    // The result pages after the first, as the run built them.
    QString url = FirstSearchURL(profile, keyword, false);
    for (int i = 1; i < pages; ++i) {
        url = NextSearchURL(profile, url, keyword, i);
        urls << url;
    }
    *fetched = urls;
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const TWebSite sites[] = {TWebSite::GOOGLE, TWebSite::YOUTUBE, TWebSite::METACAFE, TWebSite::TUDOU,
                              TWebSite::MYVIDEO};
    constexpr qsizetype MB = 1024 * 1024;

    std::printf("Pattern matching (ms; per MB of page)\n");
    std::printf("%-9s %12s %8s %12s %12s\n", "site", "100KB page", "matches", "1MB page", "1MB hostile");
    double worst = 0, worstTypical = 0;
    for (TWebSite site : sites) {
        const QString pattern = SiteProfile(site).searchPattern;
        const MatchTiming typical = timeMatching(pattern, pageOf(site, 100 * 1024, false), 20);
        const MatchTiming big = timeMatching(pattern, pageOf(site, MB, false), 3);
        const MatchTiming hostile = timeMatching(pattern, pageOf(site, MB, true), 1);
        std::printf("%-9s %12.3f %8d %12.3f %12.3f\n", siteName(site), typical.ms, typical.matches, big.ms,
                    hostile.ms);
        worst = std::max({worst, big.ms, hostile.ms});
        worstTypical = std::max(worstTypical, typical.ms);
    }
    std::printf("slowest 100KB page: %.3f ms (goal: well under 1 ms)\n", worstTypical);
    std::printf("slowest 1MB page:   %.3f ms (goal: at most 100 ms)\n", worst);

    // The crawl against the test web server: 5 pages of 20 results, each result resolved (21 fetches a
    // page), compared with the same fetches made one after another without the crawler.
    TestWebServer server;
    ScopedHttpProxy proxy(server.proxyAddress());
    QStringList urls;
    double workerMs = 0, bestWorkerMs = 1e300;
    runCrawl(TWebSite::YOUTUBE, QStringLiteral("n20"), 5, &urls, &workerMs); // warm-up
    // Rounds alternate between the two, and the fastest of each counts, to keep out the noise of a
    // shared machine.
    // The bare fetches run on a thread of their own too, as the crawl's do.
    double crawlMs = 1e300, bareMs = 1e300;
    constexpr int rounds = 7;
    for (int r = 0; r < rounds; ++r) {
        const double roundCrawlMs = runCrawl(TWebSite::YOUTUBE, QStringLiteral("n20"), 5, &urls, &workerMs);
        crawlMs = std::min(crawlMs, roundCrawlMs);
        bestWorkerMs = std::min(bestWorkerMs, workerMs);
        double ms = 0;
        std::thread fetcher([&urls, &ms] {
            QElapsedTimer clock;
            clock.start();
            for (const QString &u : urls)
                (void)GetPageText(u);
            ms = double(clock.nsecsElapsed()) / 1e6;
        });
        fetcher.join();
        bareMs = std::min(bareMs, ms);
        if (qEnvironmentVariableIsSet("VIREO_BENCH_VERBOSE"))
            std::printf("  round %d: crawl %.1f ms (worker %.1f), bare %.1f ms\n", r + 1, roundCrawlMs,
                        workerMs, ms);
    }
    std::printf(
        "\nCrawl of 5 pages x 20 results (%lld fetches): %.1f ms; bare fetches: %.1f ms (fastest of %d)\n",
        static_cast<long long>(urls.size()), crawlMs, bareMs, rounds);
    std::printf("crawl overhead over its fetches: %+.1f %% (goal: under 5 %%)\n",
                (crawlMs / bareMs - 1) * 100);
    std::printf("  of which on the worker (first request to last match, %.1f ms): %+.1f %%; the rest is the\n"
                "  worker's start and the finish notice reaching the owning thread\n",
                bestWorkerMs, (bestWorkerMs / bareMs - 1) * 100);

    // The crawler's own work on the same texts, without the fetches: matching every result page and
    // cleaning its titles, matching every video page's download pattern. Stable where the wall-clock
    // comparison above drowns in the machine's noise.
    QStringList texts;
    for (const QString &u : urls)
        texts << GetPageText(u);
    const TSiteProfile &yt = SiteProfile(TWebSite::YOUTUBE);
    const PerlRegex search(yt.searchPattern, PerlRegex::SitePattern);
    const PerlRegex download(yt.downloadPattern, PerlRegex::SitePattern);
    QElapsedTimer clock;
    clock.start();
    for (const QString &text : texts) {
        PerlRegex re = text.contains(QLatin1String("video-long-title")) ? search : download;
        if (re.exec(text)) {
            do {
                for (int g = 1; g <= re.lastGroup(); ++g)
                    (void)CleanHtmlText(re.group(g));
            } while (re.execNext());
        }
    }
    const double ownMs = double(clock.nsecsElapsed()) / 1e6;
    std::printf("crawler's own work on those pages: %.2f ms = %.2f %% of the bare fetches\n", ownMs,
                ownMs / bareMs * 100);
    return 0;
}
