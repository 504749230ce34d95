// vireo-cli's output modes: the progress bar on a terminal (a pseudo-terminal here), the plain lines
// when its output is not a terminal, --quiet and --json (parsed back).
#include "progressbar.h"
#include "testwebserver.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cerrno>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

// Readable QStrings in failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// ---- The bar's layout -------------------------------------------------------------------------------

struct BarCase
{
    const char *name;
    const char *file; // UTF-8
    qint64 done, total;
    double speed;
    int width;
    const char *expected; // the whole line; nullptr: only the checks below
    QStringList contains;
};

void PrintTo(const BarCase &c, std::ostream *os)
{
    *os << c.name;
}

class ProgressBarLayout : public ::testing::TestWithParam<BarCase>
{
};

TEST_P(ProgressBarLayout, FitsTheWidthAndDropsTheLeastUsefulFirst)
{
    const BarCase &c = GetParam();
    const QString line = FormatProgressBar(QString::fromUtf8(c.file), {c.done, c.total, c.speed}, c.width);
    EXPECT_LE(TerminalColumns(line), c.width) << qPrintable(line);
    if (c.expected) {
        EXPECT_EQ(line, QString::fromUtf8(c.expected));
    }
    for (const QString &part : c.contains)
        EXPECT_TRUE(line.contains(part)) << qPrintable(line) << " lacks " << qPrintable(part);
}

const qint64 MiB = 1024 * 1024;

INSTANTIATE_TEST_SUITE_P(
    Cli, ProgressBarLayout,
    ::testing::Values(
        // Half of 1 MiB at 1 KB/s: 512 s to go. The bar takes the room the name leaves.
        BarCase{"Wide",
                "clip.flv",
                MiB / 2,
                MiB,
                1024,
                80,
                "clip.flv [###################...................]   50.0%     1.0 KB/s  ETA 8:32",
                {}},
        BarCase{"BarAtMostFifty",
                "a.flv",
                MiB,
                MiB,
                3 * 1024 * 1024,
                200,
                nullptr,
                {"a.flv [" + QString(48, '#') + "]  100.0%     3.0 MB/s  ETA 0:00"}},
        // Too narrow for the name: the bar stays as long as it can.
        BarCase{"NoRoomForTheName", "clip.flv", MiB / 2, MiB, 1024, 44, nullptr, {"[#", "50.0%", "ETA 8:32"}},
        BarCase{"FiguresOnly", "clip.flv", MiB / 2, MiB, 1024, 30, "50.0%     1.0 KB/s  ETA 8:32", {}},
        BarCase{"NoEta", "clip.flv", MiB / 2, MiB, 1024, 20, "50.0%     1.0 KB/s", {}},
        BarCase{"PercentCut", "clip.flv", MiB / 2, MiB, 1024, 4, "5...", {}},
        // A long name is cut to what is left beside the shortest bar.
        BarCase{"LongNameCut",
                "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx.flv",
                MiB / 4,
                MiB,
                2048,
                80,
                nullptr,
                {"xxx... [##", "25.0%", "2.0 KB/s", "ETA 6:24"}},
        // Chinese characters take two columns each.
        BarCase{"WideCharacters",
                "第三只猫.flv",
                MiB / 2,
                MiB,
                1024,
                60,
                nullptr,
                {QString::fromUtf8("第三只猫.flv ["), "ETA 8:32"}},
        BarCase{"WideCharactersCut",
                "第三只猫第三只猫第三只猫.flv",
                MiB / 2,
                MiB,
                1024,
                51,
                nullptr,
                {QString::fromUtf8("第三只... [##")}},
        BarCase{
            "UnknownSize", "clip.flv", 3 * MiB, -1, 2 * 1024 * 1024, 80, "clip.flv  3.00 MB  2.0 MB/s", {}},
        BarCase{"NoSpeedYet", "clip.flv", 0, MiB, 0, 80, nullptr, {"0.0%", "0.0 KB/s", "ETA --:--"}},
        BarCase{"Hours", "clip.flv", 0, 4000 * 1024, 1024, 80, nullptr, {"ETA 1:06:40"}}));

