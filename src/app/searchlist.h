#pragma once

#include "parsedata.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QTreeWidgetItem;
class TParseURL;
struct MainWindowUi;
struct TConfigInfo;

// The search of the "Search And Download" page: the site box, the keyword box's Search and Cancel
// buttons, the crawler prsrl1 that runs a search, the status texts that follow its run, the result list
// lv_result filled from its matches, and the result commands Preview and Copy Download URL. Wires
// those controls itself when made.
//
// Threads. The crawler raises its page, match and failure events on its worker; those handlers only
// queue a call carrying a copy of what they report to this object, so rows and texts change on the
// user-interface thread alone, in the order the worker made them, and always before the run's end
// (which the crawler delivers through the same thread's queue, after them). No handler waits for the
// user-interface thread. Everything else runs on the user-interface thread.
class SearchList : public QObject
{
    Q_OBJECT

public:
    // `ui` and `config` belong to the window `owner` and outlive this object, which the window destroys
    // before its controls. The crawler runs at idle priority.
    SearchList(const MainWindowUi &ui, const TConfigInfo &config, QWidget *owner);
    // Ends a run in progress without waiting for its remaining pages.
    ~SearchList() override;

    TParseURL &crawler() { return *prsrl1; }

    // Search: starts a run for the site box's site and the trimmed keyword, unless one is running.
    void btn_searchClick();
    // Cancel: asks the running search to stop and says "Aborting..." at once; nothing when idle.
    void btnCancelClick();
    // Preview: opens the first selected result's play address in the browser (http and https only).
    void act_preExecute();
    // Copy Download URL: the first selected result's download address to the clipboard, even when
    // empty.
    void CopyDownloadURL1Click();
    // The exit path: the running search stops handling matches.
    void StopSearch();

    // The status texts of a run (untranslated ones exactly as shown).
    static QString networkFailureText();
    static QString parseFailureText();

signals:
    // Status panel 0 or 1 of stat1 now shows `text`.
    void panelChanged(int panel, const QString &text);
    // A run has ended and its final status texts are shown.
    void searchEnded();

private:
    // Crawler events: the first and the last on the user-interface thread, the others on the worker.
    void prsrl1BeforeParseEvent(TParseURL *sender);
    void prsrl1GetHtml(TParseURL *sender);
    void prsrl1Parse(TParseURL *sender, int pageID);
    void prsrl1ParseMatch(TParseURL *sender, const TParseData &parseD);
    void prsrl1GetFail(TParseURL *sender);
    void prsrl1AfterParse(TParseURL *sender);

    // Widget updates, on the user-interface thread.
    void setPanel(int panel, const QString &text);
    void appendRow(const TParseData &parseD);
    // Queues `update` to run on the user-interface thread (from a worker handler).
    void post(std::function<void()> update);
    QTreeWidgetItem *firstSelectedRow() const;

    const MainWindowUi &m_ui;
    const TConfigInfo &m_config;
    QWidget *m_owner;
    std::unique_ptr<TParseURL> prsrl1;
    QString m_abortingText;               // as shown by Cancel in this run, for the end to empty it
    std::atomic<bool> m_cancelled{false}; // Cancel was pressed in this run (read by the worker)
};
