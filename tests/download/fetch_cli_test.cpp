/*
 * Runs the command-line program's fetch subcommand as a child process against a local test web
 * server and checks what it prints, what it leaves in its working folder, which byte ranges it
 * asks the server for and which exit code it returns. The fixture starts each child with an
 * isolated home folder and a temporary working folder, and the server's request log is cleared
 * before every test. The signal and kill tests stop a run part-way, then run the same command
 * again and check that the second run asks only for the bytes the segment file did not record.
 */
#include "downloadtestutil.h"
#include "inifile.h"
#include "partialfile.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

// Each test gets its own fresh dir and home temporary folders. The one web server is shared by the
// whole suite.
class FetchCli : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_server = std::make_unique<TestWebServer>(); }
    static void TearDownTestSuite() { s_server.reset(); }
    // Clearing the log here makes loggedRanges count only requests made by the current test.
    void SetUp() override { s_server->clearLog(); }
    static QString url(const QString &p) { return s_server->url(p); }

    // Exit code, standard output and standard error of one finished run. code stays -1 when the
    // child did not exit normally.
    struct Result
    {
        int code = -1;
        QString out;
        QString err;
    };

    // Starts the child without waiting for it to end. The signal tests use this to act while data
    // is still flowing.
    std::unique_ptr<QProcess> launch(const QStringList &args)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the child's home at a throwaway folder, so no settings outside the test are read
        // or written.
        env.insert("VIREO_HOME", home.path());
        p->setProcessEnvironment(env);
        // The automatic name is resolved against the working directory, so downloads land in dir
        // unless --dir is given.
        p->setWorkingDirectory(dir.path());
        p->start(VIREO_CLI_PATH, QStringList{"fetch"} + args);
        // Waiting for the start makes processId() valid before a test sends a signal.
        p->waitForStarted();
        return p;
    }

    Result finish(QProcess &p)
    {
        // Allows up to two minutes, enough for the rate-limited downloads below.
        p.waitForFinished(120000);
        Result r;
        // A child killed by a signal it did not handle counts as a crash and gives -1. The signal
        // test therefore passes only if the child catches the signal and exits normally with its
        // own code.
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    Result run(const QStringList &args)
    {
        auto p = launch(args);
        return finish(*p);
    }

    QString file(const QString &name) const { return dir.filePath(name); }

    static std::unique_ptr<TestWebServer> s_server;
    QTemporaryDir dir;
    QTemporaryDir home;
};
std::unique_ptr<TestWebServer> FetchCli::s_server;

TEST_F(FetchCli, DownloadsIntoTheCurrentFolderUnderTheAutomaticName)
{
    const Result r = run({url("/gen/2000000/clip.flv")});
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    // Only the last line of standard output is checked, and it must be the absolute path of the
    // finished file.
    const QStringList lines = r.out.trimmed().split('\n');
    EXPECT_EQ(lines.last(), QDir(dir.path()).absoluteFilePath("clip.flv"));
    EXPECT_TRUE(readAll(file("clip.flv")) == generatedBytes(0, 2000000));
    // A finished download leaves neither its partial file nor its segment file behind.
    EXPECT_FALSE(QFileInfo::exists(file("clip.flv.bkd")));
    EXPECT_FALSE(QFileInfo::exists(file("clip.flv.cfg")));
}

TEST_F(FetchCli, NameFolderAndKindOptions)
{
    QDir(dir.path()).mkdir("out");
    const Result r =
        run({url("/gen/300000/x.bin"), "--dir", file("out"), "--name", "my file.bin", "--kind", "3"});
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out.trimmed(), QDir(file("out")).absoluteFilePath("my file.bin"));
    EXPECT_TRUE(readAll(file("out/my file.bin")) == generatedBytes(0, 300000));
    // An empty entry is a request sent without a Range header, so kind 3 fetched the document in a
    // single request.
    EXPECT_EQ(loggedRanges(*s_server, "/gen/300000"), QStringList({""})); // one whole request

    // Without --name the address's file name is cleaned as a typed name would be.
    const Result a = run({url("/gen/1000/x.bin")});
    ASSERT_EQ(a.code, 0) << qPrintable(a.err);
    // The expectation shows the dot in "x.bin" dropped and ".flv" appended.
    EXPECT_EQ(QFileInfo(a.out.trimmed()).fileName(), "xbin.flv");
}

TEST_F(FetchCli, RefusesANameWithAFolder)
{
    // Exit code 2 is the refusal of a bad option, apart from 1, which the failure test below gets
    // for a failed download.
    const Result r = run({url("/gen/1000/x.flv"), "--name", "../evil.flv"});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    // Also checks the parent of the working folder, where "../" would have put the file.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(dir.path()).dir().filePath("evil.flv")));
}

TEST_F(FetchCli, ANameClashNeverReportsAFileItDidNotWrite)
{
    // "(1)v.flv" is someone else's file; "v.flv.bkd" is held by another task (this process).
    writeAll(file("(1)v.flv"), "unrelated");
    // held keeps the unnumbered partial name busy for as long as this test runs.
    auto held = PartialFile::open(file("v.flv.bkd"), PartialFile::Create);
    const Result r = run({url("/gen/300000/v.flv"), "--name", "v.flv"});
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    // The plain name is passed over because its partial file is held, and "(1)" because its final
    // file exists, so the run ends at "(2)".
    EXPECT_EQ(r.out.trimmed(), QDir(dir.path()).absoluteFilePath("(2)v.flv"));
    EXPECT_TRUE(readAll(file("(2)v.flv")) == generatedBytes(0, 300000));
    EXPECT_EQ(readAll(file("(1)v.flv")), "unrelated");
    EXPECT_FALSE(QFileInfo::exists(file("(2)v.flv.bkd")));
}

