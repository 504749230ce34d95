// The managed file list and joblist.cfg: which sections load, what is written and when, damaged and
// unwritable files, and the list's commands.
#include "convertpagetest.h"

#include "joblistfile.h"
#include "media.h"
#include "tfrm_del.h"
#include "tntmycheckbox.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using JobListFile::ManagedFile;

void PrintTo(const ManagedFile &f, std::ostream *os)
{
    *os << "{" << f.File.toStdString() << " | " << f.Title.toStdString() << " | " << f.Type.toStdString()
        << " | " << f.Folder.toStdString() << "}";
}

namespace {

// Creates the file with any missing parent folders and replaces earlier content. A failed
// ASSERT_TRUE here returns only from this helper, so the calling test goes on and fails at its own
// later checks.
void touch(const QString &path, const QByteArray &content = "data")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(content);
}

// Returns an empty array when the file cannot be opened, so a missing file and an empty file
// compare alike here.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes a folder refuse new entries for as long as it lives: read-only for a normal user, immutable
// for root (whom permissions do not stop).
class UnwritableFolder
{
public:
    // The path is encoded once with QFile::encodeName for the POSIX calls. m_done records whether
    // the folder was really locked, and tests skip when it was not. For a normal user, mode 0555
    // drops every write bit, so creating or deleting entries in the folder fails.
    explicit UnwritableFolder(const QString &path) : m_path(QFile::encodeName(path))
    {
        if (::geteuid() != 0) {
            m_done = ::chmod(m_path.constData(), 0555) == 0;
            return;
        }
        m_done = setImmutable(true);
    }
    // Undoes only a lock that took effect. The mode goes back to 0755, not to whatever mode the
    // folder had before.
    ~UnwritableFolder()
    {
        if (!m_done)
            return;
        if (::geteuid() != 0)
            ::chmod(m_path.constData(), 0755);
        else
            setImmutable(false);
    }
    bool done() const { return m_done; }

private:
    // Opens the folder itself, reads its inode flags, then sets or clears only FS_IMMUTABLE_FL and
    // writes the rest back unchanged. Returns false if the open or either ioctl fails, for example
    // on a file system without such flags. The descriptor is closed on both outcomes.
    bool setImmutable(bool on)
    {
        const int fd = ::open(m_path.constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }

    QByteArray m_path;
    bool m_done = false;
};

// One case of loading a list: the text written as joblist.cfg and the rows Load must return.
struct LoadCase
{
    const char *name;
    const char *file; // "%S" the save folder, "%O" the other folder
    // Expected rows in file order. Folder may hold "%S" or "%O", which the test expands before
    // comparing.
    QList<ManagedFile> rows;
};

void PrintTo(const LoadCase &c, std::ostream *os)
{
    *os << c.name;
}

// The save folder holds a.flv and the folder "clips"; the other folder holds b.flv.
const char *const kSave = "/save/";
const char *const kOther = "/other/";

// Each case gets a fresh temporary root with the layout described above, so no case sees files
// from another.
class JobListLoadTest : public ::testing::TestWithParam<LoadCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        root = m_dir.path();
        touch(root + QLatin1String(kSave) + QStringLiteral("a.flv"));
        touch(root + QLatin1String(kOther) + QStringLiteral("b.flv"));
        // "clips" is a folder, so a section named after it must not count as an existing file.
        QDir().mkpath(root + QLatin1String(kSave) + QStringLiteral("clips"));
    }
    // Takes the text by value and replaces both placeholders with absolute folders. For example,
    // "Dir=%O" becomes "Dir=<root>/other/".
    QString expand(QString text) const
    {
        return text.replace(QStringLiteral("%S"), root + QLatin1String(kSave))
            .replace(QStringLiteral("%O"), root + QLatin1String(kOther));
    }

    QTemporaryDir m_dir;
    QString root;
};

} // namespace

// The list sits in the root, outside both folders. The save folder is passed as the fallback, so a
// row whose Dir lacks the file is looked up there.
TEST_P(JobListLoadTest, ListsTheSectionsWhoseFileExists)
{
    const LoadCase &c = GetParam();
    const QString path = root + QStringLiteral("/joblist.cfg");
    touch(path, expand(QString::fromUtf8(c.file)).toUtf8());
    const JobListFile::LoadResult loaded = JobListFile::Load(path, root + QLatin1String(kSave));
    EXPECT_FALSE(loaded.damaged);
    // The expected rows get the same expansion, so the comparison is between absolute folders.
    QList<ManagedFile> expected = c.rows;
    for (ManagedFile &row : expected)
        row.Folder = expand(row.Folder);
    EXPECT_EQ(loaded.rows, expected);
}

