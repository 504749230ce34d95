// task.cfg as the main window keeps it: written whenever the list changes and at exit, read back at
// the next start (also after the program was killed), and kept aside when it cannot be used.
#include "guitestsupport.h"

#include "downloadlist.h"
#include "downloadlistview.h"
#include "downloadrow.h"
#include "pictures.h"
#include "tasklistfile.h"
#include "testwebserver.h"
#include "tjob.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>

namespace {

// Upper bound in milliseconds for each wait; qWaitFor returns false when it runs out, so the
// ASSERT fails instead of the test hanging.
constexpr int kGuardMs = 60000;

class TaskFileTest : public ProgramFolderTest
{
protected:
    // Save folder with its trailing separator; loaded tasks are compared against exactly this
    // form.
    QString save() const { return home() + QStringLiteral("save/"); }

    // Each row comes back as its DownloadListView::ColumnCount cell texts in column order;
    // flushRows is called first so that the cells read are those after flushRows.
    static QList<QStringList> rows(TFrm_main &w)
    {
        w.downloads().flushRows();
        QList<QStringList> out;
        QTreeWidget *list = w.ui().lv_download;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QStringList cells;
            for (int c = 0; c < DownloadListView::ColumnCount; ++c)
                cells << list->topLevelItem(i)->text(c);
            out << cells;
        }
        return out;
    }

    static QByteArray bytes(const QString &path)
    {
        QFile f(path);
        // An absent file reads as "<missing>" instead of empty bytes, so a comparison against
        // empty expected content still fails when the file is gone.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QStringList keptFiles() const
    {
        // Copies put aside next to task.cfg (the prefixes bad-, newer- and full- appear below),
        // sorted by name.
        return QDir(home()).entryList({QStringLiteral("task.cfg.*")}, QDir::Files, QDir::Name);
    }
};

} // namespace

TEST_F(TaskFileTest, ListComesBackAfterExit)
{
    // The loaded record's Size of 3221225472 is above 2147483648, so it only comes back whole if
    // it is held in 64 bits; the .bkd partial in save/ lets a record with a size above zero stay
    // listed.
    const QString big = windowTestServer().url("/gen/1000/big.flv");
    writeFile("save/big.flv.bkd", "x");
    writeFile("task.cfg", "[Loaded big]\nSaveDir=" + save() + "\nFileName=big.flv\nDownload=" + big +
                              "\nSize=3221225472\n");
    // MaxJob 1 keeps trip-a as the only running task, so the tasks added after it are still
    // waiting at exit.
    setConfig(QStringLiteral("Download"), QStringLiteral("MaxJob"), QStringLiteral("1"));
    {
        auto w = makeWindow();
        ASSERT_EQ(rows(*w).size(), 1);
        EXPECT_EQ(rows(*w)[0][DownloadListView::Size], "3221225472");
        TJob *running = addStalledTask(*w, "trip-a.flv");
        // Size reaching 100000, the length served by /gen/100000, shows that trip-a has really
        // started before exit.
        ASSERT_TRUE(QTest::qWaitFor([&] { return running->Item.Size == 100000; }, kGuardMs));
        addStalledTask(*w, "trip-b.flv");                  // never starts: waiting at exit
        addStalledTask(*w, "trip-c.flv", "Song [HD].flv"); // "]" in a title
        addStalledTask(*w, "trip-d.flv", "two\nlines");
        addStalledTask(*w, "trip-e.flv", "unknow"); // equal to "UnKnow" but for letter case
        ASSERT_TRUE(exitWindow(*w));
    }
    auto w = makeWindow();
    const QString stall = "?stall=120";
    // Each expected address is the stalling one that addStalledTask used, with "?stall=120"
    // appended to the path.
    const auto address = [&](const char *name) {
        return windowTestServer().url("/gen/100000/" + QString::fromLatin1(name) + stall);
    };
    // Titles come back unique: the repeated default "UnKnow" becomes "UnKnow (2)", and "unknow",
    // which differs only in letter case, becomes "unknow (3)". Only the started trip-a keeps its
    // size of 100000.
    const QList<QStringList> expected = {
        {"Loaded big", "big.flv", ".flv", "3221225472", "0%", "0", big},
        {"UnKnow", "trip-a.flv", ".flv", "100000", "0%", "0", address("trip-a.flv")},
        {"UnKnow (2)", "trip-b.flv", ".flv", "0", "0%", "0", address("trip-b.flv")},
        {"Song [HD].flv", "trip-c.flv", ".flv", "0", "0%", "0", address("trip-c.flv")},
        {"two\nlines", "trip-d.flv", ".flv", "0", "0%", "0", address("trip-d.flv")},
        {"unknow (3)", "trip-e.flv", ".flv", "0", "0%", "0", address("trip-e.flv")},
    };
    EXPECT_EQ(rows(*w), expected);
    // Every restored task is idle, both in its state and in its row's icon, and keeps the save
    // folder exactly.
    for (const auto &job : w->downloads().DownJobs()) {
        EXPECT_EQ(job->State, TJob::Idle);
        EXPECT_EQ(ReportListView::rowState(w->downloads().rowOf(job.get())->item()), Pictures::StateIdle);
        EXPECT_EQ(job->Item.SaveDir, save());
    }
    EXPECT_EQ(w->downloads().DownJobs()[0]->Item.Size, 3221225472LL);
    // Loading starts nothing, even though MaxJob would allow one task.
    EXPECT_EQ(w->CountRunningJobs(), 0); // nothing starts by itself
    // A readable file is not put aside.
    EXPECT_TRUE(keptFiles().isEmpty());
}

