/*
 * Runs the managed-files list. LoadManageList fills the list from the job list file, and every
 * later change writes the whole list again through a background writer. The controller also opens
 * a row's file or the save folder and removes rows after a confirmation dialog. SaveManageList
 * makes a last save and sets m_closed; after that every change and save is ignored. m_writable is
 * cleared only when a damaged job list file could not be moved aside, so that file is never
 * overwritten.
 */
#include "managelistcontroller.h"

#include "backgroundfilewriter.h"
#include "configinfo.h"
#include "lang.h"
#include "mainwindowui.h"
#include "managelistview.h"
#include "messagetext.h"
#include "tfrm_del.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPersistentModelIndex>
#include <QTimer>
#include <QUrl>

namespace {

// Section names passed to GetLangText for messages and for translated captions.
const QString kMessage = QStringLiteral("Message");
const QString kTranslation = QStringLiteral("Translation");

} // namespace

ManageListController::ManageListController(QWidget *window, const MainWindowUi &ui, const TConfigInfo &config)
    : m_window(window), m_list(ui.lv_manage), m_status(ui.statPanel1), m_config(config)
{
    connect(ui.Open1, &QAction::triggered, this, &ManageListController::Open);
    connect(ui.OpenFolder1, &QAction::triggered, this, &ManageListController::OpenFolder);
    connect(ui.Remove2, &QAction::triggered, this, &ManageListController::Remove);
    connect(ui.RemoveAll3, &QAction::triggered, this, &ManageListController::RemoveAll);
    // Activating a row, for example by double-clicking it, opens its file, the same as the Open
    // popup item.
    connect(m_list, &ReportListView::rowActivated, this, &ManageListController::Open);
}

ManageListController::~ManageListController()
{
    // Writes any save still pending before the controller, and the writer it owns, go away.
    if (m_writer)
        m_writer->flush();
}

QString ManageListController::ManagedPath(const QTreeWidgetItem *row)
{
    // A null row gives an empty path, which Open treats as nothing to open.
    if (!row)
        return QString();
    return JobListFile::ManagedPath(row->text(ManageListView::Folder), row->text(ManageListView::File));
}

// Scans in list order, so the topmost selected row wins, not the current item.
QTreeWidgetItem *ManageListController::firstSelected() const
{
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        if (m_list->topLevelItem(i)->isSelected())
            return m_list->topLevelItem(i);
    return nullptr;
}

QList<JobListFile::ManagedFile> ManageListController::rows() const
{
    QList<JobListFile::ManagedFile> out;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = m_list->topLevelItem(i);
        // The field order File, Title, Type, Folder matches the order used by addRow in
        // LoadManageList and AddManagedFile.
        out.append({row->text(ManageListView::File), row->text(ManageListView::Title),
                    row->text(ManageListView::Type), row->text(ManageListView::Folder)});
    }
    return out;
}

// ---- joblist.cfg ----

void ManageListController::LoadManageList()
{
    const QString path = m_config.JobListFile;
    const JobListFile::LoadResult loaded = JobListFile::Load(path, m_config.SaveFolder);
    // Loaded rows are appended to whatever the list already holds; the list is not cleared first.
    for (const JobListFile::ManagedFile &row : loaded.rows)
        m_list->addRow({row.File, row.Title, row.Type, row.Folder});
    // The writer is created once; save creates it too, in case it runs before any load.
    if (!m_writer) {
        m_writer = new BackgroundFileWriter(path, &JobListFile::Save, this);
        connect(m_writer, &BackgroundFileWriter::finished, this, &ManageListController::saveFinished);
    }
    if (!loaded.damaged)
        return;
    if (loaded.keptAs.isEmpty()) {
        // It could not be moved aside: it stays as it is, and this run does not write over it.
        m_writable = false;
        m_loadError = FormatText(GetLangText(kMessage, QStringLiteral("JobListBadStays"),
                                             QStringLiteral("The managed file list %s could not be read. It "
                                                            "is left as it is and not saved in this run.")),
                                 {QDir::toNativeSeparators(path)});
    } else {
        m_loadError = FormatText(GetLangText(kMessage, QStringLiteral("JobListBad"),
                                             QStringLiteral("The managed file list could not be read. It "
                                                            "was kept as %s.")),
                                 {QDir::toNativeSeparators(loaded.keptAs)});
    }
    // A box shown before the window is visible would have no owner on screen, so it waits for the
    // window's Show event instead.
    if (m_window->isVisible())
        QTimer::singleShot(0, this, &ManageListController::showLoadError);
    else
        m_window->installEventFilter(this);
}

bool ManageListController::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_window && e->type() == QEvent::Show) {
        m_window->removeEventFilter(this);
        // Once the window is on screen, so the box has its owner behind it.
        QTimer::singleShot(0, this, &ManageListController::showLoadError);
    }
    // The event is passed on, not consumed, so the window still shows normally.
    return QObject::eventFilter(watched, e);
}

