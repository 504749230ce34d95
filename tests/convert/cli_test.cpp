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
    ::unlink(raw.constData()); // a name the test folder's clean-up cannot spell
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

// vireo-cli only picks the program that runs the command (vireo-cli-media for convert and probe,
// vireo-cli-net for the rest) and becomes it. Each case starts it from a folder of its own, holding
// a copy of vireo-cli and links to the programs named in `beside` (by their link, as a user's ~/bin
// would), or straight from the build.
struct LauncherCase
{
    const char *name;
    std::vector<const char *> beside; // empty: run the build's own vireo-cli
    bool throughLink;                 // run a link to the copy, placed in another folder
    std::vector<const char *> args;   // "CLIP" stands for TestMedia::clip()
    int exitCode;
    const char *outHas; // standard output contains it ("": is empty)
    const char *errHas; // standard error contains it ("": is empty)
};

void PrintTo(const LauncherCase &c, std::ostream *os)
{
    *os << c.name;
}

class LauncherTest : public ::testing::TestWithParam<LauncherCase>
{
};

TEST_P(LauncherTest, HandsTheCommandToTheProgramThatRunsIt)
{
    const LauncherCase &c = GetParam();
    QString program = QStringLiteral(VIREO_CLI_PATH);
    if (!c.beside.empty() || c.throughLink) {
        const QString dir = TestMedia::freshFolder(QStringLiteral("launcher_") + QLatin1String(c.name));
        const QString built = QFileInfo(program).absolutePath();
        program = dir + QStringLiteral("/vireo-cli");
        ASSERT_TRUE(QFile::copy(QStringLiteral(VIREO_CLI_PATH), program));
        QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
        for (const char *name : c.beside)
            ASSERT_TRUE(QFile::link(built + QLatin1Char('/') + QLatin1String(name),
                                    dir + QLatin1Char('/') + QLatin1String(name)));
        if (c.throughLink) {
            const QString bin =
                TestMedia::freshFolder(QStringLiteral("launcher_bin_") + QLatin1String(c.name));
            ASSERT_TRUE(QFile::link(program, bin + QStringLiteral("/vireo-cli")));
            program = bin + QStringLiteral("/vireo-cli");
        }
    }
    QStringList args;
    for (const char *a : c.args)
        args.append(qstrcmp(a, "CLIP") == 0 ? TestMedia::clip() : QString::fromUtf8(a));
    QProcess p;
    p.start(program, args);
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), c.exitCode) << err.toStdString();
    if (*c.outHas)
        EXPECT_TRUE(out.contains(QString::fromUtf8(c.outHas))) << out.toStdString();
    else
        EXPECT_TRUE(out.isEmpty()) << out.toStdString();
    if (*c.errHas)
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.errHas))) << err.toStdString();
    else
        EXPECT_TRUE(err.isEmpty()) << err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Commands, LauncherTest,
    ::testing::Values(
        LauncherCase{"Version", {}, false, {"--version"}, 0, "Vireo Video Download ", ""},
        LauncherCase{"HelpListsEveryCommand", {}, false, {"--help"}, 0, "  probe FILE\n", ""},
        LauncherCase{"NoCommand", {}, false, {}, 2, "", "Usage: vireo-cli "},
        LauncherCase{"UnknownCommand", {}, false, {"probes"}, 2, "", "vireo-cli: unknown command 'probes'"},
        // From another folder through a link: the programs are found beside the file, not the link.
        LauncherCase{"ProbeThroughALink",
                     {"vireo-cli-media", "vireo-cli-net"},
                     true,
                     {"probe", "CLIP"},
                     0,
                     "Duration: 2.000 s",
                     ""},
        LauncherCase{"VersionThroughALink",
                     {"vireo-cli-media", "vireo-cli-net"},
                     true,
                     {"--version"},
                     0,
                     "Vireo Video Download ",
                     ""},
        // The media commands do not pass through the other program (nor load its libraries).
        LauncherCase{"ProbeNeedsOnlyTheMediaProgram",
                     {"vireo-cli-media"},
                     false,
                     {"probe", "CLIP"},
                     0,
                     "Duration: 2.000 s",
                     ""},
        // An output mode may come before the command.
        LauncherCase{"JsonProbeNeedsOnlyTheMediaProgram",
                     {"vireo-cli-media"},
                     false,
                     {"--json", "probe", "CLIP"},
                     0,
                     "\"type\":\"result\"",
                     ""},
        LauncherCase{"OtherCommandsNeedTheNetProgram",
                     {"vireo-cli-media"},
                     false,
                     {"--version"},
                     1,
                     "",
                     "vireo-cli-net: No such file or directory"}),
    [](const auto &info) { return std::string(info.param.name); });

// Each program loads only the libraries its commands need: the launcher runs before every command,
// a conversion to an audio format needs neither the filter library (about 40 ms of loading, as much
// as the rest of a short audio conversion) nor libcurl, the download and site commands no FFmpeg
// library.
TEST(Cli, EachProgramLoadsOnlyWhatItsCommandsNeed)
{
    struct Case
    {
        const char *program;
        const char *absent;
    };
    const Case cases[] = {{"vireo-cli", "libQt6Core.so"},    {"vireo-cli", "libavformat.so"},
                          {"vireo-cli", "libcurl.so"},       {"vireo-cli-media", "libavfilter.so"},
                          {"vireo-cli-media", "libcurl.so"}, {"vireo-cli-net", "libavformat.so"},
                          {"vireo-cli-net", "libavcodec.so"}};
    const QString folder = QFileInfo(QStringLiteral(VIREO_CLI_PATH)).absolutePath();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.program) + " without " + c.absent);
        // The dynamic loader lists what the program loads, and stops before running it.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        p.start(folder + QLatin1Char('/') + QLatin1String(c.program), {});
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString loaded = QString::fromUtf8(p.readAllStandardOutput());
        ASSERT_TRUE(loaded.contains(QLatin1String("libc.so"))) << loaded.toStdString();
        EXPECT_FALSE(loaded.contains(QLatin1String(c.absent))) << loaded.toStdString();
    }
}

} // namespace