TEST_F(FetchCli, ANameTooLongForItsFilesIsCutKeepingItsExtension)
{
    // Each of these characters is three bytes in UTF-8, so 100 of them plus ".flv" is 304 bytes.
    const QString name = QString(100, QChar(0x4E2D)) + ".flv"; // 304 bytes
    const Result r = run({url("/gen/1000/x.flv"), "--name", name});
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    // The cut keeps 80 characters, 244 bytes with the extension. That is the MaxTaskFileNameBytes
    // limit the job tests check.
    EXPECT_EQ(QFileInfo(r.out.trimmed()).fileName(), QString(80, QChar(0x4E2D)) + ".flv");
}

TEST_F(FetchCli, FailurePrintsTheLogAndExitsOne)
{
    // status=404 makes the server answer with that status. The failure reason goes to standard
    // error, and nothing goes to standard output.
    const Result r = run({url("/gen/1000/gone.flv?status=404")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("Download failed error code:404 Reason:Not Found")) << qPrintable(r.err);
    EXPECT_TRUE(r.out.isEmpty());
}

TEST_F(FetchCli, SignalsStopAndSaveAndTheSameCommandContinues)
{
    struct Case
    {
        int signal;
        int code;
    };
    // Expected codes follow the shell convention of 128 plus the signal number: 15 for SIGTERM, 2
    // for SIGINT.
    for (const Case k : {Case{SIGTERM, 143}, Case{SIGINT, 130}}) {
        // Emptying the folder keeps the second case from finding the first case's files.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        // rate= slows the server so the signal arrives mid-transfer.
        const QStringList args = {url("/gen/4000000/sig.flv?rate=400000")};
        auto p = launch(args);
        // Wait until data is flowing.
        ASSERT_TRUE(runUntil([&] { return QFileInfo(file("sig.flv.bkd")).size() > 1000000; }));
        ::kill(pid_t(p->processId()), k.signal);
        const Result stopped = finish(*p);
        EXPECT_EQ(stopped.code, k.code);
        // Stopping on a signal must write the segment file before exiting.
        ASSERT_TRUE(QFileInfo::exists(file("sig.flv.cfg")));
        const IniDocument cfg = IniDocument::load(file("sig.flv.cfg"));
        qint64 recorded = 0;
        // Sums the received byte counts of the sections Job0 to Job9. A missing section adds 0.
        for (int i = 0; i < 10; ++i)
            recorded += cfg.readInt64(QString("Job%1").arg(i), "RecSize", 0);
        EXPECT_GT(recorded, 0);

        s_server->clearLog();
        // The same arguments run again must continue from the saved segments and produce the whole
        // document.
        const Result again = run(args);
        ASSERT_EQ(again.code, 0) << qPrintable(again.err);
        EXPECT_TRUE(readAll(file("sig.flv")) == generatedBytes(0, 4000000));
        qint64 asked = 0;
        for (const QString &r : loggedRanges(*s_server, "/gen/4000000"))
            if (!r.isEmpty())
                asked += r.mid(r.indexOf('-') + 1).toLongLong() - rangeStart(r) + 1;
        // The +10 allows one extra byte for each of the at most ten parts.
        EXPECT_LE(asked, 4000000 - recorded + 10); // only what was missing
    }
}

TEST_F(FetchCli, KilledProcessResumesFromTheLastSavedSegments)
{
    // SIGKILL cannot be caught, so only a segment file saved periodically during the run survives.
    const QStringList args = {url("/gen/6000000/kill.flv?rate=100000")};
    auto p = launch(args);
    // The segment file is rewritten every few seconds while the task runs.
    ASSERT_TRUE(runUntil([&] {
        return QFileInfo::exists(file("kill.flv.cfg")) &&
               IniDocument::load(file("kill.flv.cfg")).readInt64("Job0", "RecSize", 0) > 0;
    }));
    // Killed once Job0 shows some progress on disk.
    p->kill();
    p->waitForFinished();
    // What the last segment file recorded is not asked for again, in any part.
    const IniDocument cfg = IniDocument::load(file("kill.flv.cfg"));
    qint64 recorded = 0;
    for (int i = 0; i < 10; ++i)
        recorded += cfg.readInt64(QString("Job%1").arg(i), "RecSize", 0);
    ASSERT_GT(recorded, 0);
    // Only the resumed run's requests are counted below.
    s_server->clearLog();
    const Result again = run(args);
    ASSERT_EQ(again.code, 0) << qPrintable(again.err);
    EXPECT_TRUE(readAll(file("kill.flv")) == generatedBytes(0, 6000000));
    qint64 asked = 0;
    for (const QString &r : loggedRanges(*s_server, "/gen/6000000"))
        if (!r.isEmpty())
            asked += r.mid(r.indexOf('-') + 1).toLongLong() - rangeStart(r) + 1;
    EXPECT_LE(asked, 6000000 - recorded + 10); // each part's range ends one past its own end at most
}

} // namespace