TEST_F(TaskFileTest, ListIsOnDiskAsSoonAsItChanges)
{
    auto w = makeWindow();
    addStalledTask(*w, "soon-a.flv", "first");
    ASSERT_TRUE(w->downloads().waitForTaskFile(10000));
    // The file is parsed directly, so the test checks what is on disk, not what the window holds.
    const TaskListFile::ReadResult read = TaskListFile::parse(bytes(home() + "task.cfg"));
    ASSERT_EQ(read.records.size(), 1);
    EXPECT_EQ(read.records[0].Title, "first");
    EXPECT_EQ(read.records[0].FileName, "soon-a.flv");
    EXPECT_EQ(read.records[0].SaveDir, save());
}

TEST_F(TaskFileTest, ChangesThatLeaveTheListAsItIsWriteNothing)
{
    auto w = makeWindow();
    TJob *job = addStalledTask(*w, "same-list.flv", "first");
    // The counter is read only after the size is known and the file is written, so later writes
    // can be told apart from this start-up write.
    ASSERT_TRUE(QTest::qWaitFor([&] { return job->Item.Size == 100000; }, kGuardMs));
    ASSERT_TRUE(w->downloads().waitForTaskFile(10000));
    const quint64 writes = w->downloads().taskFileWrites();
    ASSERT_GT(writes, 0u);
    // A document of unknown length shows its growing size in the row at every block of data; what the
    // list file holds stays the same.
    DownloadRow *row = w->downloads().rowOf(job);
    // Twenty size texts from 10000 to 200000 each pass through the event loop; the list file's
    // content does not depend on them, so the write count must not rise.
    for (int i = 1; i <= 20; ++i) {
        row->setCellText(TJobRow::Size, TJob::sizeText(i * 10000));
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(w->downloads().waitForTaskFile(10000));
    EXPECT_EQ(w->downloads().taskFileWrites(), writes);
    // A real change is written.
    addStalledTask(*w, "same-list-2.flv", "second");
    ASSERT_TRUE(w->downloads().waitForTaskFile(10000));
    EXPECT_GT(w->downloads().taskFileWrites(), writes);
    EXPECT_EQ(TaskListFile::parse(bytes(home() + "task.cfg")).records.size(), 2);
}

TEST_F(TaskFileTest, ExitWithTenTasksRunningKeepsEveryTaskAndWhatItFetched)
{
    // MaxJob 10 lets all ten tasks run at once, which the assertion after the loop requires.
    setConfig(QStringLiteral("Download"), QStringLiteral("MaxJob"), QStringLiteral("10"));
    constexpr qint64 kSize = 1000000;
    // Each file is 1000000 bytes, slowed by the server's rate parameter, so every transfer is
    // still under way when the window exits.
    const auto address = [](int i) {
        return windowTestServer().url(QStringLiteral("/gen/1000000/exit-%1.flv?rate=100000").arg(i));
    };
    {
        auto w = makeWindow();
        std::vector<TJob *> jobs;
        for (int i = 0; i < 10; ++i) {
            TDownItemInfo item;
            item.URL = address(i);
            item.SaveDir = save();
            item.FileName = QStringLiteral("exit-%1.flv").arg(i);
            item.FileExt = QStringLiteral(".flv");
            // The first five tasks get kind 2 and the last five kind 3; only the first five are
            // expected to leave a .cfg of parts after exit.
            jobs.push_back(w->AppendDownJob(QStringLiteral("Task %1").arg(i), item, i < 5 ? 2 : 3));
        }
        ASSERT_EQ(w->CountRunningJobs(), 10);
        // Waits until each kind-2 task has at least 10 parts and a known total, and each other
        // task has received some data, so there is progress at exit for both kinds.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (TJob *job : jobs)
                    if (job->SiteKind == 2
                            ? job->Transfer->partCountNow() < 10 || job->Transfer->TotalCount == 0
                            : job->Received == 0)
                        return false;
                return true;
            },
            kGuardMs));
        ASSERT_TRUE(exitWindow(*w));
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(QFileInfo::exists(save() + QStringLiteral("exit-%1.flv.cfg").arg(i))) << i;
    }
    // Where the recorded parts of the first task continue: BeginSize + RecSize of each part with data.
    QStringList continuations;
    {
        // exit-0.flv.cfg is read as sections of key=value lines; section('=', 1) keeps everything
        // after the first "=". For example, BeginSize 200000 with RecSize 30000 gives
        // "bytes=230000-".
        QHash<QString, QHash<QString, qint64>> parts;
        QString section;
        for (const QString &line : readFile("save/exit-0.flv.cfg").split('\n')) {
            if (line.startsWith('['))
                section = line;
            else if (line.contains('='))
                parts[section][line.section('=', 0, 0)] = line.section('=', 1).toLongLong();
        }
        for (const auto &p : std::as_const(parts))
            if (p.value("RecSize") > 0)
                continuations << QStringLiteral("bytes=%1-").arg(p.value("BeginSize") + p.value("RecSize"));
    }
    ASSERT_FALSE(continuations.isEmpty());
    auto w = makeWindow();
    const QList<QStringList> listed = rows(*w);
    ASSERT_EQ(listed.size(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(listed[i][0], QStringLiteral("Task %1").arg(i));
        EXPECT_EQ(w->downloads().DownJobs()[size_t(i)]->State, TJob::Idle);
    }
    // A task fetched in parts continues where it stood.
    windowTestServer().clearLog();
    TJob *first = w->downloads().DownJobs()[0].get();
    w->ui().lv_download->topLevelItem(0)->setSelected(true);
    w->ui().act_start->trigger();
    // The task counts as finished once it no longer has a list item; on Failed the assertion below
    // prints the task's log.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first->ListItem || first->State == TJob::Failed; }, kGuardMs));
    ASSERT_EQ(first->State, TJob::Done) << first->Log.join('\n').toStdString();
    EXPECT_EQ(bytes(save() + "exit-0.flv"), generatedBytes(0, kSize));
    QStringList ranges;
    for (const QJsonValue &v : windowTestServer().requestLog()) {
        const QJsonObject o = v.toObject();
        if (o.value("path").toString() == "/gen/1000000/exit-0.flv")
            ranges << o.value("range").toString();
    }
    // Each recorded resume point needs a request whose Range header starts at it, which shows that
    // the parts continued instead of starting over.
    for (const QString &from : std::as_const(continuations))
        EXPECT_TRUE(
            std::any_of(ranges.begin(), ranges.end(), [&](const QString &r) { return r.startsWith(from); }))
            << from.toStdString() << " in " << ranges.join(' ').toStdString();
}

