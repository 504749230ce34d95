// The version check, the news check and the About box against the test web server playing the
// maker's site (VIREO_MAKER_SITE, directly on 127.0.0.1 or through http_proxy): what each version
// file shows, silencing a build, failures and time limits, exit during a stalled check, the news
// chain, a news page that asks for resources, and the About box; then the rules of the files
// themselves.
#include "guitestsupport.h"

#include "dialogwait.h"
#include "inifile.h"
#include "makersite.h"
#include "newspage.h"
#include "onlinechecks.h"
#include "tcheckupdate.h"
#include "testwebserver.h"
#include "tfrm_chk.h"
#include "tfrm_news.h"
#include "tfrmabout.h"
#include "tgetnews.h"
#include "tntmycheckbox.h"
#include "webtextfetch.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

namespace {

// One web server and one content root serve the whole suite. Each test gets its own case folder
// and URL segment through s_case, so files and request logs never mix between tests.
class OnlineChecksTest : public ProgramFolderTest
{
protected:
    // The root is created first because the server serves from its path. Teardown reverses this:
    // the server stops before its folder is removed.
    static void SetUpTestSuite()
    {
        s_root = std::make_unique<QTemporaryDir>();
        s_server = std::make_unique<TestWebServer>(s_root->path());
    }
    static void TearDownTestSuite()
    {
        s_server.reset();
        s_root.reset();
    }

    // The log is cleared so requested() sees only this test's requests. The case number is bumped,
    // so the first test uses case1.
    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        s_server->clearLog();
        ++s_case;
    }

    // Removes the site variable and resets the deadline cap to 0, so neither carries over into the
    // next test.
    void TearDown() override
    {
        qunsetenv("VIREO_MAKER_SITE");
        WebTextFetch::setDeadlineCap(0);
        ProgramFolderTest::TearDown();
    }

    // A folder of the maker's site for this test: its files, the faults in `opts`.
    QString site(const QString &opts = QStringLiteral("-")) const
    {
        // For example, faults "stall=1" in case 3 give "/maker/stall=1/case3/". A plain "-" means
        // no faults.
        return QStringLiteral("/maker/%1/case%2/").arg(opts).arg(s_case);
    }
    void writeSiteFile(const QString &name, const QString &text) const
    {
        // Files go under root/case<n>/, without the fault segment, so every fault variant of one
        // case serves the same files.
        const QString path = s_root->path() + QStringLiteral("/case%1/").arg(s_case) + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
    // Points the program at the site on 127.0.0.1.
    void useSite(const QString &opts = QStringLiteral("-")) const
    {
        qputenv("VIREO_MAKER_SITE", s_server->url(site(opts)).toUtf8());
    }

    // Paths the server was asked for (beneath the case folder), in order.
    static QStringList requested()
    {
        // Keeps only the last path segment: "/maker/-/case3/version.ini" becomes "version.ini".
        QStringList paths;
        for (const QJsonValue &entry : s_server->requestLog()) {
            const QString path = entry.toObject().value(QStringLiteral("path")).toString();
            paths << path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        }
        return paths;
    }

    // A shown main window whose maker site serves `versionFile` with the faults in `opts`, news
    // checks off.
    std::unique_ptr<TFrm_main> startWithVersionFile(const QString &versionFile,
                                                    const QString &opts = QStringLiteral("-"))
    {
        // GetNews is off, so a finished version check fetches nothing more.
        setConfig(QStringLiteral("General"), QStringLiteral("GetNews"), QStringLiteral("0"));
        writeSiteFile(QStringLiteral("version.ini"), versionFile);
        useSite(opts);
        auto w = makeWindow();
        showAndSettle(*w);
        return w;
    }

    // Closes the new-version window without silencing its build.
    static void dismiss(TFrm_chk *chk)
    {
        // The box is cleared before closing because closing with it ticked stores the build as
        // silenced, as SilencedBuildIsWrittenAtOnce shows.
        chk->chk1->setChecked(false);
        chk->close();
    }

    static QString status(TFrm_main &w) { return w.ui().statPanel1->text(); }

    static bool waitForStatus(TFrm_main &w, const QString &text, int ms = 5000)
    {
        // QTest::qWaitFor keeps processing events while polling, so asynchronous replies can
        // arrive.
        return QTest::qWaitFor([&] { return status(w) == text; }, ms);
    }

    static bool checksIdle(TFrm_main &w)
    {
        return !w.onlineChecks()->updateCheckRunning() && !w.onlineChecks()->newsCheckRunning();
    }

    static std::unique_ptr<QTemporaryDir> s_root;
    static std::unique_ptr<TestWebServer> s_server;
    static int s_case;
};

std::unique_ptr<QTemporaryDir> OnlineChecksTest::s_root;
std::unique_ptr<TestWebServer> OnlineChecksTest::s_server;
int OnlineChecksTest::s_case = 0;

const QString kNoNewVersion = QStringLiteral("No new version.");
const QString kNoNews = QStringLiteral("No unread news.");
const QString kWaiting = QStringLiteral("Checks update, please wait...");
const QString kCheckFail = QStringLiteral("Unable to check for a new version.");

// What a version check with this version file shows (the running program is build 79, 1.6.3.79).
struct VersionCase
{
    const char *name;
    const char *file;
    const char *opts; // faults of the site
    // Build written to CheckVer/Build before start as the silenced one; null means none.
    const char *ignored;
    // Passed to StartUpdateCheck: true for the user's request, false for the automatic check.
    bool manual;
    bool window;             // the new-version window opens
    const char *memo;        // its lines
    const char *statusAfter; // panel 1 when no window opened
    // A message box saying the check failed is expected.
    bool failureBox;
};

class VersionFiles : public OnlineChecksTest, public ::testing::WithParamInterface<VersionCase>
{
};

// Ok is the only answer given to message boxes, and their texts are recorded. The waiting text
// appears as soon as the check starts, before any reply arrives.
TEST_P(VersionFiles, ShowWhatTheFileSays)
{
    const VersionCase &c = GetParam();
    setConfig(QStringLiteral("General"), QStringLiteral("GetNews"), QStringLiteral("0"));
    if (c.ignored)
        setConfig(QStringLiteral("CheckVer"), QStringLiteral("Build"), QString::fromLatin1(c.ignored));
    writeSiteFile(QStringLiteral("version.ini"), QString::fromUtf8(c.file));
    useSite(QString::fromLatin1(c.opts));
    auto w = makeWindow();
    showAndSettle(*w);
    ModalAnswerer ok({QMessageBox::Ok});
    w->StartUpdateCheck(c.manual);
    EXPECT_EQ(status(*w), kWaiting);
    if (c.window) {
        auto *chk = waitForWindow<TFrm_chk>(w.get());
        ASSERT_NE(chk, nullptr);
        EXPECT_EQ(chk->mmo1->toPlainText(), QString::fromUtf8(c.memo));
        EXPECT_EQ(chk->windowModality(), Qt::WindowModal);
        EXPECT_EQ(status(*w), QString());
        dismiss(chk);
    } else {
        EXPECT_TRUE(QTest::qWaitFor([&] { return checksIdle(*w) && status(*w) != kWaiting; }, 5000));
        EXPECT_EQ(status(*w), QString::fromUtf8(c.statusAfter));
        EXPECT_EQ(w->findChild<TFrm_chk *>(), nullptr);
    }
    if (c.failureBox) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !ok.texts.isEmpty(); }, 3000));
        EXPECT_EQ(ok.texts, QStringList({kCheckFail}));
    } else {
        // A short wait gives a late failure box the chance to show before its absence is checked.
        QTest::qWait(50);
        EXPECT_TRUE(ok.texts.isEmpty());
    }
    // GetNews is off, so exactly one file is ever fetched.
    EXPECT_EQ(requested(), QStringList({QStringLiteral("version.ini")}));
}

