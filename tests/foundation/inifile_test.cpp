/*
 * Tests for the INI layer. IniDocument parses text or bytes into sections and keys held in memory,
 * answers typed reads, edits in place and renders back to text or bytes. IniFile offers one-call
 * reads and writes that load, change and save a path. Reads must ignore case, take the first
 * duplicate and trim values. Writes must keep unknown lines, comments, line endings and the bytes
 * of untouched lines, refuse targets that are not regular files and leave no temporary files
 * behind.
 */
#include "inifile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Gives an empty array when the file cannot be opened, so a missing file compares equal to empty
// content.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An ASSERT inside a void helper only returns from the helper, so a failed open is recorded while
// the calling test goes on.
void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

} // namespace

// The text mixes CR LF and LF endings, a comment line and spaces around names and values.
// "maxpage=9" and the second "[general]" differ from earlier entries only in case, so lookups
// never reach them, and "[ Download ]" is trimmed to "Download".
TEST(IniDocument, ReadsLikeTheProfileFunctions)
{
    const IniDocument doc = IniDocument::fromText(QStringLiteral("\xEF\xBB\xBF"
                                                                 "; comment\r\n"
                                                                 "[General]\r\n"
                                                                 "  Save Folder =  /home/u/videos  \r\n"
                                                                 "MaxPage=7\n"
                                                                 "maxpage=9\n"
                                                                 "Empty=\n"
                                                                 "Eq=a=b\n"
                                                                 "[general]\n"
                                                                 "Language=Deutsch\n"
                                                                 "[ Download ]\n"
                                                                 "MaxJob=abc\n"
                                                                 "Big=5000000000\n"
                                                                 "Neg= -3 \n"));
    struct Case
    {
        const char *section, *key, *expected;
    } cases[] = {
        {"general", "SAVE FOLDER", "/home/u/videos"}, // names ignore case; value trimmed
        {"General", "MaxPage", "7"},                  // first duplicate key wins
        {"General", "Language", "<def>"},             // only the first of duplicate sections is read
        {"General", "Empty", ""},                     // present but empty is not the default
        {"General", "Eq", "a=b"},                     // value runs to the end of the line
        {"Download", "MaxJob", "abc"},
        {"Missing", "Key", "<def>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(doc.readString(c.section, c.key, QStringLiteral("<def>")), QString::fromUtf8(c.expected))
            << c.section << "/" << c.key;

    EXPECT_EQ(doc.readInteger("Download", "MaxJob", 5), 5); // not a number: default
    EXPECT_EQ(doc.readInteger("Download", "Neg", 5), -3);
    EXPECT_EQ(doc.readInteger("Download", "Big", 5), 5);          // does not fit 32 bits
    EXPECT_EQ(doc.readInt64("Download", "Big", 0), 5000000000LL); // but 64-bit values survive
    EXPECT_TRUE(doc.readBool("Download", "Neg", false));          // any non-zero integer
    EXPECT_FALSE(doc.readBool("Download", "MaxJob", false));
    EXPECT_TRUE(doc.readBool("Download", "MaxJob", true));
    // Section and key lists keep file order and the spelling of the first occurrence and skip the
    // duplicates, so "general" and "maxpage" are not listed.
    EXPECT_EQ(doc.sections(), (QStringList{"General", "Download"}));
    EXPECT_EQ(doc.keys("general"), (QStringList{"Save Folder", "MaxPage", "Empty", "Eq"}));
}

// The rendered text shows the editing rules. A new section is appended at the end, 64-bit integers
// and booleans are stored as digits, and line breaks in a value become single spaces:
// "one\r\ntwo\nthree" gives "one two three", so the value stays on one line.
TEST(IniDocument, WritingKeepsWhatItDoesNotKnow)
{
    IniDocument doc = IniDocument::fromText(QStringLiteral("; keep me\n[A]\nx=1\nunknown=u\n\n[B]\ny=2\n"));
    doc.writeString("a", "X", "10");  // replaces in place, whatever the case
    doc.writeString("A", "z", "new"); // appended to its section, before the blank separator
    doc.writeInteger("C", "n", 5000000000LL);
    doc.writeBool("C", "flag", true);
    doc.writeString("B", "multi", "one\r\ntwo\nthree");
    EXPECT_EQ(doc.toText(), QStringLiteral("; keep me\n[A]\nX=10\nunknown=u\nz=new\n\n[B]\ny=2\n"
                                           "multi=one two three\n[C]\nn=5000000000\nflag=1\n"));
    // Deleting a key and erasing a section under a differently cased name both use the same
    // case-insensitive matching.
    doc.deleteKey("A", "unknown");
    doc.eraseSection("b");
    EXPECT_EQ(doc.sections(), (QStringList{"A", "C"}));
    EXPECT_FALSE(doc.hasKey("A", "unknown"));
}

// Reads of a missing file return their defaults without creating it. The first write creates the
// file with LF endings and stores the boolean as 0.
TEST(IniFile, MissingFileReadsEmptyAndWritesCreateIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("config.ini");
    EXPECT_EQ(IniFile::readString(path, "General", "Language", "English"), "English");
    EXPECT_EQ(IniFile::readInteger(path, "General", "MaxPage", 5), 5);
    ASSERT_TRUE(IniFile::writeString(path, "General", "Language", "Deutsch"));
    ASSERT_TRUE(IniFile::writeBool(path, "General", "CheckNew", false));
    EXPECT_EQ(readAll(path), QByteArray("[General]\nLanguage=Deutsch\nCheckNew=0\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"config.ini"}); // no temporary left
}

// Saving a loaded document appends the new section after the existing content. When the parent
// folder does not exist, both the document save and the one-call write must report failure.
TEST(IniFile, WholeFileSaveReplacesAtomicallyAndReportsFailure)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("task.cfg");
    writeAll(path, "[old]\nk=v\n");
    IniDocument doc = IniDocument::load(path);
    doc.writeString("new", "k", "w");
    QString error;
    ASSERT_TRUE(doc.save(path, &error)) << qPrintable(error);
    EXPECT_EQ(readAll(path), QByteArray("[old]\nk=v\n[new]\nk=w\n"));

    EXPECT_FALSE(IniDocument().save(dir.filePath("no/such/folder/file.ini"), &error));
    EXPECT_FALSE(IniFile::writeString(dir.filePath("no/such/folder/file.ini"), "x", "y", "z"));
}

// Permissions are cut to owner-read only. If the process can still write, as when running as root,
// the refusal cannot be observed and the test skips. Otherwise both save paths must fail and leave
// the old bytes in place.
TEST(IniFile, ReadOnlyFileIsNotReplaced)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("task.cfg");
    writeAll(path, "[old]\nk=v\n");
    const IniDocument doc = IniDocument::fromText("[new]\n");
    QString error;
    QFile::setPermissions(path, QFile::ReadOwner);
    if (QFileInfo(path).isWritable())
        GTEST_SKIP() << "running with rights that ignore file permissions";
    EXPECT_FALSE(doc.save(path, &error));
    EXPECT_FALSE(IniFile::writeString(path, "x", "y", "z"));
    EXPECT_EQ(readAll(path), QByteArray("[old]\nk=v\n"));
}

namespace {

// What a link at the settings file's name points to.
struct LinkTarget
{
    // Printed by the naming lambda given to INSTANTIATE_TEST_SUITE_P, so it must be a valid
    // test-name fragment without spaces.
    const char *name;
    void (*make)(const QString &target); // makes the link's target
    bool written;                        // the save writes through the link into the target
};

class IniFileThroughLinkTest : public ::testing::TestWithParam<LinkTarget>
{
};

} // namespace

// The settings path is a symbolic link to the target. A regular target is rewritten through the
// link and gains both keys after its old content. A FIFO or folder makes both save paths fail,
// keeping the same inode. In every case the link stays a link, the target keeps its file type, and
// the folder holds only the two entries.
TEST_P(IniFileThroughLinkTest, WritesThroughLinksToRegularFilesOnly)
{
    const LinkTarget &shape = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("config.ini");
    const QString target = dir.filePath("target");
    shape.make(target);
    ASSERT_TRUE(QFile::link(target, path));
    // stat follows the link, so these fields describe the target. The mode and inode are compared
    // again after the writes.
    struct stat before = {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &before), 0);

    IniDocument doc = IniDocument::load(path);
    doc.writeString("General", "MaxPage", "7");
    QString error;
    EXPECT_EQ(doc.save(path, &error), shape.written) << qPrintable(error);
    EXPECT_EQ(IniFile::writeString(path, "General", "Language", "Deutsch"), shape.written);

    EXPECT_TRUE(QFileInfo(path).isSymLink());
    struct stat after = {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &after), 0);
    EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
    if (shape.written) {
        EXPECT_EQ(readAll(target), QByteArray("[old]\nk=v\n[General]\nMaxPage=7\nLanguage=Deutsch\n"));
    } else {
        EXPECT_EQ(error, QStringLiteral("not a regular file"));
        EXPECT_EQ(after.st_ino, before.st_ino); // the very same FIFO or folder, never replaced
    }
    EXPECT_EQ(
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
        QStringList({"config.ini", "target"}));
}