// Run by ListComesBackAfterKill in a process of its own, which it then kills.
TEST(TaskFileChild, DISABLED_AddsTasksAndWaitsToBeKilled)
{
    // Only ListComesBackAfterKill sets this variable; a direct run is skipped, and the DISABLED_
    // prefix keeps the test out of normal runs.
    const QByteArray home = qgetenv("VIREO_TEST_CHILD_HOME");
    if (home.isEmpty())
        GTEST_SKIP() << "run by TaskFileTest.ListComesBackAfterKill";
    // The program in the child uses the parent's home folder, so the parent reads what the child
    // wrote.
    qputenv("VIREO_HOME", home);
    TFrm_main w;
    addStalledTask(w, "kill-a.flv", "first");
    addStalledTask(w, "kill-b.flv", "second");
    const QString file = QFile::decodeName(home) + QStringLiteral("/task.cfg");
    // Waits until the child's own task.cfg holds both records, so the file is on disk before READY
    // is printed.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const TaskListFile::ReadResult read = TaskListFile::parse([&] {
                QFile f(file);
                return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            }());
            return read.records.size() == 2;
        },
        kGuardMs));
    // Flushed at once, because stdout is a pipe here and the parent waits for this word.
    std::printf("READY\n");
    std::fflush(stdout);
    // Keeps the child alive until it is killed; kGuardMs only bounds how long that can take.
    QTest::qWait(kGuardMs);
}