// Build 80 against the running 79 opens the window. Each note line is shown with a leading space,
// and "New=look" shows only "New". A manual check shows even the running build, while the
// automatic one says "No new version." Builds 100 and 79 compare as numbers. A silenced 80 hides
// only 80. No notes or no build means nothing new. A Version field decides over Build: 1.10 beats
// 1.6.3 despite build 12. An error status stays silent unless the user asked. An empty file then
// fails.
const VersionCase kVersionCases[] = {
    {"NewerBuildWithTwoNotes", "[VerInfo]\nBuild=80\n[NewInfo]\nFaster downloads\nNew=look\n", "-", nullptr,
     false, true, " Faster downloads\n New", "", false},
    {"ManualWithTheRunningBuild", "[VerInfo]\nBuild=79\n[NewInfo]\nnothing new\n", "-", nullptr, true, true,
     " nothing new", "", false},
    {"AutomaticWithTheRunningBuild", "[VerInfo]\nBuild=79\n[NewInfo]\nnothing new\n", "-", nullptr, false,
     false, "", "No new version.", false},
    {"BuildsCompareAsNumbers", "[VerInfo]\nBuild=100\n[NewInfo]\nthree digits\n", "-", nullptr, false, true,
     " three digits", "", false},
    {"SilencedBuild", "[VerInfo]\nBuild=80\n[NewInfo]\nnote\n", "-", "80", false, false, "",
     "No new version.", false},
    {"OtherBuildSilenced", "[VerInfo]\nBuild=81\n[NewInfo]\nnote\n", "-", "80", false, true, " note", "",
     false},
    {"NoReleaseNotes", "[VerInfo]\nBuild=80\n", "-", nullptr, false, false, "", "No new version.", false},
    {"NoBuild", "[NewInfo]\nnote\n", "-", nullptr, false, false, "", "No new version.", false},
    {"DottedVersionIsNewer", "[VerInfo]\nVersion=1.10\nBuild=12\n[NewInfo]\nnote\n", "-", nullptr, false,
     true, " note", "", false},
    {"DottedVersionIsOlder", "[VerInfo]\nVersion=1.6.2.200\nBuild=200\n[NewInfo]\nnote\n", "-", nullptr,
     false, false, "", "No new version.", false},
    {"ErrorStatusWithAValidFile", "[VerInfo]\nBuild=80\n[NewInfo]\nnote\n", "code=404", nullptr, false, false,
     "", "", false},
    {"ErrorStatusAskedByTheUser", "[VerInfo]\nBuild=80\n[NewInfo]\nnote\n", "code=500", nullptr, true, false,
     "", "", true},
    {"EmptyFileAskedByTheUser", "", "-", nullptr, true, false, "", "", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, VersionFiles, ::testing::ValuesIn(kVersionCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The box starts ticked, so Escape stores Build 80 in config.ini at once, without waiting for
// exit. The next automatic check finds nothing new.
TEST_F(OnlineChecksTest, SilencedBuildIsWrittenAtOnceAndTheNextCheckHasNothingNew)
{
    auto w = startWithVersionFile(QStringLiteral("[VerInfo]\nBuild=80\n[NewInfo]\none\ntwo\n"));
    w->StartUpdateCheck(false);
    auto *chk = waitForWindow<TFrm_chk>(w.get());
    ASSERT_NE(chk, nullptr);
    EXPECT_EQ(chk->windowTitle(), QStringLiteral("Find New Version"));
    EXPECT_EQ(chk->chk1->text(), QStringLiteral("Not hint me for this version"));
    EXPECT_EQ(chk->size(), QSize(339, 264));
    EXPECT_TRUE(chk->chk1->isChecked());
    chk->reject(); // Escape
    EXPECT_EQ(IniFile::readInteger(home() + QStringLiteral("config.ini"), QStringLiteral("CheckVer"),
                                   QStringLiteral("Build"), 0),
              80);
    EXPECT_TRUE(waitForNoWindow<TFrm_chk>(w.get()));
    w->StartUpdateCheck(false);
    EXPECT_TRUE(waitForStatus(*w, kNoNewVersion));
}

// A web GetUrl is opened as given when the user clicks the download button. A file: GetUrl is
// refused, and the download page falls back to download.html on the site.
TEST_F(OnlineChecksTest, GetItNowOpensTheDownloadPageAndOnlyWebAddressesCount)
{
    UrlRecorder opened;
    auto w = startWithVersionFile(
        QStringLiteral("[VerInfo]\nBuild=80\nGetUrl=https://get.example/vireo?x=1\n[NewInfo]\nn\n"));
    w->StartUpdateCheck(true);
    auto *chk = waitForWindow<TFrm_chk>(w.get());
    ASSERT_NE(chk, nullptr);
    QTest::mouseClick(chk->btn_get, Qt::LeftButton);
    EXPECT_TRUE(waitForNoWindow<TFrm_chk>(w.get()));
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls[0], QUrl(QStringLiteral("https://get.example/vireo?x=1")));

    // The version file is rewritten with build 81 and a file: GetUrl before the second check.
    writeSiteFile(QStringLiteral("version.ini"),
                  QStringLiteral("[VerInfo]\nBuild=81\nGetUrl=file:///etc/passwd\n[NewInfo]\nn\n"));
    w->StartUpdateCheck(true);
    chk = waitForWindow<TFrm_chk>(w.get());
    ASSERT_NE(chk, nullptr);
    EXPECT_EQ(chk->downloadPage(), s_server->url(site() + QStringLiteral("download.html")));
    dismiss(chk);
}

// A non-web address is not a base, so there is no site. The automatic check stays silent. The menu
// command shows the failure box without any request reaching the server.
TEST_F(OnlineChecksTest, WithoutMakerSiteTheAutomaticCheckStaysSilentAndTheMenuSaysSo)
{
    writeSiteFile(QStringLiteral("version.ini"), QStringLiteral("[VerInfo]\nBuild=80\n[NewInfo]\nn\n"));
    setConfig(QStringLiteral("General"), QStringLiteral("CheckNew"), QStringLiteral("1"));
    qputenv("VIREO_MAKER_SITE", "ftp://not.a.web.site/"); // not a base: as if none
    ModalAnswerer ok({QMessageBox::Ok});
    auto w = makeWindow();
    showAndSettle(*w);
    QTest::qWait(100);
    EXPECT_EQ(status(*w), QString());
    EXPECT_TRUE(ok.texts.isEmpty());
    w->ui().Checkfornewversion1->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ok.texts.isEmpty(); }, 3000));
    EXPECT_EQ(ok.texts, QStringList({kCheckFail}));
    EXPECT_TRUE(requested().isEmpty());
}

