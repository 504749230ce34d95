/*
 * Tests the three page fetchers, GetPageText, GetPageBody and GetInternetText, against a local
 * test server started once per suite; the server's request log lets tests check what was sent.
 * They differ as these tests show. GetPageText returns error pages and throws HttpTransportError
 * on a transport failure. GetPageBody gives an empty string for error pages, stops at the first
 * zero byte and throws. GetInternetText returns an empty string instead of throwing. The deadline,
 * stall timeout and global cancellation are process-wide, so each test that changes them sets them
 * back.
 */
#include "configinfo.h"
#include "helpers.h"
#include "lang.h"
#include "testwebserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

class Fetchers : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_server = std::make_unique<TestWebServer>(); }
    static void TearDownTestSuite() { s_server.reset(); }
    static QString url(const QString &p) { return s_server->url(p); }
    // An empty log gives an empty object, so a field lookup yields an empty string and the
    // comparison fails instead of crashing.
    static QJsonObject lastRequest()
    {
        const QJsonArray log = s_server->requestLog();
        return log.isEmpty() ? QJsonObject() : log.last().toObject();
    }

    static std::unique_ptr<TestWebServer> s_server;
};
std::unique_ptr<TestWebServer> Fetchers::s_server;

TEST_F(Fetchers, ErrorPagesReachGetPageTextButNotGetPageBody)
{
    // The 404 page is a document to GetPageText and GetInternetText, which return its status text,
    // but not to GetPageBody, which returns empty.
    const QString notFound = url("/text?body=missing%20page&status=404");
    EXPECT_TRUE(GetPageText(notFound).contains("404 Not Found"));
    EXPECT_EQ(GetPageBody(notFound), "");
    EXPECT_TRUE(GetInternetText(notFound).contains("404 Not Found"));

    EXPECT_EQ(GetPageText(url("/text?body=hello")), "hello");
    EXPECT_EQ(GetPageBody(url("/text?body=hello")), "hello");
}

TEST_F(Fetchers, TextIsDecodedByItsCharset)
{
    // "中文" sent in GBK, announced in Content-Type.
    EXPECT_EQ(GetPageText(url("/text?body=%E4%B8%AD%E6%96%87&charset=gbk")), QString::fromUtf8("中文"));
    // With a charset the bytes are decoded by it; with none, as the last line shows, they are read
    // as UTF-8.
    EXPECT_EQ(GetPageText(url("/text?body=caf%C3%A9&charset=iso-8859-1")), QString::fromUtf8("café"));
    EXPECT_EQ(GetPageText(url("/text?body=caf%C3%A9")), QString::fromUtf8("café"));
}

// Labels that browsers read as a larger charset: a page labelled gb2312 uses GBK characters outside
// GB2312 ("镕"), one labelled iso-8859-1 or us-ascii uses windows-1252's "€" and curly quotes.
TEST_F(Fetchers, CharsetLabelsAreReadAsBrowsersReadThem)
{
    const struct
    {
        const char *encode;
        const char *label;
        const char *text;
    } cases[] = {
        {"gbk", "gb2312", "朱镕基"},     {"gbk", "GB2312", "朱镕基"},
        {"gbk", "x-gbk", "朱镕基"},      {"gbk", "gb_2312-80", "朱镕基"},
        {"gb18030", "gbk", "朱镕基 €"},  {"cp1252", "iso-8859-1", "€ “quoted” café"},
        {"cp1252", "us-ascii", "€ “x”"}, {"cp1252", "latin1", "Œuvre"},
        {"euc-jp", "euc-jp", "日本"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.label);
        // The text travels in the query as percent-encoded UTF-8. The server sends it in `encode`
        // and announces `label`, so a match shows the label was read as the wider charset.
        const QString body = QString::fromUtf8(QUrl::toPercentEncoding(QString::fromUtf8(k.text)));
        EXPECT_EQ(
            GetPageText(url(QString("/text?body=%1&encode=%2&charset=%3").arg(body, k.encode, k.label))),
            QString::fromUtf8(k.text));
    }
}

TEST_F(Fetchers, BodyStopsAtTheFirstZeroByteAndUsesHttp10)
{
    // GetPageBody sends HTTP/1.0 and cuts at the zero byte, while GetInternetText keeps it (12
    // characters). The last request's agent field shows the fixed user agent GetInternetText
    // sends.
    EXPECT_EQ(GetPageBody(url("/zero")), "before");
    EXPECT_EQ(lastRequest()["version"].toString(), "HTTP/1.0");
    const QString internet = GetInternetText(url("/zero"));
    EXPECT_EQ(internet.size(), 12); // zero byte included
    EXPECT_EQ(lastRequest()["agent"].toString(), "zoroduvu 0.4b");
}

TEST_F(Fetchers, GetPageBodyFollowsAtMostFiveRedirections)
{
    // Five redirections are followed; a sixth gives an empty string rather than an error.
    EXPECT_EQ(GetPageBody(url("/text?body=end&redirect=5")), "end");
    EXPECT_EQ(GetPageBody(url("/text?body=end&redirect=6")), "");
}

TEST_F(Fetchers, TransportErrorsReachTheCallerOfTheFirstTwo)
{
    // A port nobody listens on.
    QTcpServer probe;
    // Binding to a port chosen by the system and then closing it gives a port that nothing listens
    // on for the moment.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const QString dead = QStringLiteral("http://127.0.0.1:%1/").arg(probe.serverPort());
    probe.close();
    EXPECT_THROW(GetPageText(dead), HttpTransportError);
    EXPECT_THROW(GetPageBody(dead), HttpTransportError);
    EXPECT_EQ(GetInternetText(dead), "");
}

