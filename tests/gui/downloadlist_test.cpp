// The download list in the main window, against the test web server: rows and their cells, the queue
// kept at MaxJob, the commands, the end of a task (final name, managed row, notice, sound), removal
// with and without the files, tasks of the same name, and the progress bar.
#include "guitestsupport.h"

#include "downloadlist.h"
#include "downloadlistview.h"
#include "helddisk.h"
#include "managelistview.h"
#include "pictures.h"
#include "progressbardelegate.h"
#include "testwebserver.h"
#include "tfrm_del.h"
#include "tjob.h"
#include "tntmycheckbox.h"
#include "tplaythread.h"
#include "trayicon.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeWidget>

namespace {

// Upper bound for every waitFor in this fixture, 60 s; waitFor returns false when it runs out, and
// callers wrap it in ASSERT_TRUE so a hung case fails instead of blocking.
constexpr int kGuardMs = 60000; // keeps a broken build from hanging; not a speed check

// Fixture for the download list tests. It records every completion sound instead of playing it,
// and adds helpers that create tasks, read a row's cells and state picture, select a row, wait for
// a task to end, count server requests and answer the remove dialog.
class DownloadListTest : public ProgramFolderTest
{
protected:
    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        // Requests reach this player through TPlayThread, so the list is locked here and in
        // sounds(), which the test thread reads while it waits.
        TPlayThread::setPlayerForTesting([this](const QString &file) {
            QMutexLocker lock(&m_soundMutex);
            m_sounds << file;
        });
    }
    void TearDown() override
    {
        // Play threads are stopped, waiting up to 5000 ms, before the player is cleared. The
        // lambda captures this, so no thread may still call it once the fixture is torn down.
        TPlayThread::stopAll(5000);
        TPlayThread::setPlayerForTesting({});
        ProgramFolderTest::TearDown();
    }

    // Trailing slash, so callers can append a file name directly, as in save() + "clip.flv".
    QString save() const { return home() + QStringLiteral("save/"); }
    static QString url(const QString &pathAndQuery) { return windowTestServer().url(pathAndQuery); }

    // Builds a TDownItemInfo in the window's configured save folder with a ".flv" extension and
    // appends it through AppendDownJob. kind goes through unchanged; in these tests 2 is the
    // segmented ("in parts") transfer and 3 the whole one. The default title "UnKnow" is what the
    // first cell is expected to show.
    static TJob *add(TFrm_main &w, const QString &address, const QString &fileName, int kind,
                     const QString &title = QStringLiteral("UnKnow"))
    {
        TDownItemInfo item;
        item.URL = address;
        item.SaveDir = IncludeBackslash(w.config().SaveFolder);
        item.FileName = fileName;
        item.FileExt = QStringLiteral(".flv");
        return w.AppendDownJob(title, item, kind);
    }

    static QTreeWidgetItem *rowItem(TFrm_main &w, TJob *job) { return w.downloads().rowOf(job)->item(); }
    // Flushes pending row updates first, so the texts reflect the job's current state. It returns
    // an empty list when the row has no item.
    static QStringList cells(TFrm_main &w, TJob *job)
    {
        w.downloads().flushRows();
        QStringList out;
        QTreeWidgetItem *item = rowItem(w, job);
        for (int c = 0; item && c < DownloadListView::ColumnCount; ++c)
            out << item->text(c);
        return out;
    }
    // State picture of the job's row, compared against Pictures::State* values.
    static int picture(TFrm_main &w, TJob *job) { return ReportListView::rowState(rowItem(w, job)); }
    // The selection is cleared first, so the command triggered next acts on this one job only.
    static void select(TFrm_main &w, TJob *job)
    {
        w.ui().lv_download->clearSelection();
        rowItem(w, job)->setSelected(true);
    }
    static bool waitFor(const std::function<bool()> &done) { return QTest::qWaitFor(done, kGuardMs); }
    // A task's end message has been handled once its row is gone.
    static bool waitForEnd(TJob *job)
    {
        // A done task loses its row, but a failed one keeps its row with the failed picture. That
        // is why Failed also counts as an end.
        return waitFor([job] { return !job->ListItem || job->State == TJob::Failed; });
    }

    // Counts requests in the server log since start-up or the last clearLog whose path begins with
    // pathPrefix. Prefix matching is used so a test can check that a task was fetched exactly
    // once.
    static int requestsFor(const QString &pathPrefix)
    {
        int n = 0;
        for (const QJsonValue &v : windowTestServer().requestLog())
            if (v.toObject().value(QStringLiteral("path")).toString().startsWith(pathPrefix))
                ++n;
        return n;
    }

