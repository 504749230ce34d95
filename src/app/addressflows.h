#pragma once

#include "jobnaming.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class PageResolver;
class QMessageBox;
class TFrm_main;
class TFrm_newdown;
class TJob;
struct TNewDownResult;
struct TPageResolution;

// One search result as the Download command takes it: copies of its row's cells.
struct TResultRow
{
    QString Title;
    QString Description;
    QString PlayURL;
    QString DownloadURL;
};

// The roads from an address or a search result to a download task:
// - the page-address flow (DownloadPageURL): a video page address in PendingURL is checked, confirmed in
//   the new-download dialog, resolved into its media address off the user-interface thread and made a
//   task (AddDownJob);
// - the direct-address flow (DownloadDirectURL): the address in PendingURL, confirmed in the dialog, is
//   downloaded as it stands (AddDownJob);
// - the Download command of the result list (act_downExecute): each selected result becomes a task
//   (AddResultJob), once per run of the program (TakenURLs).
//
// Flows never wait in a nested event loop: the dialog and the message boxes are modal to the main
// window only and continue the flow when closed. Every page-address or direct-address flow ends with
// exactly one pageFlowEnded(), whether it made a task, was cancelled or failed; a New Download asked
// for while a flow runs is ignored (and ends no flow). Tasks are made through the download list's
// seam TFrm_main::AppendDownJob, which starts or queues them.
//
// User-interface thread only. Wires act_down when made.
class AddressFlows : public QObject
{
    Q_OBJECT

public:
    // `window` outlives this object; `pendingURL` is its PendingURL, read and rewritten by the flows.
    AddressFlows(TFrm_main &window, QString &pendingURL);
    ~AddressFlows() override;

    void DownloadPageURL();
    void DownloadDirectURL();
    // A page-address or direct-address flow is between its start and its pageFlowEnded().
    bool flowRunning() const { return m_flowRunning; }

    // Download: the selected results from top to bottom; a result whose play address was taken before
    // shows "This item has in download lists." instead. Does nothing while an earlier Download still
    // waits for its dialog or box.
    void act_downExecute();
    // Whether a result with this play address became a task in this run (letter case ignored).
    bool IsInDownList(const QString &playURL) const;
    // Makes the task of one result. When no save folder is set, the new-download dialog asks for one
    // first; then `next` runs when it has closed and the result is false. True when done at once
    // (`next` is not called).
    bool AddResultJob(const TResultRow &row, const std::function<void()> &next);
    // Makes the task for a media address given by the user, named from `fileName` (see NameDownJob).
    TJob *AddDownJob(const QString &fileName, const QString &folder, const QString &mediaURL);

    const QStringList &TakenURLs() const { return m_takenURLs; }

signals:
    void pageFlowEnded();

private:
    void startFlow() { m_flowRunning = true; }
    void endFlow();
    // Opens the new-download dialog on PendingURL, the save folder and "Automatic" (the translated text
    // is handed to `then` with the result); ends the flow when the dialog is open for another one.
    void askFlowDialog(const std::function<void(const TNewDownResult &, const QString &automatic)> &then);
    // The flow's information box "Can not get download URL."; the flow ends when it closes.
    void failFlow();
    // The end of a page-address flow; `fileName` is empty when the dialog's name was "Automatic".
    void resolved(const TPageResolution &result, const QString &fileName, const QString &folder);
    void nextResultRow();
    // The Download has visited its rows (or cannot go on): frees the dialog that served it.
    void endResults();
    TJob *appendResultJob(const TResultRow &row, const TJobNaming &naming);
    // A message box modal to the window, freed when closed; `then` runs when it has closed.
    QMessageBox *openBox(QMessageBox *box, const std::function<void()> &then);
    QString autoName() const;

    TFrm_main &m_window;
    QString &PendingURL;
    QStringList m_takenURLs;
    bool m_flowRunning = false;
    std::unique_ptr<PageResolver> m_resolver;
    QList<TResultRow> m_resultRows; // selected results the running Download has still to visit
    bool m_resultsRunning = false;
    QPointer<TFrm_newdown> m_servedDialog; // asked for the save folder in the running Download
};