// The cases, traced: a row keeps its own folder when that folder holds the file. A missing Dir
// folder falls back to the save folder. A file in neither folder drops its row. Without keys,
// Title is empty, Ext is ".flv" and the folder is the save folder. An empty Ext stays empty. A
// relative Dir counts as none, so b.flv, which is absent from the save folder, drops out. Names
// with separators, dot names, empty names and folder names drop out. Only the first of a.flv and
// A.FLV lists. Rows keep file order. Comments and unknown keys are ignored, and UTF-8 titles
// survive.
INSTANTIATE_TEST_SUITE_P(
    Cases, JobListLoadTest,
    ::testing::Values(
        LoadCase{"RowsOwnFolder", "[b.flv]\nTitle=Bee\nExt=.flv\nDir=%O\n", {{"b.flv", "Bee", ".flv", "%O"}}},
        LoadCase{"SaveFolderWhenItsFolderLacksIt",
                 "[a.flv]\nTitle=A\nExt=psp\nDir=/nowhere/\n",
                 {{"a.flv", "A", "psp", "%S"}}},
        LoadCase{"NeitherFolderHoldsIt", "[b2.flv]\nDir=%O\n[gone.flv]\n", {}},
        LoadCase{"Defaults", "[a.flv]\n", {{"a.flv", "", ".flv", "%S"}}},
        LoadCase{"AnEmptyExtStays", "[a.flv]\nExt=\n", {{"a.flv", "", "", "%S"}}},
        LoadCase{"RelativeFolderIsNoFolder",
                 "[a.flv]\nDir=.\n[b.flv]\nDir=other\n",
                 {{"a.flv", "", ".flv", "%S"}}},
        LoadCase{"NoPlainFileName", "[../save/a.flv]\n[save/a.flv]\n[.]\n[..]\n[]\n[clips]\n", {}},
        LoadCase{"FirstOfTwoSectionsWins",
                 "[a.flv]\nTitle=one\n[A.FLV]\nTitle=two\n",
                 {{"a.flv", "one", ".flv", "%S"}}},
        LoadCase{"FileOrder",
                 "[b.flv]\nDir=%O\n[a.flv]\n",
                 {{"b.flv", "", ".flv", "%O"}, {"a.flv", "", ".flv", "%S"}}},
        LoadCase{"CommentsAndUnknownKeys",
                 "; kept by hand\n[a.flv]\nRating=5\nTitle=Ä ü 中文\n",
                 {{"a.flv", "Ä ü 中文", ".flv", "%S"}}}),
    [](const auto &info) { return std::string(info.param.name); });

// b.flv exists in both folders but the row names the other one. After saving and loading, each row
// must still carry the folder it was saved with, not the save-folder fallback. The bracketed name
// must come back whole as a section name.
TEST(JobListFile, RoundTripsEachRowsOwnFolderAndNamesWithBrackets)
{
    QTemporaryDir dir;
    const QString save = dir.path() + QStringLiteral("/save/");
    const QString other = dir.path() + QStringLiteral("/other/");
    touch(save + QStringLiteral("a.flv"));
    touch(other + QStringLiteral("b.flv"));
    touch(save + QStringLiteral("b.flv"), "another file of that name");
    touch(other + QStringLiteral("Song [HD] [live].flv"));
    const QList<ManagedFile> rows = {{"a.flv", "A", ".flv", save},
                                     {"b.flv", "B", ".flv", other},
                                     {"Song [HD] [live].flv", "Song [HD]", ".flv", other}};
    const QString path = dir.path() + QStringLiteral("/joblist.cfg");
    // ToText builds the text and Save only writes it. A null error pointer means no message is
    // wanted.
    ASSERT_TRUE(JobListFile::Save(path, JobListFile::ToText(rows), nullptr));
    EXPECT_EQ(JobListFile::Load(path, save).rows, rows);

    // Two rows of one name share a section: the later row's values stand.
    const QList<ManagedFile> twins = {{"b.flv", "first", ".flv", save}, {"b.flv", "second", ".flv", other}};
    // Rows are keyed by file name, so the second b.flv row replaces the first row's title and
    // folder. Keys come out in the order Title, Ext, Dir.
    EXPECT_EQ(QString::fromUtf8(JobListFile::ToText(twins)),
              QStringLiteral("[b.flv]\nTitle=second\nExt=.flv\nDir=") + other + QLatin1Char('\n'));

    // Names that cannot be a section are left out rather than written as something else.
    int skipped = 0;
    // A name with a line break or a leading space cannot be a section name, so both rows are
    // counted in skipped and left out. A line break inside a title becomes a space instead:
    // "T\nwo" is written as "T wo". An empty Ext is still written as "Ext=".
    const QByteArray text = JobListFile::ToText(
        {{"line\nbreak.flv", "", "", save}, {" padded.flv", "", "", save}, {"a.flv", "T\nwo", "", save}},
        &skipped);
    EXPECT_EQ(skipped, 2);
    EXPECT_EQ(QString::fromUtf8(text),
              QStringLiteral("[a.flv]\nTitle=T wo\nExt=\nDir=") + save + QLatin1Char('\n'));
    // No rows give empty text. Save treats empty text as "remove the file", as a later test shows.
    EXPECT_TRUE(JobListFile::ToText({}).isEmpty());
}

