// task.cfg read and written without windows, the names tasks hold, the final rename of a finished
// task's data, and the writer that saves the list off the caller's thread.
#include "downloadtestutil.h"
#include "finalfile.h"
#include "helpers.h"
#include "nameclaims.h"
#include "tasklistfile.h"
#include "tasklistwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Builds a task record with a fixed save folder and a download address made from the file name.
// Fields run title, save folder, file name, address, size, and the size defaults to 0.
TTaskRecord record(const QString &title, const QString &fileName, qint64 size = 0)
{
    return TTaskRecord{title, QStringLiteral("/videos/"), fileName,
                       QStringLiteral("http://example.com/") + fileName, size};
}

// Counts hidden and system entries too, so a leftover temporary file of any name shows up in the
// comparison of folder contents below.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

// Covers titles with case clashes, brackets, line breaks, escape-like text, an empty title,
// non-ASCII text and a size past 32 bits. After a round trip each record must come back unchanged
// except for its title.
TEST(TaskListFile, RoundTripKeepsEveryTaskAsItWas)
{
    const QList<TTaskRecord> records = {
        record("UnKnow", "a.flv"),
        record("unknow", "b.flv", 12),                  // equal but for letter case
        record("UnKnow", "c.flv"),                      // equal
        record("UnKnow (2)", "d.flv"),                  // what the second would be called
        record("Song [HD].flv", "song.flv", 3LL << 30), // "]" and 3 GiB
        record("two\nlines\r\nand a tab\t", "e.flv"),   // line breaks and control characters
        record("  blanks at both ends  ", "f.flv"),
        record("back\\slash \\x41 and ; = [", "g.flv"), // escape-like text
        record("", "h.flv"),                            // no title at all
        record("名字 ünïcödé", "名字.flv"),
        TTaskRecord{"odd values", "/v/\n/", "x\\.flv", "http://e/?a=b;c", 9'000'000'000'000LL},
    };
    const QByteArray text = TaskListFile::compose(records);
    // Composed text starts with the version line. parse uses that line to tell a current-format
    // file from an older plain one.
    EXPECT_TRUE(text.startsWith("; Vireo Video Download task list, format 1\n"));
    const TaskListFile::ReadResult read = TaskListFile::parse(text);
    ASSERT_EQ(read.status, TaskListFile::ReadResult::Ok) << read.problem.toStdString();
    ASSERT_EQ(read.records.size(), records.size());
    // Titles equal ignoring letter case get a " (n)" suffix. "unknow" clashes with "UnKnow" and
    // becomes "unknow (2)". The third, "UnKnow", finds "(2)" taken without regard to case and
    // becomes "UnKnow (3)". The given "UnKnow (2)" clashes with "unknow (2)" and becomes "UnKnow
    // (2) (2)".
    const QStringList expectedTitles = {"UnKnow",
                                        "unknow (2)",
                                        "UnKnow (3)",
                                        "UnKnow (2) (2)",
                                        "Song [HD].flv",
                                        "two\nlines\r\nand a tab\t",
                                        "  blanks at both ends  ",
                                        "back\\slash \\x41 and ; = [",
                                        "",
                                        "名字 ünïcödé",
                                        "odd values"};
    // Only the title is replaced before comparing. Every other field must survive exactly,
    // including the escape-like file name and the 9'000'000'000'000 size.
    for (qsizetype i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        TTaskRecord expected = records[i];
        expected.Title = expectedTitles[i];
        EXPECT_EQ(read.records[i], expected);
    }
    // Every section is one line of the file.
    EXPECT_EQ(text.count("\n["), records.size());
}