TEST_F(TaskFileTest, ListComesBackAfterKill)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // cleanPath drops the trailing separator, since the child appends "/task.cfg" itself.
    env.insert("VIREO_TEST_CHILD_HOME", QDir::cleanPath(home()));
    // The offscreen platform lets the child build its window without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Runs this same test binary, filtered to the child test; the disabled flag is needed because
    // of its DISABLED_ prefix.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=TaskFileChild.DISABLED_AddsTasksAndWaitsToBeKilled",
                 "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray out;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Output builds up across polls until READY is seen or the child has ended; the check
            // after the loop tells these two apart.
            child.waitForReadyRead(100);
            out += child.readAllStandardOutput();
            return out.contains("READY") || child.state() == QProcess::NotRunning;
        },
        kGuardMs))
        << out.toStdString();
    ASSERT_TRUE(out.contains("READY")) << out.toStdString();
    child.kill(); // SIGKILL: no exit path, no destructor
    ASSERT_TRUE(child.waitForFinished(10000));

    auto w = makeWindow();
    const QList<QStringList> listed = rows(*w);
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0][0], "first");
    EXPECT_EQ(listed[0][1], "kill-a.flv");
    EXPECT_EQ(listed[1][0], "second");
    EXPECT_EQ(listed[1][1], "kill-b.flv");
}

