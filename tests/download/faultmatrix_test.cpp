// The fault matrix: `vireo-cli fetch` against each fault of the network and the disk, for each kind of
// transfer (ranged parts; one request). Every row names its expected end: the exit code, the last line
// on stderr, the files left in the folder, and the exact bytes where it succeeds. Whatever is left
// must be what a later start can trust: recorded segments hold the document's bytes, and a one-request
// partial file holds a beginning of the document.

#include "downloadtestutil.h"
#include "inifile.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <ostream>
#include <sys/resource.h>

namespace {

enum class Disk {
    Fine,
    Full,          // no file of the process may grow past DiskLimit bytes
    FolderRemoved, // the save folder is removed once data has arrived
};
constexpr rlim_t DiskLimit = 100000;

struct FaultRow
{
    const char *name;
    int kind;         // 2: ranged parts; 3: one request
    const char *path; // on the test server; every row has its own address
    Disk disk;
    int exitCode;     // 0 done, 1 failed
    const char *line; // a failed run's last line on stderr; FOLDER stands for the save folder
    const char *left; // the folder's files at the end, sorted, separated by blanks
    qint64 size;      // a finished file holds exactly the first `size` bytes of the document
    // Where the files left are continued from, without the fault, by the same command (none: not run).
    // The document's first bytes, recorded as received, are not asked for again.
    const char *then = nullptr;
};

// A failing row is named by its name, not by its bytes.
void PrintTo(const FaultRow &row, std::ostream *os)
{
    *os << row.name;
}

class FaultMatrix : public ::testing::TestWithParam<FaultRow>
{
protected:
    static void SetUpTestSuite() { s_server = std::make_unique<TestWebServer>(); }
    static void TearDownTestSuite() { s_server.reset(); }

    // Starts `vireo-cli fetch` of the server's `path` into `folder` as "clip.flv".
    void start(QProcess &p, const QString &path, int kind, const QString &folder, Disk disk)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VIREO_HOME", home.path());
        p.setProcessEnvironment(env);
        if (disk == Disk::Full) {
            // A file size limit plays the full disk: writes past it fail with EFBIG. The signal that
            // would end the process is ignored, as a full disk sends none.
            p.setChildProcessModifier([] {
                const rlimit limit{DiskLimit, DiskLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
                ::signal(SIGXFSZ, SIG_IGN);
            });
        }
        // Failing parts ask again after 20, 40, 80, 160 ms and give up at the fifth failure in a row:
        // more than the faults a row that ends in success serves to all its parts together (at most
        // four), so which part meets them, in whatever order the load makes, cannot decide the row.
        p.start(VIREO_CLI_PATH, {"fetch", s_server->url(path), "--dir", folder, "--name", "clip.flv",
                                 "--kind", QString::number(kind), "--retries", "5", "--retry-delay", "20"});
        ASSERT_TRUE(p.waitForStarted());
    }

    // The same command on the row's healthy address `then` finishes what was left, byte-exact, and
    // asks for none of the first bytes the segment file records again.
    void continueWithoutFault(const FaultRow &row, const QString &folder);

