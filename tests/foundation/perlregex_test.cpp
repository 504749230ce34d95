#include "perlregex.h"

#include <gtest/gtest.h>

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
        RegexCase{"LastGroupAfterGap", PerlRegex::SitePattern, "(a)(x)?(b)", "ab", "ab", 3}),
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
