/*
 * Tests for the helper functions: making file names from media addresses, cleaning and checking
 * names, random names, path helpers, version data, in-use detection through advisory locks,
 * deleting to disk or to the trash, fitting names to a byte limit and removing control characters.
 * Most tests call one helper at a time and use a table of cases where several inputs follow one
 * rule. The FileUse fixture gives each of its tests its own temporary folder. Tests that change
 * HOME, XDG_DATA_HOME or the working folder put them back before checking results.
 */
#include "filelock.h"
#include "helpers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

// Each row pairs an address with the expected name. An empty expectation means no name is made, as
// for a trailing slash, a trailing dot, no slash at all or a last piece without a dot.
TEST(URLToFileName, MakesNamesFromMediaAddresses)
{
    const struct
    {
        const char *url, *expected;
    } cases[] = {
        {"http://host/v/clip.flv?start=0", "clip"},
        {"http://host/v/clip.mp4", "clip.mp4"},
        {"http://host/get_video?video_id=1", ""},
        {"http://host/v/abc", ""},
        {"http://host/v/a.flv.flv", "a.flv.flv"},
        {"http://host/v/", ""},
        {"clip.flv", ""},
        {"http://host/v/a.", ""},
        {"http://host/v/x.flvx", "x.flvx"},
        {"http://host/a/b/movie.avi?x=/y", ""}, // the last "/" counts, even inside the query
    };
    for (const auto &c : cases)
        EXPECT_EQ(URLToFileName(c.url), QString::fromUtf8(c.expected)) << c.url;
}

TEST(LastPos, FindsTheLastOccurrenceCountingFromOne)
{
    EXPECT_EQ(LastPos("/", "http://a/b"), 9);
    EXPECT_EQ(LastPos("aa", "aaa"), 2); // overlapping occurrences count
    EXPECT_EQ(LastPos("x", "abc"), 0);
    EXPECT_EQ(LastPos("", "abc"), 0);
}

TEST(FileNames, CleanAndValidate)
{
    // Cleaning drops the dash, dot and parentheses and trims the ends but keeps inner spaces, so
    // two spaces remain where " - " stood.
    EXPECT_EQ(CleanFileName(" Tom (2008) - a.b "), "Tom 2008  ab");
    EXPECT_EQ(CleanFileName("a\\b/c:d*e?f\"g<h>i|j"), "abcdefghij");
    EXPECT_EQ(CleanFileName("\t..\n"), "");
    EXPECT_EQ(CleanFileName("Ünïcødé 中文"), "Ünïcødé 中文");

    // Validity follows a narrower rule than cleaning: dashes, dots and surrounding spaces pass,
    // while parentheses, slashes, colons, pipes, quotes and blank text fail.
    const struct
    {
        const char *text;
        bool valid;
    } cases[] = {{"Tom - a.b", true}, {"a(b", false}, {"a/b", false},  {"   ", false}, {"", false},
                 {"a:b", false},      {"a|b", false}, {"x\"y", false}, {" ok ", true}};
    for (const auto &c : cases)
        EXPECT_EQ(IsValidFileName(QString::fromUtf8(c.text)), c.valid) << c.text;
}

// Only lowercase ASCII letters may appear, and a zero or negative length gives an empty string
// rather than an error.
TEST(RandomName, LettersOnly)
{
    const QString name = RandomName(8);
    ASSERT_EQ(name.size(), 8);
    for (QChar ch : name)
        EXPECT_TRUE(ch >= QLatin1Char('a') && ch <= QLatin1Char('z'));
    EXPECT_EQ(RandomName(0), "");
    EXPECT_EQ(RandomName(-3), "");
    EXPECT_NE(RandomName(16), RandomName(16)); // no reseed from the same clock tick
}

TEST(Paths, IncludeBackslashAndLongPath)
{
    // Adding the separator is idempotent and leaves an empty path empty.
    EXPECT_EQ(IncludeBackslash(""), "");
    EXPECT_EQ(IncludeBackslash("/srv/Zovira"), "/srv/Zovira/");
    EXPECT_EQ(IncludeBackslash("/srv/Zovira/"), "/srv/Zovira/");

    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("Sub Folder"));
    // An existing path comes back unchanged, including a trailing slash, the root and relative
    // input. Once a folder on the way is missing, the result is empty.
    EXPECT_EQ(GetLongPath(dir.filePath("Sub Folder")), dir.filePath("Sub Folder"));
    EXPECT_EQ(GetLongPath(dir.filePath("Sub Folder") + "/"), dir.filePath("Sub Folder") + "/");
    EXPECT_EQ(GetLongPath(dir.filePath("missing/Sub Folder")), "");
    EXPECT_EQ(GetLongPath("/"), "/");
    EXPECT_EQ(GetLongPath("relative"), "relative");
    const QString temp = GetTempDir();
    EXPECT_TRUE(temp.endsWith('/'));
    EXPECT_TRUE(QFileInfo(temp).isDir());
}