// A list once damaged by a zero byte in a title (the input the managed list's fuzz target made) is saved
// clean: the rows read from it are written without the zero byte, so the next start reads the list as
// sound instead of moving it aside again.
TEST(JobListFile, RowsReadFromADamagedListAreSavedWithoutItsZeroBytes)
{
    QTemporaryDir dir;
    const QString save = dir.path() + QStringLiteral("/save/");
    touch(save + QStringLiteral("clip.flv"));
    const QString path = dir.path() + QStringLiteral("/joblist.cfg");
    // The length 36 is passed explicitly so the embedded zero bytes become part of the file: 11
    // bytes for the section line, 15 for the Title line, 10 for the Ext line.
    touch(path, QByteArray("[clip.flv]\nTitle=A hl\x01\0\0\0\nExt=.f\0lv\n", 36));
    const JobListFile::LoadResult damaged = JobListFile::Load(path, save);
    // The file counts as damaged, yet its one row is still read.
    ASSERT_TRUE(damaged.damaged);
    ASSERT_EQ(damaged.rows.size(), 1);

    // Text built from the rows read from the damaged file must hold no zero byte. Otherwise the
    // next load would find it damaged again.
    const QByteArray text = JobListFile::ToText(damaged.rows);
    EXPECT_FALSE(text.contains('\0'));
    ASSERT_TRUE(JobListFile::Save(path, text, nullptr));
    // Read back, the list is sound. The title has lost the zero bytes and the control byte after
    // "hl", and ".f\0lv" has become ".flv".
    const JobListFile::LoadResult again = JobListFile::Load(path, save);
    EXPECT_FALSE(again.damaged);
    EXPECT_EQ(again.rows, (QList<ManagedFile>{{"clip.flv", "A hl", ".flv", save}}));
}

// joblist.cfg starts as a symbolic link to another file. Saving must leave that file's bytes
// intact and put a regular file in place of the link.
TEST(JobListFile, SavingReplacesALinkInsteadOfWritingThroughItAndEmptyRemoves)
{
    QTemporaryDir dir;
    const QString target = dir.path() + QStringLiteral("/elsewhere.txt");
    const QString path = dir.path() + QStringLiteral("/joblist.cfg");
    touch(target, "precious");
    ASSERT_TRUE(QFile::link(target, path));
    QString error;
    ASSERT_TRUE(JobListFile::Save(path, "[a.flv]\n", &error)) << error.toStdString();
    EXPECT_EQ(bytesOf(target), QByteArray("precious"));
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(bytesOf(path), QByteArray("[a.flv]\n"));
    // Only the link target and the list remain in the folder, hidden entries included. Anything
    // else would be a leftover from the write.
    EXPECT_EQ(
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
        QStringList({QStringLiteral("elsewhere.txt"), QStringLiteral("joblist.cfg")}))
        << "no temporary file left";
    // Empty text removes the list. A second empty save with nothing to remove still reports
    // success.
    ASSERT_TRUE(JobListFile::Save(path, QByteArray(), &error));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(JobListFile::Save(path, QByteArray(), &error)) << "nothing to remove";
}