TEST(Cli, DurationsAndSpeeds)
{
    const std::pair<qint64, const char *> durations[] = {{0, "0:00"},       {59, "0:59"},      {61, "1:01"},
                                                         {3600, "1:00:00"}, {3725, "1:02:05"}, {-5, "0:00"}};
    for (const auto &[seconds, text] : durations)
        EXPECT_EQ(FormatDuration(seconds), text) << seconds;
    EXPECT_EQ(FormatSpeed(0), "0.0 KB/s");
    EXPECT_EQ(FormatSpeed(1023.0 * 1024), "1023.0 KB/s");
    EXPECT_EQ(FormatSpeed(1536.0 * 1024), "1.5 MB/s");
}

// ---- The modes, through vireo-cli -------------------------------------------------------------------

constexpr int kSize = 300000;

class OutputModes : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_server = std::make_unique<TestWebServer>(); }
    static void TearDownTestSuite() { s_server.reset(); }

    struct Run
    {
        int code = -1;
        QByteArray out, err;
        QStringList outLines() const { return QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts); }
        QStringList errLines() const { return QString::fromUtf8(err).split('\n', Qt::SkipEmptyParts); }
    };

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VIREO_HOME", m_home.path());
        env.insert("http_proxy", s_server->proxyAddress());
        env.insert("HTTP_PROXY", s_server->proxyAddress());
        env.remove("no_proxy");
        env.remove("NO_PROXY");
        if (env.contains("LSAN_OPTIONS"))
            env.insert("LSAN_OPTIONS", env.value("LSAN_OPTIONS") + ":print_suppressions=0");
        return env;
    }

    Run run(const QStringList &args) const
    {
        QProcess proc;
        proc.setProcessEnvironment(environment());
        proc.setWorkingDirectory(m_dir.path());
        proc.start(VIREO_CLI_PATH, args);
        // The bound only keeps a broken build from hanging the suite.
        EXPECT_TRUE(proc.waitForFinished(60000));
        Run r;
        r.code = proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
        r.out = proc.readAllStandardOutput();
        r.err = proc.readAllStandardError();
        return r;
    }

    // A download of kSize bytes saved as `name`.
    QStringList fetch(const QString &name, const QString &query = QString()) const
    {
        return {"fetch", s_server->url(QStringLiteral("/gen/%1/x%2").arg(kSize).arg(query)), "--name", name};
    }

    static std::vector<QJsonObject> parseLines(const Run &r)
    {
        std::vector<QJsonObject> objects;
        for (const QByteArray &line : r.out.split('\n')) {
            if (line.isEmpty())
                continue;
            QJsonParseError e;
            const QJsonDocument doc = QJsonDocument::fromJson(line, &e);
            EXPECT_EQ(e.error, QJsonParseError::NoError) << line.constData();
            EXPECT_TRUE(doc.isObject()) << line.constData();
            objects.push_back(doc.object());
        }
        return objects;
    }

    static inline std::unique_ptr<TestWebServer> s_server;
    QTemporaryDir m_dir, m_home;
};

TEST_F(OutputModes, PlainLinesWhenNotATerminal)
{
    const Run r = run(fetch("plain.bin"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.outLines(), QStringList({m_dir.filePath("plain.bin")}));
    // Lines, never redrawn in place: no carriage return, no escape.
    EXPECT_FALSE(r.err.contains('\r'));
    EXPECT_FALSE(r.err.contains('\x1b'));
    const QStringList err = r.errLines();
    ASSERT_FALSE(err.isEmpty());
    EXPECT_TRUE(err.last().startsWith("plain.bin  0.29 MB  100.0%  ")) << qPrintable(err.last());
    EXPECT_TRUE(err.last().endsWith("KB/s")) << qPrintable(err.last());
}

TEST_F(OutputModes, QuietPrintsTheResultAndErrorsOnly)
{
    const Run ok = run(QStringList{"--quiet"} + fetch("quiet.bin"));
    EXPECT_EQ(ok.code, 0);
    EXPECT_EQ(ok.outLines(), QStringList({m_dir.filePath("quiet.bin")}));
    EXPECT_TRUE(ok.err.isEmpty()) << ok.err.constData();

    const Run failed = run(fetch("gone.bin", "?status=404") << "-q");
    EXPECT_EQ(failed.code, 1);
    EXPECT_TRUE(failed.out.isEmpty());
    EXPECT_FALSE(failed.err.isEmpty());
    EXPECT_FALSE(failed.err.contains('\r'));

    EXPECT_EQ(run(QStringList{"--quiet", "--json"} + fetch("x.bin")).code, 2);
}

TEST_F(OutputModes, JsonGivesOneObjectPerStepAndNothingElse)
{
    const Run r = run(fetch("json.bin") << "--json");
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.err.isEmpty()) << r.err.constData();
    const std::vector<QJsonObject> objects = parseLines(r);
    ASSERT_GE(objects.size(), 2u);
    // Progress steps, each with consistent figures, then the saved file.
    for (size_t i = 0; i + 1 < objects.size(); ++i) {
        const QJsonObject &o = objects[i];
        EXPECT_EQ(o["type"], "progress");
        EXPECT_EQ(o["file"], "json.bin");
        EXPECT_LE(o["received"].toInteger(), kSize);
        EXPECT_GE(o["speed"].toInteger(), 0);
    }
    const QJsonObject &last = objects[objects.size() - 2];
    EXPECT_EQ(last["received"].toInteger(), kSize);
    EXPECT_EQ(last["size"].toInteger(), kSize);
    EXPECT_EQ(last["percent"].toDouble(), 100.0);
    EXPECT_EQ(objects.back()["type"], "done");
    EXPECT_EQ(objects.back()["path"], m_dir.filePath("json.bin"));

    const Run failed = run(QStringList{"--json"} + fetch("gone.bin", "?status=404"));
    EXPECT_EQ(failed.code, 1);
    EXPECT_TRUE(failed.err.isEmpty()) << failed.err.constData();
    const std::vector<QJsonObject> errors = parseLines(failed);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back()["type"], "error");

    // The mode options may stand before --version and --help too.
    EXPECT_EQ(run({"--json", "--version"}).code, 0);

    // A usage error too is an object.
    const Run usage = run({"--json", "fetch"});
    EXPECT_EQ(usage.code, 2);
    EXPECT_TRUE(usage.err.isEmpty());
    ASSERT_EQ(parseLines(usage).size(), 1u);
}