// The site comes from config.ini and names a host that exists only behind the proxy. The server,
// acting as proxy, logs that host, and the automatic check at the first show finds it.
TEST_F(OnlineChecksTest, ThroughAProxyTheSiteNeedNotBeLocal)
{
    setConfig(QStringLiteral("General"), QStringLiteral("GetNews"), QStringLiteral("0"));
    setConfig(QStringLiteral("General"), QStringLiteral("CheckNew"), QStringLiteral("1"));
    writeSiteFile(QStringLiteral("version.ini"),
                  QStringLiteral("[VerInfo]\nBuild=80\n[NewInfo]\nvia proxy\n"));
    ScopedHttpProxy proxy(s_server->proxyAddress());
    // The mirror address comes from config.ini here.
    setConfig(QStringLiteral("General"), QStringLiteral("MakerSite"),
              QStringLiteral("http://updates.vireo.test") + site());
    auto w = makeWindow();
    showAndSettle(*w); // the automatic check at the first showing
    auto *chk = waitForWindow<TFrm_chk>(w.get());
    ASSERT_NE(chk, nullptr);
    EXPECT_EQ(chk->mmo1->toPlainText(), QStringLiteral(" via proxy"));
    const QJsonArray log = s_server->requestLog();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].toObject().value(QStringLiteral("host")).toString(),
              QStringLiteral("updates.vireo.test"));
    dismiss(chk);
}

// The stalled site keeps the first check running. Two more starts make no further request. The
// user's request turns the pending automatic result into a shown window, even though the build is
// the running one.
TEST_F(OnlineChecksTest, OneCheckAtATimeAndTheUsersRequestJoinsTheRunningOne)
{
    auto w = startWithVersionFile(QStringLiteral("[VerInfo]\nBuild=79\n[NewInfo]\nn\n"),
                                  QStringLiteral("stall=1"));
    w->StartUpdateCheck(false);
    w->StartUpdateCheck(false);
    w->StartUpdateCheck(true);
    EXPECT_TRUE(w->onlineChecks()->updateCheckRunning());
    // The automatic check would say "No new version."; joined by the user's request, it shows.
    auto *chk = waitForWindow<TFrm_chk>(w.get());
    ASSERT_NE(chk, nullptr);
    EXPECT_EQ(requested(), QStringList({QStringLiteral("version.ini")}));
    dismiss(chk);
}

// A 10 ms timer must tick at least 10 times in 400 ms, proving the check does not block the event
// loop. Exit must then finish within 2 s without waiting for the server.
TEST_F(OnlineChecksTest, StalledSiteKeepsTheWindowResponsiveAndExitDoesNotWait)
{
    auto w = startWithVersionFile(QStringLiteral("[VerInfo]\nBuild=80\n[NewInfo]\nn\n"),
                                  QStringLiteral("stall=30"));
    w->StartUpdateCheck(true);
    // The event loop runs on while the server says nothing.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(10);
    QTest::qWait(400);
    EXPECT_GE(ticks, 10);
    EXPECT_EQ(status(*w), kWaiting);
    EXPECT_TRUE(w->onlineChecks()->updateCheckRunning());

    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(exitWindow(*w));
    w.reset();
    EXPECT_LT(clock.elapsed(), 2000);
    QTest::qWait(50); // nothing of the dropped check may arrive afterwards
}