// With umask 022, a newly created list gets 0644 (0666 without the group and other write bits). A
// list the user restricted keeps its exact mode across a rewrite, for each of 0640, 0604 and 0600.
TEST(JobListFile, SavingKeepsTheListsAccessRightsAndGivesANewOneTheUsualOnes)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/joblist.cfg");
    const QByteArray name = QFile::encodeName(path);
    const mode_t mask = ::umask(022);
    // Zero-initialised, so the first comparison never reads leftover bytes.
    struct stat st
    {
    };
    ASSERT_TRUE(JobListFile::Save(path, "[a.flv]\n", nullptr));
    ASSERT_EQ(::stat(name.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0644)) << "a new list, as any new file";
    for (const mode_t mode : {mode_t(0640), mode_t(0604), mode_t(0600)}) {
        ASSERT_EQ(::chmod(name.constData(), mode), 0);
        ASSERT_TRUE(JobListFile::Save(path, "[b.flv]\n", nullptr));
        ASSERT_EQ(::stat(name.constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    }
    ::umask(mask);
}

// One way of damaging joblist.cfg. make builds the damaged entry at the given path.
struct DamageCase
{
    const char *name;
    std::function<void(const QString &path)> make;
    bool rowsReadable; // the section before the damage is listed
};

void PrintTo(const DamageCase &c, std::ostream *os)
{
    *os << c.name;
}

class JobListDamageTest : public ::testing::TestWithParam<DamageCase>
{
};

// A ".bad" copy already exists, so the damaged list must be kept as ".bad.1" and the older copy
// left untouched.
TEST_P(JobListDamageTest, MovesTheFileAsideAndListsWhatCanBeRead)
{
    QTemporaryDir dir;
    const QString save = dir.path() + QStringLiteral("/save/");
    touch(save + QStringLiteral("a.flv"));
    const QString path = dir.path() + QStringLiteral("/joblist.cfg");
    GetParam().make(path);
    touch(path + QStringLiteral(".bad"), "an older damaged list");
    const JobListFile::LoadResult loaded = JobListFile::Load(path, save);
    EXPECT_TRUE(loaded.damaged);
    EXPECT_EQ(loaded.keptAs, path + QStringLiteral(".bad.1")) << "never over an older one";
    // QFileInfo::exists follows links and is false for a dangling one, so isSymLink is checked
    // too: nothing at all may remain at the path.
    EXPECT_FALSE(QFileInfo::exists(path) || QFileInfo(path).isSymLink());
    EXPECT_EQ(bytesOf(path + QStringLiteral(".bad")), QByteArray("an older damaged list"));
    if (GetParam().rowsReadable)
        EXPECT_EQ(loaded.rows, (QList<ManagedFile>{{"a.flv", "A", ".flv", save}}));
    else
        EXPECT_TRUE(loaded.rows.isEmpty());
}

// NulByte passes 22 bytes (8 + 8 + 6) so the zero byte stays in the file, and the a.flv section
// before it is still listed. NotUtf8 puts a byte that is not UTF-8 in the second section name. A
// named pipe or a folder at the path yields no rows, but it is moved aside all the same.
INSTANTIATE_TEST_SUITE_P(
    Cases, JobListDamageTest,
    ::testing::Values(
        DamageCase{"NulByte",
                   [](const QString &p) { touch(p, QByteArray("[a.flv]\nTitle=A\n[x\0y]\n", 22)); }, true},
        DamageCase{"NotUtf8", [](const QString &p) { touch(p, "[a.flv]\nTitle=A\n[caf\xe9.flv]\n"); }, true},
        DamageCase{"Pipe", [](const QString &p) { ::mkfifo(QFile::encodeName(p).constData(), 0600); }, false},
        DamageCase{"Folder", [](const QString &p) { QDir().mkpath(p); }, false}),
    [](const auto &info) { return std::string(info.param.name); });

namespace {

// Adds helpers for the managed list on top of the conversion page fixture. The list file lives in
// home().
class ManageListTest : public ConvertPageTest
{
protected:
    QString listFile() const { return home() + QStringLiteral("joblist.cfg"); }
    // File names in the view's order, read from the File column of each top-level row.
    QStringList rowFiles() const
    {
        QStringList files;
        for (int i = 0; i < lvManage()->topLevelItemCount(); ++i)
            files << lvManage()->topLevelItem(i)->text(ManageListView::File);
        return files;
    }
    // The file names joblist.cfg holds, once the last write has landed.
    QStringList storedFiles() const
    {
        // Load drops rows whose file is missing, so this reports only rows that are both stored
        // and present on disk.
        QStringList files;
        for (const ManagedFile &row : JobListFile::Load(listFile(), saveFolder()).rows)
            files << row.File;
        return files;
    }
    // Answers the open remove dialog: OK with the check box as given, or Cancel.
    void answerRemove(bool confirm, bool removeFiles)
    {
        // The dialog must be a visible, window-modal child of the main window. btn1 answers OK and
        // btn2 answers Cancel. Deferred deletes are then delivered, so a dialog freed with
        // deleteLater is gone before removeDialog() is checked for null.
        TFrm_del *d = manage().removeDialog();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->parentWidget(), &window());
        EXPECT_EQ(d->windowModality(), Qt::WindowModal);
        EXPECT_TRUE(d->isVisible());
        // This check box decides whether the files are deleted along with their rows.
        d->chk1->setChecked(removeFiles);
        (confirm ? d->btn1 : d->btn2)->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(manage().removeDialog(), nullptr);
    }
};

// One answer to the remove dialog and what it must leave behind.
struct RemoveCase
{
    const char *name;
    bool all;     // Remove All, else Remove of the selected rows
    bool confirm; // OK, else Cancel
    bool tick;    // "Remove downloaded files together."
    // Rows remaining, in view order.
    QStringList rowsLeft;
    QStringList filesLeft; // of a.flv, b.flv, link.flv and the link's target
};

void PrintTo(const RemoveCase &c, std::ostream *os)
{
    *os << c.name;
}

class ManageRemoveTest : public ManageListTest, public ::testing::WithParamInterface<RemoveCase>
{
};

} // namespace