    // Yields the marker "<missing>" for a file that cannot be opened, so a missing file never
    // compares equal to an empty expected result.
    static QByteArray bytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Answers the remove dialog: OK with the check box as given, or Cancel.
    static void answerRemove(TFrm_main &w, bool confirm, bool removeFiles)
    {
        // Fails the test if no dialog is open; ASSERT_NE returns from this void helper early. The
        // dialog must be a window-modal child of the main window.
        TFrm_del *d = w.downloads().removeDialog();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->parentWidget(), &w);
        EXPECT_EQ(d->windowModality(), Qt::WindowModal);
        // chk1 is the "remove the files too" box; btn1 is OK and btn2 is Cancel.
        d->chk1->setChecked(removeFiles);
        (confirm ? d->btn1 : d->btn2)->click();
        // Runs pending deferred deletions, so a dialog closed with deleteLater is destroyed before
        // the next check expects the list to report no dialog.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(w.downloads().removeDialog(), nullptr);
    }

    // Records what a finished task hands to the rest of the program, in order, and passes it on.
    struct Handed
    {
        // Hook names in call order: "sound", "managed", "notice".
        QStringList order;
        // Flattened arguments of each addManagedFile call, four per call: file, title, type,
        // folder.
        QStringList managed;
        // Flattened arguments of each showNotice call, three per call: kind as a number, file,
        // text.
        QStringList notices;
    };
    static void recordHooks(TFrm_main &w, Handed &handed)
    {
        // The current hooks are copied before they are replaced, so each wrapper can record its
        // call and then forward it. handed is captured by reference and must outlive the window's
        // use of these hooks, which holds while it sits on the test's stack.
        const DownloadList::Hooks real = w.downloads().hooks();
        w.downloads().setHooks({[&handed, real] {
                                    handed.order << QStringLiteral("sound");
                                    real.playCompleteSound();
                                },
                                [&handed, real](const QString &file, const QString &title,
                                                const QString &type, const QString &folder) {
                                    handed.order << QStringLiteral("managed");
                                    handed.managed << file << title << type << folder;
                                    real.addManagedFile(file, title, type, folder);
                                },
                                [&handed, real](int kind, const QString &file, const QString &text) {
                                    handed.order << QStringLiteral("notice");
                                    handed.notices << QString::number(kind) << file << text;
                                    real.showNotice(kind, file, text);
                                }});
    }

    QStringList sounds()
    {
        QMutexLocker lock(&m_soundMutex);
        // Returns a copy taken under the lock, so callers can poll it while a play thread appends.
        return m_sounds;
    }

private:
    QMutex m_soundMutex;
    QStringList m_sounds;
};

} // namespace

// MaxJob 2. a, c and d are told to stall for 120 s, so they keep their places for the whole test,
// while b (300000 bytes, in parts) finishes. When b ends, the first waiting task in creation
// order, c rather than d, takes its place.
TEST_F(DownloadListTest, QueueKeepsMaxJobRunningAndStartsTheFirstWaitingTaskOnAFinish)
{
    setConfig(QStringLiteral("Download"), QStringLiteral("MaxJob"), QStringLiteral("2"));
    auto w = makeWindow();
    const QString stalled = QStringLiteral("?stall=120");
    TJob *a = add(*w, url("/gen/100000/queue-a.flv" + stalled), "queue-a.flv", 3);
    TJob *b = add(*w, url("/gen/300000/queue-b.flv"), "queue-b.flv", 2);
    TJob *c = add(*w, url("/gen/100000/queue-c.flv" + stalled), "queue-c.flv", 3);
    TJob *d = add(*w, url("/gen/100000/queue-d.flv" + stalled), "queue-d.flv", 3);

    // JobIndex follows the order of creation, from 0 for a to 3 for d.
    EXPECT_EQ(a->JobIndex, 0);
    EXPECT_EQ(d->JobIndex, 3);
    EXPECT_EQ(w->downloads().DownJobs().size(), 4u);
    EXPECT_EQ(a->State, TJob::Downloading);
    EXPECT_EQ(b->State, TJob::Downloading);
    EXPECT_EQ(picture(*w, a), Pictures::StateDownloading);
    EXPECT_EQ(c->State, TJob::Waiting);
    EXPECT_EQ(picture(*w, c), Pictures::StateWaiting);
    // A waiting task shows only its title, "0%", "0" and its URL; the file name and extension
    // cells stay empty until it starts.
    EXPECT_EQ(cells(*w, c),
              QStringList({"UnKnow", "", "", "", "0%", "0", url("/gen/100000/queue-c.flv" + stalled)}));
    EXPECT_EQ(cells(*w, a).mid(0, 3), QStringList({"UnKnow", "queue-a.flv", ".flv"}));
    EXPECT_EQ(w->CountRunningJobs(), 2);

    ASSERT_TRUE(waitForEnd(b));
    EXPECT_EQ(b->State, TJob::Done);
    EXPECT_EQ(c->State, TJob::Downloading); // created before d
    EXPECT_EQ(d->State, TJob::Waiting);

    // A pause frees a place but starts nothing.
    select(*w, a);
    w->ui().act_pause->trigger();
    EXPECT_EQ(a->State, TJob::Stopped);
    // Gives queued events time to run, so a start triggered by the freed place would show up here.
    QTest::qWait(50);
    EXPECT_EQ(d->State, TJob::Waiting);
    EXPECT_EQ(w->CountRunningJobs(), 1);
    // The Start command does.
    select(*w, d);
    // One place is free now, so Start runs d at once instead of queueing it.
    w->ui().act_start->trigger();
    EXPECT_EQ(d->State, TJob::Downloading);
    EXPECT_EQ(w->CountRunningJobs(), 2);
}

