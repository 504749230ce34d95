/*
 * Checks, case by case from tables, the helpers that turn a typed name, a result's title or its
 * download address into a TJobNaming of file name, extension and site kind. It also checks the
 * StartsWithSiteBase and IsSafeLeafName predicates. When cleaning leaves no usable name, the
 * helpers pick eight random lower-case letters, so expectName lets an expected name start with "*"
 * for those. The last test checks the length limit and the removal of control characters.
 */
#include "helpers.h"
#include "jobnaming.h"
#include "websites.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// "*" in an expected name: eight random lower-case letters.
void expectName(const QString &actual, const QString &expected)
{
    // For "*.flv" the pattern becomes ^[a-z]{8}\.flv$, with escaping keeping the dot literal.
    if (expected.startsWith('*')) {
        const QRegularExpression re("^[a-z]{8}" + QRegularExpression::escape(expected.mid(1)) + "$");
        EXPECT_TRUE(re.match(actual).hasMatch()) << qPrintable(actual) << " vs " << qPrintable(expected);
    } else {
        EXPECT_EQ(actual, expected);
    }
}

// One NameDownJob row: the typed name and media address, then the expected name, extension and
// SiteKind.
struct DownCase
{
    const char *fileName;
    const char *mediaURL;
    const char *name, *ext;
    int kind;
};

TEST(NameDownJob, NameExtensionAndSiteKind)
{
    // The extension follows the media address. A video.google.com address under http or https, in
    // any letter case, gives ".mp4"; any other address gives ".flv", even ftp to that host. A
    // typed name loses its dots and dashes, while "a:b", " Tom (2008) ", "..." and blank or empty
    // names get random letters.
    const DownCase cases[] = {
        {"my.video-1", "http://www.break.com/a.flv", "myvideo1.flv", ".flv", 2},
        {"a:b", "http://x.test/a.flv", "*.flv", ".flv", 2},
        {"   ", "http://x.test/a.flv", "*.flv", ".flv", 2},
        {"", "http://x.test/a.flv", "*.flv", ".flv", 2},
        // A valid name keeps nothing of its own extension but the letters.
        {"clip.mp4", "http://video.google.com/videodownload/1.mp4", "clipmp4.mp4", ".mp4", 0},
        {"Clip", "HTTP://VIDEO.GOOGLE.COM/videodownload/1", "Clip.mp4", ".mp4", 0},
        {"Clip", "https://video.google.com/videodownload/1", "Clip.mp4", ".mp4", 0},
        {"Clip", "HTTPS://VIDEO.GOOGLE.COM/videodownload/1", "Clip.mp4", ".mp4", 0},
        {"Clip", "ftp://video.google.com/videodownload/1", "Clip.flv", ".flv", 0},
        // Google media on another host: no ".mp4", but the site kind still sees "google".
        {"Clip", "http://cache.googlevideo.test/1", "Clip.flv", ".flv", 0},
        {"Clip", "http://www.youtube.com/get_video?video_id=1&google=1", "Clip.flv", ".flv", 1},
        // Only removed characters: the cleaned name would be bare ".flv"; it gets random letters instead.
        {"...", "http://x.test/a.flv", "*.flv", ".flv", 2},
        {" Tom (2008) ", "http://x.test/a.flv", "*.flv", ".flv", 2},
    };
    for (const DownCase &c : cases) {
        // Names the failing row in GoogleTest's output.
        SCOPED_TRACE(c.fileName);
        const TJobNaming n = NameDownJob(QString::fromUtf8(c.fileName), QString::fromUtf8(c.mediaURL));
        expectName(n.FileName, QString::fromUtf8(c.name));
        EXPECT_EQ(n.FileExt, c.ext);
        EXPECT_EQ(n.SiteKind, c.kind);
    }
}

TEST(NameDownJob, AutomaticNameForAYouTubeMediaAddressIsRandom)
{
    // The "Automatic" file name becomes URLToFileName of the media address, empty for get_video.
    const QString media = "http://www.youtube.com/get_video?video_id=yt1&t=x";
    const TJobNaming n = NameDownJob(URLToFileName(media), media);
    expectName(n.FileName, "*.flv");
    EXPECT_EQ(n.SiteKind, 1);
}

struct ResultCase
{
    const char *title, *playURL, *downloadURL;
    const char *name, *ext;
    int kind;
};