// A 300 ms cap ends the stalled check with the failure box and a cleared status. With no result,
// no news check follows even though GetNews is on.
TEST_F(OnlineChecksTest, CheckEndsAtItsDeadlineAndSaysSo)
{
    setConfig(QStringLiteral("General"), QStringLiteral("GetNews"), QStringLiteral("1"));
    writeSiteFile(QStringLiteral("version.ini"), QStringLiteral("[VerInfo]\nBuild=80\n[NewInfo]\nn\n"));
    useSite(QStringLiteral("stall=30"));
    WebTextFetch::setDeadlineCap(300);
    auto w = makeWindow();
    showAndSettle(*w);
    ModalAnswerer ok({QMessageBox::Ok});
    w->StartUpdateCheck(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ok.texts.isEmpty(); }, 5000));
    EXPECT_EQ(ok.texts, QStringList({kCheckFail}));
    EXPECT_EQ(status(*w), QString());
    EXPECT_TRUE(checksIdle(*w));
    // No result, no news check.
    EXPECT_EQ(requested(), QStringList({QStringLiteral("version.ini")}));
}

// About 70 000 characters of notes exceed what the fetch accepts, so a manual check fails as if
// the file were missing.
TEST_F(OnlineChecksTest, OversizedVersionFileIsNoVersionFile)
{
    auto w = startWithVersionFile(QStringLiteral("[VerInfo]\nBuild=80\n[NewInfo]\n") +
                                  QString(70000, QLatin1Char('x')));
    ModalAnswerer ok({QMessageBox::Ok});
    w->StartUpdateCheck(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ok.texts.isEmpty(); }, 5000));
    EXPECT_EQ(ok.texts, QStringList({kCheckFail}));
}

// ---- news ----

TEST_F(OnlineChecksTest, NewsReadWithTheBoxTickedIsNotShownAgain)
{
    // Build 79 gives no new version, so the news check follows. MsgType 0 is shown. Without a Url
    // the page is news.html on the site. Closing with the box ticked sets MsgID to 5 in memory. It
    // reaches config.ini only at exit, and the next check says "No unread news."
    writeSiteFile(QStringLiteral("version.ini"), QStringLiteral("[VerInfo]\nBuild=79\n"));
    writeSiteFile(QStringLiteral("news.ini"), QStringLiteral("[Msg]\nMsgID=5\nMsgType=0\n"));
    writeSiteFile(QStringLiteral("news.html"),
                  QStringLiteral("<html><body><h1>Five</h1><p>fifth news</p></body></html>"));
    useSite();
    auto w = makeWindow();
    showAndSettle(*w);
    ASSERT_EQ(w->config().MsgID, 0);
    w->StartUpdateCheck(false);
    auto *news = waitForWindow<TFrm_news>(w.get());
    ASSERT_NE(news, nullptr);
    EXPECT_EQ(news->windowTitle(), QStringLiteral("Newsletter"));
    EXPECT_EQ(news->size(), QSize(431, 336));
    EXPECT_EQ(news->windowModality(), Qt::WindowModal);
    EXPECT_EQ(news->address(), s_server->url(site() + QStringLiteral("news.html"))); // the default page
    EXPECT_TRUE(QTest::qWaitFor([&] { return news->pageDone(); }, 5000));
    EXPECT_TRUE(news->wb1->toPlainText().contains(QStringLiteral("fifth news")));
    EXPECT_TRUE(news->chk_news->isChecked());
    QTest::mouseClick(news->btn_close, Qt::LeftButton);
    EXPECT_TRUE(waitForNoWindow<TFrm_news>(w.get()));
    EXPECT_EQ(w->config().MsgID, 5);
    // Stored at exit, not before.
    EXPECT_FALSE(IniDocument::load(home() + QStringLiteral("config.ini"))
                     .hasKey(QStringLiteral("General"), QStringLiteral("MsgID")));

    w->StartUpdateCheck(false);
    EXPECT_TRUE(waitForStatus(*w, kNoNews));
    EXPECT_EQ(w->findChild<TFrm_news *>(), nullptr);
    ASSERT_TRUE(exitWindow(*w));
    w.reset();
    EXPECT_EQ(IniFile::readInteger(home() + QStringLiteral("config.ini"), QStringLiteral("General"),
                                   QStringLiteral("MsgID"), -1),
              5);
}

// The news item names its own page. Closing with the box cleared leaves MsgID at 0, so the same
// item is offered again in the second round.
TEST_F(OnlineChecksTest, NewsClosedWithTheBoxClearedIsOfferedAgain)
{
    writeSiteFile(QStringLiteral("version.ini"), QStringLiteral("[VerInfo]\nBuild=79\n"));
    writeSiteFile(QStringLiteral("news.ini"), QStringLiteral("[Msg]\nMsgID=5\nUrl=") +
                                                  s_server->url(site() + QStringLiteral("item5.html")) +
                                                  QLatin1Char('\n'));
    writeSiteFile(QStringLiteral("item5.html"), QStringLiteral("<p>item five</p>"));
    useSite();
    auto w = makeWindow();
    showAndSettle(*w);
    for (int round = 0; round < 2; ++round) {
        w->StartUpdateCheck(false);
        auto *news = waitForWindow<TFrm_news>(w.get());
        ASSERT_NE(news, nullptr) << round;
        EXPECT_TRUE(news->address().endsWith(QStringLiteral("item5.html")));
        news->chk_news->setChecked(false);
        news->close();
        EXPECT_TRUE(waitForNoWindow<TFrm_news>(w.get()));
        EXPECT_EQ(w->config().MsgID, 0);
    }
}

struct NewsCase
{
    const char *name;
    const char *file;
    // Written to config.ini as MsgID before the window starts.
    int storedMsgID;
};

class NothingToRead : public OnlineChecksTest, public ::testing::WithParamInterface<NewsCase>
{
};