INSTANTIATE_TEST_SUITE_P(
    Targets, IniFileThroughLinkTest,
    ::testing::Values(LinkTarget{"RegularFile", [](const QString &t) { writeAll(t, "[old]\nk=v\n"); }, true},
                      LinkTarget{"Fifo",
                                 [](const QString &t) {
                                     // The pipe is made with owner read and write. Opening a FIFO
                                     // for writing blocks until a reader appears, so a save that
                                     // opened it like a file could hang.
                                     ASSERT_EQ(::mkfifo(QFile::encodeName(t).constData(), 0600), 0);
                                 },
                                 false},
                      LinkTarget{"Folder", [](const QString &t) { ASSERT_TRUE(QDir().mkpath(t)); }, false}),
    [](const ::testing::TestParamInfo<LinkTarget> &info) { return std::string(info.param.name); });

// Non-ASCII text written through IniFile reads back unchanged, with section and key matched
// regardless of case.
TEST(IniFile, Utf8TextRoundTrips)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("l.ini");
    const QString text = QStringLiteral("Geschwindigkeit \u00e4\u00f6\u00fc \u4e2d\u6587");
    ASSERT_TRUE(IniFile::writeString(path, "Translation", "k", text));
    EXPECT_EQ(IniFile::readString(path, "translation", "K", ""), text);
}

