// The status text that says the demo video site is in use (scripts/run --demo).
#include "guitestsupport.h"

#include "demositenotice.h"

#include <QFile>
#include <QStatusBar>

namespace {

class DemoSiteNoticeTest : public ProgramFolderTest
{
protected:
    void TearDown() override
    {
        qunsetenv("VIREO_DEMO_SITE");
        ProgramFolderTest::TearDown();
    }
};

TEST_F(DemoSiteNoticeTest, ShownInTheStatusBarOnlyWhileTheDemoSiteIsInUse)
{
    struct Row
    {
        const char *site;     // VIREO_DEMO_SITE; nullptr: unset
        const char *language; // shipped language file
        const char *text;     // nullptr: no notice
    } rows[] = {
        {nullptr, "English", nullptr},
        {"", "English", nullptr},
        {"http://127.0.0.1:4711", "English", "Demo site in use"},
        {"http://127.0.0.1:4711", "Deutsch", "Demo-Seite aktiv"},
        {"http://127.0.0.1:4711", "Chinese-Simplified", "正在使用演示站点"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.language);
        if (row.site)
            qputenv("VIREO_DEMO_SITE", row.site);
        else
            qunsetenv("VIREO_DEMO_SITE");
        QFile shipped(QStringLiteral(VIREO_RESOURCES_DIR "/language/") + QString::fromLatin1(row.language) +
                      QStringLiteral(".ini"));
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
        useLanguage(QString::fromLatin1(row.language), QString::fromUtf8(shipped.readAll()));
        auto w = makeWindow();
        auto *notice = w->ui().stat1->findChild<QLabel *>(QStringLiteral("demoSiteNotice"));
        if (!row.text) {
            EXPECT_EQ(notice, nullptr);
            continue;
        }
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->text(), QString::fromUtf8(row.text));
        EXPECT_EQ(notice->toolTip(), QString::fromLatin1(row.site));
        // The search's messages go to the panels and leave the notice as it is.
        w->ui().statPanel1->setText(QStringLiteral("Search Done"));
        EXPECT_EQ(notice->text(), QString::fromUtf8(row.text));
        EXPECT_NE(notice, w->ui().statPanel1);
    }
}

} // namespace