// Every case ends at the news file without opening a window: exactly two files are fetched.
TEST_P(NothingToRead, SaysNoUnreadNews)
{
    const NewsCase &c = GetParam();
    setConfig(QStringLiteral("General"), QStringLiteral("MsgID"), QString::number(c.storedMsgID));
    writeSiteFile(QStringLiteral("version.ini"), QStringLiteral("[VerInfo]\nBuild=79\n"));
    writeSiteFile(QStringLiteral("news.ini"), QString::fromLatin1(c.file));
    useSite();
    auto w = makeWindow();
    showAndSettle(*w);
    w->StartUpdateCheck(false);
    EXPECT_TRUE(waitForStatus(*w, kNoNews));
    EXPECT_TRUE(checksIdle(*w));
    EXPECT_EQ(w->findChild<TFrm_news *>(), nullptr);
    EXPECT_EQ(requested(), QStringList({QStringLiteral("version.ini"), QStringLiteral("news.ini")}));
}

// AlreadyRead repeats the stored number. MsgType 2 is never shown. MsgID 0 shows nothing. A
// missing MsgID defaults to the stored number, 4 here, so it counts as read.
INSTANTIATE_TEST_SUITE_P(Cases, NothingToRead,
                         ::testing::Values(NewsCase{"AlreadyRead", "[Msg]\nMsgID=5\n", 5},
                                           NewsCase{"DoNotShowKind", "[Msg]\nMsgID=6\nMsgType=2\n", 0},
                                           NewsCase{"NumberZero", "[Msg]\nMsgID=0\n", 3},
                                           NewsCase{"NoNumber", "[Msg]\nUrl=http://x.example/\n", 4}),
                         [](const auto &info) { return std::string(info.param.name); });

// With CheckNew off nothing is fetched at start. A failed manual check fetches no news. With
// GetNews off, a successful check stops after the version file. Turned back on, news.ini follows.
TEST_F(OnlineChecksTest, NewsFollowOnlyAVersionCheckWithAResult)
{
    writeSiteFile(QStringLiteral("version.ini"), QStringLiteral("[VerInfo]\nBuild=79\n"));
    writeSiteFile(QStringLiteral("news.ini"), QStringLiteral("[Msg]\nMsgID=0\n"));
    setConfig(QStringLiteral("General"), QStringLiteral("CheckNew"), QStringLiteral("0"));
    setConfig(QStringLiteral("General"), QStringLiteral("GetNews"), QStringLiteral("1"));
    useSite(QStringLiteral("code=404"));
    auto w = makeWindow();
    showAndSettle(*w);
    QTest::qWait(200);
    EXPECT_TRUE(requested().isEmpty()); // no automatic check, so no news either

    ModalAnswerer ok({QMessageBox::Ok});
    w->StartUpdateCheck(true); // fails: no news check follows
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ok.texts.isEmpty(); }, 3000));
    EXPECT_TRUE(checksIdle(*w));
    EXPECT_EQ(requested(), QStringList({QStringLiteral("version.ini")}));

    useSite();
    w->config().GetNews = false;
    w->StartUpdateCheck(false);
    EXPECT_TRUE(waitForStatus(*w, kNoNewVersion));
    QTest::qWait(100);
    EXPECT_EQ(requested(), QStringList({QStringLiteral("version.ini"), QStringLiteral("version.ini")}));

    w->config().GetNews = true;
    w->StartUpdateCheck(false);
    EXPECT_TRUE(waitForStatus(*w, kNoNews));
    EXPECT_EQ(requested().mid(2), QStringList({QStringLiteral("version.ini"), QStringLiteral("news.ini")}));
}

// The page refers to a stylesheet, an import, scripts, images, a frame and a link, and nests
// deeply. After layout and painting, only the three files are requested, script output never
// appears, and text past 3000 nested levels is still shown.
TEST_F(OnlineChecksTest, NewsPageLoadsNothingItRefersToAndOpensOnlyWebLinks)
{
    writeSiteFile(QStringLiteral("version.ini"), QStringLiteral("[VerInfo]\nBuild=79\n"));
    writeSiteFile(QStringLiteral("news.ini"), QStringLiteral("[Msg]\nMsgID=9\n"));
    const QString absolute = s_server->url(site() + QStringLiteral("absolute.png"));
    writeSiteFile(
        QStringLiteral("news.html"),
        QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"style.css\">"
                       "<style>@import url(\"imported.css\");</style>"
                       "<script src=\"code.js\"></script><script>document.write('SCRIPTRAN')</script>"
                       "</head><body><p>Headline</p><img src=\"picture.png\"><img src=\"%1\">"
                       "<img src=\"file:///dev/zero\"><iframe src=\"frame.html\"></iframe>"
                       "<a href=\"more.html\">more</a>%2 deep inside</body></html>")
            .arg(absolute, QStringLiteral("<table><tr><td><ul><li><div>").repeated(3000)));
    useSite();
    UrlRecorder opened;
    auto w = makeWindow();
    showAndSettle(*w);
    w->StartUpdateCheck(false);
    auto *news = waitForWindow<TFrm_news>(w.get());
    ASSERT_NE(news, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return news->pageDone(); }, 5000));
    news->wb1->viewport()->repaint(); // lay out and paint: any resource would be asked for now
    QTest::qWait(300);
    EXPECT_TRUE(news->wb1->toPlainText().contains(QStringLiteral("Headline")));
    EXPECT_TRUE(news->wb1->toPlainText().contains(QStringLiteral("deep inside")));
    EXPECT_FALSE(news->wb1->toPlainText().contains(QStringLiteral("SCRIPTRAN")));
    EXPECT_EQ(news->wb1->newsDocument()->refusedResources(), 0); // nothing was even asked for
    EXPECT_EQ(requested(), QStringList({QStringLiteral("version.ini"), QStringLiteral("news.ini"),
                                        QStringLiteral("news.html")}));

    // A relative link is resolved against the page and opened. The javascript: and file: links
    // open nothing.
    emit news->wb1->anchorClicked(QUrl(QStringLiteral("more.html")));
    emit news->wb1->anchorClicked(QUrl(QStringLiteral("javascript:alert(1)")));
    emit news->wb1->anchorClicked(QUrl(QStringLiteral("file:///etc/passwd")));
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls[0], QUrl(s_server->url(site() + QStringLiteral("more.html"))));
    news->close();
}

