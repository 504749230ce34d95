// vireo-cli convert and probe, run as a user would.
#include "media.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

struct CliRun
{
    int exitCode = -1;
    QString out, err;
};

// `maxFileBytes` > 0: the program may write no file larger than that (as on a disk that fills).
CliRun runCli(const QStringList &args, rlim_t maxFileBytes = 0)
{
    QProcess p;
    if (maxFileBytes > 0)
        p.setChildProcessModifier([maxFileBytes] {
            std::signal(SIGXFSZ, SIG_IGN); // a refused write then fails with EFBIG
            const rlimit limit{maxFileBytes, maxFileBytes};
            setrlimit(RLIMIT_FSIZE, &limit);
        });
    p.start(QStringLiteral(VIREO_CLI_PATH), args);
    CliRun r;
    if (!p.waitForFinished(120000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

TEST(Cli, ConvertPrintsTheOutputPathLast)
{
    const QString dir = TestMedia::freshFolder(QStringLiteral("cli_convert"));
    const QString input = TestMedia::copyInto(TestMedia::clip(), dir);
    const CliRun r = runCli({"convert", input, "--format", "3gp", "--channels", "stereo"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString expected = dir + QStringLiteral("/clip.3gp");
    EXPECT_EQ(r.out.trimmed().split(QLatin1Char('\n')).last(), expected);
    EXPECT_TRUE(r.err.contains(QLatin1String("Progress"))) << r.err.toStdString();
    EXPECT_GT(QFileInfo(expected).size(), 0);
}

TEST(Cli, ConvertFailureGivesTheEngineText)
{
    const QString dir = TestMedia::freshFolder(QStringLiteral("cli_fail"));
    const QString input = TestMedia::copyInto(TestMedia::tone(), dir);
    const CliRun r = runCli({"convert", input, "--format", "DVD"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.trimmed(), QStringLiteral("frame_rate is invalid."));
    EXPECT_TRUE(r.out.isEmpty());
}

TEST(Cli, ConvertFailingWhileRunningAlwaysGivesTheEngineText)
{
    // The failure text and the end of the job come from the worker thread; the program must print
    // the text every time, whichever thread runs first.
    const QString dir = TestMedia::freshFolder(QStringLiteral("cli_run_fail"));
    const QString input = TestMedia::copyInto(TestMedia::clip(), dir);
    const QString output = dir + QStringLiteral("/clip.avi");
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        QFile::remove(output);
        const CliRun r = runCli({"convert", input, "--format", "AVI"}, 16 * 1024);
        EXPECT_EQ(r.exitCode, 1);
        const QString last = r.err.trimmed().split(QLatin1Char('\n')).last();
        EXPECT_TRUE(last.contains(QLatin1String("File too large"))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}

TEST(Cli, ProbeAndConvertTakeAColonInTheName)
{
    // "a:b.mp4" is a file, not an address of a protocol named "a".
    const QString dir = TestMedia::freshFolder(QStringLiteral("cli_colon"));
    const QString input = dir + QStringLiteral("/a:b.mp4");
    ASSERT_TRUE(QFile::copy(TestMedia::clip(), input));
    CliRun r = runCli({"probe", input});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QLatin1String("Duration: 2.000 s"))) << r.out.toStdString();
    r = runCli({"convert", input, "--format", "MP3"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.trimmed(), dir + QStringLiteral("/a:b.mp3"));
    EXPECT_GT(QFileInfo(dir + QStringLiteral("/a:b.mp3")).size(), 0);
}

TEST(Cli, ConvertRejectsUnknownChoices)
{
    const CliRun r = runCli({"convert", TestMedia::clip(), "--format", "AVI", "--rate", "12345"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(QLatin1String("--rate"))) << r.err.toStdString();
}

TEST(Cli, ProbePrintsDurationAndSizeOrTheError)
{
    const QString clip = TestMedia::clip();
    CliRun r = runCli({"probe", clip});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("Duration: 2.000 s\nSize: %1 bytes\n").arg(QFileInfo(clip).size()));

    const QString missing = TestMedia::folder() + QStringLiteral("/nothing.flv");
    r = runCli({"probe", missing});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.trimmed(), missing + QStringLiteral(": no such file or directory"));
}

TEST(Cli, MediaCommandsWithoutTheirHelperProgramFailClearly)
{
    // vireo-cli hands convert and probe to vireo-cli-media beside it; a copy without it must say so.
    const QString dir = TestMedia::freshFolder(QStringLiteral("cli_no_helper"));
    const QString lone = dir + QStringLiteral("/vireo-cli");
    ASSERT_TRUE(QFile::copy(QStringLiteral(VIREO_CLI_PATH), lone));
    QFile::setPermissions(lone, QFile::permissions(lone) | QFileDevice::ExeOwner);
    QProcess p;
    p.start(lone, {QStringLiteral("probe"), TestMedia::clip()});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(err.contains(QLatin1String("cannot run")) && err.contains(QLatin1String("vireo-cli-media")))
        << err.toStdString();
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
}

} // namespace