// Every wrong call in JSON mode answers with one error object on stdout and nothing on stderr, as the
// commands' own usage errors do.
TEST_F(OutputModes, JsonWrongCallsAreErrorObjects)
{
    struct Case
    {
        const char *what;
        QStringList shellArgs; // after the program, through sh (a byte that is not UTF-8 as printf makes it)
        const char *text;
    };
    const Case cases[] = {
        {"unknown command", {"--json", "nosuch"}, "vireo-cli: unknown command 'nosuch'"},
        {"no command", {"--json"}, "vireo-cli: no command given"},
        {"argument not UTF-8", {"--json", "get", "$(printf '\\377')"}, "is not valid UTF-8"},
        {"argument not UTF-8, mode after it", {"get", "$(printf '\\377')", "--json"}, "is not valid UTF-8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QProcess proc;
        proc.setProcessEnvironment(environment());
        proc.start("sh", {"-c", QString("exec \"$0\" %1").arg(c.shellArgs.join(' ')), VIREO_CLI_PATH});
        ASSERT_TRUE(proc.waitForFinished(30000));
        EXPECT_EQ(proc.exitCode(), 2);
        Run r;
        r.out = proc.readAllStandardOutput();
        r.err = proc.readAllStandardError();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.constData();
        const std::vector<QJsonObject> objects = parseLines(r);
        ASSERT_EQ(objects.size(), 1u) << r.out.constData();
        EXPECT_EQ(objects[0]["type"], "error");
        EXPECT_TRUE(objects[0]["text"].toString().contains(c.text))
            << qPrintable(objects[0]["text"].toString());
    }
    // Without --json the wrong call is told on stderr, as before, and nothing is on stdout.
    const Run plain = run({"nosuch"});
    EXPECT_EQ(plain.code, 2);
    EXPECT_TRUE(plain.out.isEmpty());
    EXPECT_TRUE(plain.err.startsWith("vireo-cli: unknown command 'nosuch'"));
}

TEST_F(OutputModes, JsonCarriesHostileTextExactly)
{
    // Search results whose addresses carry ESC [ 2 J: escaped in JSON, back unchanged when parsed.
    const Run search = run({"--json", "search", "google", "ctl n1", "--pages", "1"});
    EXPECT_EQ(search.code, 0);
    EXPECT_TRUE(search.err.isEmpty()) << search.err.constData();
    const std::vector<QJsonObject> objects = parseLines(search);
    QStringList kinds;
    for (const QJsonObject &o : objects)
        kinds << o["type"].toString();
    EXPECT_EQ(kinds, QStringList({"status", "result", "status"}));
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0]["text"], "Parse page 1...");
    EXPECT_EQ(objects[1]["playURL"], "http://video.google.com/videoplay?docid=101\x1b[2J");
    EXPECT_EQ(objects[1]["description"], "");
    EXPECT_EQ(objects[2]["text"], "Search Done");

    // A page of no known site with quotes in its address and a title in bytes that are not UTF-8.
    const QString body = QStringLiteral("<title>caf\u00e9 \"bar\"</title>"
                                        "<meta property=\"og:video\" content=\"/gen/10/a.mp4\">");
    const QString page = s_server->url("/text?x=\"q\"&charset=utf-8&encode=latin-1&body=") +
                         QString::fromLatin1(QUrl::toPercentEncoding(body));
    const Run resolve = run({"--json", "resolve", page});
    EXPECT_EQ(resolve.code, 0);
    EXPECT_TRUE(resolve.err.isEmpty()) << resolve.err.constData();
    const std::vector<QJsonObject> resolved = parseLines(resolve);
    ASSERT_FALSE(resolved.empty());
    const QJsonObject result = resolved.back();
    EXPECT_EQ(result["type"], "result");
    EXPECT_EQ(result["pageURL"], page);
    EXPECT_EQ(result["mediaURL"], s_server->url("/gen/10/a.mp4"));
    // The byte that is not UTF-8 arrives as one character; the quotes as the title cleaning leaves them.
    const QString title = result["title"].toString();
    EXPECT_TRUE(title.startsWith("caf") && title.endsWith(" _bar_") && title.size() == 10)
        << qPrintable(title);
}