// The window was never closed with its box ticked, so exit writes MsgID 0.
TEST_F(OnlineChecksTest, ExitWhileTheNewsWindowIsOpenLeavesTheNumberAlone)
{
    writeSiteFile(QStringLiteral("version.ini"), QStringLiteral("[VerInfo]\nBuild=79\n"));
    writeSiteFile(QStringLiteral("news.ini"), QStringLiteral("[Msg]\nMsgID=7\n"));
    writeSiteFile(QStringLiteral("news.html"), QStringLiteral("<p>seven</p>"));
    useSite();
    auto w = makeWindow();
    showAndSettle(*w);
    w->StartUpdateCheck(false);
    ASSERT_NE(waitForWindow<TFrm_news>(w.get()), nullptr);
    ASSERT_TRUE(exitWindow(*w));
    w.reset();
    EXPECT_EQ(IniFile::readInteger(home() + QStringLiteral("config.ini"), QStringLiteral("General"),
                                   QStringLiteral("MsgID"), -1),
              0);
}

// ---- About ----

TEST_F(OnlineChecksTest, AboutShowsTheVersionAndOpensTheHomePage)
{
    // One translated caption shows that the About box uses the language. help.html in the program
    // folder gives the home link a target when no site is set.
    useLanguage(QStringLiteral("Beta"), QStringLiteral("[Translation]\nFrm_opt.btn_OK.caption=Jawohl\n"));
    writeFile(QStringLiteral("help.html"), QStringLiteral("<html></html>"));
    UrlRecorder opened;
    auto w = makeWindow();
    showAndSettle(*w);
    w->ui().Exit2->trigger(); // "&About..."
    auto *about = waitForWindow<TFrmAbout>(w.get());
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(about->size(), QSize(360, 253));
    EXPECT_EQ(about->windowModality(), Qt::WindowModal);
    EXPECT_EQ(about->parentWidget(), w.get());
    EXPECT_EQ(about->lblver->text(), QStringLiteral("Version:1.63  Build:79"));
    EXPECT_EQ(about->lbl1->text(), QStringLiteral("Vireo Video Download"));
    EXPECT_EQ(about->btnOK->text(), QStringLiteral("Jawohl"));
    EXPECT_EQ(about->img1->width(), 130);
    // Keeps its design font: not the language's Arial 8 pt of the other windows.
    EXPECT_NE(about->font().pointSize(), 8);

    // Entering the link label underlines it, and leaving removes the underline.
    EXPECT_FALSE(about->lblweb->font().underline());
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(about->lblweb, &enter);
    EXPECT_TRUE(about->lblweb->font().underline());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(about->lblweb, &leave);
    EXPECT_FALSE(about->lblweb->font().underline());

    // No maker site: the help file's section about the program.
    QTest::mouseClick(about->lblweb, Qt::LeftButton);
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls[0].fragment(), QStringLiteral("about"));
    EXPECT_TRUE(opened.urls[0].isLocalFile());
    QTest::mouseClick(about->btnOK, Qt::LeftButton);
    EXPECT_TRUE(waitForNoWindow<TFrmAbout>(w.get()));
    // Deferred deletes are delivered so the box freed with deleteLater is gone before the search.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(w->findChild<TFrmAbout *>(), nullptr); // freed after use

    // With a site set, the label shows its base address and clicking opens it. The box is parented
    // on the window passed to ShowAbout.
    qputenv("VIREO_MAKER_SITE", "https://mirror.example/vireo/");
    QWidget dropWindow;
    dropWindow.show();
    w->ShowAbout(&dropWindow);
    about = waitForWindow<TFrmAbout>(&dropWindow);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->lblweb->text(), QStringLiteral("https://mirror.example/vireo/"));
    QTest::mouseClick(about->lblweb, Qt::LeftButton);
    ASSERT_EQ(opened.urls.size(), 2);
    EXPECT_EQ(opened.urls[1], QUrl(QStringLiteral("https://mirror.example/vireo/")));
    about->reject();
}

// ---- the files ----

TEST(VersionFile, ReleaseNotesAreEveryLineOfTheFirstSectionUpToItsEqualsSign)
{
    // The section name matches regardless of case, so [newinfo] is read and the later [NewInfo] is
    // ignored. Comments and blank lines are skipped, lines are trimmed, and only the text before
    // '=' counts. "=only value" gives no note, and duplicates are kept. CRLF endings and spaces
    // around '=' are accepted, and the missing GetUrl takes the given default.
    const QString text =
        QStringLiteral("[VerInfo]\r\nBuild = 80\r\n[newinfo]\r\n; a comment\r\n\r\n"
                       "  First line  \r\nSecond=with value\r\nFirst line\r\n=only value\r\n"
                       "Third [x]\r\n[Other]\r\nnot a note\r\n[NewInfo]\r\nlater section\r\n");
    EXPECT_EQ(SectionLineKeys(text, QStringLiteral("NewInfo")),
              QStringList({QStringLiteral("First line"), QStringLiteral("Second"),
                           QStringLiteral("First line"), QStringLiteral("Third [x]")}));
    const TVersionFile file = ParseVersionFile(text, 79, QStringLiteral("http://d.example/"));
    EXPECT_EQ(file.Build, 80);
    EXPECT_EQ(file.GetUrl, QStringLiteral("http://d.example/"));
    EXPECT_TRUE(file.Version.isEmpty());
}

