// vireo-cli convert and probe, run as a user would.
#include "media.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct CliRun
{
    int exitCode = -1;
    QString out, err;
};

// `maxFileBytes`: the program may write no file larger than that (as on a disk that fills).
// `sizeSignal`: the child starts with the system's default for the signal such a write raises (the
// program is killed unless it ignores it), else it starts with the signal ignored.
CliRun runCli(const QStringList &args, rlim_t maxFileBytes = RLIM_INFINITY, bool sizeSignal = false)
{
    QProcess p;
    if (maxFileBytes != RLIM_INFINITY)
        p.setChildProcessModifier([maxFileBytes, sizeSignal] {
            std::signal(SIGXFSZ, sizeSignal ? SIG_DFL : SIG_IGN); // ignored: the write fails with EFBIG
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

// Runs vireo-cli with arguments given as raw bytes (QProcess would take them as text).
CliRun runCliRaw(const std::vector<QByteArray> &args, const QString &dir)
{
    const QByteArray program(VIREO_CLI_PATH);
    std::vector<QByteArray> owned{program};
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (QByteArray &a : owned)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const QByteArray outPath = QFile::encodeName(dir + QStringLiteral("/stdout.txt"));
    const QByteArray errPath = QFile::encodeName(dir + QStringLiteral("/stderr.txt"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    CliRun r;
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid)
        return r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    QFile out(QFile::decodeName(outPath)), err(QFile::decodeName(errPath));
    if (out.open(QIODevice::ReadOnly))
        r.out = QString::fromUtf8(out.readAll());
    if (err.open(QIODevice::ReadOnly))
        r.err = QString::fromUtf8(err.readAll());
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

TEST(Cli, ConvertUnderAFileSizeLimitFailsWithTheEngineTextInsteadOfBeingKilled)
{
    // A limit on file sizes (ulimit -f) makes a write past it raise a signal that ends the process
    // by default: the conversion must fail with its own text, not vanish leaving a cut file.
    const QString dir = TestMedia::freshFolder(QStringLiteral("cli_size_signal"));
    const QString input = TestMedia::copyInto(TestMedia::clip(), dir);
    const CliRun r = runCli({"convert", input, "--format", "AVI"}, 16 * 1024, true);
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    const QString last = r.err.trimmed().split(QLatin1Char('\n')).last();
    EXPECT_TRUE(last.contains(QLatin1String("File too large"))) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
}

TEST(Cli, ConvertOnADiskWithNoRoomLeavesNoEmptyFile)
{
    // Nothing of the output reaches the disk: the failure is reported and the empty file goes, so
    // it does not push the next attempt to "clip(1).avi".
    const QString dir = TestMedia::freshFolder(QStringLiteral("cli_no_room"));
    const QString input = TestMedia::copyInto(TestMedia::clip(), dir);
    const CliRun r = runCli({"convert", input, "--format", "AVI"}, 0);
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.trimmed().split(QLatin1Char('\n')).last().contains(QLatin1String("File too large")))
        << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/clip.avi")));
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

TEST(Cli, ANameThatIsNotUtf8IsRefusedRatherThanTakenForAnother)
{
    // "caf\xe9.mp4" (Latin-1) read as text becomes "caf\ufffd.mp4": another file, here a decoy.
    const QString dir = TestMedia::freshFolder(QStringLiteral("cli_not_utf8"));
    const QByteArray raw = QFile::encodeName(dir) + QByteArray("/caf\xe9.mp4");
    const QString decoy = dir + QStringLiteral("/caf\ufffd.mp4");
    ASSERT_TRUE(QFile::copy(TestMedia::clip(), decoy));
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    for (const char *command : {"probe", "convert"}) {
        SCOPED_TRACE(command);
        std::vector<QByteArray> args{command, raw};
        if (qstrcmp(command, "convert") == 0)
            args.insert(args.end(), {"--format", "MP3"});
        const CliRun r = runCliRaw(args, dir);
        EXPECT_EQ(r.exitCode, 2) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String("not valid UTF-8"))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/caf\ufffd.mp3"))) << "the decoy was converted";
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
