// The conversion queue of the "Manage And Convert" page, driven through the main window: the add-file
// flow with its dialogs and refusals, the limit on running conversions, the commands, the end of a
// conversion and the exit.
#include "convertpagetest.h"

#include "downloadlistview.h"

#include "media.h"
#include "pictures.h"
#include "tfrm_copt.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using Col = ConvertListView::Column;

// Adds nothing to ConvertPageTest; the parameterised fixtures further down derive from it, so
// every test in this file runs on the same page setup.
class ConvertQueueTest : public ConvertPageTest
{
};

} // namespace

TEST_F(ConvertQueueTest, WithLimitOneTheNextWaitingJobInSlotOrderStarts)
{
    open();
    const QString a = input(TestMedia::longClip(), QStringLiteral("a.mp4"));
    const QString b = input(TestMedia::longClip(), QStringLiteral("b.mp4"));
    const QString c = input(TestMedia::longClip(), QStringLiteral("c.mp4"));
    ASSERT_TRUE(offer(a, DVD));
    selectJob(0);
    window().ui().act_conpause->trigger();
    ASSERT_EQ(job(0)->State(), TConJobState::Paused);
    // Each offer here runs the dialog and confirms it; the new jobs take slots 1 and 2 and wait,
    // because the paused job still holds the single active place.
    ASSERT_TRUE(offer(b, DVD));
    ASSERT_TRUE(offer(c, DVD));
    EXPECT_EQ(job(1)->State(), TConJobState::Waiting);
    EXPECT_EQ(job(2)->State(), TConJobState::Waiting);
    // The row images change asynchronously, so this waits up to 2000 for the paused image; the
    // result is checked at the next line rather than asserted.
    TestMedia::waitFor([&] { return rowImage(0) == Pictures::StateIdle; }, 2000);
    EXPECT_EQ(rowImage(0), Pictures::StateIdle) << "paused";
    EXPECT_EQ(rowImage(1), Pictures::StateWaiting);
    EXPECT_EQ(rowImage(2), Pictures::StateWaiting);
    // Confirming the options dialog brings the convert tab of pgc1 to the front.
    EXPECT_EQ(window().ui().pgc1->currentWidget(), window().ui().ts_Convert);

    // A paused job counts: Start on a waiting one does nothing.
    selectJob(2);
    window().ui().act_constart->trigger();
    EXPECT_EQ(job(2)->State(), TConJobState::Waiting);
    EXPECT_EQ(queue().CountActiveConversions(), 1);

    // Cancelling the dialog leaves nothing, and its empty slot is never reused.
    ASSERT_TRUE(offer(a, DVD, false));
    EXPECT_EQ(queue().ConvertJobs().size(), 4u);
    EXPECT_FALSE(job(3));
    EXPECT_EQ(lvFiles()->topLevelItemCount(), 3);

    // The end of the paused job starts exactly the next waiting one in slot order.
    selectJob(0);
    // Removal is not immediate. The slot turns null only once the job has ended, so the test polls
    // for up to 10000.
    window().ui().act_condel->trigger();
    ASSERT_TRUE(TestMedia::waitFor([&] { return !job(0); }, 10000));
    // Slot 1 is the lowest waiting slot, so it is the one started; slot 2 keeps waiting and the
    // active count stays at 1.
    ASSERT_TRUE(job(1));
    EXPECT_EQ(job(1)->State(), TConJobState::Converting);
    EXPECT_EQ(job(2)->State(), TConJobState::Waiting);
    EXPECT_EQ(queue().CountActiveConversions(), 1);

    // Removes every job at once. waitJobsReleased waits until no slot holds a job any more.
    window().ui().act_condelall->trigger();
    ASSERT_TRUE(waitJobsReleased());
    EXPECT_EQ(lvFiles()->topLevelItemCount(), 0);
    EXPECT_EQ(lvManage()->topLevelItemCount(), 0);
    // The output names are the input's base name plus "_dvd_auto.mpg". Removal deletes them for
    // the converted job and for the never-started ones alike.
    for (const char *name : {"a_dvd_auto.mpg", "b_dvd_auto.mpg", "c_dvd_auto.mpg"})
        EXPECT_FALSE(QFileInfo::exists(saveFolder() + QLatin1String(name))) << name << " removed";
}

