// Site files (sites/<Name>.ini): replacing and adding site profiles without a rebuild, and every way a
// file is refused while the profile in force before it stays.
#include "siteprofile.h"
#include "siteprofilefile.h"
#include "siteprofileset.h"
#include "sitesfixture.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A whole site file for the made-up site "www.vidz.example", whose pages the test web server serves
// from its /files/ folder: result pages <keyword>-<n>.html, video pages v<n>.html.
const char *const kVidzFile = R"ini(; a site that is not built in
[Site]
Detect=vidz.example
[Search]
FirstAddress=http://www.vidz.example/files/{keyword}-1.html
Pattern=<li class="clip"><a href="([^"]+)">(.*)</a><p>(.*)</p></li>
PlayGroup=1
PlayPrefix=http://www.vidz.example
TitleGroup=2
DescriptionGroup=3
NextPage=rebuild
NextAddress=http://www.vidz.example/files/{keyword}-{page}.html
PageOffset=1
[Download]
Pattern=data-src="([^"]+)"
Rule=group
Group=1
)ini";

// Only the first line that starts with `key` is touched, so the key must be precise: "Pattern=<li"
// picks the search pattern over the download one, and "Group=1" cannot hit "PlayGroup=1". A
// replacement holding "\n" adds a line after the one it replaces.
QByteArray withLine(QByteArray file, const QByteArray &key, const QByteArray &line)
{
    // Replaces the line that starts with `key` (or, with an empty `line`, removes it).
    QList<QByteArray> lines = file.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(key)) {
            if (line.isEmpty())
                lines.removeAt(i);
            else
                lines[i] = line;
            return lines.join('\n');
        }
    }
    // A missing key fails the test but returns the file unchanged, so the rows can still be built.
    ADD_FAILURE() << "no line " << key.constData();
    return file;
}

// The ASSERT ends only this helper, not the calling test, and the write's result is not checked.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(path);
    f.write(data);
}

// One refusal row: the entry's name in the folder, how the entry is made, the bytes for Content
// rows, and what the refusal must name.
struct RefusalCase
{
    const char *name;
    const char *file; // the file's name in the folder
    // Content writes `content`; each other kind makes an entry that cannot be read as a plain
    // file: a link, a folder, a pipe, or a file without read permission.
    enum Kind { Content, Symlink, Folder, Pipe, Unreadable } kind;
    QByteArray content;
    const char *key;    // the key the refusal names; "" for the file as a whole
    const char *reason; // a part of the reason
};

void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class SiteFileRefusals : public ::testing::TestWithParam<RefusalCase>
{
};

TEST_P(SiteFileRefusals, NameTheFileAndKeyAndKeepTheProfileInForce)
{
    const RefusalCase &c = GetParam();
    // The superuser can read a file without read permission, so that case proves nothing for it.
    if (c.kind == RefusalCase::Unreadable && ::geteuid() == 0)
        GTEST_SKIP() << "the superuser reads any file";
    QTemporaryDir dir;
    const QString path = dir.filePath(c.file);
    switch (c.kind) {
    case RefusalCase::Content:
        writeFile(path, c.content);
        break;
    case RefusalCase::Symlink:
        writeFile(dir.filePath("real.txt"), kVidzFile);
        // The link points at a valid site file, so any refusal can only come from the link itself.
        ASSERT_EQ(::symlink("real.txt", QFile::encodeName(path).constData()), 0);
        break;
    case RefusalCase::Folder:
        ASSERT_TRUE(QDir(dir.path()).mkdir(c.file));
        break;
    case RefusalCase::Pipe:
        // Nobody ever writes to it: reading it must not wait.
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        break;
    case RefusalCase::Unreadable:
        writeFile(path, kVidzFile);
        // Leaves the owner only write permission, so the file exists but opening it for reading
        // fails.
        ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
        break;
    }

    // One folder and one broken thing per row, so exactly one refusal is expected.
    const TSiteProfileSet set = TSiteProfileSet::load({dir.path()});
    ASSERT_EQ(set.refusals().size(), 1u);
    const TSiteProfileRefusal &r = set.refusals().front();
    EXPECT_EQ(r.file, path);
    EXPECT_EQ(r.key, QString::fromLatin1(c.key));
    EXPECT_TRUE(r.reason.contains(QLatin1String(c.reason))) << qPrintable(r.reason);
    // A message starts with the path, ": refused: ", and then "<key>: " only when a key is named;
    // the reason follows.
    EXPECT_TRUE(r.message.startsWith(path + ": refused: " + (r.key.isEmpty() ? QString() : r.key + ": ")))
        << qPrintable(r.message);

    // Nothing changed: the built-in profiles alone are in the set.
    ASSERT_EQ(set.profiles().size(), TSiteProfileSet::builtIn().profiles().size());
    for (const TSiteProfilePtr &p : set.profiles())
        EXPECT_EQ(p->origin, "built-in") << qPrintable(p->name);
    // A file named Google.ini would have replaced the built-in Google profile, so its message
    // names that profile; any other name would have added a site.
    const QString stays =
        QString(c.file).startsWith("Google") ? "the built-in Google profile stays" : "no site is added";
    EXPECT_TRUE(r.message.endsWith(stays)) << qPrintable(r.message);
}

