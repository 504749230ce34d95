#include "convertlistcontroller.h"

#include "configinfo.h"
#include "conversionpriority.h"
#include "convertlistview.h"
#include "lang.h"
#include "mainwindowui.h"
#include "managelistcontroller.h"
#include "managelistview.h"
#include "pictures.h"
#include "tfrm_copt.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>

#include <atomic>

extern "C" {
#include <libavutil/avutil.h>
}

namespace {

const QString kMessage = QStringLiteral("Message");
const QString kTranslation = QStringLiteral("Translation");

QString translation(const char *key)
{
    const QString k = QString::fromLatin1(key);
    return GetLangText(kTranslation, k, k);
}

} // namespace

// The row a job writes: every call is handed to the controller's thread as a queued call carrying
// copies, so the changes arrive in the order the job made them and before its end message. Lives as
// long as its job (it is released after the job).
class ConvertListController::Row final : public TConRow
{
public:
    Row(ConvertListController *owner, int slot) : m_owner(owner), m_slot(slot) {}

    void setCellText(int column, const QString &text) override
    {
        // The first report comes once the task's pipeline threads are running: lower them too.
        if (!m_lowered.exchange(true))
            ConversionPriority::lowerCreated();
        QMetaObject::invokeMethod(
            m_owner, [o = m_owner, s = m_slot, column, text] { o->setRowCell(s, column, text); },
            Qt::QueuedConnection);
    }
    void setStateImage(int image) override
    {
        QMetaObject::invokeMethod(
            m_owner, [o = m_owner, s = m_slot, image] { o->setRowImage(s, image); }, Qt::QueuedConnection);
    }
    void deleteRow() override
    {
        QMetaObject::invokeMethod(
            m_owner, [o = m_owner, s = m_slot] { o->deleteRow(s); }, Qt::QueuedConnection);
    }

private:
    ConvertListController *const m_owner; // outlives every job and row (its destructor releases them)
    const int m_slot;
    std::atomic<bool> m_lowered{false};
};

ConvertListController::ConvertListController(QWidget *window, const MainWindowUi &ui,
                                             const TConfigInfo &config, ManageListController &manage,
                                             Hooks hooks)
    : m_window(window), m_ui(ui), m_list(ui.lvFiles), m_config(config), m_manage(manage),
      m_hooks(std::move(hooks))
{
    m_releaser.setMaxThreadCount(1);
    m_releaser.setExpiryTimeout(2000);
    connect(ui.act_convert, &QAction::triggered, this, &ConvertListController::ConvertCommand);
    connect(ui.act_constart, &QAction::triggered, this, &ConvertListController::Start);
    connect(ui.act_conpause, &QAction::triggered, this, &ConvertListController::Pause);
    connect(ui.act_condel, &QAction::triggered, this, &ConvertListController::Remove);
    connect(ui.act_condelall, &QAction::triggered, this, &ConvertListController::RemoveAll);
    connect(ui.pm_convert, &QMenu::aboutToShow, this, &ConvertListController::preparePopup);
}

ConvertListController::~ConvertListController()
{
    AbortConversions();
}

int ConvertListController::maxJob() const
{
    // A stored limit below 1 would never let a conversion start.
    return qMax(1, int(m_config.ConvertMaxJob));
}

// ---- the add-file flow ----

bool ConvertListController::LoadCodecLibraries(QString &errorText)
{
    const bool ok = ccav1.LoadCodecLibraries(m_config.AppPath + QStringLiteral("lib"));
    errorText = ok ? QString() : ccav1.ErrorText();
    return ok;
}

void ConvertListController::ConvertCommand()
{
    QString error;
    if (!LoadCodecLibraries(error)) {
        showBox(QMessageBox::Critical, translation("Error"), error, false);
        return;
    }
    if (m_ui.pgc1->currentWidget() != m_ui.ts_Convert) {
        AddConvertFile(QString());
        return;
    }
    const QTreeWidgetItem *row = m_manage.firstSelected();
    if (!row) {
        AddConvertFile(QString());
        return;
    }
    const QString path = ManageListController::ManagedPath(row);
    if (QFileInfo::exists(path))
        AddConvertFile(path);
}

void ConvertListController::AddConvertFile(const QString &path)
{
    if (m_closing)
        return;
    if (m_flowOpen) {
        m_pending.append(path);
        return;
    }
    startFlow(path);
}