// A non-numeric or overflowing Build falls back to the running build, 79. A javascript: GetUrl
// falls back to the default. A Version with letters is refused and left empty, while "1.7" is
// kept.
TEST(VersionFile, DefaultsAndRefusedValues)
{
    const struct
    {
        const char *text;
        qint64 build;
        const char *url;
        const char *version;
    } cases[] = {
        {"", 79, "http://default.example/d", ""},
        {"[VerInfo]\nBuild=eighty\n", 79, "http://default.example/d", ""},
        {"[VerInfo]\nBuild=99999999999\n", 79, "http://default.example/d", ""},
        {"[VerInfo]\nGetUrl=javascript:alert(1)\n", 79, "http://default.example/d", ""},
        {"[VerInfo]\nGetUrl=https://ok.example/get\nVersion=1.7\n", 79, "https://ok.example/get", "1.7"},
        {"[VerInfo]\nVersion=1.7-beta\n", 79, "http://default.example/d", ""},
    };
    for (const auto &c : cases) {
        const TVersionFile f =
            ParseVersionFile(QString::fromLatin1(c.text), 79, QStringLiteral("http://default.example/d"));
        EXPECT_EQ(f.Build, c.build) << c.text;
        EXPECT_EQ(f.GetUrl, QString::fromLatin1(c.url)) << c.text;
        EXPECT_EQ(f.Version, QString::fromLatin1(c.version)) << c.text;
    }
}