// The trailing bytes make the list damaged, yet its readable a.flv row is listed. The error box
// waits until the window is shown, and its text names the ".bad" copy.
TEST_F(ManageListTest, ADamagedListIsNamedInAnErrorBoxOnceTheWindowShows)
{
    touch(saveFolder() + QStringLiteral("a.flv"));
    touch(listFile(), "[a.flv]\nTitle=A\n\xff\xfe");
    open(false);
    EXPECT_EQ(lvManage()->topLevelItemCount(), 1) << "readable rows are listed";
    EXPECT_EQ(visibleBoxes(), 0) << "not before the window shows";
    showAndSettle(window());
    const std::optional<Box> box = takeBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->icon, QMessageBox::Critical);
    EXPECT_EQ(box->caption, QStringLiteral("Error"));
    EXPECT_EQ(box->text, QStringLiteral("The managed file list could not be read. It was kept as ") +
                             listFile() + QStringLiteral(".bad."));
    // The next change writes a sound file; the kept one stays as it was.
    window().AddManagedFile(QStringLiteral("b.flv"), QString(), QStringLiteral(".flv"), saveFolder());
    // The list is written some time after the change, so the test polls for the new file rather
    // than checking at once.
    ASSERT_TRUE(TestMedia::waitFor([&] { return QFileInfo::exists(listFile()); }, 5000));
    EXPECT_EQ(bytesOf(listFile() + QStringLiteral(".bad")), QByteArray("[a.flv]\nTitle=A\n\xff\xfe"));
}

// While home() refuses new entries, saving after adding b.flv fails. The status bar reports it and
// the old list keeps its bytes.
TEST_F(ManageListTest, AFailedWriteKeepsTheOldFileAndSaysSoInTheStatusBar)
{
    touch(saveFolder() + QStringLiteral("a.flv"));
    touch(listFile(), "[a.flv]\nTitle=A\n");
    open();
    QLabel *status = window().ui().statPanel1;
    {
        // The block scope unlocks the folder before the next change. A skip inside the block also
        // runs the destructor.
        UnwritableFolder locked(home());
        if (!locked.done())
            GTEST_SKIP() << "cannot make a folder unwritable here";
        window().AddManagedFile(QStringLiteral("b.flv"), QString(), QStringLiteral(".flv"), saveFolder());
        ASSERT_TRUE(TestMedia::waitFor([&] { return !status->text().isEmpty(); }, 5000));
    }
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("Could not save the managed file list: ")))
        << status->text().toStdString();
    EXPECT_EQ(bytesOf(listFile()), QByteArray("[a.flv]\nTitle=A\n"));
    // Once it can be written again, the next change stores the whole list and the message goes.
    window().AddManagedFile(QStringLiteral("c.flv"), QString(), QStringLiteral(".flv"), saveFolder());
    ASSERT_TRUE(TestMedia::waitFor([&] { return status->text().isEmpty(); }, 5000));
    EXPECT_EQ(JobListFile::Load(listFile(), saveFolder()).rows.size(), 1) << "only a.flv exists";
    EXPECT_TRUE(bytesOf(listFile()).contains("[c.flv]"));
}