void ConvertListController::startFlow(const QString &path)
{
    m_flowOpen = true;
    if (path.isEmpty() || !QFileInfo::exists(path))
        askForFile();
    else
        probeAndAsk(path);
}

void ConvertListController::askForFile()
{
    auto *dialog = new QFileDialog(m_window);
    dialog->setObjectName(QStringLiteral("dlgOpen1"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(QString::fromLatin1(MainWindowUi::dlgOpen1Filter));
    const QString folder = m_config.SaveFolder;
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        dialog->setDirectory(folder);
    m_flowWindow = dialog;
    connect(dialog, &QFileDialog::finished, this, [this, dialog](int result) {
        const QStringList files = dialog->selectedFiles();
        m_flowWindow = nullptr;
        if (result != QDialog::Accepted || files.isEmpty() || m_closing)
            endFlow();
        else
            probeAndAsk(files.first());
    });
    dialog->open();
}

void ConvertListController::probeAndAsk(const QString &path)
{
    const int slot = int(m_jobs.size());
    m_jobs.push_back(std::make_unique<TConJob>(m_window, slot));
    m_rows.push_back(nullptr);
    m_items.push_back(nullptr);
    TConJob &job = *m_jobs[slot];
    TAVProbe &probe = job.Converter().Probe();

    // A pipe or a device would hold the probe (and this thread) until someone writes to it.
    const QFileInfo info(path);
    const bool opened = info.isFile() ? probe.OpenMedia(path, QString()) : false;
    if (!opened) {
        const QString why =
            info.isFile() ? probe.MediaError() : TAVProbe::OpenErrorText(path, AVERROR(EINVAL));
        probe.CloseMedia();
        DiscardConvertJob(slot);
        showBox(QMessageBox::Critical, translation("Error"),
                GetLangText(kMessage, QStringLiteral("FLoadError"), QStringLiteral("File load error:")) +
                    QLatin1Char(' ') + why,
                true);
        return;
    }

    if (!m_copt)
        m_copt = new TFrm_copt(m_window);
    m_copt->setConfig(m_config);
    m_copt->AttachSource(&probe);
    m_flowWindow = m_copt;
    // One connection per showing: the dialog outlives the flow.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(m_copt, &QDialog::finished, this, [this, slot, connection](int result) {
        disconnect(*connection);
        m_flowWindow = nullptr;
        optionsClosed(slot, result == QDialog::Accepted);
    });
    m_copt->open();
}

void ConvertListController::optionsClosed(int slot, bool accepted)
{
    TConJob *job = slot < int(m_jobs.size()) ? m_jobs[slot].get() : nullptr;
    if (!job) {
        endFlow();
        return;
    }
    if (accepted && !m_closing) {
        TOutputOptions output;
        TInputOptions input;
        m_copt->BuildOutputOptions(output);
        m_copt->BuildInputOptions(input);
        m_copt->AttachSource(nullptr);
        if (!CreateConvertJob(slot, input, output))
            return; // its box ends the flow
        job->Converter().Probe().CloseMedia();
        if (m_window->isVisible())
            m_ui.pgc1->setCurrentWidget(m_ui.ts_Convert);
    } else {
        m_copt->AttachSource(nullptr);
        job->Converter().Probe().CloseMedia();
        DiscardConvertJob(slot);
    }
    endFlow();
}

void ConvertListController::endFlow()
{
    m_flowOpen = false;
    m_flowWindow = nullptr;
    if (m_pending.isEmpty() || m_closing)
        return;
    // The next request once this one has unwound.
    QTimer::singleShot(0, this, [this] {
        if (!m_flowOpen && !m_pending.isEmpty() && !m_closing)
            startFlow(m_pending.takeFirst());
    });
}