TEST(TaskListFile, FirstProgramVersionsFilesReadAsPlainIni)
{
    // An older file has no version line and has a byte-order mark and CRLF endings. "filename =
    // a.flv " shows that key names match without regard to case and that blanks around the value
    // are dropped. The first Size is not a number, and because the first key counts the size reads
    // as 0, not 5. The second section equals the first ignoring case and is dropped.
    const QByteArray text =
        "\xEF\xBB\xBF[My \\video]\r\nSaveDir=/v/\r\nfilename = a.flv \r\nDownload=http://e/a\r\n"
        "Size=notanumber\r\nSize=5\r\n; comment\r\n[my \\VIDEO]\r\nSaveDir=/other/\r\n"
        "[Second]\r\nDownload=http://e/b\r\nSize=-4\r\n";
    const TaskListFile::ReadResult read = TaskListFile::parse(text);
    ASSERT_EQ(read.status, TaskListFile::ReadResult::Ok);
    ASSERT_EQ(read.records.size(), 2);
    // No escapes in such a file; the first of equal sections and keys counts.
    EXPECT_EQ(read.records[0], (TTaskRecord{"My \\video", "/v/", "a.flv", "http://e/a", 0}));
    // A negative size reads as 0, and keys the section lacks come back empty.
    EXPECT_EQ(read.records[1], (TTaskRecord{"Second", "", "", "http://e/b", 0}));
}

// Each unusable text must map to its own status, while an empty file or one holding only comments
// and blanks is a valid empty list.
TEST(TaskListFile, FilesThatCannotBeUsedAreToldApart)
{
    using R = TaskListFile::ReadResult;
    const struct
    {
        const char *name;
        QByteArray text;
        R::Status status;
    } cases[] = {
        {"not UTF-8", "[T]\nFileName=caf\xE9.flv\n", R::Bad},
        {"a zero byte", QByteArray("[T]\nFileName=a\0b\n", 17), R::Bad},
        {"a line of nothing known", "[T]\nFileName=a.flv\njust words\n", R::Bad},
        {"a key without a name", "[T]\n=a.flv\n", R::Bad},
        {"a section without its bracket", "[T\nFileName=a.flv\n", R::Bad},
        {"a broken version line", "; Vireo Video Download task list, format x\n[T]\n", R::Bad},
        {"a newer format", "; Vireo Video Download task list, format 2\n[T]\nNewKey=1\n", R::Newer},
        {"an empty file", "", R::Ok},
        {"comments and blank lines only", "; a note\n\n   \n", R::Ok},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const R read = TaskListFile::parse(c.text);
        EXPECT_EQ(read.status, c.status);
        // Any status other than Ok must carry a problem text the caller can report.
        if (c.status != R::Ok) {
            EXPECT_FALSE(read.problem.isEmpty());
        }
    }
}

TEST(TaskListFile, LoadKeepsAnUnusableFileAsideAndNeverOverwritesOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("task.cfg");
    // A file that is not there is Missing, not an error, and nothing is created.
    EXPECT_EQ(TaskListFile::load(path).status, TaskListFile::LoadResult::Missing);

    writeAll(path, "[T]\nFileName=caf\xE9.flv\n");
    TaskListFile::LoadResult first = TaskListFile::load(path);
    EXPECT_EQ(first.status, TaskListFile::LoadResult::KeptAside);
    EXPECT_EQ(first.kind, TaskListFile::ReadResult::Bad);
    // An unusable list is renamed to a name starting "task.cfg.bad-". Its own path is left free,
    // so the next save cannot overwrite the damaged data.
    EXPECT_TRUE(QFileInfo(first.keptAs).fileName().startsWith("task.cfg.bad-")) << first.keptAs.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));

    // The same second: the next kept file gets a name of its own.
    writeAll(path, "; Vireo Video Download task list, format 9\n");
    // A list in a newer format is kept aside under a "task.cfg.newer-" name rather than read in
    // part.
    const TaskListFile::LoadResult newer = TaskListFile::load(path);
    EXPECT_EQ(newer.status, TaskListFile::LoadResult::KeptAside);
    EXPECT_TRUE(QFileInfo(newer.keptAs).fileName().startsWith("task.cfg.newer-"));
    writeAll(path, "junk\n");
    const TaskListFile::LoadResult second = TaskListFile::load(path);
    ASSERT_EQ(second.status, TaskListFile::LoadResult::KeptAside);
    // Several files kept aside within one second still get distinct names, and each keeps the
    // exact bytes it had.
    EXPECT_NE(second.keptAs, first.keptAs);
    EXPECT_EQ(readAll(first.keptAs), QByteArray("[T]\nFileName=caf\xE9.flv\n"));
    EXPECT_EQ(readAll(second.keptAs), QByteArray("junk\n"));

    // A folder where the file should be is no list either.
    QDir(dir.path()).mkdir("task.cfg");
    // A folder at the list's path is also treated as unusable and moved aside.
    EXPECT_EQ(TaskListFile::load(path).status, TaskListFile::LoadResult::KeptAside);
}