TEST_F(ConvertQueueTest, ARowShowsItsInputAndNothingForAnUnknownDuration)
{
    QString log;
    // A raw H.264 stream copied out of the clip with ffmpeg, without audio. It is the input whose
    // duration is unknown.
    const QString raw = saveFolder() + QStringLiteral("raw.h264");
    ASSERT_TRUE(TestMedia::ffmpeg({"-i", TestMedia::clip(), "-an", "-c:v", "copy", "-f", "h264"}, raw, &log))
        << log.toStdString();
    open();
    const QString a = input(TestMedia::longClip(), QStringLiteral("long clip.mp4"));
    ASSERT_TRUE(offer(a, AVI));
    // Pausing the first job keeps the raw-stream job waiting, so its row keeps the blank figures
    // of a job that has not begun.
    selectJob(0);
    window().ui().act_conpause->trigger();
    ASSERT_TRUE(offer(raw, AVI)); // waits behind the paused one

    EXPECT_EQ(cell(0, Col::Input), QStringLiteral("long clip.mp4"));
    EXPECT_EQ(cell(0, Col::TotalTime), QStringLiteral("20"));
    // The input size column holds the byte count exactly as QFileInfo gives it, with no units
    // added.
    EXPECT_EQ(cell(0, Col::InputSize), QString::number(QFileInfo(a).size()));
    // The output column shows only the file name: the input's base name, space kept, with the AVI
    // extension.
    EXPECT_EQ(cell(0, Col::Output), QStringLiteral("long clip.avi"));
    EXPECT_EQ(cell(1, Col::Input), QStringLiteral("raw.h264"));
    EXPECT_EQ(cell(1, Col::TotalTime), QString()) << "unknown: not a huge negative number";
    // A waiting job has no progress, speed, current time or output size yet, so these cells are
    // empty.
    for (int column : {Col::Progress, Col::FPS, Col::CurrentTime, Col::OutputSize})
        EXPECT_EQ(cell(1, column), QString()) << column;

    window().ui().act_condelall->trigger();
    ASSERT_TRUE(waitJobsReleased());
}

// One finished conversion: name labels the test instance; format is the format choice in the
// dialog; output is the expected file name in the save folder; type is both the managed list's
// Type column and the Ext value in the list file.
struct SuccessCase
{
    const char *name;
    int format;
    const char *output;
    const char *type;
};

class ConversionEndTest : public ConvertQueueTest, public ::testing::WithParamInterface<SuccessCase>
{
};

// A short clip is converted to the end. The job leaves the conversion list, and its output appears
// in the managed list with one sound and one notice.
TEST_P(ConversionEndTest, ListsTheOutputSavesTheListAndAnnouncesIt)
{
    const SuccessCase &c = GetParam();
    open();
    const QString in = input(TestMedia::clip(), QStringLiteral("clip.mp4"));
    ASSERT_TRUE(offer(in, c.format));
    EXPECT_EQ(window().ui().pgc1->currentWidget(), window().ui().ts_Convert) << "shown on OK";
    // Returns once the conversion has ended and its slot has been released.
    ASSERT_TRUE(waitJobsReleased());

    const QString output = QString::fromLatin1(c.output);
    EXPECT_GT(QFileInfo(saveFolder() + output).size(), 0);
    // The finished job's row leaves the conversion list, and the output is moved to the managed
    // list as its only row.
    EXPECT_EQ(lvFiles()->topLevelItemCount(), 0);
    ASSERT_EQ(lvManage()->topLevelItemCount(), 1);
    const QTreeWidgetItem *row = lvManage()->topLevelItem(0);
    EXPECT_EQ(row->text(ManageListView::File), output);
    EXPECT_EQ(row->text(ManageListView::Title), QString());
    EXPECT_EQ(row->text(ManageListView::Type), QString::fromLatin1(c.type));
    EXPECT_EQ(row->text(ManageListView::Folder), saveFolder());
    // sounds and notices are the fixture's records of what the window played and announced; a
    // successful end gives exactly one of each.
    EXPECT_EQ(sounds, 1);
    ASSERT_EQ(notices.size(), 1);
    // The notice text is the output's file name and the completion message, joined by a carriage
    // return.
    EXPECT_EQ(notices[0],
              (Notice{2, saveFolder() + output, output + QStringLiteral("\rConverting completed.")}));
    EXPECT_EQ(visibleBoxes(), 0);

    // The list file follows at once, not only at exit.
    const QString expected = QLatin1Char('[') + output + QStringLiteral("]\nTitle=\nExt=") +
                             QString::fromLatin1(c.type) + QStringLiteral("\nDir=") + saveFolder() +
                             QLatin1Char('\n');
    // The list file may be written shortly after the end, so it is polled for up to 5000 rather
    // than read once.
    EXPECT_TRUE(TestMedia::waitFor([&] { return readFile(QStringLiteral("joblist.cfg")) == expected; }, 5000))
        << readFile(QStringLiteral("joblist.cfg")).toStdString();
}