TEST(FileVersion, CompiledVersion)
{
    TFileVersionInfo info;
    ASSERT_TRUE(ReadFileVersion(QString(), info));
    EXPECT_EQ(info.dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(info.dwFileVersionMS >> 16, 1u);
    EXPECT_EQ(info.dwFileVersionMS & 0xFFFF, 6u);
    EXPECT_EQ(info.dwFileVersionLS >> 16, 3u);
    EXPECT_EQ(info.dwFileVersionLS & 0xFFFF, 79u);
    EXPECT_EQ(ProgramVersionString(), "1.6.3.79");

    TFileVersionInfo other;
    // The preset 42 is a marker: if the failing read cleared or filled the structure, this field
    // would change.
    other.dwFileType = 42;
    EXPECT_FALSE(ReadFileVersion("/bin/sh", other)); // no version data: left as passed
    EXPECT_EQ(other.dwFileType, 42u);
}

// Fixture whose temporary folder is removed with it. makeFile writes four bytes, so each made file
// is non-empty, and returns the full path.
class FileUse : public ::testing::Test
{
protected:
    QString makeFile(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("data");
        return path;
    }
    QTemporaryDir m_dir;
};

// A file counts as in use while an exclusive FileLock is held on any descriptor to it. The inner
// scope matters: leaving it destroys both FileLocks, which must release the lock so the last check
// sees the file free, while fd itself stays open until the end.
TEST_F(FileUse, ExclusiveLockIsSeenAsInUse)
{
    const QString path = makeFile("clip.flv.bkd");
    EXPECT_FALSE(IsFileInUse(path));
    EXPECT_FALSE(IsFileInUse(m_dir.filePath("missing")));

    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
    ASSERT_GE(fd, 0);
    {
        FileLock lock;
        ASSERT_TRUE(lock.lock(fd));
        EXPECT_TRUE(IsFileInUse(path));
        // Another descriptor cannot take it either.
        const int fd2 = ::open(QFile::encodeName(path).constData(), O_RDWR);
        FileLock second;
        EXPECT_FALSE(second.lock(fd2));
        ::close(fd2);
    }
    EXPECT_FALSE(IsFileInUse(path));
    ::close(fd);
}

// The loop polls up to 100 times at 20 ms, about two seconds, because the shell takes the lock
// some time after waitForStarted returns. Killing the holder closes its descriptor and so releases
// the lock.
TEST_F(FileUse, LockHeldByAnotherProcess)
{
    const QString path = makeFile("held.mp4");
    QProcess holder;
    // The shell becomes sleep and keeps descriptor 9 with the lock until it is killed.
    holder.start("sh", {"-c", "exec 9>>\"$0\"; flock -x 9; exec sleep 30", path});
    ASSERT_TRUE(holder.waitForStarted());
    bool seen = false;
    for (int i = 0; i < 100 && !seen; ++i) {
        seen = IsFileInUse(path);
        if (!seen)
            QThread::msleep(20);
    }
    EXPECT_TRUE(seen);
    EXPECT_FALSE(RemoveFile(path, false)); // in use, three-character extension: kept
    EXPECT_TRUE(QFile::exists(path));
    holder.kill();
    holder.waitForFinished();
    EXPECT_FALSE(IsFileInUse(path));
}

// A missing path fails. A read-only file and a folder with nested contents are deleted for good
// when the trash is not asked for. The old XDG_DATA_HOME is restored before the checks, and unset
// when it was empty.
TEST_F(FileUse, RemoveFileForGoodOrToTrash)
{
    EXPECT_FALSE(RemoveFile(m_dir.filePath("missing"), false));

    const QString readOnly = makeFile("ro.txt");
    QFile::setPermissions(readOnly, QFile::ReadOwner);
    EXPECT_TRUE(RemoveFile(readOnly, false));
    EXPECT_FALSE(QFile::exists(readOnly));

    QDir().mkpath(m_dir.filePath("folder/inner"));
    EXPECT_TRUE(RemoveFile(m_dir.filePath("folder"), false));
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath("folder")));

    // Trash inside a private home, so the test never touches the user's own.
    QTemporaryDir home;
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    const QString trashed = makeFile("trash-me.flv");
    const bool moved = RemoveFile(trashed, true);
    if (oldData.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldData);
    EXPECT_TRUE(moved);
    EXPECT_FALSE(QFile::exists(trashed));
}