// Loading stops at TaskListFile::MaxTasks tasks. A section repeating an earlier title does not
// count toward that cap.
TEST(TaskListFile, AFileWithMoreTasksThanAreListedIsKeptAsideWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("task.cfg");
    QList<TTaskRecord> records;
    for (int i = 0; i < TaskListFile::MaxTasks; ++i)
        records.append(record(QStringLiteral("t%1").arg(i), QStringLiteral("f%1.flv").arg(i)));
    // Exactly as many as are listed, and a repeated name (which the first section holds): all listed.
    const QByteArray full = TaskListFile::compose(records) + "[T0]\nFileName=again.flv\n";
    writeAll(path, full);
    // "[T0]" equals the composed "t0" ignoring case, so it is dropped and the load is a plain
    // Loaded with exactly MaxTasks records.
    TaskListFile::LoadResult loaded = TaskListFile::load(path);
    EXPECT_EQ(loaded.status, TaskListFile::LoadResult::Loaded);
    EXPECT_EQ(loaded.records, records);

    // One more, and a damaged line after it: the first ones are listed, the whole file is kept.
    const QByteArray more = TaskListFile::compose(records + QList<TTaskRecord>{record("last", "last.flv")}) +
                            "not a line of a list\n";
    writeAll(path, more);
    loaded = TaskListFile::load(path);
    // Past the cap, reading stops before the damaged line, so the load is Capped rather than Bad.
    ASSERT_EQ(loaded.status, TaskListFile::LoadResult::Capped);
    EXPECT_EQ(loaded.records, records);
    // The whole original file is copied to a "task.cfg.full-" name, so the tasks past the cap stay
    // recoverable.
    EXPECT_TRUE(QFileInfo(loaded.keptAs).fileName().startsWith("task.cfg.full-"))
        << loaded.keptAs.toStdString();
    EXPECT_EQ(readAll(loaded.keptAs), more);
    // Until the caller saves the tasks it lists, the whole list also stays where it was: a program
    // killed before that save finds every task again at its next start.
    EXPECT_EQ(readAll(path), more);
    // Saving the listed records over the path leaves the kept copy untouched.
    ASSERT_TRUE(TaskListFile::writeAtomically(path, TaskListFile::compose(loaded.records)));
    EXPECT_EQ(readAll(loaded.keptAs), more);
    EXPECT_EQ(TaskListFile::load(path).records, records);
    QFile::remove(path);

    // A smaller cap, as the caller may give it.
    writeAll(path, TaskListFile::compose({record("a", "a.flv"), record("b", "b.flv"), record("c", "c.flv")}));
    // The optional second argument lowers the cap. Here 3 tasks with a cap of 2 give Capped with
    // the first two.
    loaded = TaskListFile::load(path, 2);
    ASSERT_EQ(loaded.status, TaskListFile::LoadResult::Capped);
    EXPECT_EQ(loaded.records, QList<TTaskRecord>({record("a", "a.flv"), record("b", "b.flv")}));
    EXPECT_NE(loaded.keptAs, QString());
}