TEST(VersionFile, VersionsCompareNumberByNumber)
{
    const struct
    {
        const char *a, *b;
        int expected;
    } cases[] = {
        {"1.10", "1.9", 1},          {"1.9", "1.10", -1},
        {"1.6.3.79", "1.6.3.79", 0}, {"1.6.3", "1.6.3.0", 0},
        {"1.6.3.80", "1.6.3.79", 1}, {"2", "1.99.99", 1},
        {"01.010", "1.10", 0},       {"1.123456789012345678901", "1.123456789012345678900", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CompareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.expected)
            << c.a << " " << c.b;
    TVersionFile file;
    file.Build = 100;
    EXPECT_TRUE(IsNewerVersion(file, 99, QStringLiteral("1.6.3.99"))); // not "100" < "99" as text
    file.Version = QStringLiteral("1.6.3.9");
    EXPECT_FALSE(IsNewerVersion(file, 99, QStringLiteral("1.6.3.99")));
}

TEST(NewsFile, DefaultsAndRefusedValues)
{
    // Empty text keeps the given MsgID 4, type 0 and the default page. A non-numeric MsgID and a
    // file: Url fall back to those defaults, while MsgType 2 is kept.
    const TNewsFile none = ParseNewsFile(QString(), 4, QStringLiteral("http://n.example/news.html"));
    EXPECT_EQ(none.MsgID, 4);
    EXPECT_EQ(none.MsgType, 0);
    EXPECT_EQ(none.Url, QStringLiteral("http://n.example/news.html"));
    const TNewsFile bad = ParseNewsFile(QStringLiteral("[Msg]\nMsgID=x\nMsgType=2\nUrl=file:///etc/passwd\n"),
                                        4, QStringLiteral("http://n.example/news.html"));
    EXPECT_EQ(bad.MsgID, 4);
    EXPECT_EQ(bad.MsgType, 2);
    EXPECT_EQ(bad.Url, QStringLiteral("http://n.example/news.html"));
}

struct PageCase
{
    const char *name;
    const char *html;
    const char *shown;
};

void PrintTo(const PageCase &c, std::ostream *os)
{
    *os << c.name;
}

class NewsPages : public ::testing::TestWithParam<PageCase>
{
};

// Relative links are resolved against the page address passed here.
TEST_P(NewsPages, AreShownFlatWithTheirTextAndWebLinksOnly)
{
    EXPECT_EQ(SimplifyNewsPage(QString::fromUtf8(GetParam().html),
                               QUrl(QStringLiteral("https://m.example/n/page.html"))),
              QString::fromUtf8(GetParam().shown));
}

// h1 becomes h2, runs of whitespace collapse, and each block goes on its own line. Nested styles
// are split so each run carries its own tags. Links are resolved and quoted, and javascript: links
// or links without href become text. Heads, styles, scripts (even holding "</p>"), frames, images,
// svg and comments vanish with their content, while noscript text stays. Table cells join per row
// with spaces, list items get bullets, stray '<' is escaped, an unclosed tag is dropped and a
// quoted '>' does not end a tag.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewsPages,
    ::testing::Values(
        PageCase{"Paragraphs", "<html><body><h1>Title</h1><p>One\n  two</p><p>Three</p></body></html>",
                 "<h2>Title</h2>\n<p>One two</p>\n<p>Three</p>\n"},
        PageCase{"Styles", "<p>a <b>bold <i>both</i></b> <u>under</u>line</p>",
                 "<p>a <b>bold </b><b><i>both</i></b> <u>under</u>line</p>\n"},
        PageCase{"Links",
                 "<p><a href=\"more.html?a=1&amp;b=2\">more</a> <a href='javascript:alert(1)'>js</a> "
                 "<a href=http://x.example/>x</a> <a>none</a></p>",
                 "<p><a href=\"https://m.example/n/more.html?a=1&amp;b=2\">more</a> js <a "
                 "href=\"http://x.example/\">x</a> none</p>\n"},
        PageCase{"DroppedWithContent",
                 "<head><title>T</title><style>p{}</style><script>var a = '</p>';</script></head>"
                 "<p>kept<iframe src=x>frame text</iframe><img src=a.png><svg><text>s</text></svg></p>"
                 "<!-- <p>comment</p> --><noscript>plain</noscript>",
                 "<p>kept</p>\n<p>plain</p>\n"},
        PageCase{"TablesAndLists",
                 "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table><ul><li>one<li>two</ul>",
                 "<p>a b</p>\n<p>c</p>\n<p>\u2022 one</p>\n<p>\u2022 two</p>\n"},
        PageCase{"TextThatLooksLikeMarkup", "<p>1 < 2 &amp; 3 > 2<br>next</p><",
                 "<p>1 &lt; 2 &amp; 3 > 2<br>next</p>\n<p>&lt;</p>\n"},
        PageCase{"UnclosedTagRunsToTheEnd", "<p>before<a href=\"x", "<p>before</p>\n"},
        PageCase{"QuotedGreaterThan", "<p><a title=\"a>b\" href=\"n.html\">n</a></p>",
                 "<p><a href=\"https://m.example/n/n.html\">n</a></p>\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// 20000 nested levels come out with no table and no doubled bold. The third argument caps the
// text: 500 characters are cut to 100 and the paragraph is closed.
TEST(NewsPage, DeepNestingComesOutFlatAndLongPagesAreCut)
{
    const QString deep =
        QStringLiteral("<table><tr><td><div><ul><li><b>").repeated(20000) + QStringLiteral("end");
    const QString shown = SimplifyNewsPage(deep, QUrl());
    EXPECT_FALSE(shown.contains(QStringLiteral("<table")));
    EXPECT_FALSE(shown.contains(QStringLiteral("<b><b>")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("end</b></p>\n")));
    const QString longPage = QStringLiteral("<p>") + QString(500, QLatin1Char('x'));
    EXPECT_EQ(SimplifyNewsPage(longPage, QUrl(), 100),
              QStringLiteral("<p>") + QString(100, QLatin1Char('x')) + QStringLiteral("</p>\n"));
}

// Each line costs the viewer's layout about as much as a hundred characters: a page of nothing but
// line breaks, list items or one-letter paragraphs held the window for tens of seconds.
TEST(NewsPage, PagesOfEmptyLinesAreCutAtALineBudget)
{
    // Each flood produces more than 1000 lines but at most 25000, and the page still starts with
    // its first paragraph.
    struct
    {
        const char *name;
        QString page;
    } const floods[] = {
        {"breaks", QStringLiteral("<p>top") + QStringLiteral("<br>").repeated(500000)},
        {"paragraphs", QStringLiteral("<p>top</p>") + QStringLiteral("<p>x").repeated(300000)},
        {"items", QStringLiteral("<p>top</p><ul>") + QStringLiteral("<li>").repeated(300000)},
    };
    for (const auto &flood : floods) {
        SCOPED_TRACE(flood.name);
        const QString shown = SimplifyNewsPage(flood.page, QUrl());
        EXPECT_TRUE(shown.startsWith(QStringLiteral("<p>top")));
        const qsizetype lines = shown.count(QStringLiteral("<br>")) + shown.count(QStringLiteral("<p>"));
        EXPECT_GT(lines, 1000);
        EXPECT_LE(lines, 25000);
    }
    // The fourth argument is the line budget. A budget of 3 keeps a, b and c, whether they are
    // split by breaks or by paragraphs, and drops everything after them.
    EXPECT_EQ(SimplifyNewsPage(QStringLiteral("<p>a<br>b<br>c<p>d<p>e"), QUrl(), 1000, 3),
              QStringLiteral("<p>a<br>b<br>c</p>\n"));
    EXPECT_EQ(SimplifyNewsPage(QStringLiteral("<p>a<p>b<p>c<br>d"), QUrl(), 1000, 3),
              QStringLiteral("<p>a</p>\n<p>b</p>\n<p>c</p>\n"));
}

// Loopback addresses anywhere in 127.x, localhost, any *.localhost host and ::1 count as reachable
// without a network. With a proxy set, any host does. Only http and https with a host count as web
// addresses.
TEST(WebTextFetchReach, LoopbackHostsAndProxiedAddressesNeedNoNetwork)
{
    for (const char *address : {"http://127.0.0.1:9/", "http://127.200.0.1/", "http://localhost/",
                                "http://[::1]/", "https://maker.localhost/"})
        EXPECT_TRUE(WebTextFetch::canReach(QUrl(QString::fromLatin1(address)))) << address;
    ScopedHttpProxy proxy(QStringLiteral("http://127.0.0.1:9"));
    EXPECT_TRUE(WebTextFetch::canReach(QUrl(QStringLiteral("http://maker.vireo.test/"))));
    EXPECT_FALSE(WebTextFetch::isWebAddress(QStringLiteral("ftp://127.0.0.1/")));
    EXPECT_FALSE(WebTextFetch::isWebAddress(QStringLiteral("http:///nohost")));
}

// A base must be http or https with a host, end in a slash, and carry no query and no user info.
// File addresses are the base with the name appended. Without a slash there is no base, and with a
// folder that holds no help file the Support page is empty too.
TEST(MakerSiteBase, OnlyWebAddressesEndingInASlashAreBases)
{
    const struct
    {
        const char *base;
        bool valid;
    } cases[] = {
        {"https://mirror.example/vireo/", true},
        {"http://127.0.0.1:8080/", true},
        {"http://mirror.example/vireo", false},
        {"ftp://mirror.example/", false},
        {"file:///tmp/", false},
        {"https:///", false},
        {"http://a.example/?x=/", false},
        {"http://user:pw@a.example/", false},
        {"", false},
        {"javascript:alert(1)//", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MakerSite::isValidBase(QString::fromLatin1(c.base)), c.valid) << c.base;
    const MakerSite site(QStringLiteral("https://m.example/v/"));
    EXPECT_EQ(site.versionFile(), QStringLiteral("https://m.example/v/version.ini"));
    EXPECT_EQ(site.newsFile(), QStringLiteral("https://m.example/v/news.ini"));
    EXPECT_EQ(site.page(MakerSite::Page::Home), QUrl(QStringLiteral("https://m.example/v/")));
    EXPECT_EQ(site.page(MakerSite::Page::Download),
              QUrl(QStringLiteral("https://m.example/v/download.html")));
    const MakerSite none(QStringLiteral("http://m.example/v"), QStringLiteral("/nonexistent/"));
    EXPECT_FALSE(none.hasBase());
    EXPECT_TRUE(none.versionFile().isEmpty());
    EXPECT_TRUE(none.page(MakerSite::Page::Support).isEmpty()); // no help file either
}

} // namespace
