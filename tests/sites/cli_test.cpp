#include "sitesfixture.h"

#include <QProcess>

#include <csignal>

namespace {

struct CliRun
{
    int exitCode = -1;
    QStringList out, err; // lines
};

class Cli : public SitesTest
{
protected:
    static CliRun run(const QStringList &args)
    {
        QProcess proc;
        proc.start(VIREO_CLI_PATH, args);
        EXPECT_TRUE(proc.waitForFinished(60000));
        return collect(proc);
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

TEST_F(Cli, InterruptAbortsAsCancelDoes)
{
    QProcess proc;
    // Every result page takes a second to come; the run is interrupted during page 1 of 2.
    proc.start(VIREO_CLI_PATH, {"search", "google", "n1&stall=1", "--pages", "2"});
    ASSERT_TRUE(proc.waitForStarted());
    QByteArray err;
    while (!err.contains("Parse page 1") && proc.waitForReadyRead(30000))
        err += proc.readAllStandardError();
    ::kill(pid_t(proc.processId()), SIGINT);
    ASSERT_TRUE(proc.waitForFinished(60000));
    const CliRun r = collect(proc);
    const QStringList errLines = QString::fromUtf8(err).split('\n', Qt::SkipEmptyParts) + r.err;
    EXPECT_TRUE(errLines.contains("Aborting..."));
    EXPECT_TRUE(errLines.contains("Parse page 2...")); // the remaining page is still fetched
    EXPECT_EQ(errLines.last(), "Aborted");
}

TEST_F(Cli, ResolvePrintsTheMediaAddress)
{
    const CliRun ok = run({"resolve", "HTTP://WWW.YOUTUBE.COM/watch?v=yt5"});
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_EQ(ok.out,
              QStringList({"http://www.youtube.com/get_video?video_id=yt5&l=120&t=OEgsToPDskK&sk=syt5"}));

    for (const char *page :
         {"www.youtube.com/watch?v=yt5", "https://www.youtube.com/watch?v=yt5",
          "http://www.tudou.com/programs/view/td1/", "http://www.youtube.com/watch?v=yt5-nodl"}) {
        const CliRun r = run({"resolve", page});
        EXPECT_EQ(r.exitCode, 1) << page;
        EXPECT_EQ(r.err, QStringList({"Can not get download URL."})) << page;
        EXPECT_TRUE(r.out.isEmpty());
    }
}

} // namespace
