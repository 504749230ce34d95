#include "addressflows.h"

#include "errorbox.h"
#include "helpers.h"
#include "lang.h"
#include "pageresolver.h"
#include "resultlistview.h"
#include "tdownitem.h"
#include "textcodec.h"
#include "tfrm_main.h"
#include "tfrm_newdown.h"

#include <QAction>
#include <QLineEdit>
#include <QMessageBox>

namespace {

const QString kMessage = QStringLiteral("Message");
const QString kTranslation = QStringLiteral("Translation");

} // namespace

AddressFlows::AddressFlows(TFrm_main &window, QString &pendingURL) : m_window(window), PendingURL(pendingURL)
{
    connect(m_window.ui().act_down, &QAction::triggered, this, &AddressFlows::act_downExecute);
}

AddressFlows::~AddressFlows() = default;

QString AddressFlows::autoName() const
{
    return GetLangText(kMessage, QStringLiteral("AutoName"), QStringLiteral("Automatic"));
}

void AddressFlows::endFlow()
{
    m_flowRunning = false;
    emit pageFlowEnded();
}

QMessageBox *AddressFlows::openBox(QMessageBox *box, const std::function<void()> &then)
{
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    if (then)
        connect(box, &QMessageBox::finished, this, then);
    box->open();
    return box;
}

void AddressFlows::failFlow()
{
    auto *box = new QMessageBox(
        QMessageBox::Information,
        GetLangText(kTranslation, QStringLiteral("Information"), QStringLiteral("Information")),
        GetLangText(kMessage, QStringLiteral("NoDownloadUrl"), QStringLiteral("Can not get download URL.")),
        QMessageBox::Ok, &m_window);
    openBox(box, [this] { endFlow(); });
}

void AddressFlows::DownloadPageURL()
{
    if (m_flowRunning)
        return;
    startFlow();
    // 1, 2: a web address. A page of no known site is read by its own markup when it is resolved.
    if (!HasWebScheme(PendingURL)) {
        failFlow();
        return;
    }
    // 3
    askFlowDialog([this](const TNewDownResult &r, const QString &automatic) {
        if (!r.Confirmed) {
            endFlow();
            return;
        }
        // 4. The address as edited; it is detected again, so it is read by its
        // own site's rules.
        PendingURL = r.URL;
        // 5, off the user-interface thread.
        const QString fileName = r.FileName == automatic ? QString() : r.FileName;
        m_resolver = std::make_unique<PageResolver>();
        m_resolver->start(PendingURL, [this, fileName, folder = r.Folder](const TPageResolution &result) {
            resolved(result, fileName, folder);
        });
    });
}

void AddressFlows::askFlowDialog(const std::function<void(const TNewDownResult &, const QString &)> &then)
{
    TFrm_newdown *dialog = m_window.Frm_newdown();
    dialog->Config = m_window.config();
    dialog->edt_url->setText(PendingURL);
    dialog->edt_dir->setText(m_window.config().SaveFolder);
    const QString automatic = autoName();
    dialog->edt_file->setText(automatic);
    const bool opened = dialog->ask(this, [then, automatic](const TNewDownResult &r) { then(r, automatic); });
    if (!opened)
        endFlow(); // the dialog is open for another flow
}

void AddressFlows::resolved(const TPageResolution &result, const QString &fileName, const QString &folder)
{
    // The resolver has served its address; it goes when this call returns.
    const std::unique_ptr<PageResolver> served = std::move(m_resolver);
    switch (result.status) {
    case TPageResolution::TransportError:
        // PendingURL keeps the edited address.
        connect(OpenErrorBox(&m_window, result.error), &QMessageBox::finished, this, [this] { endFlow(); });
        return;
    case TPageResolution::NotFound:
        PendingURL.clear(); // 6
        failFlow();
        return;
    case TPageResolution::Found:
        break;
    }
    PendingURL = result.mediaURL;
    // 7: a file name left at "Automatic" (empty here) comes from the media
    // address.
    const QString name = fileName.isEmpty() ? URLToFileName(PendingURL) : fileName;
    AddDownJob(name, folder, PendingURL); // 8
    endFlow();
}

void AddressFlows::DownloadDirectURL()
{
    if (m_flowRunning)
        return;
    startFlow();
    askFlowDialog([this](const TNewDownResult &r, const QString &automatic) {
        if (r.Confirmed) {
            PendingURL = r.URL;
            const QString name = r.FileName == automatic ? URLToFileName(PendingURL) : r.FileName;
            AddDownJob(name, r.Folder, PendingURL);
        }
        endFlow();
    });
}