TEST_F(TaskFileTest, AFileThatCannotBeUsedIsKeptAsideWithAMessage)
{
    // Each case gives the file content, the prefix the kept copy must have and the start of the
    // message. Three unreadable kinds go to bad-, and a header naming format 7 goes to newer-.
    const struct
    {
        const char *name;
        QByteArray content;
        const char *keptPrefix;
        const char *message;
    } cases[] = {
        {"not UTF-8", "[T]\nSaveDir=/tmp/\nFileName=caf\xE9.flv\nDownload=http://e/a\n", "task.cfg.bad-",
         "The task list could not be read. It has been kept as"},
        {"zero byte", QByteArray("[T]\nFileName=a\0.flv\n", 20), "task.cfg.bad-",
         "The task list could not be read. It has been kept as"},
        {"garbage line", "[T]\nSaveDir=/tmp/\nthis is not ini\n", "task.cfg.bad-",
         "The task list could not be read. It has been kept as"},
        {"newer format", "; Vireo Video Download task list, format 7\n[T]\nWhatever=1\n", "task.cfg.newer-",
         "The task list was written by a newer version of the program. It has been kept as"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Copies kept by earlier cases are removed, so each case sees exactly one.
        for (const QString &old : keptFiles())
            QFile::remove(home() + old);
        {
            QFile f(home() + "task.cfg");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.content);
        }
        // Presses Ok on the message box and records its texts and captions for the checks below.
        ModalAnswerer ok({QMessageBox::Ok});
        auto w = makeWindow();
        EXPECT_EQ(w->ui().lv_download->topLevelItemCount(), 0);
        ASSERT_EQ(keptFiles().size(), 1);
        const QString kept = keptFiles()[0];
        EXPECT_TRUE(kept.startsWith(QString::fromLatin1(c.keptPrefix))) << kept.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ok.texts.isEmpty(); }, kGuardMs));
        EXPECT_TRUE(ok.texts[0].startsWith(QString::fromLatin1(c.message))) << ok.texts[0].toStdString();
        // The message names the full path of the kept copy.
        EXPECT_TRUE(ok.texts[0].contains(home() + kept));
        EXPECT_EQ(ok.captions[0], "Error");
        // The list goes on: a new task is saved, the kept file stays as it was.
        addStalledTask(*w, "after.flv");
        ASSERT_TRUE(w->downloads().waitForTaskFile(10000));
        EXPECT_EQ(TaskListFile::parse(bytes(home() + "task.cfg")).records.size(), 1);
        // The kept copy is byte for byte what was written.
        EXPECT_EQ(bytes(home() + kept), c.content);
    }
}

TEST_F(TaskFileTest, AListLongerThanTheCapListsTheFirstTasksAndKeepsTheWholeFileAside)
{
    auto w = makeWindow();
    const QString address = windowTestServer().url("/gen/1000/x.flv");
    QString list;
    // .arg(i) fills every %1, then .arg(save(), address) fills %2 and %3, giving five records.
    for (int i = 1; i <= 5; ++i)
        list += QStringLiteral("[Task %1]\nSaveDir=%2\nFileName=t%1.flv\nDownload=%3\nSize=0\n")
                    .arg(i)
                    .arg(save(), address);
    writeFile("task.cfg", list);
    ModalAnswerer ok({QMessageBox::Ok});
    // Called directly with a cap of 3 on the open window, so records 4 and 5 are not listed.
    w->downloads().LoadTaskList(3);
    const QList<QStringList> listed = rows(*w);
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed[2][0], "Task 3");
    ASSERT_EQ(keptFiles().size(), 1);
    const QString kept = keptFiles()[0];
    EXPECT_TRUE(kept.startsWith("task.cfg.full-")) << kept.toStdString();
    // The kept copy holds all five records.
    EXPECT_EQ(bytes(home() + kept), list.toUtf8());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ok.texts.isEmpty(); }, kGuardMs));
    EXPECT_EQ(ok.texts[0],
              "Only the first 3 tasks of the task list are listed. The whole list has been kept as\n" +
                  home() + kept);

    // The shorter list replaces task.cfg without any change to it, so the next start lists the same
    // tasks and keeps no second copy.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return TaskListFile::parse(bytes(home() + "task.cfg")).records.size() == 3; }, kGuardMs));
    // Rewriting task.cfg with three records must not put aside a second copy.
    EXPECT_EQ(keptFiles().size(), 1);

    // The list goes on with the tasks it shows; the kept file stays as it was.
    addStalledTask(*w, "after.flv");
    ASSERT_TRUE(w->downloads().waitForTaskFile(10000));
    // The three listed tasks plus the new one make 4.
    EXPECT_EQ(TaskListFile::parse(bytes(home() + "task.cfg")).records.size(), 4);
    EXPECT_EQ(bytes(home() + kept), list.toUtf8());
}