TEST(TaskListFile, WritingReplacesTheFileWholeAndLeavesNoTemporaryFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("task.cfg");
    QString error;
    ASSERT_TRUE(TaskListFile::writeAtomically(path, "first\n", &error)) << error.toStdString();
    ASSERT_TRUE(TaskListFile::writeAtomically(path, "second\n", &error));
    EXPECT_EQ(readAll(path), QByteArray("second\n"));
    // After two writes the folder holds only the list, so whatever temporary file the write goes
    // through is gone.
    EXPECT_EQ(filesIn(dir.path()), QStringList({"task.cfg"}));
    // A list the user made readable by the group stays so.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    ASSERT_TRUE(TaskListFile::writeAtomically(path, "third\n", &error));
    // The mask keeps owner, group and other bits and drops Qt's user bits, which describe the
    // running user rather than the file.
    EXPECT_EQ((QFileInfo(path).permissions() & 0x7077).toInt(),
              (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup).toInt());

    // A symbolic link in its place is replaced, not written through.
    const QString target = dir.filePath("elsewhere.txt");
    writeAll(target, "keep");
    QFile::remove(path);
    ASSERT_TRUE(QFile::link(target, path));
    // The link itself is replaced by a regular file, so the file it pointed to keeps "keep".
    ASSERT_TRUE(TaskListFile::writeAtomically(path, "list\n", &error));
    EXPECT_EQ(readAll(target), QByteArray("keep"));
    EXPECT_FALSE(QFileInfo(path).isSymLink());

    // A folder that does not exist: an error, nothing written.
    EXPECT_FALSE(TaskListFile::writeAtomically(dir.filePath("no/task.cfg"), "x", &error));
    // A failed write must explain itself through the error out-parameter.
    EXPECT_FALSE(error.isEmpty());
}

// Writes queued faster than they are saved may be merged. Only the newest content has to reach the
// disk.
TEST(TaskListWriter, TheNewestContentWinsAndResultsAreReported)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("task.cfg");
    std::atomic<int> results{0};
    std::atomic<bool> allOk{true};
    {
        // The atomics let the result callback run off the test's thread while the test reads the
        // counters.
        TaskListWriter writer(path, [&](bool ok, const QString &) {
            allOk = allOk && ok;
            ++results;
        });
        for (int i = 0; i < 200; ++i)
            writer.write(QByteArray::number(i));
        ASSERT_TRUE(writer.waitForIdle(10000));
        // Of 200 queued writes the file ends with the last one. The write count bounds below allow
        // anywhere from a single merged write to one per call.
        EXPECT_EQ(readAll(path), QByteArray("199"));
        EXPECT_GE(writer.writesDone(), 1u);
        EXPECT_LE(writer.writesDone(), 200u);
        writer.write("last");
    } // destruction waits for the last content
    EXPECT_EQ(readAll(path), QByteArray("last"));
    EXPECT_TRUE(allOk);
    // At least two results are reported: one or more for the first batch and one for "last", which
    // destruction waited for.
    EXPECT_GE(results.load(), 2);

    // The folder does not exist, so the callback must report failure with a non-empty message.
    TaskListWriter failing(dir.filePath("missing/task.cfg"), [&](bool ok, const QString &error) {
        allOk = ok;
        EXPECT_FALSE(error.isEmpty());
    });
    failing.write("x");
    ASSERT_TRUE(failing.waitForIdle(10000));
    EXPECT_FALSE(allOk);
}

TEST(NameClaims, ANameHeldByOneTaskIsTakenForEveryOther)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("real");
    // The alias link lets the test reach the same folder by a second path.
    ASSERT_TRUE(QFile::link(dir.filePath("real"), dir.filePath("alias")));
    NameClaims claims;
    int a = 0, b = 0;
    // Claims are keyed by the holder's address, and a holder never counts as "other" to itself.
    claims.claim(&a, dir.filePath("real/clip.flv"));
    EXPECT_TRUE(claims.heldByOther(dir.filePath("real/clip.flv"), &b));
    EXPECT_FALSE(claims.heldByOther(dir.filePath("real/clip.flv"), &a));
    // Paths are compared after resolving links and "." parts.
    EXPECT_TRUE(claims.heldByOther(dir.filePath("alias/clip.flv"), &b)); // the same folder by another path
    EXPECT_TRUE(claims.heldByOther(dir.filePath("real/./clip.flv"), &b));
    // Names differing only in letter case are distinct claims.
    EXPECT_FALSE(claims.heldByOther(dir.filePath("real/Clip.flv"), &b)); // letter case counts
    // Two holders of one name: each sees the other.
    claims.claim(&b, dir.filePath("real/clip.flv"));
    EXPECT_TRUE(claims.heldByOther(dir.filePath("real/clip.flv"), &a));
    // A new claim replaces the old one; a release frees the name.
    claims.claim(&a, dir.filePath("real/(1)clip.flv"));
    EXPECT_FALSE(claims.heldByOther(dir.filePath("real/clip.flv"), &b));
    claims.release(&a);
    EXPECT_FALSE(claims.heldByOther(dir.filePath("real/(1)clip.flv"), &b));
    claims.release(&b);
    // Releasing every holder leaves no entries behind.
    EXPECT_TRUE(claims.isEmpty());
}