// XDG_DATA_HOME points below a plain file, so no trash folder can be created there. RemoveFile
// must then fail for both the file and the folder and leave both in place. The working folder is
// switched to an empty one and listed before it is restored, which shows anything written there
// with a relative path.
TEST_F(FileUse, RemoveToTrashWithoutATrashKeepsTheFile)
{
    // A home whose trash folder cannot be made: the move to the trash fails.
    const QString blocker = makeFile("not-a-folder");
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("HOME", m_dir.path().toUtf8());
    qputenv("XDG_DATA_HOME", (blocker + "/data").toUtf8());
    // Whatever happens, nothing lands in the folder the program runs in.
    const QString oldCurrent = QDir::currentPath();
    QDir().mkpath(m_dir.filePath("current"));
    QDir::setCurrent(m_dir.filePath("current"));
    const QString file = makeFile("keep-me.flv");
    QDir().mkpath(m_dir.filePath("keep-folder/inner"));
    const bool removedFile = RemoveFile(file, true);
    const bool removedFolder = RemoveFile(m_dir.filePath("keep-folder"), true);
    const QStringList left = QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QDir::setCurrent(oldCurrent);
    qputenv("HOME", oldHome);
    if (oldData.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldData);
    EXPECT_FALSE(removedFile);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_FALSE(removedFolder);
    EXPECT_TRUE(QFileInfo::exists(m_dir.filePath("keep-folder/inner")));
    EXPECT_EQ(left, QStringList());
}

// Names cut so that a task's longest file (name + ".bkd.Status") fits the file system's 255 bytes: at a
// character boundary, keeping the extension.
TEST(FitFileName, CutsAtACharacterBoundaryKeepingTheExtension)
{
    const QString cjk(100, QChar(0x4E2D));        // 300 bytes
    const QString emoji = QString::fromUtf8("😀"); // 4 bytes, two UTF-16 units
    // Every expected result fits 244 bytes, which is 255 minus the 11 of ".bkd.Status": 240 ASCII
    // letters plus ".flv", 80 three-byte characters plus ".flv", or 60 four-byte emoji plus
    // ".mp4". With "ab" in front only 79 such characters fit (243 bytes), because an 80th would
    // need 246 and cannot be split. A long extension is cut itself: 200 + 1 + 43 = 244.
    const struct
    {
        const char *name;
        QString in;
        QString out;
    } cases[] = {
        {"fits", "clip.flv", "clip.flv"},
        {"ascii", QString(300, 'a') + ".flv", QString(240, 'a') + ".flv"},
        {"cjk", cjk + ".flv", QString(80, QChar(0x4E2D)) + ".flv"},
        {"cjk at the edge", "ab" + cjk + ".flv", "ab" + QString(79, QChar(0x4E2D)) + ".flv"},
        {"emoji", emoji.repeated(70) + ".mp4", emoji.repeated(60) + ".mp4"},
        {"emoji at the edge", "abc" + emoji.repeated(70) + ".mp4", "abc" + emoji.repeated(59) + ".mp4"},
        {"no extension", QString(300, 'b'), QString(244, 'b')},
        {"long extension", QString(200, 'c') + "." + QString(100, 'd'),
         QString(200, 'c') + "." + QString(43, 'd')},
    };
    // Each case also checks the byte limit and that no surrogate pair is split, since a cut by
    // UTF-16 units could leave half an emoji.
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        const QString fitted = FitFileName(k.in);
        EXPECT_EQ(fitted, k.out);
        EXPECT_LE(fitted.toUtf8().size(), MaxTaskFileNameBytes);
        EXPECT_TRUE(fitted.isValidUtf16());
    }
}

// NUL, ESC, BEL, DEL and the C1 code 0x9B are removed. The printable rest of the escape sequence,
// "[2J", stays, as does the no-break space 0xA0 just above the C1 range.
TEST(RemoveControlCharacters, DropsC0DelAndC1)
{
    const QString in = QString("a") + QChar(0) +
                       "b\x1b[2Jc\x07"
                       "d\x7f" +
                       QChar(0x9B) + "e" + QChar(0xA0) + "f";
    EXPECT_EQ(RemoveControlCharacters(in), QString("ab[2Jcde") + QChar(0xA0) + "f");
}