TEST_F(DownloadListTest, StartWithMaxJobRunningQueuesIdleAndFailedTasksAndLeavesARunningOneAlone)
{
    // The empty .bkd file and the [Loaded] section in task.cfg make the window load a task at
    // start-up, which stays Idle.
    const QString loadedUrl = url("/gen/1000/start-idle.flv");
    writeFile("save/start-idle.flv.bkd", "");
    writeFile("task.cfg", "[Loaded]\nSaveDir=" + save() + "\nFileName=start-idle.flv\nDownload=" + loadedUrl +
                              "\nSize=1000\n");
    setConfig(QStringLiteral("Download"), QStringLiteral("MaxJob"), QStringLiteral("2"));
    auto w = makeWindow();
    ASSERT_EQ(w->ui().lv_download->topLevelItemCount(), 1);
    TJob *idle = w->downloads().DownJobs()[0].get();
    EXPECT_EQ(idle->State, TJob::Idle);
    TJob *failed = add(*w, url("/gen/1000/start-failed.flv?status=404"), "start-failed.flv", 3);
    // The 404 answer makes the task fail while its row stays in the list.
    ASSERT_TRUE(waitFor([&] { return failed->State == TJob::Failed; }));
    EXPECT_EQ(picture(*w, failed), Pictures::StateFailed);
    TJob *running = add(*w, url("/gen/100000/start-running.flv?stall=120"), "start-running.flv", 3);
    // Waits until the server has seen exactly one request, so the later check that a second Start
    // fetches nothing begins from a known count.
    ASSERT_TRUE(waitFor([] { return requestsFor("/gen/100000/start-running.flv") == 1; }));
    // With the limit lowered to 1, the single running task fills every place. Start must then
    // queue idle and failed tasks instead of running them.
    w->config().MaxJob = 1;

    const struct
    {
        const char *name;
        TJob *job;
        TJob::TJobState after;
    } cases[] = {
        {"Idle waits", idle, TJob::Waiting},
        {"Failed waits", failed, TJob::Waiting},
        {"Downloading is left alone", running, TJob::Downloading},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        select(*w, c.job);
        w->ui().act_start->trigger();
        EXPECT_EQ(c.job->State, c.after);
    }
    // Double click runs Start as well; a running task is never fetched a second time.
    emit w->ui().lv_download->itemDoubleClicked(rowItem(*w, running), 0);
    // Allows time for any second request to reach the server before the count is checked.
    QTest::qWait(200);
    EXPECT_EQ(requestsFor("/gen/100000/start-running.flv"), 1);
    EXPECT_EQ(cells(*w, running)[DownloadListView::File], "start-running.flv");
    EXPECT_EQ(w->CountRunningJobs(), 1);
}

// A stored MaxJob of 0 is raised to 1: the first task runs, the second waits, and maxJob() reports
// 1.
TEST_F(DownloadListTest, StoredMaxJobBelowOneSchedulesOne)
{
    setConfig(QStringLiteral("Download"), QStringLiteral("MaxJob"), QStringLiteral("0"));
    auto w = makeWindow();
    TJob *a = addStalledTask(*w, "max0-a.flv");
    TJob *b = addStalledTask(*w, "max0-b.flv");
    EXPECT_EQ(a->State, TJob::Downloading);
    EXPECT_EQ(b->State, TJob::Waiting);
    EXPECT_EQ(w->downloads().maxJob(), 1);
}

TEST_F(DownloadListTest, PauseAndStopActOnlyOnADownloadingTask)
{
    auto w = makeWindow();
    // The window already exists, so its in-memory config is set as well as the stored value.
    setConfig(QStringLiteral("Download"), QStringLiteral("MaxJob"), QStringLiteral("1"));
    w->config().MaxJob = 1;
    TJob *running = addStalledTask(*w, "pause-a.flv");
    // Its 1,000,000 bytes in parts stay unfetched because the only place is taken.
    TJob *waiting = add(*w, url("/gen/1000000/pause-b.flv"), "pause-b.flv", 2); // segmented, never started
    ASSERT_EQ(waiting->State, TJob::Waiting);
    select(*w, waiting);
    // Pause and Stop on a waiting task leave it Waiting and open no modal box.
    w->ui().act_pause->trigger(); // no error box about a transfer that never started
    w->ui().act_stop->trigger();
    EXPECT_EQ(waiting->State, TJob::Waiting);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    select(*w, running);
    w->ui().act_stop->trigger();
    EXPECT_EQ(running->State, TJob::Stopped);
    // A stopped task shows the idle picture, and its log ends with "Stop download".
    EXPECT_EQ(picture(*w, running), Pictures::StateIdle);
    EXPECT_EQ(running->Log.last(), QStringLiteral("Stop download"));
}