bool ConvertListController::CreateConvertJob(int slot, const TInputOptions &input,
                                             const TOutputOptions &output)
{
    TConJob &job = *m_jobs[slot];
    TCCAVConverter &converter = job.Converter();
    TAVProbe &probe = converter.Probe();

    // The codecs' threads start here: below this thread's priority.
    int task = -1;
    ConversionPriority::creating([&] { task = converter.OpenInput(input.SourcePath, input); });
    if (task < 0) {
        const QString text =
            GetLangText(kMessage, QStringLiteral("FLoadError"), QStringLiteral("File load error:")) +
            QLatin1Char(' ') + converter.ErrorText();
        probe.CloseMedia();
        DiscardConvertJob(slot);
        showBox(QMessageBox::Critical, translation("Error"), text, true);
        return false;
    }
    bool configured = false;
    ConversionPriority::creating(
        [&] { configured = converter.ConfigureOutput(task, output.TargetPath, output); });
    if (!configured) {
        converter.DropTask(task);
        const QString text = GetLangText(kMessage, QStringLiteral("ConvertFail"),
                                         QStringLiteral("Cannot do convert, error:")) +
                             QLatin1Char(' ') + converter.ErrorText();
        probe.CloseMedia();
        DiscardConvertJob(slot);
        showBox(QMessageBox::Information, translation("Information"), text, true);
        return false;
    }

    // An unknown duration (the library's "no value") or a negative one shows nothing.
    const int64_t duration = probe.MediaDuration();
    const QString totalTime = duration >= 0 ? QString::number(duration / 1000000) : QString();
    QTreeWidgetItem *item =
        m_list->addRow({QFileInfo(input.SourcePath).fileName(), totalTime, QString::number(probe.MediaSize()),
                        QFileInfo(output.TargetPath).fileName(), QString(), QString(), QString(), QString()},
                       Pictures::StateWaiting);
    item->setData(0, Qt::UserRole, slot);
    m_items[slot] = item;
    m_rows[slot] = std::make_unique<Row>(this, slot);

    job.TaskIndex = task;
    job.Input = input;
    job.Output = output;
    job.OnWarning = [this](const QString &caption, const QString &text) {
        QMetaObject::invokeMethod(
            this, [this, caption, text] { showWarning(caption, text); }, Qt::QueuedConnection);
    };
    job.SetRow(m_rows[slot].get());
    if (CountActiveConversions() < maxJob())
        startJob(job);
    else
        job.SetState(TConJobState::Waiting);
    return true;
}

void ConvertListController::DiscardConvertJob(int slot)
{
    if (slot < 0 || slot >= int(m_jobs.size()))
        return;
    // A job that never ran has no worker: releasing it here waits for nothing.
    m_jobs[slot].reset();
    m_rows[slot].reset();
}

// ---- boxes ----

