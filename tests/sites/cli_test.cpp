#include "sitesfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <functional>
#include <sys/types.h>

namespace {

struct CliRun
{
    int exitCode = -1;
    QStringList out, err; // lines
};

class Cli : public SitesTest
{
protected:
    static void start(QProcess &proc, const QStringList &args, const QStringList &extraEnv = {})
    {
        // The program's own files (config.ini) go to a scratch folder, not beside the executable.
        static QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VIREO_HOME", home.path());
        // Under the leak checker, keep its statistics out of the stderr the tests read.
        if (env.contains("LSAN_OPTIONS"))
            env.insert("LSAN_OPTIONS", env.value("LSAN_OPTIONS") + ":print_suppressions=0");
        for (const QString &pair : extraEnv)
            env.insert(pair.section('=', 0, 0), pair.section('=', 1));
        proc.setProcessEnvironment(env);
        proc.start(VIREO_CLI_PATH, args);
    }
    static CliRun run(const QStringList &args, const QStringList &extraEnv = {})
    {
        QProcess proc;
        start(proc, args, extraEnv);
        EXPECT_TRUE(proc.waitForFinished(60000));
        return collect(proc);
    }
    // Waits until the test web server has seen a request for `host`.
    static bool runUntilLogged(const QString &host)
    {
        for (int i = 0; i < 3000; ++i) {
            if (!requests(host).isEmpty())
                return true;
            QThread::msleep(10);
        }
        return false;
    }
    static CliRun collect(QProcess &proc)
    {
        CliRun r;
        r.exitCode = proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
        r.out = QString::fromUtf8(proc.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        r.err = QString::fromUtf8(proc.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
        return r;
    }
};

TEST_F(Cli, SearchPrintsOneLinePerMatchAndTheStatusTexts)
{
    const CliRun r = run({"search", "google", "  n2  ", "--pages", "2"});
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.out.size(), 4);
    EXPECT_EQ(r.out[0], "Clip 101 & friends\tN/A\thttp://video.google.com/videoplay?docid=101\t"
                        "http://video.google.com/videodownload/101.mp4");
    EXPECT_EQ(r.err, QStringList({"Parse page 1...", "Parse page 2...", "Search Done"}));
    // The keyword was trimmed.
    EXPECT_EQ(requests("video.google.com").first(), "/videosearch?q=n2&hl=en&sitesearch=video.google.com");
}

TEST_F(Cli, SearchShowsDescriptions)
{
    const CliRun r = run({"search", "youtube", "n1", "--pages", "1"});
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.out.size(), 1);
    EXPECT_TRUE(r.out[0].startsWith(
        "Clip 101 & friends\tAbout \"101\"  now\thttp://www.youtube.com/watch?v=yt101\t"));
}

TEST_F(Cli, FailuresAbortTheRunAndSetTheExitCode)
{
    struct Case
    {
        QStringList args;
        int exitCode;
        QStringList err;
        int lines;
    } cases[] = {
        {{"search", "youtube", "nomatch1", "--pages", "2"},
         1,
         {"Parse page 1...", "Can not parse search result.", "Parse page 2...", "Aborted"},
         0},
        {{"search", "myvideo", "empty1"},
         1,
         {"Get search result failure, please check your network connection.", "Aborted"},
         0},
        // A failure after a match: the match counts, the run is aborted.
        {{"search", "metacafe", "nomatch2 n1", "--pages", "3"},
         0,
         {"Parse page 1...", "Parse page 2...", "Can not parse search result.", "Parse page 3...", "Aborted"},
         1},
        {{"search", "tudou", "n1", "--pages", "0"}, 0, {"Search Done"}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.args.join(' ')));
        const CliRun r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out.size(), c.lines);
    }
}