TEST_F(DownloadListTest, FinishedTaskTakesItsNameAndMovesToTheManagedList)
{
    // A complete.wav in the home folder is what the completion sound is expected to play, with its
    // full path.
    writeFile("complete.wav", "RIFF");
    auto w = makeWindow();
    Handed handed;
    recordHooks(*w, handed);
    TJob *job = add(*w, url("/gen/300000/clip.flv"), "clip.flv", 2, "A clip");
    ASSERT_TRUE(waitForEnd(job));
    ASSERT_EQ(job->State, TJob::Done);

    // The server's /gen/N/ path yields the N bytes that generatedBytes(0, N) reproduces, so the
    // saved file must match them exactly. The partial file, its .cfg and its .bkd.Status must all
    // be gone.
    EXPECT_EQ(bytes(save() + "clip.flv"), generatedBytes(0, 300000));
    for (const char *gone : {"clip.flv.bkd", "clip.flv.cfg", "clip.flv.bkd.Status"})
        EXPECT_FALSE(QFileInfo::exists(save() + gone)) << gone;
    EXPECT_EQ(w->ui().lv_download->topLevelItemCount(), 0);
    ASSERT_EQ(w->ui().lv_manage->topLevelItemCount(), 1);
    QTreeWidgetItem *managed = w->ui().lv_manage->topLevelItem(0);
    // The managed row holds file name, title, extension and save folder, in that order.
    EXPECT_EQ(QStringList({managed->text(0), managed->text(1), managed->text(2), managed->text(3)}),
              QStringList({"clip.flv", "A clip", ".flv", save()}));
    EXPECT_EQ(handed.order, QStringList({"sound", "managed", "notice"}));
    // The notice is kind 1; its text is the file name and the message separated by "\r".
    EXPECT_EQ(handed.notices, QStringList({"1", save() + "clip.flv", "clip.flv\rDownload completed."}));
    ASSERT_TRUE(waitFor([&] { return !sounds().isEmpty(); }));
    // Extra time to catch a second sound, since exactly one is expected.
    QTest::qWait(50);
    EXPECT_EQ(sounds(), QStringList({home() + "complete.wav"}));
    // The finished task keeps its entry without a row, and leaves task.cfg.
    EXPECT_EQ(w->downloads().DownJobs().size(), 1u);
    // Waits for the list to write task.cfg, which then no longer mentions the finished task.
    ASSERT_TRUE(w->downloads().waitForTaskFile(10000));
    EXPECT_FALSE(readFile("task.cfg").contains("clip.flv"));
}

TEST_F(DownloadListTest, FinishedTaskNeverReplacesAFileThatAppearedMeanwhile)
{
    auto w = makeWindow();
    Handed handed;
    recordHooks(*w, handed);
    // Half the document, a pause of a second, then the rest.
    TJob *job = add(*w, url("/gen/200000/late.flv?stall=1&stall_after=100000"), "late.flv", 3);
    ASSERT_TRUE(waitFor([&] { return QFileInfo(save() + "late.flv.bkd").size() > 0; }));
    writeFile("save/late.flv", "somebody else's file");
    // A partial file that belongs to no task does not block "(1)late.flv" as a final name.
    writeFile("save/(1)late.flv.bkd", "a partial file of no task"); // not in the way of a final name
    ASSERT_TRUE(waitForEnd(job));
    EXPECT_EQ(bytes(save() + "late.flv"), QByteArray("somebody else's file"));
    // The existing late.flv keeps its content, and the download takes the first free "(n)" name.
    // The managed entry and the notice both use that name.
    EXPECT_EQ(bytes(save() + "(1)late.flv"), generatedBytes(0, 200000));
    EXPECT_EQ(handed.managed.value(0), "(1)late.flv");
    EXPECT_EQ(handed.notices.value(1), save() + "(1)late.flv");
    EXPECT_EQ(handed.notices.value(2), "(1)late.flv\rDownload completed.");
}

// Each case uses a new window. rowStays and partialStays give the expected result after the user
// answers. A paused transfer in parts leaves a .bkd.Status file beside its partial, and that file
// must go exactly when the partial goes.
TEST_F(DownloadListTest, RemoveAsTheUserAnswers)
{
    const struct
    {
        const char *name;
        bool segmentedAndPaused;
        bool confirm, removeFiles;
        bool rowStays, partialStays;
    } cases[] = {
        {"cancelled", false, false, true, true, true},
        {"box cleared", false, true, false, false, true},
        {"box ticked", false, true, true, false, false},
        {"paused in parts, box ticked", true, true, true, false, false},
        {"paused in parts, box cleared", true, true, false, false, true},
    };
    // The counter gives each case its own file names, so files left by one case cannot affect the
    // next.
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto w = makeWindow();
        const QString name = QStringLiteral("remove-%1.flv").arg(++n);
        TJob *job = c.segmentedAndPaused
                        ? add(*w, url("/gen/2000000/" + name + "?stall=120&stall_after=50000"), name, 2)
                        : addStalledTask(*w, name);
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(save() + name + ".bkd"); }));
        if (c.segmentedAndPaused) {
            // The pause is triggered only after the transfer has split into parts, so the pause
            // writes a status file for several parts.
            ASSERT_TRUE(waitFor([&] { return job->Transfer->partCountNow() > 1; }));
            select(*w, job);
            w->ui().act_pause->trigger();
            ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(save() + name + ".bkd.Status"); }));
        }
        select(*w, job);
        w->ui().act_del->trigger();
        answerRemove(*w, c.confirm, c.removeFiles);
        // Lets the removal's queued work and file deletions run before the row and files are
        // checked.
        QTest::qWait(50);
        QCoreApplication::processEvents();
        EXPECT_EQ(job->ListItem != nullptr, c.rowStays);
        EXPECT_EQ(QFileInfo::exists(save() + name + ".bkd"), c.partialStays);
        if (!c.partialStays) {
            EXPECT_FALSE(QFileInfo::exists(save() + name + ".bkd.Status"));
        }
        // No task .cfg remains in any case, whether the answer was Cancel or OK.
        EXPECT_FALSE(QFileInfo::exists(save() + name + ".cfg"));
        if (!c.rowStays) {
            EXPECT_EQ(w->CountRunningJobs(), 0);
        }
    }
}