TEST_F(Fetchers, ProxyVariablesRouteEveryFetcher)
{
    // The host ends in .invalid and cannot be resolved, so the page can only arrive through the
    // proxy the variables name. Here the test server plays the proxy and logs the requested host.
    ScopedHttpProxy proxy(s_server->proxyAddress());
    const QString remote = "http://video.example.invalid/text?body=via%20proxy";
    EXPECT_EQ(GetPageText(remote), "via proxy");
    EXPECT_EQ(lastRequest()["host"].toString(), "video.example.invalid");
    EXPECT_EQ(GetPageBody(remote), "via proxy");
    EXPECT_EQ(GetInternetText(remote), "via proxy");
}

TEST_F(Fetchers, StalledPageGivesUpAsTransportError)
{
    // The server stalls 5 s and the stall timeout is 1 s, so the fetch gives up; the timeout is
    // then restored to 60 s.
    SetPageFetchStallTimeout(1);
    EXPECT_THROW(GetPageText(url("/text?body=late&stall=5")), HttpTransportError);
    SetPageFetchStallTimeout(60);
}

// Every fetch ends: on a page that trickles (two bytes a second, so the stall rule never fires), the
// deadline, a cancel flag set from another thread, or the process-wide cancellation ends it long before
// the page would have come whole (about 100 s).
struct EndCase
{
    const char *name;
    int deadlineSeconds;   // 0: the default
    bool setFlag;          // the call's own flag, set from another thread after 300 ms
    bool cancelEverything; // the process-wide cancellation, set the same way
    bool fromSettings;     // the deadline comes from config.ini's "Page Time Out" instead
};

// Derives from Fetchers, so these cases also run against a test server started for their suite.
class FetchEnds : public Fetchers, public ::testing::WithParamInterface<EndCase>
{
};

TEST_P(FetchEnds, OnATricklingPage)
{
    const EndCase &k = GetParam();
    // 200 bytes at two bytes a second is about 100 s, far beyond the 30 s bound checked below.
    const QString page = url("/text?rate=2&body=" + QString(200, QLatin1Char('x')));
    using Fetcher = std::function<QString(const QString &, const std::atomic<bool> *)>;
    // Wrapping all three fetchers in one signature lets one loop run each case on each of them.
    const std::pair<const char *, Fetcher> fetchers[] = {
        {"GetPageText", [](const QString &u, const std::atomic<bool> *c) { return GetPageText(u, c); }},
        {"GetPageBody", [](const QString &u, const std::atomic<bool> *c) { return GetPageBody(u, c); }},
        {"GetInternetText",
         [](const QString &u, const std::atomic<bool> *c) { return GetInternetText(u, c); }},
    };
    QTemporaryDir home;
    // Only LoadConfig applies the timeout on this route. The variable and the language name are
    // cleared afterwards, as ConfigTest's TearDown does.
    if (k.fromSettings) {
        QFile file(home.filePath("config.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("[General]\nPage Time Out=") + QByteArray::number(k.deadlineSeconds) + "\n");
        file.close();
        qputenv("VIREO_HOME", home.path().toUtf8());
        TConfigInfo settings;
        LoadConfig(settings);
        qunsetenv("VIREO_HOME");
        SetLangFileName(QString());
    } else {
        SetPageFetchDeadline(k.deadlineSeconds);
    }
    for (const auto &[name, fetcher] : fetchers) {
        SCOPED_TRACE(name);
        std::atomic<bool> flag{false};
        // In the deadline cases the thread sets nothing, so only the deadline can end the fetch.
        std::thread setter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (k.setFlag)
                flag = true;
            if (k.cancelEverything)
                SetPageFetchesCancelled(true);
        });
        QElapsedTimer clock;
        clock.start();
        bool threw = false;
        QString text;
        try {
            text = fetcher(page, &flag);
        } catch (const HttpTransportError &) {
            threw = true;
        }
        // Joining before clearing the global cancellation keeps the thread from setting it after
        // the reset, where it would end the next fetcher at once.
        setter.join();
        SetPageFetchesCancelled(false);
        EXPECT_LT(clock.elapsed(), 30000); // did not wait for the page
        // Only GetInternetText swallows an ended fetch; the other two throw, and either way no
        // text is returned.
        EXPECT_EQ(threw, QString(name) != "GetInternetText");
        EXPECT_TRUE(text.isEmpty());
    }
    // A deadline of 0 means the default, so this undoes the case's setting.
    SetPageFetchDeadline(0);
}

INSTANTIATE_TEST_SUITE_P(Ends, FetchEnds,
                         ::testing::Values(EndCase{"Deadline", 1, false, false, false},
                                           EndCase{"DeadlineFromTheSettingsFile", 1, false, false, true},
                                           EndCase{"CancelFlag", 0, true, false, false},
                                           EndCase{"CancelEverything", 0, false, true, false}),
                         [](const ::testing::TestParamInfo<EndCase> &i) {
                             // The case name becomes the test name's suffix.
                             return std::string(i.param.name);
                         });

TEST_F(Fetchers, ACancelledFlagFetchesNothing)
{
    // A flag already set before the call stops the fetch before any request, so the server's log
    // does not grow.
    std::atomic<bool> flag{true};
    const QJsonArray before = s_server->requestLog();
    EXPECT_THROW(GetPageText(url("/text?body=x"), &flag), HttpTransportError);
    EXPECT_EQ(GetInternetText(url("/text?body=x"), &flag), "");
    EXPECT_EQ(s_server->requestLog().size(), before.size());
    // Unset, the same flag lets the fetch run.
    flag = false;
    EXPECT_EQ(GetPageText(url("/text?body=x"), &flag), "x");
}
