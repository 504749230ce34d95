#include "helpers.h"
#include "testwebserver.h"

#include <QJsonObject>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>

class Fetchers : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_server = std::make_unique<TestWebServer>(); }
    static void TearDownTestSuite() { s_server.reset(); }
    static QString url(const QString &p) { return s_server->url(p); }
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
    EXPECT_EQ(GetPageText(url("/text?body=caf%C3%A9&charset=iso-8859-1")), QString::fromUtf8("café"));
    EXPECT_EQ(GetPageText(url("/text?body=caf%C3%A9")), QString::fromUtf8("café"));
}

TEST_F(Fetchers, BodyStopsAtTheFirstZeroByteAndUsesHttp10)
{
    EXPECT_EQ(GetPageBody(url("/zero")), "before");
    EXPECT_EQ(lastRequest()["version"].toString(), "HTTP/1.0");
    const QString internet = GetInternetText(url("/zero"));
    EXPECT_EQ(internet.size(), 12); // zero byte included
    EXPECT_EQ(lastRequest()["agent"].toString(), "zoroduvu 0.4b");
}

TEST_F(Fetchers, GetPageBodyFollowsAtMostFiveRedirections)
{
    EXPECT_EQ(GetPageBody(url("/text?body=end&redirect=5")), "end");
    EXPECT_EQ(GetPageBody(url("/text?body=end&redirect=6")), "");
}

TEST_F(Fetchers, TransportErrorsReachTheCallerOfTheFirstTwo)
{
    // A port nobody listens on.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const QString dead = QStringLiteral("http://127.0.0.1:%1/").arg(probe.serverPort());
    probe.close();
    EXPECT_THROW(GetPageText(dead), HttpTransportError);
    EXPECT_THROW(GetPageBody(dead), HttpTransportError);
    EXPECT_EQ(GetInternetText(dead), "");
}

TEST_F(Fetchers, ProxyVariablesRouteEveryFetcher)
{
    ScopedHttpProxy proxy(s_server->proxyAddress());
    const QString remote = "http://video.example.invalid/text?body=via%20proxy";
    EXPECT_EQ(GetPageText(remote), "via proxy");
    EXPECT_EQ(lastRequest()["host"].toString(), "video.example.invalid");
    EXPECT_EQ(GetPageBody(remote), "via proxy");
    EXPECT_EQ(GetInternetText(remote), "via proxy");
}

TEST_F(Fetchers, StalledPageGivesUpAsTransportError)
{
    SetPageFetchStallTimeout(1);
    EXPECT_THROW(GetPageText(url("/text?body=late&stall=5")), HttpTransportError);
    SetPageFetchStallTimeout(60);
}