TJob *AddressFlows::AddDownJob(const QString &fileName, const QString &folder, const QString &mediaURL)
{
    const TJobNaming naming = NameDownJob(fileName, mediaURL);
    TDownItemInfo item;
    item.URL = mediaURL;
    item.SaveDir = IncludeBackslash(folder);
    item.FileName = naming.FileName;
    item.FileExt = naming.FileExt;
    return m_window.AppendDownJob(GetLangText(kMessage, QStringLiteral("UnKnow"), QStringLiteral("UnKnow")),
                                  item, naming.SiteKind);
}

bool AddressFlows::IsInDownList(const QString &playURL) const
{
    return m_takenURLs.contains(playURL, Qt::CaseInsensitive);
}

void AddressFlows::act_downExecute()
{
    if (m_resultsRunning)
        return;
    const QList<QTreeWidgetItem *> rows = m_window.ui().lv_result->selectedRowsInOrder();
    for (const QTreeWidgetItem *row : rows)
        m_resultRows << TResultRow{row->text(ResultListView::Title), row->text(ResultListView::Description),
                                   ResultListView::value(row, ResultListView::PlayURL),
                                   ResultListView::value(row, ResultListView::DownloadURL)};
    m_resultsRunning = true;
    nextResultRow();
}

void AddressFlows::nextResultRow()
{
    while (!m_resultRows.isEmpty()) {
        const TResultRow row = m_resultRows.takeFirst();
        if (IsInDownList(row.PlayURL)) {
            auto *box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Vireo Video Download"),
                                        GetLangText(kMessage, QStringLiteral("InDownLists"),
                                                    QStringLiteral("This item has in download lists.")),
                                        QMessageBox::Ok, &m_window);
            openBox(box, [this] { nextResultRow(); });
            return;
        }
        if (!AddResultJob(row, [this] { nextResultRow(); }))
            return;
    }
    endResults();
}

void AddressFlows::endResults()
{
    m_resultRows.clear();
    m_resultsRunning = false;
    // Not while another flow has it open.
    if (m_servedDialog && !m_servedDialog->isVisible())
        m_servedDialog->deleteLater();
    m_servedDialog.clear();
}

bool AddressFlows::AddResultJob(const TResultRow &row, const std::function<void()> &next)
{
    const TJobNaming naming = NameResultJob(row.Title, row.PlayURL, row.DownloadURL); // 1-3
    if (!m_window.config().SaveFolder.isEmpty()) {
        appendResultJob(row, naming);
        return true;
    }
    // 4. No save folder yet: the dialog asks for one (its folder field is left as
    // it is).
    TFrm_newdown *dialog = m_window.Frm_newdown();
    dialog->Config = m_window.config();
    dialog->edt_url->setText(row.DownloadURL);
    dialog->edt_file->setText(naming.FileName);
    const bool opened = dialog->ask(this, [this, row, naming, next, dialog](const TNewDownResult &r) {
        // This dialog has served: it goes when this Download has visited its last row (a further row
        // may still ask with it), and the next use gets a new one.
        m_servedDialog = dialog;
        if (r.Confirmed) {
            m_window.config().SaveFolder = IncludeBackslash(r.Folder);
            TJobNaming named = naming;
            // Cut, like every other task's name, so that the task's own files fit the file system.
            named.FileName = FitFileName(r.FileName);
            // A typed name that would leave the folder is not used.
            if (!IsSafeLeafName(named.FileName))
                named = NameResultFromTitle(row.Title, row.PlayURL);
            appendResultJob(row, named);
        }
        next();
    });
    if (!opened)
        endResults(); // the dialog is open for another flow: this Download ends here
    return false;
}

TJob *AddressFlows::appendResultJob(const TResultRow &row, const TJobNaming &naming)
{
    TDownItemInfo item; // 7
    item.FileExt = naming.FileExt;
    item.SaveDir = IncludeBackslash(m_window.config().SaveFolder);
    item.FileName = naming.FileName;
    item.URL = row.DownloadURL;
    TJob *job = m_window.AppendDownJob(row.Title, item, naming.SiteKind); // 5, 6, 9
    if (!trimBlanks(row.PlayURL).isEmpty())                               // 8
        m_takenURLs << row.PlayURL;
    return job;
}