TEST_F(Cli, ControlCharactersFromAPageNeverReachTheTerminal)
{
    // The title carries ESC ] 0 ; ... BEL (a terminal retitle), a zero byte and a C1 control; the play
    // and media addresses an ESC [ 2 J (clear screen).
    QProcess proc;
    start(proc, {"search", "google", "ctl n1", "--pages", "1"});
    ASSERT_TRUE(proc.waitForFinished(60000));
    const QByteArray out = proc.readAllStandardOutput();
    EXPECT_EQ(out, "Clip 101]0;owned & friends\tN/A\thttp://video.google.com/videoplay?docid=101\\x1b[2J\t"
                   "http://video.google.com/videodownload/101\\x1b[2J.mp4\n");
    for (const char c : out)
        EXPECT_TRUE(c == '\t' || c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
}

TEST_F(Cli, SearchRefusesBadArguments)
{
    for (const QStringList &args : {QStringList{"search", "youku", "x"}, QStringList{"search", "google"},
                                    QStringList{"search", "google", "x", "--pages", "-1"},
                                    QStringList{"search", "google", "x", "--hd"}})
        EXPECT_EQ(run(args).exitCode, 2) << qPrintable(args.join(' '));
    EXPECT_TRUE(s_server->requestLog().isEmpty());
}

TEST_F(Cli, TudouHighDefinition)
{
    const CliRun r = run({"search", "tudou", "n1", "--pages", "1", "--hd"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(requests("so.tudou.com"), QStringList({"/isearch.do?kw=n1&high=1"}));
}

TEST_F(Cli, InterruptStopsTheSearchAtOnce)
{
    QProcess proc;
    // The result page trickles in at two bytes a second (minutes for the whole page); Ctrl-C during it
    // stops the search without waiting for the page or the pages after it.
    start(proc, {"search", "google", "n1&rate=2", "--pages", "2"});
    ASSERT_TRUE(proc.waitForStarted());
    ASSERT_TRUE(runUntilLogged("video.google.com"));
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(proc.processId()), SIGINT);
    ASSERT_TRUE(proc.waitForFinished(30000));
    EXPECT_LT(clock.elapsed(), 30000);
    const CliRun r = collect(proc);
    EXPECT_EQ(r.exitCode, 130);
    EXPECT_EQ(r.err, QStringList({"Aborting...", "Aborted"}));
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_EQ(requests("video.google.com").filter("/videosearch").size(), 1);
}

TEST_F(Cli, TheSettingsFileBoundsAPageThatTrickles)
{
    // The result page trickles in at two bytes a second (minutes for the whole page); the settings
    // file's "Page Time Out" of one second ends the fetch as a failure long before.
    QTemporaryDir home;
    QFile config(home.filePath("config.ini"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("[General]\nPage Time Out=1\n");
    config.close();
    QProcess proc;
    start(proc, {"search", "google", "n1&rate=2", "--pages", "1"}, {"VIREO_HOME=" + home.path()});
    ASSERT_TRUE(proc.waitForFinished(60000));
    const CliRun r = collect(proc);
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_FALSE(r.err.isEmpty());
    EXPECT_TRUE(r.err.first().startsWith("vireo-cli search: Operation timed out after "))
        << qPrintable(r.err.join('|'));
    EXPECT_TRUE(r.out.isEmpty());
}

TEST_F(Cli, ResolvePrintsTheMediaAddress)
{
    const CliRun ok = run({"resolve", "HTTP://WWW.YOUTUBE.COM/watch?v=yt5"});
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_EQ(ok.out,
              QStringList({"http://www.youtube.com/get_video?video_id=yt5&l=120&t=OEgsToPDskK&sk=syt5"}));

    for (const char *page : {"www.youtube.com/watch?v=yt5", "http://www.tudou.com/programs/view/td1/",
                             "http://www.youtube.com/watch?v=yt5-nodl"}) {
        const CliRun r = run({"resolve", page});
        EXPECT_EQ(r.exitCode, 1) << page;
        EXPECT_EQ(r.err, QStringList({"Can not get download URL."})) << page;
        EXPECT_TRUE(r.out.isEmpty());
    }
}

TEST_F(Cli, ResolveAndGetFetchSecurePages)
{
    // No real network: the secure request goes to the test server as its proxy, which cannot tunnel,
    // so the fetch fails in transport; an address refused by the scheme test would say "Can not get
    // download URL." instead.
    QTemporaryDir dir;
    const QString proxy = "https_proxy=" + s_server->proxyAddress();
    for (const QStringList &args :
         {QStringList{"resolve", "HTTPS://WWW.YOUTUBE.COM/watch?v=yt5"},
          QStringList{"get", "https://www.myvideo.de/watch/1/x", "--dir", dir.path()}}) {
        const CliRun r = run(args, {proxy});
        EXPECT_EQ(r.exitCode, 1) << qPrintable(args[1]);
        ASSERT_EQ(r.err.size(), 1) << qPrintable(r.err.join('|'));
        EXPECT_TRUE(r.err[0].startsWith("vireo-cli " + args[0] + ": ")) << qPrintable(r.err[0]);
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

struct GetCase
{
    const char *pageURL;
    const char *name; // nullptr: none given
    const char *file; // "*" + extension: eight random letters
    int kind;         // the transfer: 0/2 ranged parts, 1/3 one request
};

TEST_F(Cli, GetResolvesThenDownloadsUnderTheNewTaskName)
{
    const GetCase cases[] = {
        {"http://www.myvideo.de/watch/101/Clip", nullptr, "101.flv", 2},
        {"http://www.myvideo.de/watch/102/Clip", "my.video-1", "myvideo1.flv", 2},
        // Google Video media: ".mp4"; the automatic name keeps only the letters of "7.mp4".
        {"http://video.google.com/videoplay?docid=7", nullptr, "7mp4.mp4", 0},
        // No name in a get_video address: random letters; one request.
        {"HTTP://WWW.YOUTUBE.COM/watch?v=yt7", nullptr, "*.flv", 1},
        {"http://www.break.com/index/cat", "a:b", "*.flv", 2},
    };
    for (const GetCase &c : cases) {
        SCOPED_TRACE(c.pageURL);
        QTemporaryDir dir;
        QStringList args{"get", c.pageURL, "--dir", dir.path()};
        if (c.name)
            args << "--name" << c.name;
        s_server->clearLog();
        const CliRun r = run(args);
        EXPECT_EQ(r.exitCode, 0);
        const QStringList files = QDir(dir.path()).entryList(QDir::Files);
        ASSERT_EQ(files.size(), 1) << qPrintable(files.join(' '));
        const QString file = files.first();
        if (QString(c.file).startsWith('*'))
            EXPECT_TRUE(
                QRegularExpression("^[a-z]{8}\\" + QString(c.file).mid(1) + "$").match(file).hasMatch())
                << qPrintable(file);
        else
            EXPECT_EQ(file, c.file);
        EXPECT_EQ(r.out, QStringList({dir.filePath(file)}));
        QFile f(dir.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), generatedBytes(0, 40000));
        // Ranged parts or one whole request, by the site kind of the media address.
        bool ranged = false;
        for (const QJsonValue &v : s_server->requestLog())
            ranged = ranged || !v.toObject()["range"].toString().isEmpty();
        EXPECT_EQ(ranged, c.kind == 0 || c.kind == 2);
    }
}

TEST_F(Cli, ResolveAndGetAnyPageWithAVideo)
{
    // A page of no known site: the media address comes from its markup, relative to the page; the page's
    // title names the file when the address gives no name.
    const auto page = [this](const QString &html) {
        return "http://videos.example.org/text?body=" + QString::fromLatin1(QUrl::toPercentEncoding(html));
    };
    const QString named = page("<title>Fox</title><video><source src=\"/gen/40000/fox.webm\"></video>");
    const CliRun r = run({"resolve", named});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, QStringList({"http://videos.example.org/gen/40000/fox.webm"}));
    EXPECT_EQ(r.err, QStringList({"Title: Fox"}));

    const struct
    {
        QString pageURL;
        const char *file;
    } cases[] = {
        {named, "foxwebm.flv"},
        {page("<meta property=\"og:title\" content=\"Red Fox\"><meta property=\"og:video\" "
              "content=\"/gen/40000/\">"),
         "Red Fox.flv"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        QTemporaryDir dir;
        const CliRun g = run({"get", c.pageURL, "--dir", dir.path()});
        EXPECT_EQ(g.exitCode, 0) << qPrintable(g.err.join('|'));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({c.file}));
        QFile f(dir.filePath(c.file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), generatedBytes(0, 40000));
    }

    // A page that names no video ends as a page of no known site always did.
    const CliRun none = run({"resolve", page("<title>Text only</title><a href=\"/clip.html\">x</a>")});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err, QStringList({"Can not get download URL."}));
}

// The demo video site (scripts/run --demo): the test web server in its demo mode answers every site of
// the program with clips made by the ffmpeg tool; one-second clips here, made when first asked for.
class DemoSite : public Cli
{
protected:
    static void SetUpTestSuite()
    {
        Cli::SetUpTestSuite();
        s_clips = std::make_unique<QTemporaryDir>();
        s_demo = std::make_unique<TestWebServer>(
            QString(),
            QStringList{"--demo", s_clips->path(), "--demo-seconds", "1", "--demo-rate", "0", "--demo-lazy"});
    }
    static void TearDownTestSuite()
    {
        s_demo.reset();
        s_clips.reset();
        Cli::TearDownTestSuite();
    }
    static CliRun runDemo(const QStringList &args)
    {
        return run(args, {"http_proxy=" + s_demo->proxyAddress(), "HTTP_PROXY=" + s_demo->proxyAddress()});
    }
    // The bytes of the demo clip whose result id ends the address, in the container its site uses.
    static QByteArray clipBytes(const QString &mediaURL, bool mp4)
    {
        const QString id = QRegularExpression("(?:/|%20|yt)1(\\d\\d)(?:\\.|&)").match(mediaURL).captured(1);
        QFile f(s_clips->filePath(QString("clip%1-1s.%2").arg(id, mp4 ? "mp4" : "flv")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static inline std::unique_ptr<QTemporaryDir> s_clips;
    static inline std::unique_ptr<TestWebServer> s_demo;
};

struct DemoCase
{
    const char *site;
    bool getByPage; // `get` on the play address; else `fetch` of the media address (Tudou pages are
                    // resolved by the search alone)
    bool mp4;
};

TEST_F(DemoSite, EverySiteSearchesResolvesAndDownloadsAClip)
{
    const DemoCase cases[] = {
        {"google", true, true},   {"youtube", true, false},  {"tudou", false, false},
        {"myvideo", true, false}, {"metacafe", true, false},
    };
    for (const DemoCase &c : cases) {
        SCOPED_TRACE(c.site);
        // Any keyword, German and Chinese ones too, lists clips; two pages give twelve different ones.
        const CliRun search = runDemo({"search", c.site, QString::fromUtf8("Kühe's 熊猫"), "--pages", "2"});
        EXPECT_EQ(search.exitCode, 0) << qPrintable(search.err.join('|'));
        ASSERT_EQ(search.out.size(), 12) << qPrintable(search.err.join('|'));
        QSet<QString> ids;
        for (const QString &line : search.out) {
            const QStringList f = line.split('\t');
            ASSERT_EQ(f.size(), 4) << qPrintable(line);
            EXPECT_FALSE(f[0].isEmpty());
            if (f[1] != "N/A") { // the sites with descriptions echo the keyword
                EXPECT_TRUE(f[1].endsWith(QString::fromUtf8("found for “Kühe's 熊猫”"))) << qPrintable(f[1]);
            }
            EXPECT_TRUE(f[3].startsWith("http://")) << qPrintable(line);
            ids.insert(idOf(f[2]));
        }
        EXPECT_EQ(ids.size(), 12) << "twelve different clips";
        const QStringList first = search.out.first().split('\t');

        QTemporaryDir dir;
        const CliRun get = c.getByPage ? runDemo({"get", first[2], "--dir", dir.path()})
                                       : runDemo({"fetch", first[3], "--dir", dir.path()});
        ASSERT_EQ(get.exitCode, 0) << qPrintable(get.err.join('|'));
        ASSERT_FALSE(get.out.isEmpty());
        QFile file(get.out.last());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(get.out.last());
        const QByteArray bytes = file.readAll();
        EXPECT_EQ(bytes, clipBytes(first[3], c.mp4));
        EXPECT_TRUE(c.mp4 ? bytes.mid(4, 4) == "ftyp" : bytes.startsWith("FLV"))
            << qPrintable(get.out.last());
    }
    // The titles are the clips' own, not the test sites' made-up ones.
    const CliRun titles = runDemo({"search", "google", "a", "--pages", "2"});
    QSet<QString> seen;
    for (const QString &line : titles.out)
        seen.insert(line.section('\t', 0, 0));
    EXPECT_FALSE(seen.contains("Clip 101 & friends"));
    EXPECT_EQ(seen.size(), 12);
}

struct DemoPagesCase
{
    const char *site;
    int pages;  // --pages; 0: not given (the default)
    bool ended; // the last page asked for holds no result, as at a site whose results ran out
};

// A demo search ends as a finished search for every number of pages the options offer (the default
// too), listing every clip once, and only a search asking for more pages than the site has meets the
// end of its results.
TEST_F(DemoSite, ASearchEndsDoneForEveryPageCountTheOptionsOffer)
{
    const DemoPagesCase cases[] = {
        {"google", 0, false},   {"youtube", 0, false}, {"tudou", 0, false},   {"myvideo", 0, false},
        {"metacafe", 0, false}, {"google", 10, false}, {"youtube", 11, true},
    };
    for (const DemoPagesCase &c : cases) {
        SCOPED_TRACE(std::string(c.site) + " " + std::to_string(c.pages));
        QStringList args{"search", c.site, "Berlin"};
        if (c.pages > 0)
            args << "--pages" << QString::number(c.pages);
        const CliRun search = runDemo(args);
        EXPECT_EQ(search.exitCode, 0);
        QStringList expected;
        for (int page = 1; page <= (c.pages > 0 ? c.pages : 5); ++page)
            expected << QString("Parse page %1...").arg(page);
        if (c.ended)
            expected << "Can not parse search result."
                     << "Aborted";
        else
            expected << "Search Done";
        EXPECT_EQ(search.err, expected);
        QSet<QString> ids;
        for (const QString &line : search.out)
            ids.insert(idOf(line.section('\t', 2, 2)));
        EXPECT_EQ(search.out.size(), 20) << "every clip once";
        EXPECT_EQ(ids.size(), 20);
    }
}

TEST_F(DemoSite, ADownloadedClipConverts)
{
    const CliRun search = runDemo({"search", "google", "convert me", "--pages", "1"});
    ASSERT_FALSE(search.out.isEmpty());
    QTemporaryDir dir;
    const CliRun get = runDemo({"get", search.out.first().section('\t', 2, 2), "--dir", dir.path()});
    ASSERT_EQ(get.exitCode, 0) << qPrintable(get.err.join('|'));
    const CliRun convert = run({"convert", get.out.last(), "--format", "3gp"});
    ASSERT_EQ(convert.exitCode, 0) << qPrintable(convert.err.join('|'));
    EXPECT_GT(QFileInfo(convert.out.last()).size(), 0);
}

// The demo site's own life: it ends with the program it serves and leaves no clip half made.
class DemoSiteLife : public ::testing::Test
{
protected:
    // Whether process `pid` has ended (gone, or a zombie nobody reaps).
    static bool ended(qint64 pid)
    {
        QFile stat(QString("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray text = stat.readAll();
        return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
    }
    static bool waitUntil(const std::function<bool()> &condition, int ms = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > ms)
                return false;
            QThread::msleep(20);
        }
        return true;
    }
    // The processes whose command line names `text`.
    static QStringList processesNaming(const QString &text)
    {
        QStringList found;
        for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
            QFile cmdline("/proc/" + pid + "/cmdline");
            if (pid.toLongLong() > 0 && cmdline.open(QIODevice::ReadOnly) &&
                cmdline.readAll().contains(text.toUtf8()) && !ended(pid.toLongLong()))
                found << pid;
        }
        return found;
    }
    static QStringList scratchFolders(const QString &folder)
    {
        return QDir(folder).entryList({".making-*"}, QDir::Dirs | QDir::Hidden);
    }
};

TEST_F(DemoSiteLife, EndsWithTheProgramThoughAChildOfTheProgramHoldsItsInput)
{
    // As scripts/run starts it: the program (here a shell) holds the write end of the site's input
    // and starts a child that inherits it (a player, a file manager), then ends before that child.
    QTemporaryDir clips;
    const QString script = QString(R"(
exec 9> >(exec python3 "$1" --demo "$2" --demo-lazy > "$2/port")
echo "server $!"
sleep 60 <&- >/dev/null 2>&1 &
echo "child $!"
for _ in $(seq 300); do [ -s "$2/port" ] && exit 0; sleep 0.1; done
exit 1)");
    QProcess program;
    program.start("bash", {"-c", script, "bash", VIREO_TEST_SERVER_SCRIPT, clips.path()});
    ASSERT_TRUE(program.waitForFinished(40000));
    const QStringList lines = QString::fromUtf8(program.readAllStandardOutput()).split('\n');
    ASSERT_GE(lines.size(), 2);
    const qint64 server = lines[0].section(' ', 1).toLongLong(),
                 child = lines[1].section(' ', 1).toLongLong();
    ASSERT_GT(server, 0);
    ASSERT_GT(child, 0);
    EXPECT_EQ(program.exitCode(), 0) << "the demo site did not start";
    EXPECT_TRUE(waitUntil([&] { return ended(server); })) << "the demo site outlived its program";
    ::kill(pid_t(server), SIGKILL);
    ::kill(pid_t(child), SIGKILL);
}

TEST_F(DemoSiteLife, AClipBeingMadeStopsWhenTheSiteEndsAndLeavesNoScratch)
{
    QTemporaryDir clips;
    // The scratch folder of a demo site killed while it made a clip (its process is gone).
    QProcess gone;
    gone.start("sh", {"-c", "echo $$"});
    ASSERT_TRUE(gone.waitForFinished(10000));
    const QString deadPid = QString::fromUtf8(gone.readAllStandardOutput()).trimmed();
    const QString stale = clips.filePath(".making-" + deadPid + "-abc");
    ASSERT_TRUE(QDir().mkpath(stale));
    QFile(stale + "/clip.flv").open(QIODevice::WriteOnly);

    // Long clips, all made at start: the first one is still being made when the site ends.
    auto site = std::make_unique<TestWebServer>(QString(),
                                                QStringList{"--demo", clips.path(), "--demo-seconds", "600"});
    EXPECT_FALSE(QFileInfo::exists(stale)) << "a dead site's scratch folder stays";
    ASSERT_TRUE(waitUntil([&] { return !scratchFolders(clips.path()).isEmpty(); }));
    site.reset();
    EXPECT_TRUE(waitUntil([&] { return processesNaming(clips.path()).isEmpty(); }, 5000))
        << "the clip maker goes on after the site ended: "
        << qPrintable(processesNaming(clips.path()).join(' '));
    EXPECT_TRUE(scratchFolders(clips.path()).isEmpty()) << qPrintable(scratchFolders(clips.path()).join(' '));
    EXPECT_TRUE(QDir(clips.path()).entryList({"clip*"}, QDir::Files).isEmpty());
}

TEST_F(Cli, GetWithoutAMediaAddressDownloadsNothing)
{
    QTemporaryDir dir;
    for (const char *page : {"http://www.youtube.com/watch?v=yt7-nodl", "www.myvideo.de/watch/1/x"}) {
        const CliRun r = run({"get", page, "--dir", dir.path()});
        EXPECT_EQ(r.exitCode, 1) << page;
        EXPECT_EQ(r.err, QStringList({"Can not get download URL."})) << page;
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

} // namespace
