// task.cfg as the main window keeps it: written whenever the list changes and at exit, read back at
// the next start (also after the program was killed), and kept aside when it cannot be used.
#include "guitestsupport.h"

#include "downloadlist.h"
#include "downloadlistview.h"
#include "pictures.h"
#include "tasklistfile.h"
#include "testwebserver.h"
#include "tjob.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>

namespace {

constexpr int kGuardMs = 60000;

class TaskFileTest : public ProgramFolderTest
{
protected:
    QString save() const { return home() + QStringLiteral("save/"); }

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
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QStringList keptFiles() const
    {
        return QDir(home()).entryList({QStringLiteral("task.cfg.*")}, QDir::Files, QDir::Name);
    }
};

} // namespace

TEST_F(TaskFileTest, ListComesBackAfterExit)
{
    const QString big = windowTestServer().url("/gen/1000/big.flv");
    writeFile("save/big.flv.bkd", "x");
    writeFile("task.cfg", "[Loaded big]\nSaveDir=" + save() + "\nFileName=big.flv\nDownload=" + big +
                              "\nSize=3221225472\n");
    setConfig(QStringLiteral("Download"), QStringLiteral("MaxJob"), QStringLiteral("1"));
    {
        auto w = makeWindow();
        ASSERT_EQ(rows(*w).size(), 1);
        EXPECT_EQ(rows(*w)[0][DownloadListView::Size], "3221225472");
        TJob *running = addStalledTask(*w, "trip-a.flv");
        ASSERT_TRUE(QTest::qWaitFor([&] { return running->Item.Size == 100000; }, kGuardMs));
        addStalledTask(*w, "trip-b.flv");                  // never starts: waiting at exit
        addStalledTask(*w, "trip-c.flv", "Song [HD].flv"); // "]" in a title
        addStalledTask(*w, "trip-d.flv", "two\nlines");
        addStalledTask(*w, "trip-e.flv", "unknow"); // equal to "UnKnow" but for letter case
        ASSERT_TRUE(exitWindow(*w));
    }
    auto w = makeWindow();
    const QString stall = "?stall=120";
    const auto address = [&](const char *name) {
        return windowTestServer().url("/gen/100000/" + QString::fromLatin1(name) + stall);
    };
    const QList<QStringList> expected = {
        {"Loaded big", "big.flv", ".flv", "3221225472", "0%", "0", big},
        {"UnKnow", "trip-a.flv", ".flv", "100000", "0%", "0", address("trip-a.flv")},
        {"UnKnow (2)", "trip-b.flv", ".flv", "0", "0%", "0", address("trip-b.flv")},
        {"Song [HD].flv", "trip-c.flv", ".flv", "0", "0%", "0", address("trip-c.flv")},
        {"two\nlines", "trip-d.flv", ".flv", "0", "0%", "0", address("trip-d.flv")},
        {"unknow (3)", "trip-e.flv", ".flv", "0", "0%", "0", address("trip-e.flv")},
    };
    EXPECT_EQ(rows(*w), expected);
    for (const auto &job : w->downloads().DownJobs()) {
        EXPECT_EQ(job->State, TJob::Idle);
        EXPECT_EQ(ReportListView::rowState(w->downloads().rowOf(job.get())->item()), Pictures::StateIdle);
        EXPECT_EQ(job->Item.SaveDir, save());
    }
    EXPECT_EQ(w->downloads().DownJobs()[0]->Item.Size, 3221225472LL);
    EXPECT_EQ(w->CountRunningJobs(), 0); // nothing starts by itself
    EXPECT_TRUE(keptFiles().isEmpty());
}

TEST_F(TaskFileTest, ListIsOnDiskAsSoonAsItChanges)
{
    auto w = makeWindow();
    addStalledTask(*w, "soon-a.flv", "first");
    ASSERT_TRUE(w->downloads().waitForTaskFile(10000));
    const TaskListFile::ReadResult read = TaskListFile::parse(bytes(home() + "task.cfg"));
    ASSERT_EQ(read.records.size(), 1);
    EXPECT_EQ(read.records[0].Title, "first");
    EXPECT_EQ(read.records[0].FileName, "soon-a.flv");
    EXPECT_EQ(read.records[0].SaveDir, save());
}

// Run by ListComesBackAfterKill in a process of its own, which it then kills.
TEST(TaskFileChild, DISABLED_AddsTasksAndWaitsToBeKilled)
{
    const QByteArray home = qgetenv("VIREO_TEST_CHILD_HOME");
    if (home.isEmpty())
        GTEST_SKIP() << "run by TaskFileTest.ListComesBackAfterKill";
    qputenv("VIREO_HOME", home);
    TFrm_main w;
    addStalledTask(w, "kill-a.flv", "first");
    addStalledTask(w, "kill-b.flv", "second");
    const QString file = QFile::decodeName(home) + QStringLiteral("/task.cfg");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const TaskListFile::ReadResult read = TaskListFile::parse([&] {
                QFile f(file);
                return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            }());
            return read.records.size() == 2;
        },
        kGuardMs));
    std::printf("READY\n");
    std::fflush(stdout);
    QTest::qWait(kGuardMs);
}

TEST_F(TaskFileTest, ListComesBackAfterKill)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VIREO_TEST_CHILD_HOME", QDir::cleanPath(home()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=TaskFileChild.DISABLED_AddsTasksAndWaitsToBeKilled",
                 "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray out;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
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
        for (const QString &old : keptFiles())
            QFile::remove(home() + old);
        {
            QFile f(home() + "task.cfg");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.content);
        }
        ModalAnswerer ok({QMessageBox::Ok});
        auto w = makeWindow();
        EXPECT_EQ(w->ui().lv_download->topLevelItemCount(), 0);
        ASSERT_EQ(keptFiles().size(), 1);
        const QString kept = keptFiles()[0];
        EXPECT_TRUE(kept.startsWith(QString::fromLatin1(c.keptPrefix))) << kept.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ok.texts.isEmpty(); }, kGuardMs));
        EXPECT_TRUE(ok.texts[0].startsWith(QString::fromLatin1(c.message))) << ok.texts[0].toStdString();
        EXPECT_TRUE(ok.texts[0].contains(home() + kept));
        EXPECT_EQ(ok.captions[0], "Error");
        // The list goes on: a new task is saved, the kept file stays as it was.
        addStalledTask(*w, "after.flv");
        ASSERT_TRUE(w->downloads().waitForTaskFile(10000));
        EXPECT_EQ(TaskListFile::parse(bytes(home() + "task.cfg")).records.size(), 1);
        EXPECT_EQ(bytes(home() + kept), c.content);
    }
}

TEST_F(TaskFileTest, LoadingPassesOverTasksThatCannotComeBack)
{
    const QString address = windowTestServer().url("/gen/1000/x.flv");
    writeFile("save/started.flv.bkd", "");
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
    EXPECT_TRUE(ranges.contains("bytes=150000-400000") || ranges.contains("bytes=150000-399999"))
        << ranges.join(' ').toStdString();
}