TEST_F(ManageListTest, AnEmptyListAtExitLeavesNoFileAndRowsOfGoneFilesDropOut)
{
    touch(listFile(), "[gone.flv]\nTitle=Gone\n");
    open();
    EXPECT_EQ(lvManage()->topLevelItemCount(), 0);
    ASSERT_TRUE(exitWindow(window()));
    EXPECT_FALSE(QFileInfo::exists(listFile()));
}

// b.flv lives outside the save folder and gone.flv has no file at all.
TEST_F(ManageListTest, OpenOpensTheRowsFileAndOpenFolderTheSaveFolder)
{
    const QString other = home() + QStringLiteral("other/");
    touch(other + QStringLiteral("b.flv"));
    open();
    UrlRecorder opened;
    // With no row selected, both commands open nothing.
    window().ui().Open1->trigger();
    window().ui().OpenFolder1->trigger();
    EXPECT_TRUE(opened.urls.isEmpty()) << "nothing selected";

    window().AddManagedFile(QStringLiteral("b.flv"), QString(), QStringLiteral(".flv"), other);
    window().AddManagedFile(QStringLiteral("gone.flv"), QString(), QStringLiteral(".flv"), other);
    // With row 0 selected, Open opens the row's own file, while Open Folder opens the save folder,
    // not the row's folder. Activating the row opens its file again.
    lvManage()->topLevelItem(0)->setSelected(true);
    window().ui().Open1->trigger();
    window().ui().OpenFolder1->trigger();
    emit lvManage()->rowActivated(lvManage()->topLevelItem(0));
    EXPECT_EQ(opened.urls, (QList<QUrl>{QUrl::fromLocalFile(other + QStringLiteral("b.flv")),
                                        QUrl::fromLocalFile(saveFolder()),
                                        QUrl::fromLocalFile(other + QStringLiteral("b.flv"))}));
    lvManage()->clearSelection();
    // Row 1 is gone.flv. Opening a row whose file is missing opens nothing.
    lvManage()->topLevelItem(1)->setSelected(true);
    opened.urls.clear();
    window().ui().Open1->trigger();
    EXPECT_TRUE(opened.urls.isEmpty()) << "its file is gone";
}