// A QByteArray copy, so withLine, left and operator+ can build the rows from it.
const QByteArray vidz = kVidzFile;

// DownloadSectionMissing cuts the file at "[Download]", and the refusal names "[Download]
// Pattern". TitleGroup=4 against a pattern with three groups gives "(it has 3)". The metacafe-key
// rule needs two groups, so the one-group pattern is named, not the rule. TooLarge adds 300 KiB of
// ";" comment lines, so only the size refuses it. A zero byte counts as "not UTF-8". "Vi dz.ini"
// is refused for the blank in its name though its content is valid.
INSTANTIATE_TEST_SUITE_P(
    Sites, SiteFileRefusals,
    ::testing::Values(
        RefusalCase{"SearchPatternDoesNotCompile", "Google.ini", RefusalCase::Content,
                    withLine(vidz, "Pattern=<li", "Pattern=<li (a"), "[Search] Pattern", "does not compile"},
        RefusalCase{"DownloadPatternDoesNotCompile", "Vidz.ini", RefusalCase::Content,
                    withLine(vidz, "Pattern=data-src", "Pattern=data-src=\"([^\"]+"), "[Download] Pattern",
                    "does not compile"},
        RefusalCase{"FirstPagePatternDoesNotCompile", "Vidz.ini", RefusalCase::Content,
                    withLine(vidz, "PageOffset", "PageOffset=1\nFirstPagePattern=a)b"),
                    "[Search] FirstPagePattern", "does not compile"},
        RefusalCase{"SearchPatternMissing", "Google.ini", RefusalCase::Content,
                    withLine(vidz, "Pattern=<li", ""), "[Search] Pattern", "missing"},
        RefusalCase{"FirstAddressMissing", "Vidz.ini", RefusalCase::Content,
                    withLine(vidz, "FirstAddress", ""), "[Search] FirstAddress", "missing"},
        RefusalCase{"TitleGroupMissing", "Vidz.ini", RefusalCase::Content, withLine(vidz, "TitleGroup", ""),
                    "[Search] TitleGroup", "missing"},
        RefusalCase{"NextAddressMissing", "Vidz.ini", RefusalCase::Content, withLine(vidz, "NextAddress", ""),
                    "[Search] NextAddress", "missing"},
        RefusalCase{"RuleMissing", "Vidz.ini", RefusalCase::Content, withLine(vidz, "Rule=", ""),
                    "[Download] Rule", "missing"},
        RefusalCase{"DownloadSectionMissing", "Vidz.ini", RefusalCase::Content,
                    vidz.left(vidz.indexOf("[Download]")), "[Download] Pattern", "missing"},
        RefusalCase{"GroupThePatternLacks", "Google.ini", RefusalCase::Content,
                    withLine(vidz, "TitleGroup", "TitleGroup=4"), "[Search] TitleGroup",
                    "not a group of the pattern (it has 3)"},
        RefusalCase{"DownloadGroupThePatternLacks", "Vidz.ini", RefusalCase::Content,
                    withLine(vidz, "Group=1", "Group=2"), "[Download] Group", "not a group"},
        RefusalCase{"UnknownRule", "Vidz.ini", RefusalCase::Content, withLine(vidz, "Rule=", "Rule=guess"),
                    "[Download] Rule", "'guess' is none of"},
        RefusalCase{"RuleNeedsTwoGroups", "Vidz.ini", RefusalCase::Content,
                    withLine(vidz, "Rule=", "Rule=metacafe-key"), "[Download] Pattern", "needs 2 groups"},
        RefusalCase{"UnknownNextPageRule", "Vidz.ini", RefusalCase::Content,
                    withLine(vidz, "NextPage=", "NextPage=later"), "[Search] NextPage", "'later' is none of"},
        RefusalCase{"UnknownKeywordForm", "Vidz.ini", RefusalCase::Content,
                    withLine(vidz, "PageOffset", "PageOffset=1\nKeywordForm=Latin-1"), "[Search] KeywordForm",
                    "neither UTF-8 nor GBK"},
        RefusalCase{"NumberThatIsNot", "Vidz.ini", RefusalCase::Content,
                    withLine(vidz, "PageOffset", "PageOffset=one"), "[Search] PageOffset",
                    "not a whole number"},
        RefusalCase{"FirstAddressWithoutKeyword", "Vidz.ini", RefusalCase::Content,
                    withLine(vidz, "FirstAddress", "FirstAddress=http://www.vidz.example/files/all.html"),
                    "[Search] FirstAddress", "lacks {keyword}"},
        RefusalCase{"FirstAddressNotOnTheWeb", "Vidz.ini", RefusalCase::Content,
                    withLine(vidz, "FirstAddress", "FirstAddress=file:///etc/{keyword}"),
                    "[Search] FirstAddress", "http:// or https://"},
        RefusalCase{"PlayPrefixNotOnTheWeb", "Vidz.ini", RefusalCase::Content,
                    withLine(vidz, "PlayPrefix", "PlayPrefix=file:///etc/"), "[Search] PlayPrefix",
                    "http:// or https://"},
        RefusalCase{"ResolvePageNotOnTheWeb", "Google.ini", RefusalCase::Content,
                    withLine(vidz, "PageOffset", "PageOffset=1\nResolvePage=file:///etc/{play}"),
                    "[Search] ResolvePage", "http:// or https://"},
        RefusalCase{"DownloadPrefixNotOnTheWeb", "Vidz.ini", RefusalCase::Content,
                    withLine(vidz, "Group=1", "Group=1\nPrefix=ftp://www.vidz.example/"), "[Download] Prefix",
                    "http:// or https://"},
        RefusalCase{"NotUtf8", "Google.ini", RefusalCase::Content, vidz + "; caf\xe9\n", "", "not UTF-8"},
        RefusalCase{"ZeroByte", "Vidz.ini", RefusalCase::Content, vidz + QByteArray(1, '\0'), "",
                    "not UTF-8"},
        RefusalCase{"TooLarge", "Vidz.ini", RefusalCase::Content, vidz + QByteArray(300 * 1024, ';'), "",
                    "larger than"},
        RefusalCase{"SymbolicLink", "Google.ini", RefusalCase::Symlink, {}, "", "symbolic link"},
        RefusalCase{"Folder", "Google.ini", RefusalCase::Folder, {}, "", "is a folder"},
        RefusalCase{"Pipe", "Vidz.ini", RefusalCase::Pipe, {}, "", "not a regular file"},
        RefusalCase{"Unreadable", "Google.ini", RefusalCase::Unreadable, {}, "", "cannot be read"},
        RefusalCase{"NameWithABlank", "Vi dz.ini", RefusalCase::Content, vidz, "", "letters, digits"}));