// Runs vireo-cli on a pseudo-terminal `columns` wide; returns what the terminal received.
QByteArray runOnTerminal(const QStringList &args, const QProcessEnvironment &env, const QString &dir,
                         int columns, int *exitCode)
{
    std::vector<QByteArray> owned{QByteArray(VIREO_CLI_PATH)};
    for (const QString &a : args)
        owned.push_back(a.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &a : owned)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envOwned;
    for (const QString &e : env.toStringList())
        envOwned.push_back(e.toUtf8());
    std::vector<char *> envp;
    for (QByteArray &e : envOwned)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const QByteArray cwd = QFile::encodeName(dir);

    struct winsize ws = {};
    ws.ws_row = 24;
    ws.ws_col = static_cast<unsigned short>(columns);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0)
        return {};
    if (pid == 0) {
        if (::chdir(cwd.constData()) != 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    QByteArray seen;
    for (;;) {
        struct pollfd p = {master, POLLIN, 0};
        // The bound only keeps a broken build from hanging the suite.
        if (::poll(&p, 1, 60000) <= 0)
            break;
        char buf[4096];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0)
            seen.append(buf, n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break; // EIO: the child and its terminal are gone
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return seen;
}

TEST_F(OutputModes, ABarRedrawnInPlaceOnATerminalFitsItsWidth)
{
    for (const int columns : {100, 50, 24}) {
        SCOPED_TRACE(columns);
        const QString name = QStringLiteral("bar%1.bin").arg(columns);
        int code = -1;
        const QByteArray seen = runOnTerminal(fetch(name), environment(), m_dir.path(), columns, &code);
        EXPECT_EQ(code, 0) << seen.constData();
        EXPECT_FALSE(seen.contains('\x1b'));
        // Frames are drawn over each other with a carriage return; none reaches the last column.
        QStringList frames;
        for (const QByteArray &line : seen.split('\n'))
            for (const QByteArray &frame : line.split('\r'))
                if (!frame.trimmed().isEmpty())
                    frames << QString::fromUtf8(frame);
        ASSERT_GE(frames.size(), 2) << seen.constData();
        for (qsizetype i = 0; i + 1 < frames.size(); ++i)
            EXPECT_LE(TerminalColumns(frames[i]), columns - 1) << qPrintable(frames[i]);
        // The last frame before the saved file's path shows the whole file; the path follows alone.
        EXPECT_EQ(frames.last(), m_dir.filePath(name));
        const QString last = frames[frames.size() - 2].trimmed();
        EXPECT_TRUE(last.contains("100.0%")) << qPrintable(last);
        if (columns >= 50) {
            EXPECT_TRUE(last.contains("ETA 0:00")) << qPrintable(last);
            EXPECT_TRUE(last.contains("/s")) << qPrintable(last);
            EXPECT_TRUE(last.contains("[##")) << qPrintable(last);
        }
        if (columns >= 100) {
            EXPECT_TRUE(last.startsWith(name + " [")) << qPrintable(last);
        }
    }
}

} // namespace