// Rows a.flv, link.flv (a link to a file in another folder), gone.flv (its file deleted) and b.flv;
// the first three are selected.
TEST_P(ManageRemoveTest, RemovesTheChosenRowsAndTheirFilesAsTheDialogSays)
{
    // link.flv is a symbolic link in the save folder to a file in another folder. Only the link
    // may ever be deleted.
    const RemoveCase &c = GetParam();
    const QString target = home() + QStringLiteral("other/target.flv");
    touch(saveFolder() + QStringLiteral("a.flv"));
    touch(saveFolder() + QStringLiteral("b.flv"));
    touch(target, "not the list's");
    ASSERT_TRUE(QFile::link(target, saveFolder() + QStringLiteral("link.flv")));
    open();
    for (const char *name : {"a.flv", "link.flv", "gone.flv", "b.flv"})
        window().AddManagedFile(QString::fromLatin1(name), QString(), QStringLiteral(".flv"), saveFolder());
    // Three stored names are waited for, not four, because gone.flv has no file and Load skips it.
    ASSERT_TRUE(TestMedia::waitFor([&] { return storedFiles().size() == 3; }, 5000))
        << "gone.flv is not read";
    // Selects a.flv, link.flv and gone.flv. b.flv stays unselected, so Remove All is the only way
    // to remove it.
    for (int i = 0; i < 3; ++i)
        lvManage()->topLevelItem(i)->setSelected(true);

    (c.all ? window().ui().RemoveAll3 : window().ui().Remove2)->trigger();
    answerRemove(c.confirm, c.tick);

    EXPECT_EQ(rowFiles(), c.rowsLeft);
    QStringList filesLeft;
    // A link counts while it exists even when it dangles, so isSymLink is checked alongside
    // exists.
    for (const QString &path :
         {saveFolder() + QStringLiteral("a.flv"), saveFolder() + QStringLiteral("b.flv"),
          saveFolder() + QStringLiteral("link.flv"), target})
        if (QFileInfo(path).isSymLink() || QFileInfo::exists(path))
            filesLeft << QFileInfo(path).fileName();
    EXPECT_EQ(filesLeft, c.filesLeft);
    EXPECT_EQ(bytesOf(target), QByteArray("not the list's")) << "a link's target is never touched";
    EXPECT_EQ(visibleBoxes(), 0);
    // The file follows the list at once (gone.flv is not read back). Reading skips rows whose file is
    // gone, so a list file not yet rewritten may already read as expected: an emptied list is waited for
    // until its file is gone.
    QStringList stored = c.rowsLeft;
    // Load never returns gone.flv, so the stored names are the remaining rows without it.
    stored.removeAll(QStringLiteral("gone.flv"));
    ASSERT_TRUE(TestMedia::waitFor([&] { return storedFiles() == stored; }, 5000))
        << storedFiles().join(' ').toStdString();
    // Reading an old file already drops rows whose files are deleted. Only the file's
    // disappearance proves that an emptied list was written.
    if (c.rowsLeft.isEmpty()) {
        EXPECT_TRUE(TestMedia::waitFor([&] { return !QFileInfo::exists(listFile()); }, 5000))
            << "an empty list leaves no file";
    }
}