// Folders are read in the order given, and a later one wins. The file-name match ignores case, so
// the program folder's "google.ini" replaces the Google profile before the user folder's
// "Google.ini" replaces it again.
TEST(SiteFiles, AFileReplacesABuiltInProfileAndALaterFolderWins)
{
    QTemporaryDir program, user;
    // The program's folder replaces Google's rules; the per-user folder replaces them again, and its
    // broken YouTube file leaves YouTube as built.
    writeFile(program.filePath("google.ini"), kVidzFile);
    writeFile(user.filePath("Google.ini"),
              withLine(kVidzFile, "PlayPrefix", "PlayPrefix=http://mine.example"));
    writeFile(user.filePath("YouTube.ini"), withLine(kVidzFile, "NextPage=", ""));
    // Not an .ini file, so it is ignored without a refusal: only the YouTube file is refused
    // below.
    writeFile(program.filePath("notes.txt"), "not a site file");

    // A trailing "/" and a folder that does not exist are both accepted without a refusal.
    const TSiteProfileSet set =
        TSiteProfileSet::load({program.path(), user.path() + "/", "/nonexistent/sites"});
    const TSiteProfilePtr google = set.forSite(TWebSite::GOOGLE);
    EXPECT_EQ(google->name, "Google");
    EXPECT_EQ(google->site, TWebSite::GOOGLE);
    // The origin is the file's path as QDir joins it to the folder given.
    EXPECT_EQ(google->origin, QDir(user.path() + "/").filePath("Google.ini"));
    EXPECT_EQ(google->groups.playPrefix, "http://mine.example");
    EXPECT_EQ(google->searchPattern, R"re(<li class="clip"><a href="([^"]+)">(.*)</a><p>(.*)</p></li>)re");
    EXPECT_EQ(google->groups.titleGroup, 2);
    EXPECT_EQ(google->groups.descriptionGroup, 3);
    EXPECT_EQ(google->nextPage, TNextPageRule::RebuildFromKeyword);
    EXPECT_EQ(google->resolveRule, TResolveRule::ReturnGroup);
    EXPECT_EQ(google->resolveGroup, 1);
    // Detect words serve added sites only: a Google page stays Google's by the built-in detection.
    EXPECT_EQ(set.detectAdded("http://www.vidz.example/v1.html"), nullptr);
    EXPECT_EQ(FirstSearchURL(*google, "cat", false), "http://www.vidz.example/files/cat-1.html");
    // The previous address may be empty because NextPage=rebuild builds from the keyword; {page}
    // is the index plus PageOffset, so index 1 gives "cat-2".
    EXPECT_EQ(NextSearchURL(*google, "", "cat", 1), "http://www.vidz.example/files/cat-2.html");

    ASSERT_EQ(set.refusals().size(), 1u);
    EXPECT_EQ(set.refusals()[0].key, "[Search] NextPage");
    EXPECT_EQ(set.forSite(TWebSite::YOUTUBE)->origin, "built-in");
    // The refused YouTube file leaves the very object BuiltInSiteProfile returns, not a copy with
    // equal fields.
    EXPECT_EQ(set.forSite(TWebSite::YOUTUBE), BuiltInSiteProfile(TWebSite::YOUTUBE));

    // A broken file after a good one keeps the good one, and says so.
    writeFile(user.filePath("Google.ini"), "[Search]\n");
    ASSERT_TRUE(QFile::remove(user.filePath("YouTube.ini")));
    const TSiteProfileSet again = TSiteProfileSet::load({program.path(), user.path()});
    EXPECT_EQ(again.forSite(TWebSite::GOOGLE)->origin, program.filePath("google.ini"));
    ASSERT_EQ(again.refusals().size(), 1u);
    EXPECT_TRUE(again.refusals()[0].message.endsWith("the Google profile of " +
                                                     program.filePath("google.ini") + " stays"))
        << qPrintable(again.refusals()[0].message);
}

TEST(SiteFiles, AFileOfANewNameAddsASite)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("Vidz.ini"), kVidzFile);
    // Detect takes words separated by blanks; the name "Clips-2" shows that a hyphen and digits
    // are accepted in a file name.
    writeFile(dir.filePath("Clips-2.ini"),
              withLine(kVidzFile, "Detect", "Detect=Clips.Example  other.example"));
    const TSiteProfileSet set = TSiteProfileSet::load({dir.path()});
    EXPECT_TRUE(set.refusals().empty());
    const size_t builtIn = TSiteProfileSet::builtIn().profiles().size();
    ASSERT_EQ(set.profiles().size(), builtIn + 2);
    // After the built-in sites, by name.
    EXPECT_EQ(set.profiles()[builtIn]->name, "Clips-2");
    EXPECT_EQ(set.profiles()[builtIn + 1]->name, "Vidz");
    // byName ignores case, and an added profile has no TWebSite value.
    const TSiteProfilePtr vidz = set.byName("VIDZ");
    ASSERT_NE(vidz, nullptr);
    EXPECT_FALSE(vidz->site.has_value());
    EXPECT_EQ(vidz->origin, dir.filePath("Vidz.ini"));
    // Detect words match in any case: the upper-case address still finds "vidz.example".
    EXPECT_EQ(set.detectAdded("HTTP://WWW.VIDZ.EXAMPLE/files/v1.html"), vidz);
    EXPECT_EQ(set.detectAdded("http://other.example/x"), set.byName("clips-2"));
    EXPECT_EQ(set.detectAdded("http://www.example.org/"), nullptr);
    // The built-in sites are all still there, unchanged.
    for (int i = 0; i <= int(TWebSite::MYVIDEO); ++i)
        EXPECT_EQ(set.forSite(TWebSite(i)), BuiltInSiteProfile(TWebSite(i)));
}

