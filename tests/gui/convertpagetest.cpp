/*
 * Drives a main window through its conversion queue for the tests: open() builds the window and
 * replaces the queue's hooks, so completion sounds are counted and notices are recorded into the
 * fixture's fields. offer() adds a file to the queue and, when the options dialog opens, picks a
 * format item and confirms or cancels it. takeBox() polls for a visible message box, records it
 * and answers it with OK. The remaining helpers read a queue slot's job, row image and cell texts,
 * and wait until every job slot has been released.
 */
#include "convertpagetest.h"

#include "media.h"
#include "tfrm_copt.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

void ConvertPageTest::SetUp()
{
    ProgramFolderTest::SetUp();
    // Written in SetUp, before open() makes any window.
    setConfig(QStringLiteral("Convert"), QStringLiteral("MaxJob"), QStringLiteral("1"));
}

void ConvertPageTest::TearDown()
{
    // The window goes before the base tear-down, which runs while it no longer exists.
    m_window.reset();
    ProgramFolderTest::TearDown();
}

void ConvertPageTest::open(bool show)
{
    m_window = makeWindow();
    // Replaces the window's sound and notice hooks with recorders; open() sets them each time it
    // builds a window.
    queue().setHooks({[this] { ++sounds; },
                      [this](int kind, const QString &file, const QString &text) {
                          notices.append({kind, file, text});
                      }});
    if (show)
        showAndSettle(*m_window);
}

QString ConvertPageTest::input(const QString &generated, const QString &name) const
{
    const QString path = saveFolder() + name;
    // QFile::copy does not overwrite an existing file, so an earlier copy is removed first.
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(generated, path)) << name.toStdString();
    return path;
}

bool ConvertPageTest::offer(const QString &path, int format, bool confirm)
{
    queue().AddConvertFile(path);
    TFrm_copt *dialog = queue().optionsDialog();
    // False when adding the file did not bring up the options dialog.
    if (!dialog || !dialog->isVisible())
        return false;
    // The first group holds the formats, so `format` is a Format value.
    dialog->items(dialog->groups().first())[format]->setChecked(true);
    if (confirm)
        dialog->okButton()->click();
    else
        dialog->reject();
    // Lets the work queued by closing the dialog run before the caller checks the queue.
    QCoreApplication::processEvents();
    return true;
}

int ConvertPageTest::visibleBoxes() const
{
    int n = 0;
    for (QMessageBox *box : m_window->findChildren<QMessageBox *>())
        n += box->isVisible() ? 1 : 0;
    return n;
}

std::optional<ConvertPageTest::Box> ConvertPageTest::takeBox(int timeoutMs)
{
    QMessageBox *found = nullptr;
    TestMedia::waitFor(
        [&] {
            // If several boxes are visible, the last one found is taken.
            for (QMessageBox *box : m_window->findChildren<QMessageBox *>())
                if (box->isVisible())
                    found = box;
            return found != nullptr;
        },
        timeoutMs);
    if (!found)
        return std::nullopt;
    // Copied before the click, which closes the box.
    Box box{found->icon(), found->windowTitle(), found->text()};
    found->button(QMessageBox::Ok)->click();
    QCoreApplication::processEvents();
    return box;
}

TConJob *ConvertPageTest::job(int slot) const
{
    const TConvertJobs &jobs = queue().ConvertJobs();
    // A slot out of range gives nullptr instead of indexing past the list.
    return slot >= 0 && slot < int(jobs.size()) ? jobs[slot].get() : nullptr;
}

int ConvertPageTest::rowImage(int slot) const
{
    return ReportListView::rowState(queue().rowOf(slot));
}

QString ConvertPageTest::cell(int slot, int column) const
{
    const QTreeWidgetItem *row = queue().rowOf(slot);
    // A slot without a row reads as an empty string.
    return row ? row->text(column) : QString();
}

void ConvertPageTest::selectJob(int slot)
{
    lvFiles()->setCurrentItem(queue().rowOf(slot));
}

bool ConvertPageTest::allJobsReleased() const
{
    // A released job leaves a null entry, so any non-null entry means a job is still held.
    for (const auto &j : queue().ConvertJobs())
        if (j)
            return false;
    return true;
}

bool ConvertPageTest::waitJobsReleased(int timeoutMs)
{
    return TestMedia::waitFor([this] { return allJobsReleased(); }, timeoutMs);
}