TEST_F(DownloadListTest, RemoveStartsTheNextWaitingTaskAndRemoveAllTakesEveryRow)
{
    // MaxJob 1 with three stalled tasks, so b and c start out waiting.
    setConfig(QStringLiteral("Download"), QStringLiteral("MaxJob"), QStringLiteral("1"));
    auto w = makeWindow();
    TJob *a = addStalledTask(*w, "all-a.flv");
    TJob *b = addStalledTask(*w, "all-b.flv");
    TJob *c = addStalledTask(*w, "all-c.flv");
    ASSERT_EQ(b->State, TJob::Waiting);
    select(*w, a);
    w->ui().act_del->trigger();
    answerRemove(*w, true, true);
    // Removing the running task frees its place, and the first waiting task, b, takes it.
    EXPECT_EQ(b->State, TJob::Downloading);
    EXPECT_EQ(c->State, TJob::Waiting);

    w->ui().act_delall->trigger();
    answerRemove(*w, false, true); // cancelled: nothing goes
    EXPECT_EQ(w->ui().lv_download->topLevelItemCount(), 2);
    w->ui().act_delall->trigger();
    answerRemove(*w, true, true);
    EXPECT_EQ(w->ui().lv_download->topLevelItemCount(), 0);
    QTest::qWait(50);
    // Gives the removal time to run anything it queued; c, removed while waiting, must still not
    // have started.
    QCoreApplication::processEvents();
    // A removed waiting task never starts later.
    EXPECT_EQ(c->State, TJob::Waiting);
    EXPECT_EQ(w->CountRunningJobs(), 0);
    for (const char *name : {"all-a.flv.bkd", "all-b.flv.bkd", "all-c.flv.bkd"})
        EXPECT_FALSE(QFileInfo::exists(save() + name)) << name;
    // Nothing to remove: no dialog.
    w->ui().act_delall->trigger();
    // With an empty list, Remove All opens no dialog.
    EXPECT_EQ(w->downloads().removeDialog(), nullptr);
}