// The partial data sits in "<name>.bkd". The final name is the plain name if free, else the first
// "(n)name" from n = 1 that is neither an existing file nor held according to the predicate.
TEST(MovePartialToFinal, TheDataTakesTheFirstFreeNameAndNeverReplacesAFile)
{
    const struct
    {
        const char *name;
        QStringList existing; // files in the folder besides the partial
        QStringList held;     // names other tasks hold
        const char *expected;
    } cases[] = {
        {"free", {}, {}, "clip.flv"},
        {"final name taken", {"clip.flv"}, {}, "(1)clip.flv"},
        {"first numbers taken", {"clip.flv", "(1)clip.flv", "(2)clip.flv"}, {}, "(3)clip.flv"},
        {"held by another task", {"clip.flv"}, {"(1)clip.flv"}, "(2)clip.flv"},
        {"another's partial is no final name", {"clip.flv", "(1)clip.flv.bkd"}, {}, "(1)clip.flv"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        // The result is used as a prefix that file names are appended to directly.
        const QString folder = IncludeBackslash(dir.path());
        writeAll(folder + "clip.flv.bkd", "data");
        for (const QString &name : c.existing)
            writeAll(folder + name, "other");
        // The predicate is given a full path, so the test compares only its file name with the
        // held list.
        const TFinalFile final = MovePartialToFinal(folder, "clip.flv", [&](const QString &path) {
            return c.held.contains(QFileInfo(path).fileName());
        });
        EXPECT_TRUE(final.Moved);
        EXPECT_EQ(final.FileName, QString::fromUtf8(c.expected));
        EXPECT_EQ(readAll(folder + final.FileName), QByteArray("data"));
        for (const QString &name : c.existing)
            EXPECT_EQ(readAll(folder + name), QByteArray("other")) << name.toStdString();
        // In every case the partial file is gone after the move, and the files already there keep
        // their contents.
        EXPECT_FALSE(QFileInfo::exists(folder + "clip.flv.bkd"));
    }

    QTemporaryDir dir;
    // With no partial file, nothing moves. FileName still names the partial and Error is set. An
    // empty predicate is accepted.
    const TFinalFile missing = MovePartialToFinal(IncludeBackslash(dir.path()), "gone.flv", {});
    EXPECT_FALSE(missing.Moved);
    EXPECT_EQ(missing.FileName, "gone.flv.bkd");
    EXPECT_FALSE(missing.Error.isEmpty());
}

TEST(RenameNoReplace, RefusesAnExistingTarget)
{
    QTemporaryDir dir;
    writeAll(dir.filePath("a"), "a");
    writeAll(dir.filePath("b"), "b");
    // RenameNoReplace returns an errno value. EEXIST means the existing target was left as it was,
    // 0 means the rename succeeded.
    EXPECT_EQ(RenameNoReplace(dir.filePath("a"), dir.filePath("b")), EEXIST);
    EXPECT_EQ(readAll(dir.filePath("b")), QByteArray("b"));
    EXPECT_EQ(RenameNoReplace(dir.filePath("a"), dir.filePath("c")), 0);
    EXPECT_EQ(readAll(dir.filePath("c")), QByteArray("a"));
    // "a" was already moved to "c", so the source is missing and ENOENT comes back.
    EXPECT_EQ(RenameNoReplace(dir.filePath("a"), dir.filePath("d")), ENOENT);
}