TEST_F(TaskFileTest, LoadingPassesOverTasksThatCannotComeBack)
{
    const QString address = windowTestServer().url("/gen/1000/x.flv");
    writeFile("save/started.flv.bkd", "");
    // Only the last two records may stay: an empty address, a relative folder, and a size above
    // zero with no partial on disk each drop a record; "Never started" has size 0, and "Started"
    // has its .bkd but no trailing separator.
    const QString list = "[No address]\nSaveDir=" + save() + "\nFileName=a.flv\nDownload=\nSize=0\n" +
                         "[Relative folder]\nSaveDir=save/\nFileName=b.flv\nDownload=" + address +
                         "\nSize=0\n" + "[Partial gone]\nSaveDir=" + save() +
                         "\nFileName=gone.flv\nDownload=" + address + "\nSize=5000\n" +
                         "[Never started]\nSaveDir=" + save() + "\nFileName=new.flv\nDownload=" + address +
                         "\nSize=0\n" + "[Started]\nSaveDir=" + save().chopped(1) +
                         "\nFileName=started.flv\nDownload=" + address + "\nSize=1000\n";
    writeFile("task.cfg", list);
    auto w = makeWindow();
    const QList<QStringList> listed = rows(*w);
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0][0], "Never started");
    EXPECT_EQ(listed[1][0], "Started");
    EXPECT_EQ(w->downloads().DownJobs()[1]->Item.SaveDir, save()); // given its separator
}

TEST_F(TaskFileTest, ALoadedTaskWithRecordedPartsContinuesInParts)
{
    // A whole-file address (no site word), but the parts were recorded: it continues where it stood.
    const QString address = windowTestServer().url("/gen/400000/parts.flv");
    writeFile("task.cfg",
              "[Parts]\nSaveDir=" + save() + "\nFileName=parts.flv\nDownload=" + address + "\nSize=400000\n");
    {
        // The partial holds the first 150000 generated bytes and is then resized to 400000,
        // matching the one recorded part, which reached 150000 of 0 to 400000.
        QFile f(save() + "parts.flv.bkd");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(generatedBytes(0, 150000));
        f.resize(400000);
    }
    writeFile("save/parts.flv.cfg", "[Job0]\nIndex=0\nRecSize=150000\nBeginSize=0\nEndSize=400000\n");
    windowTestServer().clearLog();
    auto w = makeWindow();
    ASSERT_EQ(w->downloads().DownJobs().size(), 1u);
    TJob *job = w->downloads().DownJobs()[0].get();
    // Kind 2 is chosen from the recorded parts, although the address is a whole-file one.
    EXPECT_EQ(job->SiteKind, 2);
    EXPECT_EQ(job->OwnedPartial, save() + "parts.flv.bkd");
    w->ui().lv_download->topLevelItem(0)->setSelected(true);
    w->ui().act_start->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !job->ListItem || job->State == TJob::Failed; }, kGuardMs));
    EXPECT_EQ(job->State, TJob::Done);
    EXPECT_EQ(bytes(save() + "parts.flv"), generatedBytes(0, 400000));
    QStringList ranges;
    for (const QJsonValue &v : windowTestServer().requestLog()) {
        const QJsonObject o = v.toObject();
        if (o.value("path").toString() == "/gen/400000/parts.flv" && o.value("range").isString())
            ranges << o.value("range").toString();
    }
    ASSERT_FALSE(ranges.isEmpty());
    // Either form of the inclusive end byte is accepted, as long as the range starts at 150000.
    EXPECT_TRUE(ranges.contains("bytes=150000-400000") || ranges.contains("bytes=150000-399999"))
        << ranges.join(' ').toStdString();
}