// A search and a resolution through vireo-cli with the site files of VIREO_HOME/sites (or the per-user
// folder), against the test web server's /files/.
class SiteFilesCli : public ::testing::Test
{
protected:
    // One folder and one server serve every test in the suite. cats-1 holds clips 1 and 2; cats-2
    // holds clip 3 and clip 1 again, so repeats are seen to be passed over. Each v<n>.html holds a
    // data-src that the file's download pattern reads.
    static void SetUpTestSuite()
    {
        s_root = std::make_unique<QTemporaryDir>();
        const QString root = s_root->path();
        // One result entry in the form the file's search pattern expects: group 1 the play path,
        // group 2 the title, group 3 "Clip n" as the description.
        const auto item = [](int n, const char *title) {
            return QStringLiteral(
                       "<li class=\"clip\"><a href=\"/files/v%1.html\">%2</a><p>Clip %1</p></li>\n")
                .arg(n)
                .arg(QString::fromUtf8(title));
        };
        // The entity and the double quotes in the first title show the cleaning that search output
        // applies.
        writeFile(root + "/cats-1.html",
                  (item(1, "First &amp; \"best\"") + item(2, "Zweite Katze")).toUtf8());
        writeFile(root + "/cats-2.html", (item(3, "第三只猫") + item(1, "First again")).toUtf8());
        for (int n = 1; n <= 3; ++n)
            writeFile(root + QStringLiteral("/v%1.html").arg(n),
                      QStringLiteral("<div data-src=\"http://www.vidz.example/files/clip%1.flv\"></div>")
                          .arg(n)
                          .toUtf8());
        // A page made to make a careless pattern backtrack.
        writeFile(root + "/slow-1.html", "<a " + QByteArray(20000, 'b'));
        // Started only after every page is written.
        s_server = std::make_unique<TestWebServer>(root);
    }
    static void TearDownTestSuite()
    {
        // The server goes first, then the folder it serves.
        s_server.reset();
        s_root.reset();
    }

