/*
 * Tests WriteFileWhole, which saves a whole file under a name. Each parameterized case sets up
 * what stands at the name first (nothing, a regular file with a given mode, or a link to one),
 * sets the umask, saves, and checks the content, that a regular file stands at the name, its
 * permission bits, and that no extra entry is left. A second test drives two failures and checks
 * the error's prefix.
 */
#include "wholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// An unopenable file yields an empty array, so a missing file never matches expected content.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

mode_t modeOf(const QString &path)
{
    struct stat st = {};
    // lstat does not follow a link, so a link left at the name fails S_ISREG; 0 when the call
    // fails.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// What stands at the name before the save, and the mode the saved file must have.
struct ModeCase
{
    const char *name;
    int oldMode;  // -1: no file; else a regular file with this mode
    bool viaLink; // the name is a link to that file (which the save replaces)
    mode_t umask;
    mode_t wanted; // permission bits of the saved file
};

class WholeFileModeTest : public ::testing::TestWithParam<ModeCase>
{
protected:
    // umask returns the previous mask, which TearDown restores so later tests see the usual one.
    void SetUp() override { m_umask = ::umask(GetParam().umask); }
    void TearDown() override { ::umask(m_umask); }

private:
    mode_t m_umask = 022;
};

} // namespace

TEST_P(WholeFileModeTest, TheSavedFileKeepsTheModeOfTheOneItReplaces)
{
    const ModeCase &c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("task.cfg");
    // QDir sorts by name by default, so "target" ("tar…") is prepended before "task.cfg" ("tas…").
    QStringList entries = {"task.cfg"};
    if (c.oldMode >= 0) {
        const QString old = c.viaLink ? dir.filePath("target") : path;
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old\n");
        f.close();
        // chmod after creation makes the mode exact, unaffected by the umask set in SetUp.
        ASSERT_EQ(::chmod(QFile::encodeName(old).constData(), mode_t(c.oldMode)), 0);
        if (c.viaLink) {
            ASSERT_TRUE(QFile::link(old, path));
            entries.prepend("target");
        }
    }
    QString error;
    ASSERT_TRUE(WriteFileWhole(path, "new\n", &error)) << qPrintable(error);
    EXPECT_EQ(readAll(path), QByteArray("new\n"));
    EXPECT_TRUE(S_ISREG(modeOf(path)));
    // For LinkTakesItsTargetsMode, umask 077 alone would give 0600, yet the target's 0604 is
    // expected.
    EXPECT_EQ(modeOf(path) & 0777, c.wanted);
    if (c.viaLink) {
        // The target keeps "old\n": the save replaces the link itself rather than writing through
        // it.
        EXPECT_EQ(readAll(dir.filePath("target")), QByteArray("old\n"));
    }
    EXPECT_EQ(
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
        entries)
        << "no temporary file left";
}

INSTANTIATE_TEST_SUITE_P(Modes, WholeFileModeTest,
                         ::testing::Values(ModeCase{"NewFileFollowsTheUmask", -1, false, 027, 0640},
                                           ModeCase{"NewFileWithTheCommonUmask", -1, false, 022, 0644},
                                           ModeCase{"GroupReadableFileStaysSo", 0640, false, 077, 0640},
                                           ModeCase{"PrivateFileStaysPrivate", 0600, false, 022, 0600},
                                           ModeCase{"ReadableByAllStaysSo", 0644, false, 077, 0644},
                                           ModeCase{"LinkTakesItsTargetsMode", 0604, true, 077, 0604}),
                         [](const ::testing::TestParamInfo<ModeCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(WholeFile, AFailedSaveLeavesTheOldFileAndNoTemporaryFile)
{
    QTemporaryDir dir;
    QString error;
    // The missing "no" folder makes the temporary file fail before any rename.
    EXPECT_FALSE(WriteFileWhole(dir.filePath("no/task.cfg"), "x", &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("cannot create a temporary file: "))) << qPrintable(error);

    // A folder at the name cannot be replaced by a file.
    ASSERT_TRUE(QDir(dir.path()).mkdir("task.cfg"));
    // Here the temporary file can be made, but renaming it over a folder fails.
    EXPECT_FALSE(WriteFileWhole(dir.filePath("task.cfg"), "x", &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("cannot rename: "))) << qPrintable(error);
    EXPECT_TRUE(QFileInfo(dir.filePath("task.cfg")).isDir());
    EXPECT_EQ(
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
        QStringList({"task.cfg"}));
}