void ConvertListController::showBox(int icon, const QString &caption, const QString &text, bool endsFlow)
{
    auto *box = new QMessageBox(QMessageBox::Icon(icon), caption, text, QMessageBox::Ok, m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (endsFlow) {
        m_flowWindow = box;
        connect(box, &QDialog::finished, this, [this] { endFlow(); });
    }
    box->open();
}

void ConvertListController::showWarning(const QString &caption, const QString &text)
{
    if (m_closing)
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, caption, text, QMessageBox::Ok, m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// ---- the queue ----

int ConvertListController::CountActiveConversions() const
{
    int n = 0;
    for (const auto &job : m_jobs)
        if (job && job->Active())
            ++n;
    return n;
}

void ConvertListController::StartWaitingConversions()
{
    if (m_closing)
        return;
    int n = CountActiveConversions();
    // One pass from the first slot; a job still in the options dialog has no row and no task yet.
    for (int slot = 0; slot < int(m_jobs.size()) && n < maxJob(); ++slot) {
        TConJob *job = m_jobs[slot].get();
        if (!job || !m_rows[slot] || job->State() != TConJobState::Waiting)
            continue;
        startJob(*job);
        ++n;
    }
}

void ConvertListController::ConvertJobEnd(int slot, int result)
{
    if (m_closing || slot < 0 || slot >= int(m_jobs.size()) || !m_jobs[slot])
        return;
    TConJob &job = *m_jobs[slot];
    if (result == 0) {
        const TOutputOptions &out = job.Output;
        const QFileInfo target(out.TargetPath);
        if (m_hooks.playCompleteSound)
            m_hooks.playCompleteSound();
        deleteRow(slot);
        if (m_hooks.showNotice)
            m_hooks.showNotice(2, out.TargetPath,
                               target.fileName() + QLatin1Char('\r') +
                                   GetLangText(kMessage, QStringLiteral("ConvertDone"),
                                               QStringLiteral("Converting completed.")));
        const QString type =
            !out.ContainerName.isEmpty()
                ? out.ContainerName
                : (target.suffix().isEmpty() ? QString() : QLatin1Char('.') + target.suffix());
        m_manage.AddManagedFile(target.fileName(), out.TitleText, type,
                                QDir(target.absolutePath()).path() + QLatin1Char('/'));
    }
    // Any row left (a job removed after it had finished) goes with its job.
    deleteRow(slot);
    releaseJob(slot);
    StartWaitingConversions();
}

void ConvertListController::releaseJob(int slot)
{
    // The job's worker may still be returning from the handler that posted the end: it is released
    // on a thread of its own, so this thread never waits for it. The row goes after the job.
    auto job = std::shared_ptr<TConJob>(std::move(m_jobs[slot]));
    auto row = std::shared_ptr<Row>(std::move(m_rows[slot]));
    m_releaser.start([job = std::move(job), row = std::move(row)]() mutable {
        job.reset();
        row.reset();
    });
}

void ConvertListController::AbortConversions()
{
    if (m_closing)
        return;
    m_closing = true;
    m_pending.clear();
    // The open flow ends first: its dialog's job is discarded by the dialog's own end.
    if (m_flowWindow) {
        if (auto *dialog = qobject_cast<QDialog *>(m_flowWindow.data()))
            dialog->reject();
    }
    if (m_copt)
        m_copt->AttachSource(nullptr);
    // A job the user removed whose end has not been handled yet: its end can no longer delete its
    // output once the job is released, so that happens here (a job that had finished keeps it).
    QStringList removedOutputs;
    for (auto &job : m_jobs) {
        if (!job)
            continue;
        if (job->RemovedByUser() && job->State() != TConJobState::Done)
            removedOutputs << job->Output.TargetPath;
        job->Converter().AbortTasks();
    }
    // Every worker is stopping; waiting for them is allowed at exit. Other partial outputs stay.
    for (size_t slot = 0; slot < m_jobs.size(); ++slot) {
        m_jobs[slot].reset();
        m_rows[slot].reset();
    }
    m_releaser.waitForDone();
    for (const QString &output : std::as_const(removedOutputs)) {
        const QFileInfo info(output);
        if (!output.isEmpty() && info.isFile() && !info.isSymLink())
            QFile::remove(output);
    }
}

// ---- rows ----

void ConvertListController::setRowCell(int slot, int column, const QString &text)
{
    if (QTreeWidgetItem *item = rowOf(slot))
        item->setText(column + 1, text);
}

void ConvertListController::setRowImage(int slot, int image)
{
    if (QTreeWidgetItem *item = rowOf(slot))
        ReportListView::setRowState(item, image < 0 ? Pictures::StateNone : image);
}

void ConvertListController::deleteRow(int slot)
{
    QTreeWidgetItem *item = rowOf(slot);
    if (!item)
        return;
    m_items[slot] = nullptr;
    delete item;
}

QTreeWidgetItem *ConvertListController::rowOf(int slot) const
{
    return slot >= 0 && slot < int(m_items.size()) ? m_items[slot] : nullptr;
}

TConJob *ConvertListController::jobOf(const QTreeWidgetItem *row) const
{
    if (!row)
        return nullptr;
    bool ok = false;
    const int slot = row->data(0, Qt::UserRole).toInt(&ok);
    if (!ok || rowOf(slot) != row)
        return nullptr;
    return m_jobs[slot].get();
}

// ---- commands ----

TConJob *ConvertListController::selectedJob() const
{
    const QList<QTreeWidgetItem *> selected = m_list->selectedItems();
    return selected.isEmpty() ? nullptr : jobOf(selected.first());
}

void ConvertListController::Start()
{
    TConJob *job = selectedJob();
    if (job && CountActiveConversions() < maxJob())
        startJob(*job);
}

void ConvertListController::startJob(TConJob &job)
{
    // The task's worker starts here and makes its pipeline threads: below this thread's priority.
    ConversionPriority::creating([&job] { job.Start(); });
}

void ConvertListController::Pause()
{
    TConJob *job = selectedJob();
    if (!job)
        return;
    if (job->State() == TConJobState::Converting)
        job->Pause();
    else if (job->State() == TConJobState::Paused)
        job->Resume();
}

void ConvertListController::Remove()
{
    if (TConJob *job = selectedJob())
        job->Remove();
}

void ConvertListController::RemoveAll()
{
    for (int i = m_list->topLevelItemCount() - 1; i >= 0; --i)
        if (TConJob *job = jobOf(m_list->topLevelItem(i)))
            job->Remove();
}

void ConvertListController::preparePopup()
{
    const TConJob *job = selectedJob();
    if (!job)
        return;
    // These two captions are not translated.
    if (job->State() == TConJobState::Converting)
        m_ui.act_conpause->setText(QStringLiteral("Pause"));
    else if (job->State() == TConJobState::Paused)
        m_ui.act_conpause->setText(QStringLiteral("Resume"));
}