    struct Run
    {
        int code = -1;
        QStringList out, err;
    };

    // Runs vireo-cli with `home` as VIREO_HOME (none when empty: the per-user folder is then
    // XDG_DATA_HOME's) through the test web server.
    static Run run(const QStringList &args, const QString &home, const QString &dataHome = QString())
    {
        QProcess proc;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The inherited VIREO_HOME is always removed, so the host's own setting never reaches the
        // run; it is set again only when `home` is given.
        env.remove("VIREO_HOME");
        if (!home.isEmpty())
            env.insert("VIREO_HOME", home);
        if (!dataHome.isEmpty())
            env.insert("XDG_DATA_HOME", dataHome);
        // Both spellings of the proxy variable point at the test server, and both no-proxy
        // variables are removed, so every host, made-up ones included, is reached through the
        // server.
        env.insert("http_proxy", s_server->proxyAddress());
        env.insert("HTTP_PROXY", s_server->proxyAddress());
        env.remove("no_proxy");
        env.remove("NO_PROXY");
        // Added only when leak-sanitizer options are already present.
        if (env.contains("LSAN_OPTIONS"))
            env.insert("LSAN_OPTIONS", env.value("LSAN_OPTIONS") + ":print_suppressions=0");
        proc.setProcessEnvironment(env);
        proc.start(VIREO_CLI_PATH, args);
        // The bound only keeps a broken build from hanging the suite.
        EXPECT_TRUE(proc.waitForFinished(60000));
        Run r;
        // A crash or kill gives -1, which no normal exit code can be mistaken for.
        r.code = proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
        // Empty lines are dropped; progress and refusals come on standard error, results on
        // standard output.
        r.out = QString::fromUtf8(proc.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        r.err = QString::fromUtf8(proc.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
        return r;
    }

    static inline std::unique_ptr<QTemporaryDir> s_root;
    static inline std::unique_ptr<TestWebServer> s_server;
};

TEST_F(SiteFilesCli, SearchAndResolveThroughAnAddedSite)
{
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkdir("sites"));
    writeFile(home.filePath("sites/Vidz.ini"), kVidzFile);

    // The site is named "vidz" in lower case although the file is Vidz.ini.
    const Run search = run({"search", "vidz", "cats", "--pages", "2"}, home.path());
    EXPECT_EQ(search.code, 0);
    // Progress lines, one per page, then "Search Done", all on standard error.
    EXPECT_EQ(search.err, QStringList({"Parse page 1...", "Parse page 2...", "Search Done"}));
    // Three clips: the second page's repeat of clip 1 is passed over; titles cleaned as the built-in
    // sites' are, media addresses resolved by the file's download rule.
    EXPECT_EQ(search.out,
              QStringList({"First & _best_\tClip 1\thttp://www.vidz.example/files/v1.html\t"
                           "http://www.vidz.example/files/clip1.flv",
                           "Zweite Katze\tClip 2\thttp://www.vidz.example/files/v2.html\t"
                           "http://www.vidz.example/files/clip2.flv",
                           QString::fromUtf8("第三只猫\tClip 3\thttp://www.vidz.example/files/v3.html\t"
                                             "http://www.vidz.example/files/clip3.flv")}));

    // A page address of the site is detected by the file's word and read by its download rule.
    const Run resolve = run({"resolve", "http://www.vidz.example/files/v3.html"}, home.path());
    EXPECT_EQ(resolve.code, 0);
    EXPECT_EQ(resolve.out, QStringList({"http://www.vidz.example/files/clip3.flv"}));
    EXPECT_TRUE(resolve.err.isEmpty()) << qPrintable(resolve.err.join('|'));
}

TEST_F(SiteFilesCli, AnOverrideChangesABuiltInSiteWithoutARebuild)
{
    // Google's search now reads the made-up site's pages; the per-user folder (no VIREO_HOME) holds
    // the file.
    QTemporaryDir data;
    ASSERT_TRUE(QDir(data.path()).mkpath("vireo/sites"));
    writeFile(data.filePath("vireo/sites/Google.ini"), kVidzFile);
    // With no VIREO_HOME, the file is read from XDG_DATA_HOME's vireo/sites folder.
    const Run search = run({"search", "google", "cats", "--pages", "1"}, QString(), data.path());
    EXPECT_EQ(search.code, 0);
    ASSERT_EQ(search.out.size(), 2) << qPrintable(search.err.join('|'));
    // One page holds two clips, and the second line is clip 2, as read through the Google name.
    EXPECT_TRUE(search.out[1].startsWith("Zweite Katze\tClip 2\thttp://www.vidz.example/files/v2.html\t"));

    // Each line gives name, what the site can do ("search,resolve", "resolve" or "-") and where
    // its profile came from.
    const Run sites = run({"sites"}, QString(), data.path());
    EXPECT_EQ(sites.code, 0);
    EXPECT_TRUE(sites.out.contains("Google\tsearch,resolve\t" + data.filePath("vireo/sites/Google.ini")))
        << qPrintable(sites.out.join('|'));
    EXPECT_TRUE(sites.out.contains("YouTube\tsearch,resolve\tbuilt-in"));
    EXPECT_TRUE(sites.out.contains("Break\tresolve\tbuilt-in"));
    EXPECT_TRUE(sites.out.contains("Youku\t-\tbuilt-in"));
}

TEST_F(SiteFilesCli, SitesListsWhereEachProfileCameFromAndEveryRefusal)
{
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkdir("sites"));
    writeFile(home.filePath("sites/Vidz.ini"), kVidzFile);
    writeFile(home.filePath("sites/MyVideo.ini"), withLine(kVidzFile, "Pattern=<li", "Pattern=(("));