// The instance names come from each case's name field, for example ".../PSP". The PSP case lists
// its type as "psp" while the AVI case lists ".avi", without and with a leading dot.
INSTANTIATE_TEST_SUITE_P(Formats, ConversionEndTest,
                         ::testing::Values(SuccessCase{"PSP", ConvertPageTest::PSP, "clip_psp.mp4", "psp"},
                                           SuccessCase{"AVI", ConvertPageTest::AVI, "clip.avi", ".avi"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ConvertQueueTest, AFailingTaskWarnsOnceAndLeavesNoRow)
{
    open();
    const QString in = input(TestMedia::longClip(), QStringLiteral("long.mp4"));
    // Files of this process may not grow past 256 KiB: the conversion's writes fail while it runs.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 256 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool offered = offer(in, AVI);
    const bool ended = waitJobsReleased();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(offered);
    ASSERT_TRUE(ended);

    // The failure shows a single warning box, whose text is only checked to be non-empty.
    const std::optional<Box> box = takeBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->icon, QMessageBox::Warning);
    EXPECT_EQ(box->caption, QStringLiteral("Error"));
    EXPECT_FALSE(box->text.isEmpty());
    // A second call finds no further box: the failure is reported once.
    EXPECT_FALSE(takeBox(300)) << "one warning";
    EXPECT_EQ(lvFiles()->topLevelItemCount(), 0);
    EXPECT_EQ(lvManage()->topLevelItemCount(), 0);
    EXPECT_EQ(sounds, 0);
    EXPECT_TRUE(notices.isEmpty());
}

// Which job the removal hits: the waiting one in slot 1, or the one in slot 0 while it converts or
// while it is paused.
enum class RemovedState { Waiting, Converting, Paused };

class RemoveJobTest : public ConvertQueueTest, public ::testing::WithParamInterface<RemovedState>
{
};

// Before the switch, slot 0 ("a") is paused and slot 1 ("b") is waiting.
TEST_P(RemoveJobTest, EndsTheJobDeletesItsOutputAndListsNothing)
{
    open();
    ASSERT_TRUE(offer(input(TestMedia::longClip(), QStringLiteral("a.mp4")), DVD));
    selectJob(0);
    window().ui().act_conpause->trigger();
    ASSERT_TRUE(offer(input(TestMedia::longClip(), QStringLiteral("b.mp4")), DVD));
    ASSERT_EQ(job(1)->State(), TConJobState::Waiting);

    // Slot 0 is removed in the Converting and Paused cases, and slot 1 in the Waiting case.
    int slot = 0;
    switch (GetParam()) {
    case RemovedState::Waiting:
        slot = 1;
        break;
    case RemovedState::Converting:
        selectJob(0);
        // The pause command toggles, so triggering it again on the paused job resumes it.
        window().ui().act_conpause->trigger(); // resumes
        ASSERT_EQ(job(0)->State(), TConJobState::Converting);
        break;
    case RemovedState::Paused:
        break;
    }
    // The path is copied now because job(slot) is null once the removal completes.
    const QString output = job(slot)->Output.TargetPath;
    ASSERT_TRUE(QFileInfo::exists(output)) << "made when the job was set up";
    selectJob(slot);
    window().ui().act_condel->trigger();
    ASSERT_TRUE(TestMedia::waitFor([&] { return !job(slot); }, 10000));
    // The removed job's row goes as well as the job itself.
    EXPECT_FALSE(queue().rowOf(slot));
    EXPECT_FALSE(QFileInfo::exists(output));
    EXPECT_EQ(lvManage()->topLevelItemCount(), 0);
    EXPECT_EQ(visibleBoxes(), 0);
    // Removing slot 0, paused or converting, frees the single active place, so "b" starts.
    // Removing the waiting "b" leaves "a" paused.
    if (slot == 0)
        EXPECT_EQ(job(1)->State(), TConJobState::Converting) << "the waiting one follows";
    else
        EXPECT_EQ(job(0)->State(), TConJobState::Paused);

    window().ui().act_condelall->trigger();
    ASSERT_TRUE(waitJobsReleased());
}

// Names the RemovedState instances. Paused leaves the switch and reaches the return after it, so
// every value gets a name without a default case.
std::string removedStateName(const ::testing::TestParamInfo<RemovedState> &info)
{
    switch (info.param) {
    case RemovedState::Waiting:
        return "Waiting";
    case RemovedState::Converting:
        return "Converting";
    case RemovedState::Paused:
        break;
    }
    return "Paused";
}

// Each of the three states runs EndsTheJobDeletesItsOutputAndListsNothing once.
INSTANTIATE_TEST_SUITE_P(States, RemoveJobTest,
                         ::testing::Values(RemovedState::Waiting, RemovedState::Converting,
                                           RemovedState::Paused),
                         removedStateName);

// The Pause action's caption is set when the convert popup is about to show, from the selected
// job's state.
TEST_F(ConvertQueueTest, PauseCaptionFollowsTheSelectedJobAndGoneRowsIgnoreUpdates)
{
    open();
    ASSERT_TRUE(offer(input(TestMedia::longClip(), QStringLiteral("a.mp4")), DVD));
    QMenu *popup = window().ui().pm_convert;
    QAction *pause = window().ui().act_conpause;
    selectJob(0);
    // aboutToShow is emitted by hand, as the menu would emit it before opening, so the caption is
    // refreshed without showing the menu.
    emit popup->aboutToShow();
    EXPECT_EQ(pause->text(), QStringLiteral("Pause"));
    pause->trigger();
    emit popup->aboutToShow();
    EXPECT_EQ(pause->text(), QStringLiteral("Resume"));

    // A job that writes to its row after the row went: the writes are dropped.
    TConRow *row = job(0)->Row();
    ASSERT_TRUE(row);
    row->deleteRow();
    row->setCellText(TConRow::ColProgress, QStringLiteral("50%"));
    row->setStateImage(Pictures::StateConverting);
    // Lets any queued work from the two writes run before the list is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(lvFiles()->topLevelItemCount(), 0);
    EXPECT_FALSE(queue().rowOf(0));

    // The job still exists after its row went; removing it through the job lets waitJobsReleased
    // succeed.
    job(0)->Remove();
    ASSERT_TRUE(waitJobsReleased());
}

TEST_F(ConvertQueueTest, CancelLeavesNoJobNoRowAndNoFile)
{
    open();
    const QString in = input(TestMedia::clip(), QStringLiteral("clip.mp4"));
    // The false argument cancels the options dialog instead of confirming it.
    ASSERT_TRUE(offer(in, AVI, false));
    EXPECT_FALSE(queue().flowOpen());
    EXPECT_FALSE(queue().optionsDialog()->isVisible());
    // The cancelled file keeps its slot, but the slot holds no job.
    ASSERT_EQ(queue().ConvertJobs().size(), 1u);
    EXPECT_FALSE(job(0));
    EXPECT_EQ(lvFiles()->topLevelItemCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(saveFolder() + QStringLiteral("clip.avi")));
    EXPECT_EQ(visibleBoxes(), 0);
    // The next file still gets its dialog.
    ASSERT_TRUE(offer(in, AVI, false));
}

TEST_F(ConvertQueueTest, TheDialogKeepsItsChoicesForTheRunOnly)
{
    open();
    const QString in = input(TestMedia::clip(), QStringLiteral("clip.mp4"));
    // AddConvertFile shows the options dialog and returns while it is still open, so the test can
    // set its choices.
    queue().AddConvertFile(in);
    TFrm_copt *dialog = queue().optionsDialog();
    ASSERT_TRUE(dialog && dialog->isVisible());
    const QList<QGroupBox *> groups = dialog->groups();
    dialog->items(groups[0])[PSP]->setChecked(true);
    dialog->items(groups[2])[1]->setChecked(true);
    // Rejecting keeps the ticked choices for the dialog's next showing in this window.
    dialog->reject();
    queue().AddConvertFile(in);
    ASSERT_EQ(queue().optionsDialog(), dialog) << "one instance per run";
    EXPECT_EQ(dialog->Choices().format.index, int(PSP));
    EXPECT_EQ(dialog->Choices().channels.index, 1);
    dialog->reject();

    // A new window builds a new dialog, whose choices start again at index 0.
    closeWindow();
    open();
    queue().AddConvertFile(in);
    ASSERT_TRUE(queue().optionsDialog());
    EXPECT_EQ(queue().optionsDialog()->Choices().format.index, 0);
    EXPECT_EQ(queue().optionsDialog()->Choices().channels.index, 0);
    queue().optionsDialog()->reject();
}

// One input the add flow refuses. makeInput creates the file in the given save folder and returns
// its path. format is picked if the options dialog appears. icon, caption and text describe the
// expected box, and text is built from the input path.
struct RefusalCase
{
    const char *name;
    std::function<QString(const QString &saveFolder)> makeInput;
    int format;
    QMessageBox::Icon icon;
    const char *caption;
    std::function<QString(const QString &input)> text;
};

class RefusalTest : public ConvertQueueTest, public ::testing::WithParamInterface<RefusalCase>
{
};

// Each case offers its input and expects one box, with no job or row left behind.
TEST_P(RefusalTest, ShowsTheBoxAndKeepsNoJob)
{
    const RefusalCase &c = GetParam();
    open();
    const QString in = c.makeInput(saveFolder());
    queue().AddConvertFile(in);
    // The dialog is answered only when it is visible: an input refused before the dialog gets its
    // box without one.
    if (TFrm_copt *dialog = queue().optionsDialog(); dialog && dialog->isVisible()) {
        dialog->items(dialog->groups().first())[c.format]->setChecked(true);
        dialog->okButton()->click();
    }
    const std::optional<Box> box = takeBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->icon, c.icon);
    EXPECT_EQ(box->caption, QString::fromLatin1(c.caption));
    EXPECT_EQ(box->text, c.text(in));
    // The flow ends together with its box, so a later file can start a new flow.
    EXPECT_FALSE(queue().flowOpen()) << "the flow ends with its box";
    EXPECT_TRUE(allJobsReleased());
    EXPECT_EQ(lvFiles()->topLevelItemCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalTest,
    ::testing::Values(RefusalCase{"NotMedia",
                                  [](const QString &dir) {
                                      // A text file given a video extension; the expected box
                                      // reports an unknown format.
                                      QFile f(dir + QStringLiteral("notes.flv"));
                                      f.open(QIODevice::WriteOnly);
                                      f.write("these are no pictures\n");
                                      return f.fileName();
                                  },
                                  ConvertPageTest::AVI, QMessageBox::Critical, "Error",
                                  [](const QString &in) {
                                      return QStringLiteral("File load error: ") + in +
                                             QStringLiteral(": Unknown format");
                                  }},
                      RefusalCase{"Pipe",
                                  [](const QString &dir) {
                                      const QString path = dir + QStringLiteral("pipe.flv");
                                      ::mkfifo(QFile::encodeName(path).constData(), 0600);
                                      return path;
                                  },
                                  ConvertPageTest::AVI, QMessageBox::Critical, "Error",
                                  [](const QString &in) {
                                      return QStringLiteral("File load error: ") + in +
                                             QStringLiteral(": Error while opening file");
                                  }},
                      RefusalCase{"DiscFromAudioOnly",
                                  [](const QString &dir) {
                                      const QString path = dir + QStringLiteral("tone.mp3");
                                      // An audio-only file with DVD as the chosen format; the
                                      // refusal comes as an Information box about an invalid frame
                                      // rate.
                                      QFile::copy(TestMedia::tone(), path);
                                      return path;
                                  },
                                  ConvertPageTest::DVD, QMessageBox::Information, "Information",
                                  [](const QString &) {
                                      return QStringLiteral(
                                          "Cannot do convert, error: frame_rate is invalid.");
                                  }}),
    [](const auto &info) { return std::string(info.param.name); });

// The probe's open file is what the conversion reads: an input deleted or replaced while the options
// dialog is open still converts, from the file that was probed.
TEST_F(ConvertQueueTest, AnInputDeletedWhileTheDialogIsOpenConvertsFromTheProbedFile)
{
    open();
    const QString in = input(TestMedia::clip(), QStringLiteral("gone.mp4"));
    queue().AddConvertFile(in);
    TFrm_copt *dialog = queue().optionsDialog();
    ASSERT_TRUE(dialog && dialog->isVisible());
    dialog->items(dialog->groups().first())[AVI]->setChecked(true);
    // The input disappears after it was probed and before the dialog is confirmed.
    ASSERT_TRUE(QFile::remove(in));
    dialog->okButton()->click();
    // The flow must not report a refusal for the missing file.
    EXPECT_FALSE(takeBox(200)) << "no refusal";
    ASSERT_TRUE(waitJobsReleased());
    EXPECT_GT(QFileInfo(saveFolder() + QStringLiteral("gone.avi")).size(), 0);
    ASSERT_EQ(lvManage()->topLevelItemCount(), 1);
    // The managed list names the output after the deleted input.
    EXPECT_EQ(lvManage()->topLevelItem(0)->text(ManageListView::File), QStringLiteral("gone.avi"));
    EXPECT_EQ(visibleBoxes(), 0);
}

TEST_F(ConvertQueueTest, ConvertCommandTakesTheManagedSelectionOnItsPageOnly)
{
    // Qt's own file dialog is used instead of the platform's, so the dialog is a child widget that
    // findChild can find and the test can drive.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    open();
    const QString in = input(TestMedia::clip(), QStringLiteral("clip.mp4"));
    // A managed row for the input, selected at the next line, is what the convert command picks up
    // on the convert page.
    window().AddManagedFile(QStringLiteral("clip.mp4"), QStringLiteral("A clip"), QStringLiteral(".mp4"),
                            saveFolder());
    lvManage()->topLevelItem(0)->setSelected(true);

    // On the search page the command asks for a file, in the save folder.
    window().ui().pgc1->setCurrentWidget(window().ui().ts_Search);
    window().ui().act_convert->trigger();
    auto *files = window().findChild<QFileDialog *>(QStringLiteral("dlgOpen1"));
    ASSERT_TRUE(files && files->isVisible());
    EXPECT_EQ(QDir(files->directory()).absolutePath(), QDir(saveFolder()).absolutePath());
    // The dialog's filters are the dlgOpen1Filter entries, which are separated by ";;".
    EXPECT_EQ(files->nameFilters(),
              QString::fromLatin1(MainWindowUi::dlgOpen1Filter).split(QStringLiteral(";;")));
    EXPECT_EQ(files->windowModality(), Qt::WindowModal);
    files->selectFile(in);
    // accept is called through the meta-object system, and processEvents then lets the chosen file
    // reach the queue.
    QMetaObject::invokeMethod(files, "accept");
    QCoreApplication::processEvents();
    ASSERT_TRUE(queue().optionsDialog() && queue().optionsDialog()->isVisible()) << "the chosen file goes on";
    queue().optionsDialog()->reject();

    // On its own page, the first selected row's file; a row whose file is gone does nothing.
    window().ui().pgc1->setCurrentWidget(window().ui().ts_Convert);
    // On the convert page, the command takes the selected managed row's file directly, with no
    // file dialog.
    window().ui().act_convert->trigger();
    ASSERT_TRUE(queue().optionsDialog()->isVisible());
    queue().optionsDialog()->reject();
    QFile::remove(in);
    window().ui().act_convert->trigger();
    EXPECT_FALSE(queue().flowOpen());
    EXPECT_FALSE(window().findChild<QFileDialog *>(QStringLiteral("dlgOpen1")));
}

TEST_F(ConvertQueueTest, RowsDropOnlyFromTheManagedList)
{
    open();
    EXPECT_TRUE(lvManage()->dragEnabled());
    EXPECT_EQ(lvManage()->dragDropMode(), QAbstractItemView::DragOnly);
    // Only the managed list is accepted as a drop source: not the download list, not the
    // conversion list itself, and not a null source.
    EXPECT_TRUE(lvFiles()->acceptsDropFrom(lvManage()));
    EXPECT_FALSE(lvFiles()->acceptsDropFrom(window().ui().lv_download));
    EXPECT_FALSE(lvFiles()->acceptsDropFrom(lvFiles()));
    EXPECT_FALSE(lvFiles()->acceptsDropFrom(nullptr)) << "from another program";

    // A drop runs the convert command on the managed list's selection.
    const QString in = input(TestMedia::clip(), QStringLiteral("clip.mp4"));
    window().AddManagedFile(QStringLiteral("clip.mp4"), QString(), QStringLiteral(".mp4"), saveFolder());
    lvManage()->topLevelItem(0)->setSelected(true);
    window().ui().pgc1->setCurrentWidget(window().ui().ts_Convert);
    // The signal the conversion list emits on a drop is raised directly, instead of simulating a
    // drag.
    emit lvFiles()->managedRowsDropped();
    ASSERT_TRUE(queue().optionsDialog() && queue().optionsDialog()->isVisible());
    queue().optionsDialog()->reject();
}

TEST_F(ConvertQueueTest, ExitAbortsJobsKeepsTheirOutputsAndSavesTheList)
{
    open();
    window().AddManagedFile(QStringLiteral("kept.flv"), QStringLiteral("Kept"), QStringLiteral(".flv"),
                            saveFolder());
    input(TestMedia::clip(), QStringLiteral("kept.flv"));
    ASSERT_TRUE(offer(input(TestMedia::longClip(), QStringLiteral("a.mp4")), DVD));
    ASSERT_TRUE(offer(input(TestMedia::longClip(), QStringLiteral("b.mp4")), DVD));
    const QString running = job(0)->Output.TargetPath;
    const QString waiting = job(1)->Output.TargetPath;
    // Gives the running job time to write some output; the wait's result is not asserted.
    TestMedia::waitFor([&] { return QFileInfo(running).size() > 0; }, 10000);
    // A file on its way through the dialogs is dropped too.
    queue().AddConvertFile(input(TestMedia::clip(), QStringLiteral("c.mp4")));
    ASSERT_TRUE(queue().flowOpen());

    ASSERT_TRUE(exitWindow(window()));
    EXPECT_TRUE(allJobsReleased());
    EXPECT_FALSE(queue().flowOpen());
    EXPECT_GT(QFileInfo(running).size(), 0) << "a partial output stays";
    // The waiting job's output was created at setup but never written, and the exit deletes it.
    EXPECT_FALSE(QFileInfo::exists(waiting)) << "an empty output of a job that never ran goes";
    // The list file holds only the managed file: the aborted jobs never reach it.
    EXPECT_EQ(readFile(QStringLiteral("joblist.cfg")),
              QStringLiteral("[kept.flv]\nTitle=Kept\nExt=.flv\nDir=") + saveFolder() + QLatin1Char('\n'));
    // Late end messages of the aborted jobs change nothing.
    QCoreApplication::processEvents();
    // No sound or notice comes from the aborted jobs, even after pending events run.
    EXPECT_EQ(sounds, 0);
    EXPECT_TRUE(notices.isEmpty());
}

// A conversion removed just before the program ends: its end arrives too late to be handled, yet the
// removal still deletes its output (only a plain exit keeps partial outputs).
class RemoveThenExitTest : public ConvertQueueTest, public ::testing::WithParamInterface<RemovedState>
{
};

TEST_P(RemoveThenExitTest, DeletesTheRemovedJobsOutputAndKeepsTheOthers)
{
    // Set before the window opens, so that both jobs can convert at once.
    setConfig(QStringLiteral("Convert"), QStringLiteral("MaxJob"), QStringLiteral("2"));
    open();
    ASSERT_TRUE(offer(input(TestMedia::longClip(), QStringLiteral("a.mp4")), DVD));
    ASSERT_TRUE(offer(input(TestMedia::longClip(), QStringLiteral("b.mp4")), DVD));
    const QString removed = job(0)->Output.TargetPath;
    const QString kept = job(1)->Output.TargetPath;
    ASSERT_TRUE(TestMedia::waitFor(
        [&] { return QFileInfo(removed).size() > 0 && QFileInfo(kept).size() > 0; }, 10000));
    selectJob(0);
    if (GetParam() == RemovedState::Paused) {
        window().ui().act_conpause->trigger();
        ASSERT_EQ(job(0)->State(), TConJobState::Paused);
    }
    // The exit follows the removal at once, without waiting for the removed job to end.
    window().ui().act_condel->trigger();
    ASSERT_TRUE(exitWindow(window()));
    EXPECT_TRUE(allJobsReleased());
    EXPECT_FALSE(QFileInfo::exists(removed)) << "removed by the user";
    EXPECT_GT(QFileInfo(kept).size(), 0) << "aborted by the exit: the partial output stays";
}

// Waiting is not a case here: with two active places, both jobs are converting, so no job is
// waiting.
INSTANTIATE_TEST_SUITE_P(States, RemoveThenExitTest,
                         ::testing::Values(RemovedState::Converting, RemovedState::Paused), removedStateName);

TEST_F(ConvertQueueTest, TheProgressCellIsABarFilledToItsShareOverPlainNeighbours)
{
    open();
    // A 160 px progress section gives each row a sampled line of 154 pixels, from 3 px inside each
    // edge.
    lvFiles()->header()->resizeSection(Col::Progress, 160);
    // Rows at 0 %, 50 % and 100 %, and one not begun.
    for (const char *share : {"0%", "50%", "100%", ""})
        lvFiles()->addRow({"in.mp4", "60", "1000", "out.avi", QString::fromLatin1(share), "25", "30", "500"});
    QCoreApplication::processEvents();
    // The viewport is grabbed once; every row's pixels come from this one image.
    const QImage image = lvFiles()->viewport()->grab().toImage();
    const int left = lvFiles()->header()->sectionViewportPosition(Col::Progress);
    const int width = lvFiles()->header()->sectionSize(Col::Progress);
    // The pixels across the progress section on one row, taken 4 px below the row's top.
    const auto lineOf = [&](int row) {
        // Near the bar's top edge, clear of the text in its middle.
        const QRect r = lvFiles()->visualItemRect(lvFiles()->topLevelItem(row));
        QList<QRgb> line;
        for (int x = left + 3; x < left + width - 3; ++x)
            line << image.pixel(x, r.top() + 4);
        return line;
    };
    // Counts the pixels that differ from row 0's 0 % bar. For example, at 50 % about 77 of the 154
    // pixels differ, giving 0.5.
    const auto filledShare = [&](int row) {
        const QList<QRgb> none = lineOf(0);
        const QList<QRgb> line = lineOf(row);
        int filled = 0;
        for (int i = 0; i < line.size(); ++i)
            filled += line[i] != none[i] ? 1 : 0;
        return double(filled) / double(line.size());
    };
    EXPECT_NEAR(filledShare(1), 0.5, 0.1);
    EXPECT_GT(filledShare(2), 0.9);
    // An empty cell has no bar: its line is the list's plain background, unlike the empty bar's.
    const QList<QRgb> empty = lineOf(3);
    // Every pixel of the empty cell's line has the same colour.
    EXPECT_EQ(std::count(empty.begin(), empty.end(), empty.first()), empty.size());
    EXPECT_NE(lineOf(0), empty);
    // The other figures stay plain text.
    for (int column = 0; column < lvFiles()->columnCount(); ++column) {
        if (column != Col::Progress) {
            EXPECT_EQ(lvFiles()->itemDelegateForColumn(column), nullptr) << column;
        }
    }
}