TEST(NameResultJob, NameExtensionAndSiteKind)
{
    // When the download address ends in a file name, that last path segment without its query
    // becomes the name, kept with its percent escapes and the letter case of its extension. The
    // play address decides the site kind and sometimes the extension: "a.b.mp4" gets ".flv" added
    // in the rows with kind 3, while "a.mp4" stays as it is with kind 2.
    const ResultCase cases[] = {
        {"t", "http://www.myvideo.de/watch/1/x", "http://is4.myvideo.de/m/12345.flv", "12345.flv", ".flv", 3},
        {"t", "HTTP://WWW.MYVIDEO.DE/watch/1/x", "http://is4.myvideo.de/m/a.b.mp4", "a.b.mp4.flv", ".flv", 3},
        {"t", "https://www.myvideo.de/watch/1/x", "http://is4.myvideo.de/m/a.b.mp4", "a.b.mp4.flv", ".flv",
         3},
        // An address naming an ".flv" file gives a name with that extension.
        {"t", "http://www.tudou.com/programs/view/1/", "http://f4v.tudou.com/abc.flv", "abc.flv", ".flv", 3},
        {"t", "http://www.tudou.com/programs/view/1/", "http://f4v.tudou.com/abc.flv?x=a.mp4", "abc.flv",
         ".flv", 3},
        {"t", "http://www.tudou.com/programs/view/1/", "http://f4v.tudou.com/abc.flv.flv", "abc.flv.flv",
         ".flv", 3},
        {"t", "http://www.tudou.com/programs/view/1/", "http://f4v.tudou.com/abc.FLV", "abc.FLV", ".FLV", 3},
        {"t", "http://video.google.com/videoplay?docid=1", "http://video.google.com/videodownload/1.mp4",
         "1.mp4", ".mp4", 0},
        // Name from the download address, used uncleaned; its extension is whatever follows the last dot.
        {"t", "http://www.metacafe.com/watch/1/x/",
         "http://v.mccont.com/ItemFiles/%5BFrom%20www.metacafe.com%5D%201.flv?__gda__=k",
         "%5BFrom%20www.metacafe.com%5D%201.flv", ".flv", 3},
        {"t", "http://www.metacafe.com/watch/1/x/?from=mccont", "http://v.test/a.mp4", "a.mp4", ".mp4", 2},
        // No name in the download address: from the title, with the play address choosing the extension.
        {"Tom - a.b", "http://video.google.com/videoplay?docid=1", "", "Tom  ab.mp4", ".mp4", 0},
        {"Tom", "https://video.google.com/videoplay?docid=1", "", "Tom.mp4", ".mp4", 0},
        {"Tom - a.b", "http://www.youtube.com/watch?v=1", "http://www.youtube.com/get_video?video_id=1&t=2",
         "Tom  ab.flv", ".flv", 1},
        {"Tom (2008)", "http://www.youtube.com/watch?v=1", "", "*.flv", ".flv", 1},
        {"Tom", "http://www.myvideo.de/watch/1/x", "", "Tom.flv", ".flv", 3},
        {"Tom", "http://www.tudou.com/x/", "http://f4v.tudou.com/", "Tom.flv", ".flv", 3},
        {"-", "http://www.tudou.com/x/", "", "*.flv", ".flv", 3},
    };
    // Names from titles drop dots and dashes but keep blanks, so "Tom - a.b" gives "Tom  ab" with
    // two blanks. A title with brackets, or one that cleans to nothing like "-", gets random
    // letters.
    for (const ResultCase &c : cases) {
        SCOPED_TRACE(c.downloadURL);
        SCOPED_TRACE(c.title);
        const TJobNaming n = NameResultJob(QString::fromUtf8(c.title), QString::fromUtf8(c.playURL),
                                           QString::fromUtf8(c.downloadURL));
        expectName(n.FileName, QString::fromUtf8(c.name));
        EXPECT_EQ(n.FileExt, c.ext);
        EXPECT_EQ(n.SiteKind, c.kind);
    }
}