    const Run sites = run({"sites"}, home.path());
    // The listing succeeds, yet any refused file makes the exit code 1.
    EXPECT_EQ(sites.code, 1); // a file was refused
    // Eight lines: the built-in sites and Vidz, with MyVideo still listed from its built-in
    // profile.
    EXPECT_EQ(sites.out.size(), 8);
    EXPECT_TRUE(sites.out.contains("Vidz\tsearch,resolve\t" + QDir(home.path()).filePath("sites/Vidz.ini")));
    EXPECT_TRUE(sites.out.contains("MyVideo\tsearch,resolve\tbuilt-in"));
    ASSERT_EQ(sites.err.size(), 1);
    EXPECT_TRUE(sites.err[0].startsWith("vireo-cli: site file " +
                                        QDir(home.path()).filePath("sites/MyVideo.ini") +
                                        ": refused: [Search] Pattern: the pattern does not compile"))
        << qPrintable(sites.err[0]);
    EXPECT_TRUE(sites.err[0].endsWith("the built-in MyVideo profile stays"));

    // The same in JSON, parsed back.
    const Run json = run({"--json", "sites"}, home.path());
    EXPECT_EQ(json.code, 1);
    EXPECT_TRUE(json.err.isEmpty());
    int sitesSeen = 0, errors = 0;
    for (const QString &line : json.out) {
        QJsonParseError e;
        // Each output line must be one complete JSON object.
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8(), &e).object();
        ASSERT_EQ(e.error, QJsonParseError::NoError) << qPrintable(line);
        if (o["type"] == "site") {
            ++sitesSeen;
            if (o["name"] == "Vidz") {
                EXPECT_EQ(o["builtIn"], false);
                EXPECT_EQ(o["detect"].toArray().first(), "vidz.example");
            }
        } else if (o["type"] == "error") {
            ++errors;
        }
    }
    EXPECT_EQ(sitesSeen, 8);
    EXPECT_EQ(errors, 1);
}

TEST_F(SiteFilesCli, AHostilePatternFromAFileEndsTheSearchInsteadOfHangingIt)
{
    // Four lazy runs before a text that never comes: unbounded, the 20000-character page would take
    // longer than anyone waits; the regex layer's budget ends it as "no match".
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkdir("sites"));
    // The file's search pattern becomes four lazy groups before text that slow-1.html never holds.
    writeFile(home.filePath("sites/Slow.ini"),
              withLine(withLine(kVidzFile, "Pattern=<li", "Pattern=<a (.*)(.*)(.*)(.*)x\">"),
                       "DescriptionGroup", "DescriptionGroup=0"));
    // The keyword "slow" makes FirstAddress point at /files/slow-1.html.
    const Run search = run({"search", "slow", "slow", "--pages", "1"}, home.path());
    EXPECT_EQ(search.code, 1);
    // Matching ends as no match, and the search stops with "Aborted" and exit code 1, printing no
    // results.
    EXPECT_EQ(search.err, QStringList({"Parse page 1...", "Can not parse search result.", "Aborted"}));
    EXPECT_TRUE(search.out.isEmpty());
}

} // namespace