// Ticked removes the three selected rows and deletes a.flv and link.flv, leaving the link's
// target. Cleared removes the rows but keeps every file. Remove All also takes the unselected
// b.flv row and its file. Cancel changes nothing in either command.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManageRemoveTest,
    ::testing::Values(
        RemoveCase{"Ticked", false, true, true, {"b.flv"}, {"b.flv", "target.flv"}},
        RemoveCase{"Cleared", false, true, false, {"b.flv"}, {"a.flv", "b.flv", "link.flv", "target.flv"}},
        RemoveCase{"Cancel",
                   false,
                   false,
                   true,
                   {"a.flv", "link.flv", "gone.flv", "b.flv"},
                   {"a.flv", "b.flv", "link.flv", "target.flv"}},
        RemoveCase{"AllTicked", true, true, true, {}, {"target.flv"}},
        RemoveCase{"AllCancel",
                   true,
                   false,
                   true,
                   {"a.flv", "link.flv", "gone.flv", "b.flv"},
                   {"a.flv", "b.flv", "link.flv", "target.flv"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Neither command opens the dialog without a selection. A second command while the dialog is open
// reuses it, so exactly one dialog child exists.
TEST_F(ManageListTest, RemoveAsksOnlyWithARowSelectedAndOnceAtATime)
{
    touch(saveFolder() + QStringLiteral("a.flv"));
    open();
    window().AddManagedFile(QStringLiteral("a.flv"), QString(), QStringLiteral(".flv"), saveFolder());
    window().ui().Remove2->trigger();
    window().ui().RemoveAll3->trigger();
    EXPECT_EQ(manage().removeDialog(), nullptr) << "nothing selected";

    lvManage()->topLevelItem(0)->setSelected(true);
    window().ui().Remove2->trigger();
    QPointer<TFrm_del> first = manage().removeDialog();
    ASSERT_TRUE(first);
    window().ui().Remove2->trigger();
    window().ui().RemoveAll3->trigger();
    EXPECT_EQ(manage().removeDialog(), first.data()) << "a second command while it is open adds no dialog";
    EXPECT_EQ(window().findChildren<TFrm_del *>().size(), 1);
    // A row arriving while the dialog is open is not among those removed.
    touch(saveFolder() + QStringLiteral("new.flv"));
    window().AddManagedFile(QStringLiteral("new.flv"), QString(), QStringLiteral(".flv"), saveFolder());
    answerRemove(true, true);
    EXPECT_EQ(rowFiles(), QStringList{QStringLiteral("new.flv")});
    EXPECT_FALSE(QFileInfo::exists(saveFolder() + QStringLiteral("a.flv")));
    EXPECT_TRUE(QFileInfo::exists(saveFolder() + QStringLiteral("new.flv")));
}

// The locked folder refuses to unlink kept.flv, so its row stays while a.flv's row and file go.
// The error box lists the path, a colon and the reason.
TEST_F(ManageListTest, AFileThatCannotBeDeletedKeepsItsRowAndIsNamed)
{
    const QString locked = home() + QStringLiteral("locked/");
    touch(locked + QStringLiteral("kept.flv"));
    touch(saveFolder() + QStringLiteral("a.flv"));
    open();
    window().AddManagedFile(QStringLiteral("kept.flv"), QString(), QStringLiteral(".flv"), locked);
    window().AddManagedFile(QStringLiteral("a.flv"), QString(), QStringLiteral(".flv"), saveFolder());
    lvManage()->selectAll();
    {
        UnwritableFolder guard(locked);
        if (!guard.done())
            GTEST_SKIP() << "cannot make a folder unwritable here";
        window().ui().RemoveAll3->trigger();
        answerRemove(true, true);
    }
    EXPECT_EQ(rowFiles(), QStringList{QStringLiteral("kept.flv")});
    EXPECT_TRUE(QFileInfo::exists(locked + QStringLiteral("kept.flv")));
    EXPECT_FALSE(QFileInfo::exists(saveFolder() + QStringLiteral("a.flv")));
    const std::optional<Box> box = takeBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->icon, QMessageBox::Critical);
    EXPECT_EQ(box->caption, QStringLiteral("Error"));
    EXPECT_TRUE(box->text.startsWith(
        QStringLiteral("These files could not be deleted; their rows stay in the list:\n") + locked +
        QStringLiteral("kept.flv: ")))
        << box->text.toStdString();
}

// Exit happens while the remove dialog is open. A later OK, if the dialog still exists, must
// delete nothing, and the saved list keeps a.flv.
TEST_F(ManageListTest, ExitWhileTheRemoveDialogIsOpenRemovesNothingAndSavesTheList)
{
    touch(saveFolder() + QStringLiteral("a.flv"));
    open();
    window().AddManagedFile(QStringLiteral("a.flv"), QStringLiteral("A"), QStringLiteral(".flv"),
                            saveFolder());
    lvManage()->topLevelItem(0)->setSelected(true);
    window().ui().RemoveAll3->trigger();
    // QPointer turns null if the dialog is deleted during exit, so the click happens only on a
    // live dialog.
    QPointer<TFrm_del> dialog = manage().removeDialog();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(exitWindow(window()));
    // Whatever the exit did with the dialog, an OK now comes too late to remove anything.
    if (dialog)
        dialog->btn1->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    closeWindow();
    EXPECT_TRUE(QFileInfo::exists(saveFolder() + QStringLiteral("a.flv")));
    EXPECT_EQ(storedFiles(), QStringList{QStringLiteral("a.flv")});
}

// The job is paused with its input open, then the row and file are removed. On Linux an unlinked
// file stays readable through an open descriptor, so the resumed conversion finishes and its
// clip.avi row appears with a non-empty file.
TEST_F(ManageListTest, RemovingTheRowAndFileOfAnInputBeingConvertedLetsTheConversionFinish)
{
    open();
    const QString in = input(TestMedia::longClip(), QStringLiteral("clip.mp4"));
    window().AddManagedFile(QStringLiteral("clip.mp4"), QStringLiteral("Clip"), QStringLiteral(".mp4"),
                            saveFolder());
    ASSERT_TRUE(offer(in, AVI));
    // Held part-way, so that the removal lands while the conversion has its input open.
    selectJob(0);
    // The same action toggles pause, so the second trigger resumes the job.
    window().ui().act_conpause->trigger();
    lvManage()->topLevelItem(0)->setSelected(true);
    window().ui().Remove2->trigger();
    answerRemove(true, true);
    EXPECT_FALSE(QFileInfo::exists(in));
    EXPECT_TRUE(rowFiles().isEmpty());
    window().ui().act_conpause->trigger();
    ASSERT_TRUE(waitJobsReleased());
    EXPECT_EQ(rowFiles(), QStringList{QStringLiteral("clip.avi")});
    EXPECT_GT(QFileInfo(saveFolder() + QStringLiteral("clip.avi")).size(), 0);
    EXPECT_EQ(visibleBoxes(), 0);
}