TEST_F(DownloadListTest, RemoveDeletesOnlyAPartialFileTheTaskMadeOrLoaded)
{
    setConfig(QStringLiteral("Download"), QStringLiteral("MaxJob"), QStringLiteral("1"));
    auto w = makeWindow();
    addStalledTask(*w, "own-a.flv");
    // This partial file exists before the task is added, so the task never made or loaded it.
    // Removing the never-started task with its files must leave it untouched.
    writeFile("save/own-b.flv.bkd", "not this task's");
    TJob *waiting = addStalledTask(*w, "own-b.flv"); // never started
    ASSERT_EQ(waiting->State, TJob::Waiting);
    select(*w, waiting);
    w->ui().act_del->trigger();
    answerRemove(*w, true, true);
    QTest::qWait(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(waiting->ListItem, nullptr);
    EXPECT_EQ(bytes(save() + "own-b.flv.bkd"), QByteArray("not this task's"));
}

TEST_F(DownloadListTest, TasksOfTheSameNameNeverTouchEachOthersFiles)
{
    // A task loaded from the list holds its partial file, whether it runs or not.
    writeFile("save/same.flv.bkd", "the loaded task's data");
    writeFile("task.cfg", "[Loaded]\nSaveDir=" + save() +
                              "\nFileName=same.flv\nDownload=" + url("/gen/1000/same.flv") + "\nSize=1000\n");
    auto w = makeWindow();
    ASSERT_EQ(w->ui().lv_download->topLevelItemCount(), 1);
    TJob *loaded = w->downloads().DownJobs()[0].get();
    TJob *first = add(*w, url("/gen/150000/same.flv"), "same.flv", 2);
    TJob *second = add(*w, url("/gen/250000/same.flv"), "same.flv", 3);
    ASSERT_TRUE(waitForEnd(first));
    ASSERT_TRUE(waitForEnd(second));
    EXPECT_EQ(first->State, TJob::Done);
    EXPECT_EQ(second->State, TJob::Done);
    EXPECT_EQ(bytes(save() + "same.flv.bkd"), QByteArray("the loaded task's data"));
    EXPECT_EQ(loaded->State, TJob::Idle);
    EXPECT_EQ(bytes(save() + "(1)same.flv"), generatedBytes(0, 150000));
    EXPECT_EQ(bytes(save() + "(2)same.flv"), generatedBytes(0, 250000));
    EXPECT_FALSE(QFileInfo::exists(save() + "same.flv"));
    QStringList managed;
    for (int i = 0; i < w->ui().lv_manage->topLevelItemCount(); ++i)
        managed << w->ui().lv_manage->topLevelItem(i)->text(0);
    // Sorted, because the two tasks may finish in either order.
    managed.sort();
    EXPECT_EQ(managed, QStringList({"(1)same.flv", "(2)same.flv"}));
}

TEST_F(DownloadListTest, ATaskWaitingUnderALoadedTasksNameNeverTakesItFromIt)
{
    // A task loaded with part of its data and its recorded parts.
    const QString loadedUrl = url("/gen/400000/keep.flv");
    // The loaded task has its first 150000 bytes on disk, the file sized to the full 400000, and a
    // .cfg recording one part that received 150000 bytes.
    writeFile("task.cfg", "[Loaded]\nSaveDir=" + save() + "\nFileName=keep.flv\nDownload=" + loadedUrl +
                              "\nSize=400000\n");
    {
        QFile f(save() + "keep.flv.bkd");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(generatedBytes(0, 150000));
        f.resize(400000);
    }
    writeFile("save/keep.flv.cfg", "[Job0]\nIndex=0\nRecSize=150000\nBeginSize=0\nEndSize=400000\n");
    setConfig(QStringLiteral("Download"), QStringLiteral("MaxJob"), QStringLiteral("1"));
    auto w = makeWindow();
    ASSERT_EQ(w->downloads().DownJobs().size(), 1u);
    TJob *loaded = w->downloads().DownJobs()[0].get();
    TJob *running = addStalledTask(*w, "keep-running.flv");
    // A new task of the same name has to wait.
    TJob *waiting = add(*w, url("/gen/300000/keep.flv?another=1"), "keep.flv", 2);
    ASSERT_EQ(waiting->State, TJob::Waiting);

    select(*w, running);
    w->ui().act_pause->trigger();
    // The log is cleared so that only the loaded task's continuation requests are inspected below.
    windowTestServer().clearLog();
    select(*w, loaded);
    w->ui().act_start->trigger();
    EXPECT_EQ(loaded->Item.FileName, "keep.flv");
    // The loaded task continues its own data; the waiting one then starts under a name of its own.
    ASSERT_TRUE(waitForEnd(loaded));
    EXPECT_EQ(loaded->State, TJob::Done);
    EXPECT_EQ(bytes(save() + "keep.flv"), generatedBytes(0, 400000));
    QStringList ranges;
    for (const QJsonValue &v : windowTestServer().requestLog()) {
        const QJsonObject o = v.toObject();
        if (o.value("path").toString() == "/gen/400000/keep.flv")
            ranges << o.value("range").toString();
    }
    // The continuation must ask for the bytes from 150000 on. Both an inclusive and an exclusive
    // end of the range are accepted.
    EXPECT_TRUE(ranges.contains("bytes=150000-400000") || ranges.contains("bytes=150000-399999"))
        << ranges.join(' ').toStdString();
    ASSERT_TRUE(waitForEnd(waiting));
    EXPECT_EQ(waiting->State, TJob::Done);
    // Started only after the loaded task has finished under "keep.flv", the waiting task gets
    // "(1)keep.flv" and the whole 300000 bytes.
    EXPECT_EQ(waiting->Item.FileName, "(1)keep.flv");
    EXPECT_EQ(bytes(save() + "(1)keep.flv"), generatedBytes(0, 300000));
}

TEST_F(DownloadListTest, ASecondLoadedTaskUnderTheSameNameNeverRemovesTheFirstsData)
{
    writeFile("save/twice.flv.bkd", "the first task's data");
    const QString section = "SaveDir=" + save() +
                            "\nFileName=twice.flv\nDownload=" + url("/gen/1000/twice.flv") + "\nSize=1000\n";
    // Two task.cfg sections that are identical apart from their names load as two tasks with the
    // same partial file.
    writeFile("task.cfg", "[First]\n" + section + "[Second]\n" + section);
    auto w = makeWindow();
    ASSERT_EQ(w->downloads().DownJobs().size(), 2u);
    TJob *second = w->downloads().DownJobs()[1].get();
    select(*w, second);
    w->ui().act_del->trigger();
    answerRemove(*w, true, true);
    ASSERT_TRUE(waitFor([&] { return !second->ListItem; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(bytes(save() + "twice.flv.bkd"), QByteArray("the first task's data"));
    // Only the first loaded task keeps the partial as its OwnedPartial, so removing the second
    // with its files leaves the data alone.
    EXPECT_EQ(w->downloads().DownJobs()[0]->OwnedPartial, save() + "twice.flv.bkd");
}

TEST_F(DownloadListTest, PausedAndResumedManyTimesATaskEndsWithItsWholeDocument)
{
    const struct
    {
        const char *name;
        int kind;
        const char *query;
    } cases[] = {
        {"in parts", 2, "?rate=300000"},
        {"whole", 3, "?rate=1500000"},
    };
    // Both cases download these 1500000 bytes; the rate query slows the server so the task can be
    // paused many times before it ends.
    constexpr qint64 kSize = 1500000;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto w = makeWindow();
        const QString name = QStringLiteral("toggle-%1.flv").arg(c.kind);
        TJob *job = add(*w, url("/gen/1500000/" + name + c.query), name, c.kind);
        // Progress counter: Transfer->TotalCount for a transfer in parts (kind 2), Received for a
        // whole one.
        const auto received = [&] { return c.kind == 2 ? job->Transfer->TotalCount : job->Received; };
        ASSERT_TRUE(waitFor([&] { return received() > 0; }));
        // At most 16 pause/start rounds, stopping early once the row is gone or the task is done.
        for (int i = 0; i < 16 && job->ListItem && job->State != TJob::Done; ++i) {
            select(*w, job);
            w->ui().act_pause->trigger();
            // Pause must leave the task Stopped at once, even while its state is still being
            // saved.
            ASSERT_EQ(job->State, TJob::Stopped) << "round " << i;
            // In rounds 1, 5, 9 and 13 pending events run between pause and start; in the others
            // Start comes right after Pause. Both orders are tried.
            if (i % 4 == 1)
                QCoreApplication::processEvents();
            w->ui().act_start->trigger();
            // A start while the pause is still saving its file continues once the save is done.
            ASSERT_TRUE(waitFor([&] { return job->State == TJob::Downloading || job->State == TJob::Done; }))
                << "round " << i << "\n"
                << job->Log.join('\n').toStdString();
            // In odd rounds the test waits for the counter to move, so the task really advances
            // between toggles instead of only switching state.
            if (i % 2 == 1) {
                const qint64 before = received();
                ASSERT_TRUE(waitFor([&] { return received() != before || !job->ListItem; }));
            }
        }
        ASSERT_TRUE(waitForEnd(job));
        ASSERT_EQ(job->State, TJob::Done) << job->Log.join('\n').toStdString();
        EXPECT_EQ(bytes(save() + name), generatedBytes(0, kSize));
        for (const char *left : {".bkd", ".cfg", ".bkd.Status"})
            EXPECT_FALSE(QFileInfo::exists(save() + name + left)) << left;
    }
}

// Start on a paused task while every place is taken queues it, though its pause may still be flushing
// the partial file for its state file. The end of that pause leaves it waiting (it is no failure), and
// when a place frees, during the save or after it, the task continues under its own name: never in a
// "(1)" file from the first byte beside its own data.
TEST_F(DownloadListTest, APausedTaskQueuedWhileItsPauseIsStillSavedStartsUnderItsOwnName)
{
    const struct
    {
        const char *name;
        bool savedFirst; // the pause is saved before a place frees
    } cases[] = {
        {"saved, then a place frees", true},
        {"a place frees while it is saved", false},
    };
    setConfig(QStringLiteral("Download"), QStringLiteral("MaxJob"), QStringLiteral("1"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto w = makeWindow();
        const QString name = QStringLiteral("queued-%1.flv").arg(int(c.savedFirst));
        TJob *paused = add(*w, url("/gen/1500000/" + name + "?rate=300000"), name, 2);
        ASSERT_TRUE(waitFor([&] { return paused->Transfer->TotalCount > 0; }));
        // hold() is called before the pause, so the pause's save of the partial file blocks at the
        // held disk until release(). HeldDisk::entered shows the save has got there.
        HeldDisk::hold();
        const HeldDisk::Releaser releaser;
        const HeldDisk::Installed disk;
        select(*w, paused);
        w->ui().act_pause->trigger();
        ASSERT_TRUE(waitFor([] { return HeldDisk::entered > 0; }));
        // Another task takes the only place.
        const QString otherName = QStringLiteral("other-%1.flv").arg(int(c.savedFirst));
        // It stalls for 120 s, so it keeps the only place until it is removed.
        TJob *other = add(*w, url("/gen/100000/" + otherName + "?stall=120"), otherName, 3);
        ASSERT_EQ(other->State, TJob::Downloading);
        select(*w, paused);
        w->ui().act_start->trigger();
        // With every place taken, Start queues the paused task even though its pause is still
        // saving.
        EXPECT_EQ(paused->State, TJob::Waiting);
        if (c.savedFirst) {
            HeldDisk::release();
            // Once the held save goes through and the pause has ended, the task must still be
            // waiting, not failed.
            ASSERT_TRUE(waitFor([&] { return !paused->Transfer->pauseEnding(); }));
            EXPECT_EQ(paused->State, TJob::Waiting) << paused->Log.join('\n').toStdString();
        }
        // The other task is removed: its place goes to the waiting one.
        select(*w, other);
        w->ui().act_del->trigger();
        answerRemove(*w, true, true);
        if (!c.savedFirst) {
            // The place freed while the save is held. The task must not run before the save
            // completes; continuationPending shows it will continue once it does.
            EXPECT_NE(paused->State, TJob::Downloading); // not before its pause is saved
            EXPECT_TRUE(paused->continuationPending());
            HeldDisk::release();
        }
        ASSERT_TRUE(waitForEnd(paused));
        ASSERT_EQ(paused->State, TJob::Done) << paused->Log.join('\n').toStdString();
        EXPECT_EQ(bytes(save() + name), generatedBytes(0, 1500000));
        for (const char *left : {".bkd", ".cfg", ".bkd.Status"})
            EXPECT_FALSE(QFileInfo::exists(save() + name + left)) << left;
        // The task must have continued its own partial under its own name, never restarted from
        // the first byte in a "(1)" file.
        EXPECT_FALSE(QFileInfo::exists(save() + "(1)" + name));
        EXPECT_FALSE(QFileInfo::exists(save() + "(1)" + name + ".bkd"));
    }
}

TEST_F(DownloadListTest, TrayAnimationStopsOnTheFirstFrameWhenNoTaskRuns)
{
    // Makes the tray available so that closing the window hides it to the tray icon.
    TrayIcon::setAvailableForTesting(true);
    auto w = makeWindow();
    showAndSettle(*w);
    TJob *a = addStalledTask(*w, "tray-a.flv");
    w->close(); // to the tray
    ASSERT_TRUE(w->ui().trycn1->isVisible());
    EXPECT_TRUE(w->ui().trycn1->isAnimating());
    TJob *b = add(*w, url("/gen/20000/tray-b.flv"), "tray-b.flv", 3);
    select(*w, a);
    w->ui().act_pause->trigger();
    // Pausing a leaves b running, so the icon keeps animating.
    EXPECT_TRUE(w->ui().trycn1->isAnimating()); // b still runs
    ASSERT_TRUE(waitForEnd(b));
    EXPECT_FALSE(w->ui().trycn1->isAnimating());
    // Once no task runs, the animation stops on frame 0.
    EXPECT_EQ(w->ui().trycn1->frame(), 0);
    // A task starting while in the tray animates it again.
    w->ui().act_start->trigger();
    EXPECT_TRUE(w->ui().trycn1->isAnimating());
}

// The delegate is painted into a 200×20 white image for several cell texts. The test compares
// pixels at 15% and 85% of the width to see how far the bar is filled.
TEST(ProgressBarDelegate, DrawsTheStylesBarFilledToThePercentage)
{
    QStandardItemModel model(1, 1);
    QTreeView view;
    view.setModel(&model);
    ProgressBarDelegate delegate;
    const QSize cell(200, 20);
    const auto render = [&](const QString &text) {
        model.setData(model.index(0, 0), text);
        QImage image(cell, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.initFrom(&view);
        option.widget = &view;
        option.rect = QRect(QPoint(0, 0), cell);
        delegate.paint(&painter, option, model.index(0, 0));
        return image;
    };
    // Near the bar's top edge, clear of the text in the middle.
    const auto at = [&](const QImage &image, double fraction) {
        // Row 4 is near the top edge, clear of the percentage text drawn in the middle.
        return image.pixel(int(cell.width() * fraction), 4);
    };
    const QImage none = render("0.0%");
    const QImage half = render("50.0%");
    const QImage full = render("100.0%");
    // At 50% only the left sample changes from 0%. At 100% the left matches 50% and the right
    // changes too.
    EXPECT_NE(at(half, 0.15), at(none, 0.15));
    EXPECT_EQ(at(half, 0.85), at(none, 0.85));
    EXPECT_EQ(at(full, 0.15), at(half, 0.15));
    EXPECT_NE(at(full, 0.85), at(none, 0.85));
    // "50,0%" with a comma must draw the same bar as "50.0%".
    const QImage comma = render("50,0%"); // a comma for the decimal point
    EXPECT_EQ(at(comma, 0.15), at(half, 0.15));
    EXPECT_EQ(at(comma, 0.85), at(half, 0.85));

    // An empty cell draws no bar: its inside is one colour.
    const QImage empty = render("");
    const QRgb background = empty.pixel(5, 5);
    // The loop skips a one-pixel border and the last two columns and rows, and requires every
    // inner pixel to equal the background sampled at (5,5).
    for (int y = 1; y < cell.height() - 2; ++y)
        for (int x = 1; x < cell.width() - 2; ++x)
            ASSERT_EQ(empty.pixel(x, y), background) << x << "," << y;
    // A "0.0%" cell still draws the bar, so its inside differs from an empty cell's background
    // even with no fill.
    EXPECT_NE(none.pixel(1, 10), background);

    // Leading spaces are accepted and values above 100 are clamped to 100. Text without a "%" or
    // without a number gives -1.
    EXPECT_EQ(ProgressBarDelegate::percentOf("42.5%"), 42.5);
    EXPECT_EQ(ProgressBarDelegate::percentOf(" 7%"), 7);
    EXPECT_EQ(ProgressBarDelegate::percentOf("250%"), 100);
    EXPECT_EQ(ProgressBarDelegate::percentOf("0"), -1);
    EXPECT_EQ(ProgressBarDelegate::percentOf("abc%"), -1);
}

TEST_F(DownloadListTest, ProgressColumnOfTheListUsesTheBar)
{
    auto w = makeWindow();
    // The list's Progress column must use ProgressBarDelegate, so the bar tested above is what the
    // list shows.
    EXPECT_NE(qobject_cast<ProgressBarDelegate *>(
                  w->ui().lv_download->itemDelegateForColumn(DownloadListView::Progress)),
              nullptr);
}
