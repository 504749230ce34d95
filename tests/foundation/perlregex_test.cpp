#include "perlregex.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

struct RegexCase
{
    const char *name;
    PerlRegex::Flavor flavor;
    const char *pattern;
    const char *subject;
    const char *group0; // nullptr: no match
    int lastGroup;
};

void PrintTo(const RegexCase &c, std::ostream *os)
{
    *os << c.name;
}

class PerlRegexMatch : public ::testing::TestWithParam<RegexCase>
{
};

TEST_P(PerlRegexMatch, FirstMatch)
{
    const RegexCase &c = GetParam();
    PerlRegex re(QString::fromUtf8(c.pattern), c.flavor);
    ASSERT_TRUE(re.isValid()) << qPrintable(re.errorString());
    const bool found = re.exec(QString::fromUtf8(c.subject));
    if (!c.group0) {
        EXPECT_FALSE(found);
        return;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(re.group(0), QString::fromUtf8(c.group0));
    EXPECT_EQ(re.lastGroup(), c.lastGroup);
}

INSTANTIATE_TEST_SUITE_P(
    Flavors, PerlRegexMatch,
    ::testing::Values(
        // Site patterns: case-insensitive, lazy "*" and "+", "." across line breaks.
        RegexCase{"SiteStarIsLazy", PerlRegex::SitePattern, "<a>.*</a>", "<a>1</a><a>2</a>", "<a>1</a>", 0},
        RegexCase{"SitePlusIsLazy", PerlRegex::SitePattern, "x.+", "xabc", "xa", 0},
        RegexCase{"SiteQuestionMarkMakesGreedy", PerlRegex::SitePattern, "x.+?", "xabc", "xabc", 0},
        RegexCase{"SiteIgnoresCase", PerlRegex::SitePattern, "<DIV class=\"(.*)\">", "<div CLASS=\"v\">",
                  "<div CLASS=\"v\">", 1},
        RegexCase{"SiteDotCrossesLines", PerlRegex::SitePattern, "a.*b", "a\r\n\r\nb", "a\r\n\r\nb", 0},
        RegexCase{"SiteBracketIsCharacterClass", PerlRegex::SitePattern, "<[h3|p]>", "<|>", "<|>", 0},
        // Cleaning patterns: case-sensitive, greedy.
        RegexCase{"CleaningIsGreedy", PerlRegex::CleaningPattern, "<.*>", "<b>x</b>", "<b>x</b>", 0},
        RegexCase{"CleaningKeepsCase", PerlRegex::CleaningPattern, "&AMP;", "&amp;", nullptr, 0},
        RegexCase{"CleaningDotCrossesLines", PerlRegex::CleaningPattern, "a.b", "a\nb", "a\nb", 0},
        // The highest group that took part, not the highest group of the pattern.
        RegexCase{"LastGroupSkipsAbsentTail", PerlRegex::SitePattern, "(a)(b)?(c)?", "ax", "a", 1},
        RegexCase{"LastGroupAfterGap", PerlRegex::SitePattern, "(a)(x)?(b)", "ab", "ab", 3},
        // The search counts its steps at every quantifier; the signs that only look like one are left
        // as they mean.
        RegexCase{"QuantifierSignsInAClass", PerlRegex::CleaningPattern, "[*+?{]+", "a*+?{b", "*+?{", 0},
        RegexCase{"ClassStartingWithBracket", PerlRegex::CleaningPattern, "[]a]+", "x]a]y", "]a]", 0},
        RegexCase{"EscapedQuantifierSign", PerlRegex::CleaningPattern, "a\\*+", "a**b", "a**", 0},
        RegexCase{"QuotedSpan", PerlRegex::CleaningPattern, "\\Q*+?\\E", "a*+?b", "*+?", 0},
        RegexCase{"CountedGreedy", PerlRegex::CleaningPattern, "a{2,3}", "aaaa", "aaa", 0},
        RegexCase{"CountedLazy", PerlRegex::SitePattern, "a{2,3}", "aaaa", "aa", 0},
        RegexCase{"BraceThatIsALetter", PerlRegex::CleaningPattern, "a{x}", "a{x}", "a{x}", 0},
        RegexCase{"GroupOptionAndQuantifiedGroup", PerlRegex::SitePattern, "(?:ab)+c", "ababc", "ababc", 0},
        RegexCase{"PosixClass", PerlRegex::CleaningPattern, "[[:digit:]]+", "ab123c", "123", 0},
        RegexCase{"Comment", PerlRegex::CleaningPattern, "a(?#*+)b", "ab", "ab", 0},
        RegexCase{"PossessiveStaysPossessive", PerlRegex::CleaningPattern, "a++a", "aaa", nullptr, 0},
        RegexCase{"CountedInALookbehind", PerlRegex::CleaningPattern, "(?<=ab{2})c", "abc abbc", "c", 0},
        RegexCase{"CountedHexEscape", PerlRegex::CleaningPattern, "\\x{41}{2}", "AAA", "AA", 0},
        RegexCase{"ExtendedModeComment", PerlRegex::CleaningPattern, "(?x) a+ # b* [\n c", "xaac", "aac", 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PerlRegex, GroupsThatDidNotTakePartReadEmpty)
{
    PerlRegex re(QStringLiteral("(a)(x)?(b)"), PerlRegex::SitePattern);
    ASSERT_TRUE(re.exec(QStringLiteral("zab")));
    EXPECT_EQ(re.group(2), QString());
    EXPECT_EQ(re.groupStart(2), -1);
    EXPECT_EQ(re.groupStart(1), 1);
    EXPECT_EQ(re.group(9), QString());
    EXPECT_EQ(re.groupCount(), 3);
}

TEST(PerlRegex, IteratesFromTheEndOfThePreviousMatch)
{
    PerlRegex re(QStringLiteral("<i>(.*)</i>"), PerlRegex::SitePattern);
    QStringList seen;
    for (bool ok = re.exec(QStringLiteral("<i>1</i> <I>2</I><i></i>")); ok; ok = re.execNext())
        seen << re.group(1);
    EXPECT_EQ(seen, (QStringList{"1", "2", ""}));

    // After an empty match the search moves one character on, so it always ends.
    PerlRegex empty(QStringLiteral("x*"), PerlRegex::CleaningPattern);
    int matches = 0;
    for (bool ok = empty.exec(QStringLiteral("abxxc")); ok && matches < 100; ok = empty.execNext())
        ++matches;
    EXPECT_EQ(matches, 5); // "", "", "xx", "", ""
}

TEST(PerlRegex, ReplaceAllIsLiteral)
{
    const PerlRegex tags(QStringLiteral("<[^<>]+>"), PerlRegex::CleaningPattern);
    EXPECT_EQ(tags.replaceAll(QStringLiteral("<b>Tom</b> & <i>Jerry</i>"), QString()), "Tom & Jerry");
    const PerlRegex dollar(QStringLiteral("a"), PerlRegex::CleaningPattern);
    EXPECT_EQ(dollar.replaceAll(QStringLiteral("banana"), QStringLiteral("$1\\")), "b$1\\n$1\\n$1\\");
    const PerlRegex empty(QStringLiteral("x*"), PerlRegex::CleaningPattern);
    EXPECT_EQ(empty.replaceAll(QStringLiteral("ab"), QStringLiteral("-")), "-a-b-");
}

TEST(PerlRegex, HostileInputEndsQuicklyWithoutMatch)
{
    // Nested quantifiers against a long run that almost matches: exponential backtracking.
    PerlRegex re(QStringLiteral("^(a+)+$"), PerlRegex::CleaningPattern);
    const QString subject = QString(40, QLatin1Char('a')) + QLatin1Char('!');
    // Unbounded, this takes years; the test's time-out catches a regression.
    EXPECT_FALSE(re.exec(subject));

    PerlRegex site(QStringLiteral("<a (.*)(.*)(.*)(.*)x\">"), PerlRegex::SitePattern);
    const QString page = QStringLiteral("<a ") + QString(20000, QLatin1Char('b'));
    EXPECT_FALSE(site.exec(page));
}

namespace {

// A page built against a site pattern with lazy runs (Google's): its opening repeated many times, and
// the rest of the pattern at the very end but for its last character. Every opening sends the lazy
// runs across the rest of the page before it fails: work that grows with the square of the page.
const char *const kGooglePattern =
    "<div class=\"rl-metadata\">\\s+.*\\s+<a href=\"([^\"]+)\" target=\"_.*\">\\s+(.*)\\s+</a>";

QString failingStartsPage(qsizetype size)
{
    const QString block = "<div class=\"rl-metadata\">\n<a href=\"x\" target=\"_ ";
    const QString tail = "\">\n t \n</a";
    QString page = "<html><body>\n";
    while (page.size() + block.size() + tail.size() < size)
        page += block;
    return page + tail;
}

} // namespace

// The whole search over a page is bounded, not one attempt: without the JIT (PCRE2's interpreter, as
// where the system refuses executable memory) a 1 MB page of failing starts would take minutes. Run in
// a child process, since the JIT switch is read once per process.
TEST(PerlRegex, ManyFailingStartsEndWithinTheSearchBudgetWithoutTheJit)
{
    if (qEnvironmentVariableIsSet("VIREO_REGEX_CHILD")) {
        ASSERT_FALSE(PerlRegex::jitEnabled());
        PerlRegex re(QString::fromUtf8(kGooglePattern), PerlRegex::SitePattern);
        ASSERT_TRUE(re.isValid()) << qPrintable(re.errorString());
        EXPECT_FALSE(re.exec(failingStartsPage(1024 * 1024)));
        EXPECT_TRUE(re.searchCutShort());
        // The same pattern still finds what a real page holds.
        EXPECT_TRUE(
            re.exec("<div class=\"rl-metadata\">\n x \n<a href=\"/v\" target=\"_top\">\n Clip \n</a>"));
        EXPECT_EQ(re.group(1), "/v");
        EXPECT_FALSE(re.searchCutShort());
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VIREO_REGEX_CHILD", "1");
    env.insert("QT_ENABLE_REGEXP_JIT", "0");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=PerlRegex.ManyFailingStartsEndWithinTheSearchBudgetWithoutTheJit"});
    // Unbounded, the search takes minutes; the wait only keeps a broken build from hanging the suite.
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << qPrintable(output);
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << qPrintable(output);
}

TEST(PerlRegex, ACancelFlagEndsASearch)
{
    PerlRegex re(QString::fromUtf8(kGooglePattern), PerlRegex::SitePattern);
    std::atomic<bool> cancel{true};
    re.setCancelFlag(&cancel);
    EXPECT_FALSE(re.exec(failingStartsPage(200 * 1024)));
    EXPECT_TRUE(re.searchCutShort());
    // Set from another thread while the search runs.
    cancel = false;
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        cancel = true;
    });
    EXPECT_FALSE(re.exec(failingStartsPage(1024 * 1024)));
    setter.join();
    EXPECT_TRUE(re.searchCutShort());
}

TEST(PerlRegex, EmptyMatchesStepOverWholeCharacters)
{
    // A surrogate pair is one character: an empty match never lands between its halves.
    const PerlRegex empty(QStringLiteral("x*"), PerlRegex::CleaningPattern);
    EXPECT_EQ(empty.replaceAll(QString::fromUtf8("a😀b"), QStringLiteral("-")), QString::fromUtf8("-a-😀-b-"));
}
