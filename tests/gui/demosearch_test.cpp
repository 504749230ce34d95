// A search in the window against the demo video site (scripts/run --demo): it lists the demo clips and
// ends as a finished search, with nothing in the failure panel, for each site of the site box.
#include "searchfixture.h"

#include <QSet>
#include <QTemporaryDir>

namespace {

// The suite's server is the test web server in its demo mode; clips are made only when a media file is
// asked for, which no search does.
struct SiteBoxItem
{
    const char *name;
    int index; // in the site box
};

class DemoSearch : public SearchWindowTest, public ::testing::WithParamInterface<SiteBoxItem>
{
protected:
    static void SetUpTestSuite()
    {
        s_clips = std::make_unique<QTemporaryDir>();
        s_server = std::make_unique<TestWebServer>(
            QString(), QStringList{"--demo", s_clips->path(), "--demo-seconds", "1", "--demo-lazy"});
        s_proxy = std::make_unique<ScopedHttpProxy>(s_server->proxyAddress());
    }
    static void TearDownTestSuite()
    {
        SearchWindowTest::TearDownTestSuite();
        s_clips.reset();
    }

    static inline std::unique_ptr<QTemporaryDir> s_clips;
};

TEST_P(DemoSearch, ListsEveryClipOnceAndEndsDoneWithTheDefaultPages)
{
    auto w = makeWindow();
    ASSERT_EQ(w->config().MaxPage, 5) << "the program's default number of result pages";
    PanelRecorder panels(*w);
    search(*w, GetParam().index, QString::fromUtf8("Kühe 熊猫"));
    ASSERT_TRUE(waitForEnd(*w));

    EXPECT_EQ(w->ui().statPanel0->text(), "Search Done");
    EXPECT_EQ(w->ui().statPanel1->text(), "");
    EXPECT_FALSE(panels.texts.contains("1:" + SearchList::parseFailureText()))
        << panels.texts.join('|').toStdString();
    EXPECT_TRUE(panels.texts.contains("0:Parse page 5...")) << panels.texts.join('|').toStdString();
    const QStringList plays = column(*w, ResultListView::PlayURL);
    EXPECT_EQ(plays.size(), 20);
    EXPECT_EQ(QSet<QString>(plays.begin(), plays.end()).size(), 20) << "every clip once";
    for (const QString &download : column(*w, ResultListView::DownloadURL))
        EXPECT_TRUE(download.startsWith("http://")) << download.toStdString();
}

INSTANTIATE_TEST_SUITE_P(SiteBox, DemoSearch,
                         ::testing::Values(SiteBoxItem{"Google", 0}, SiteBoxItem{"YouTube", 1},
                                           SiteBoxItem{"Tudou", 2}, SiteBoxItem{"MyVideo", 3}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