// A section name runs from the first "[" to the last "]" on its line and is then trimmed: " Clip ]
// " becomes "Clip ]", and "[open" without a closing bracket still names "open". "Song [HD" fails
// because the name is the whole "Song [HD].flv". Written names round-trip through bytes, except
// that a line break becomes a space.
TEST(IniDocument, SectionNameRunsToTheLastBracketOfItsLine)
{
    IniDocument doc = IniDocument::fromText(QStringLiteral("[Song [HD].flv]\nFileName=a.flv\n"
                                                           "[ Clip ] ]\nk=1\n[open\nk=2\n"));
    EXPECT_EQ(doc.sections(), (QStringList{"Song [HD].flv", "Clip ]", "open"}));
    EXPECT_EQ(doc.readString("song [hd].FLV", "FileName"), "a.flv");
    EXPECT_EQ(doc.readString("Song [HD", "FileName", "<none>"), "<none>");

    // What is written under such a name reads back as the same section.
    IniDocument out;
    for (const QString &title :
         {QStringLiteral("[a] b ]"), QStringLiteral("x]y"), QStringLiteral("two\nlines")})
        out.writeString(title, "k", title);
    const IniDocument back = IniDocument::fromBytes(out.toBytes());
    EXPECT_EQ(back.sections(), (QStringList{"[a] b ]", "x]y", "two lines"}));
    EXPECT_EQ(back.readString("x]y", "k"), "x]y");
}

TEST(IniDocument, LinesItDoesNotChangeKeepTheirBytes)
{
    // Latin-1 and CP1251 bytes, CR LF endings, a byte-order mark, a comment, no final line break.
    const QByteArray original = "\xEF\xBB\xBF; caf\xE9 au lait\r\n"
                                "[General]\r\n"
                                "Save Folder=C:\\Vid\xE9os\r\n"
                                "Title=\xCF\xF0\xE8\xE2\xE5\xF2\r\n"
                                "MaxPage = 5 \r\n"
                                "\r\n"
                                "[GUI]\r\n"
                                "Top=3";
    QTemporaryDir dir;
    const QString path = dir.filePath("config.ini");
    writeAll(path, original);

    // Writing each value back as read, Top included as the integer 3, must reproduce the file byte
    // for byte. That covers the byte-order mark, CR LF endings, the space-padded MaxPage line and
    // the missing final line break.
    IniDocument doc = IniDocument::load(path);
    // Written back as read: nothing changes.
    for (const char *key : {"Save Folder", "Title", "MaxPage"})
        doc.writeString("General", key, doc.readString("General", key));
    doc.writeInteger("GUI", "Top", 3);
    ASSERT_TRUE(doc.save(path));
    EXPECT_EQ(readAll(path), original);

    // Only the lines written change; new lines end like the file's lines.
    doc.writeInteger("General", "MaxPage", 7);
    doc.writeString("General", "Language", "Deutsch");
    doc.writeInteger("GUI", "Left", 4);
    doc.writeString("Neu", "Ort", QStringLiteral("Z\u00fcrich"));
    ASSERT_TRUE(doc.save(path));
    EXPECT_EQ(readAll(path), QByteArray("\xEF\xBB\xBF; caf\xE9 au lait\r\n"
                                        "[General]\r\n"
                                        "Save Folder=C:\\Vid\xE9os\r\n"
                                        "Title=\xCF\xF0\xE8\xE2\xE5\xF2\r\n"
                                        "MaxPage=7\r\n"
                                        "Language=Deutsch\r\n"
                                        "\r\n"
                                        "[GUI]\r\n"
                                        "Top=3\r\n"
                                        "Left=4\r\n"
                                        "[Neu]\r\n"
                                        "Ort=Z\xC3\xBCrich\r\n"));

    // Through the write-through functions as well.
    writeAll(path, original);
    // Writing the value already stored leaves the file byte-identical, so IniFile must not rewrite
    // lines it does not change.
    ASSERT_TRUE(IniFile::writeInteger(path, "General", "MaxPage", 5));
    EXPECT_EQ(readAll(path), original);
}

TEST(IniDocument, DecodesWithAGivenCharset)
{
    // With a charset given, the bytes decode to the expected text for reading, and rendering back
    // to bytes encodes with that same charset, giving the original bytes.
    const IniDocument doc =
        IniDocument::fromBytes("[Message]\r\nSpeed=\xD1\xEA\xEE\xF0\xEE\xF1\xF2\xFC:\r\n", "CP1251");
    EXPECT_EQ(doc.readString("Message", "Speed"),
              QStringLiteral("\u0421\u043a\u043e\u0440\u043e\u0441\u0442\u044c:"));
    EXPECT_EQ(doc.toBytes(), QByteArray("[Message]\r\nSpeed=\xD1\xEA\xEE\xF0\xEE\xF1\xF2\xFC:\r\n"));
}