    static std::unique_ptr<TestWebServer> s_server;
    QTemporaryDir dir;
    QTemporaryDir home;
};
std::unique_ptr<TestWebServer> FaultMatrix::s_server;

// The folder's files (partial, segment and state files included), sorted.
QString filesIn(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.sort();
    return names.join(' ');
}

// The name of the hold a row's address asks for ("hold_body=NAME"), or "".
QString holdName(const QString &path)
{
    const qsizetype at = path.indexOf(QLatin1String("hold_body="));
    return at < 0 ? QString() : path.mid(at + 10).section(QLatin1Char('&'), 0, 0);
}

// Every byte the segment file says was received is the document's byte in the partial file.
void expectSegmentsHoldTheDocument(const QString &segmentFile, const QByteArray &partial)
{
    const IniDocument doc = IniDocument::load(segmentFile);
    const QStringList sections = doc.sections();
    ASSERT_FALSE(sections.isEmpty());
    for (const QString &section : sections) {
        const qint64 begin = doc.readInt64(section, "BeginSize", -1);
        const qint64 received = doc.readInt64(section, "RecSize", -1);
        ASSERT_GE(begin, 0) << qPrintable(section);
        ASSERT_GE(received, 0) << qPrintable(section);
        if (received > 0) {
            ASSERT_LE(begin + received, partial.size()) << qPrintable(section);
        }
        EXPECT_TRUE(partial.mid(begin, received) == generatedBytes(begin, received)) << qPrintable(section);
    }
}

void FaultMatrix::continueWithoutFault(const FaultRow &row, const QString &folder)
{
    QProcess again;
    start(again, row.then, row.kind, folder, Disk::Fine);
    ASSERT_TRUE(again.waitForFinished(60000));
    EXPECT_EQ(again.exitCode(), 0) << again.readAllStandardError().constData();
    EXPECT_TRUE(readAll(folder + "/clip.flv") == generatedBytes(0, row.size));
    EXPECT_EQ(filesIn(folder), "clip.flv");
    const QString thenPath = QString(row.then).section('?', 0, 0);
    const QStringList ranges = loggedRanges(*s_server, thenPath);
    EXPECT_FALSE(ranges.isEmpty());
    // Only the first request asks without a range: the document is not fetched whole again.
    EXPECT_LE(ranges.count(QString()), 1) << qPrintable(ranges.join(' '));
    for (const QString &range : ranges)
        EXPECT_NE(rangeStart(range), 0) << qPrintable(ranges.join(' '));
}

TEST_P(FaultMatrix, EndsAsExpected)
{
    const FaultRow &row = GetParam();
    const QString folder = dir.filePath("save");
    ASSERT_TRUE(QDir().mkpath(folder));

    QProcess p;
    start(p, row.path, row.kind, folder, row.disk);
    const QString hold = holdName(row.path);
    if (row.disk == Disk::FolderRemoved) {
        const bool arrived = runUntil([&] { return QFileInfo(folder + "/clip.flv.bkd").size() > 0; }, 30000);
        const bool removed = arrived && QDir(folder).removeRecursively();
        s_server->release(hold); // the held answers go on, into a folder that is gone
        ASSERT_TRUE(arrived);
        ASSERT_TRUE(removed);
    }
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit) << qPrintable(err);
    EXPECT_EQ(p.exitCode(), row.exitCode) << qPrintable(err);
    if (row.exitCode == 0) {
        EXPECT_EQ(out, QDir(folder).absoluteFilePath("clip.flv"));
        EXPECT_TRUE(readAll(folder + "/clip.flv") == generatedBytes(0, row.size));
    } else {
        EXPECT_TRUE(out.isEmpty()) << qPrintable(out);
        const QStringList lines = err.split('\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.last().trimmed(), QString(row.line).replace("FOLDER", folder)) << qPrintable(err);
    }
    EXPECT_EQ(filesIn(folder), QString(row.left)) << qPrintable(err);

    const QByteArray partial = readAll(folder + "/clip.flv.bkd");
    if (QFileInfo::exists(folder + "/clip.flv.cfg")) {
        expectSegmentsHoldTheDocument(folder + "/clip.flv.cfg", partial);
    } else if (row.kind == 3) {
        EXPECT_TRUE(partial == generatedBytes(0, partial.size()));
    }

    if (row.then)
        continueWithoutFault(row, folder);
}

#define ROW(...)                                                                                             \
    FaultRow                                                                                                 \
    {                                                                                                        \
        __VA_ARGS__                                                                                          \
    }

INSTANTIATE_TEST_SUITE_P(
    Fetch, FaultMatrix,
    ::testing::Values(
        // Ranged parts.
        ROW("PartsCutMidPart", 2, "/gen/1000000/cut2.flv?cut=30000&cut_times=4", Disk::Fine, 0, "",
            "clip.flv", 1000000),
        ROW("PartsServerErrorThenSuccess", 2, "/rangefail/300000/e2.flv?range_status=500&range_times=4",
            Disk::Fine, 0, "", "clip.flv", 300000),
        ROW("PartsServerErrorOnFirstRequest", 2, "/gen/300000/e2p.flv?status=500&fail_times=1", Disk::Fine, 1,
            "Download failed error code:500 Reason:Internal Server Error", "", 0),
        ROW("PartsForbidden", 2, "/gen/300000/f2.flv?status=403", Disk::Fine, 1,
            "Download failed error code:403 Reason:Forbidden", "", 0),
        ROW("PartsForbiddenToParts", 2, "/rangefail/300000/f2p.flv?range_status=403", Disk::Fine, 1,
            "Download failed error code:403 Reason:Forbidden", "", 0),
        ROW("PartsRedirectLoop", 2, "/loop/l2.flv", Disk::Fine, 1,
            "Download failed error code:47 Reason:Download failed", "", 0),
        ROW("PartsRangeIgnored", 2, "/gen/1000000/ign2.flv?ignore_range=1", Disk::Fine, 0, "", "clip.flv",
            1000000),
        ROW("PartsRangesNotOffered", 2, "/gen/1000000/nar2.flv?no_accept_ranges=1", Disk::Fine, 0, "",
            "clip.flv", 1000000),
        ROW("PartsLengthGrows", 2, "/resized/1000000/1200000/grow2.flv", Disk::Fine, 1,
            "Download failed error code:-1 Reason:The document changed on the server", "", 0),
        ROW("PartsLengthShrinks", 2, "/resized/1000000/600000/shrink2.flv", Disk::Fine, 1,
            "Download failed error code:-1 Reason:The document changed on the server", "", 0),
        ROW("PartsClosedAfterHeaders", 2, "/gen/300000/hdr2.flv?cut=0&cut_times=4", Disk::Fine, 0, "",
            "clip.flv", 300000),
        ROW("PartsDiskFull", 2, "/gen/300000/full2.flv", Disk::Full, 1,
            "Download failed error code:-1 Reason:Cannot write file: File too large",
            "clip.flv.bkd clip.flv.cfg", 300000, "/gen/300000/full2then.flv"),
        ROW("PartsFolderRemoved", 2, "/gen/2000000/gone2.flv?hold_body=gone2&stall_after=100000",
            Disk::FolderRemoved, 1,
            "vireo-cli: the partial file \"FOLDER/clip.flv.bkd\" is missing or not a regular file", "", 0),
        // One request: no ranges, so nothing is continued, and a failure ends the download.
        ROW("WholeCutMidPart", 3, "/gen/1000000/cut3.flv?cut=30000&cut_times=3", Disk::Fine, 1,
            "Download failed error code:18 Reason:transfer closed with 970000 bytes remaining to read",
            "clip.flv.bkd", 0),
        ROW("WholeServerErrorThenSuccess", 3, "/gen/300000/e3.flv?status=500&fail_times=1", Disk::Fine, 1,
            "Download failed error code:500 Reason:Internal Server Error", "", 0),
        ROW("WholeForbidden", 3, "/gen/300000/f3.flv?status=403", Disk::Fine, 1,
            "Download failed error code:403 Reason:Forbidden", "", 0),
        ROW("WholeRedirectLoop", 3, "/loop/l3.flv", Disk::Fine, 1,
            "Download failed error code:47 Reason:Maximum (5) redirects followed", "", 0),
        ROW("WholeRangeIgnored", 3, "/gen/1000000/ign3.flv?ignore_range=1", Disk::Fine, 0, "", "clip.flv",
            1000000),
        ROW("WholeLengthChanges", 3, "/resized/1000000/1200000/grow3.flv", Disk::Fine, 0, "", "clip.flv",
            1000000),
        ROW("WholeClosedAfterHeaders", 3, "/gen/300000/hdr3.flv?cut=0&cut_times=2", Disk::Fine, 1,
            "Download failed error code:18 Reason:transfer closed with 300000 bytes remaining to read", "",
            0),
        ROW("WholeDiskFull", 3, "/gen/300000/full3.flv", Disk::Full, 1,
            "Download failed error code:-1 Reason:Cannot write file: File too large", "clip.flv.bkd", 0),
        ROW("WholeFolderRemoved", 3, "/gen/2000000/gone3.flv?hold_body=gone3&stall_after=100000",
            Disk::FolderRemoved, 1,
            "vireo-cli: the partial file \"FOLDER/clip.flv.bkd\" is missing or not a regular file", "", 0)),
    [](const ::testing::TestParamInfo<FaultRow> &i) { return std::string(i.param.name); });

// A start that fails after an earlier one left data (an address that answers 403 for a while, loops,
// or refuses the parts) keeps that data and its segment file for the next start.
class LaterFault : public FaultMatrix
{
};

TEST_P(LaterFault, KeepsWhatAnEarlierStartLeft)
{
    const FaultRow &row = GetParam();
    const QString folder = dir.filePath("save");
    ASSERT_TRUE(QDir().mkpath(folder));
    QProcess full;
    start(full, QStringLiteral("/gen/300000/%1-first.flv").arg(row.name), row.kind, folder, Disk::Full);
    ASSERT_TRUE(full.waitForFinished(60000));
    ASSERT_EQ(filesIn(folder), "clip.flv.bkd clip.flv.cfg");

    QProcess p;
    start(p, row.path, row.kind, folder, row.disk);
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), row.exitCode) << qPrintable(err);
    const QStringList lines = err.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last().trimmed(), QString(row.line)) << qPrintable(err);
    EXPECT_EQ(filesIn(folder), QString(row.left)) << qPrintable(err);
    expectSegmentsHoldTheDocument(folder + "/clip.flv.cfg", readAll(folder + "/clip.flv.bkd"));

    continueWithoutFault(row, folder);
}

INSTANTIATE_TEST_SUITE_P(
    Fetch, LaterFault,
    ::testing::Values(ROW("Forbidden", 2, "/gen/300000/lf.flv?status=403", Disk::Fine, 1,
                          "Download failed error code:403 Reason:Forbidden", "clip.flv.bkd clip.flv.cfg",
                          300000, "/gen/300000/lfthen.flv"),
                      ROW("RedirectLoop", 2, "/loop/ll.flv", Disk::Fine, 1,
                          "Download failed error code:47 Reason:Download failed", "clip.flv.bkd clip.flv.cfg",
                          300000, "/gen/300000/llthen.flv"),
                      ROW("PartsForbidden", 2, "/rangefail/300000/lp.flv?range_status=403", Disk::Fine, 1,
                          "Download failed error code:403 Reason:Forbidden", "clip.flv.bkd clip.flv.cfg",
                          300000, "/gen/300000/lpthen.flv")),
    [](const ::testing::TestParamInfo<FaultRow> &i) { return std::string(i.param.name); });

} // namespace