// The title fallback called directly: "a/b" gets random letters with the play address's extension.
TEST(NameResultFromTitle, TitleOrRandomLettersWithThePlayAddressesExtension)
{
    const ResultCase cases[] = {
        {"Tom - a.b", "http://video.google.com/videoplay?docid=1", "", "Tom  ab.mp4", ".mp4", 0},
        {"Tom", "http://www.youtube.com/watch?v=1", "", "Tom.flv", ".flv", 1},
        {"a/b", "http://www.tudou.com/x/", "", "*.flv", ".flv", 3},
    };
    for (const ResultCase &c : cases) {
        SCOPED_TRACE(c.title);
        const TJobNaming n = NameResultFromTitle(QString::fromUtf8(c.title), QString::fromUtf8(c.playURL));
        expectName(n.FileName, QString::fromUtf8(c.name));
        EXPECT_EQ(n.FileExt, c.ext);
        EXPECT_EQ(n.SiteKind, c.kind);
    }
}

TEST(StartsWithSiteBase, EitherSchemeAnyCase)
{
    // The scheme may be http or https in any letter case; any other scheme, or a leading blank,
    // fails.
    EXPECT_TRUE(StartsWithSiteBase("http://www.myvideo.de/watch/1", Sites::MyVideoBase));
    EXPECT_TRUE(StartsWithSiteBase("HTTPS://WWW.MYVIDEO.DE/watch/1", Sites::MyVideoBase));
    EXPECT_FALSE(StartsWithSiteBase("httpx://www.myvideo.de/watch/1", Sites::MyVideoBase));
    // Passing the base with a trailing slash rejects a longer host that merely begins with the
    // same text.
    EXPECT_FALSE(StartsWithSiteBase("http://www.myvideo.de.evil.test/x", Sites::MyVideoBase + "/"));
    EXPECT_FALSE(StartsWithSiteBase(" http://www.myvideo.de/", Sites::MyVideoBase));
}

TEST(IsSafeLeafName, RefusesNamesThatLeaveTheFolder)
{
    // Only an exact "." or ".." is refused, so a name that merely begins with dots passes; the
    // empty name, a slash and a NUL are refused.
    EXPECT_TRUE(IsSafeLeafName("clip.flv"));
    EXPECT_TRUE(IsSafeLeafName("..clip"));
    for (const QString &bad :
         {QString(), QString("."), QString(".."), QString("a/b"), QString("a") + QChar(0)})
        EXPECT_FALSE(IsSafeLeafName(bad)) << qPrintable(bad);
}

// Names from titles and addresses never hold control characters and always leave room for the task's
// longest file (name + ".bkd.Status" within 255 bytes), keeping their extension.
TEST(JobNames, FitTheFileSystemAndHoldNoControls)
{
    const QString longTitle = QString(100, QChar(0x6731)); // about 84 characters fit, not 100
    const TJobNaming fromTitle = NameResultJob(longTitle, "http://www.tudou.com/programs/view/1/", "");
    // Each of these characters is three UTF-8 bytes, so 80 of them make 240 bytes. With ".flv"
    // that is 244, and adding the 11 bytes of ".bkd.Status" gives 255.
    EXPECT_EQ(fromTitle.FileName, QString(80, QChar(0x6731)) + ".flv");
    EXPECT_LE(fromTitle.FileName.toUtf8().size(), MaxTaskFileNameBytes);

    const TJobNaming typed = NameDownJob(QString(300, 'x'), "http://x.test/a.flv");
    // An ASCII name is cut to the same 240 bytes before its extension.
    EXPECT_EQ(typed.FileName, QString(240, 'x') + ".flv");

    const TJobNaming fromAddress =
        NameResultJob("t", "http://x.test/p", "http://x.test/" + QString(300, 'y') + ".mp4");
    // A name taken from the download address is cut the same way and keeps its ".mp4".
    EXPECT_EQ(fromAddress.FileName, QString(240, 'y') + ".mp4");
    EXPECT_EQ(fromAddress.FileExt, ".mp4");

    const TJobNaming controls =
        NameResultJob(QString("Clip\x1b]0;x\x07") + QChar(0x9B) + "one", "http://x.test/p", "");
    // Only the control characters are removed; the printable text between them, "]0;x", stays.
    EXPECT_EQ(controls.FileName, "Clip]0;xone.flv");
    const TJobNaming controlsInAddress =
        NameResultJob("t", "http://x.test/p", QString("http://x.test/a\x1b[2Jb") + QChar(0) + ".mp4");
    // The NUL and escape characters in the address are removed as well, and IsSafeLeafName refuses
    // a name that still holds one.
    EXPECT_EQ(controlsInAddress.FileName, "a[2Jb.mp4");
    EXPECT_FALSE(IsSafeLeafName("a\x1b"
                                "b.flv"));
}

} // namespace