void ManageListController::showLoadError()
{
    // m_loadError is cleared before the box opens, so the error appears at most once; after
    // SaveManageList it is dropped.
    if (m_loadError.isEmpty() || m_closed)
        return;
    auto *box = new QMessageBox(QMessageBox::Critical,
                                GetLangText(kTranslation, QStringLiteral("Error"), QStringLiteral("Error")),
                                m_loadError, QMessageBox::Ok, m_window);
    m_loadError.clear();
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() does not block; WA_DeleteOnClose frees the box once it is closed.
    box->open();
}

void ManageListController::save()
{
    // Skipping when not writable keeps the damaged file that could not be moved aside untouched
    // for the whole run.
    if (m_closed || !m_writable)
        return;
    if (!m_writer) {
        m_writer = new BackgroundFileWriter(m_config.JobListFile, &JobListFile::Save, this);
        connect(m_writer, &BackgroundFileWriter::finished, this, &ManageListController::saveFinished);
    }
    // Each save writes the full list, not just the change.
    m_writer->write(JobListFile::ToText(rows()));
}

void ManageListController::saveFinished(bool ok, const QString &error)
{
    if (ok) {
        // The status is cleared only if it still shows this error; a message written there since
        // is left alone.
        if (!m_shownError.isEmpty() && m_status->text() == m_shownError)
            m_status->clear();
        m_shownError.clear();
        return;
    }
    m_shownError = FormatText(GetLangText(kMessage, QStringLiteral("JobListSaveFail"),
                                          QStringLiteral("Could not save the managed file list: %s")),
                              {error});
    m_status->setText(m_shownError);
}

void ManageListController::SaveManageList()
{
    // Runs once: later calls return here, and the list is cleared so nothing more can be saved
    // from it.
    if (m_closed)
        return;
    save();
    if (m_writer)
        m_writer->flush();
    m_closed = true;
    m_list->clear();
}

void ManageListController::AddManagedFile(const QString &file, const QString &title, const QString &type,
                                          const QString &folder)
{
    if (m_closed)
        return;
    m_list->addRow({file, title, type, folder});
    save();
}

// ---- commands ----

void ManageListController::Open()
{
    const QString path = ManagedPath(firstSelected());
    // Only an existing regular file is opened with the desktop's default program.
    if (!path.isEmpty() && QFileInfo(path).isFile())
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void ManageListController::OpenFolder()
{
    const QString folder = m_config.SaveFolder;
    // Opens the configured save folder, not the row's Folder column, but only while some row is
    // selected.
    if (firstSelected() && !folder.isEmpty() && QFileInfo(folder).isDir())
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void ManageListController::Remove()
{
    removeRows(false);
}

void ManageListController::RemoveAll()
{
    removeRows(true);
}

void ManageListController::removeRows(bool all)
{
    // Only one remove dialog at a time, and only with a selection, even for Remove All.
    if (m_closed || m_removeDialog || !firstSelected())
        return;
    // The rows meant now, from the last to the first; rows added while the dialog is open stay.
    QList<QPersistentModelIndex> chosen;
    const QAbstractItemModel *model = m_list->model();
    for (int i = m_list->topLevelItemCount() - 1; i >= 0; --i)
        if (all || m_list->topLevelItem(i)->isSelected())
            chosen.append(QPersistentModelIndex(model->index(i, 0)));
    auto *dialog = new TFrm_del(m_window);
    dialog->Config = m_config;
    m_removeDialog = dialog;
    // The rows go only if the dialog was confirmed; RemoveFiles decides whether the files on disk
    // go too.
    dialog->ask(this, [this, chosen](const TFrm_del &d) {
        if (d.Confirmed)
            removeChosen(chosen, d.RemoveFiles);
    });
}

void ManageListController::removeChosen(const QList<QPersistentModelIndex> &rows, bool removeFiles)
{
    if (m_closed)
        return;
    QStringList failed;
    for (const QPersistentModelIndex &index : rows) {
        if (!index.isValid())
            continue; // gone meanwhile
        // The row is looked up by the persistent index's current position; going from last to
        // first means deleting one row never shifts those still to come.
        QTreeWidgetItem *row = m_list->topLevelItem(index.row());
        if (!row)
            continue;
        if (removeFiles) {
            const QString path = ManagedPath(row);
            const QFileInfo info(path);
            // A link is removed itself (its target stays); a folder is never removed.
            if (info.isSymLink() || info.isFile()) {
                QFile file(path);
                // A file that cannot be deleted keeps its row, and the reason is collected for the
                // message below.
                if (!file.remove()) {
                    failed << QDir::toNativeSeparators(path) + QStringLiteral(": ") + file.errorString();
                    continue;
                }
            }
        }
        delete row;
    }
    // Saves even when nothing was removed, for example when every deletion failed.
    save();
    if (failed.isEmpty())
        return;
    const QString text = GetLangText(kMessage, QStringLiteral("ManagedFileKept"),
                                     QStringLiteral("These files could not be deleted; their rows stay in "
                                                    "the list:")) +
                         QLatin1Char('\n') + failed.join(QLatin1Char('\n'));
    auto *box = new QMessageBox(QMessageBox::Critical,
                                GetLangText(kTranslation, QStringLiteral("Error"), QStringLiteral("Error")),
                                text, QMessageBox::Ok, m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
