#pragma once

#include "parsedata.h"
#include "siteprofile.h"
#include "websites.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

class TParseThread;

// The search crawler: runs one keyword search against one video site on a worker thread. It fetches
// PageCount result pages one after another, matches each with the site's search pattern (see
// siteprofile.h), resolves every match's media address at once with GetDownloadURL and reports each
// new match through OnParseMatch.
//
// Threads. The component belongs to the thread that creates it (the owning thread, normally the
// user-interface thread): Start, Abort, the setters, OnBeforeParseEvent and OnAfterParse run there.
// The worker of a run raises OnGetHtml, OnParse and OnParseMatch while it holds the crawler's lock, and
// OnGetFail without it. Handlers of worker events must not block on the owning thread (queue what
// they hand over instead), since the owning thread may be waiting for the worker. Abort may also be
// called from a handler on the worker.
//
// Calling order: OnBeforeParseEvent once; per page OnGetHtml, then OnParse after a successful fetch,
// then any number of OnParseMatch, with OnGetFail where something fails; OnAfterParse once, while Busy
// is still true. The run ends with a posted notice to a receiver owned by the component, so the owning
// thread needs a running event loop for OnAfterParse to come.
//
// Stop() ends a run at once: the page fetch in flight is cancelled, the match walk and the remaining
// pages are dropped, and it returns once the worker has gone (within about a second); no event is
// raised after it. Destruction does the same. An owner that derives from the crawler, or whose
// handlers use parts of itself that go before the crawler, calls Stop() first in its own destructor, so
// that no worker reaches a half-destroyed object. Destroy the crawler on its owning thread and never
// from inside one of its own handlers (deleteLater serves there).
class TParseURL : public QObject
{
public:
    explicit TParseURL(QObject *parent = nullptr);
    ~TParseURL() override;

    // Begins a run with the current SearchURL, CurWebSite, KeyWord and PageCount; does nothing while
    // Busy. Returns at once. Throws std::runtime_error when the worker cannot be created (after
    // OnAfterParse has been raised and Busy has become false again).
    void Start();
    // Asks the running search to stop: matches are no longer handled, the remaining pages are still
    // fetched. Does nothing when not Busy or already Aborted. Any thread.
    void Abort();
    // Ends the running search now and waits for its worker (see above): Busy is false on return and no
    // event follows, OnAfterParse included. Also cancels a GetDownloadURL running on another thread;
    // until the next Start, GetDownloadURL fetches nothing. Called on the worker (from a handler), it
    // only asks: the run then ends by itself without further events.
    void Stop();

    bool Busy() const { return m_busy.load(); }
    bool Aborted() const { return m_aborted.load(); }

    // Kind of the last failure reported through OnGetFail by the page loop: 0 none yet, 1 a result
    // page was not fetched, 2 a result page held no match. Never reset by a run.
    int ErrorType() const { return m_errorType.load(); }
    void setErrorType(int value) { m_errorType.store(value); }

    // The setters below are ignored while Busy (a run reads these values on its worker).
    int PageCount() const { return m_pageCount; }
    void setPageCount(int count);
    // The next result page; a run rewrites it after every page (readable from any thread).
    QString SearchURL() const;
    void setSearchURL(const QString &url);
    TWebSite CurWebSite() const { return m_curWebSite; }
    // Also takes the site's profile in force (SiteProfilePtr) for the searches and resolutions after it.
    void setCurWebSite(TWebSite site);
    // The rules of the runs and resolutions after it: any profile, such as one of a site a file adds
    // (TSiteProfileSet). CurWebSite becomes the profile's built-in site; a profile of an added site
    // leaves it as it was (and so the WebSite of its matches). Null is ignored.
    void setSiteProfile(TSiteProfilePtr profile);
    TSiteProfilePtr SiteProfileInUse() const { return m_profile; }
    // The search words as they go into a result address (see SiteKeyWord).
    QString KeyWord() const { return m_keyWord; }
    void setKeyWord(const QString &keyWord);
    QThread::Priority ThreadPriority() const { return m_threadPriority; }
    void setThreadPriority(QThread::Priority priority);

    // The record of the current match; rewritten by the worker for every match. Read it from the
    // handlers of the worker's events only.
    const TParseData &ParseData() const { return m_parseData; }

    // The text of the error that ended the last run early (a transport failure of a fetch, say); empty
    // when the last run was not ended by an error. Valid once the run has ended.
    QString LastRunError() const;

    // The media address of the video shown at `pageURL` by the download pattern of CurWebSite, or ""
    // when the abort flag is set or the crawler was stopped (nothing is fetched), when the page cannot be
    // fetched (OnGetFail is raised, ErrorType unchanged) or when the pattern does not match. Blocks for up to
    // two fetches on the caller's thread. Throws HttpTransportError on a transport failure.
    QString GetDownloadURL(const QString &pageURL);
    // The two halves of GetDownloadURL. FetchPage: the page's text (a fetch by the HTTP/1.0 fetcher
    // when the first gives nothing; FLVCD queries always so), or "" when the abort flag is set, the
    // crawler was stopped or the page cannot be fetched; raises no event. Blocks; throws
    // HttpTransportError on a transport failure. MatchDownloadURL: the media address that the download
    // pattern and resolve rule of CurWebSite find in `text`, fetched from `pageURL`, or "".
    QString FetchPage(const QString &pageURL);
    QString MatchDownloadURL(const QString &pageURL, const QString &text);
    // The video number in a MyVideo play address, or "".
    static QString GetMyVideoID(const QString &pageURL);
    // The download pattern (true) or search pattern (false) of CurWebSite; "" when the site has none.
    QString GetPattern(bool download) const;

    // Events; the sender is this component. Assign before Start, not during a run.
    std::function<void(TParseURL *)> OnBeforeParseEvent;
    std::function<void(TParseURL *, const TParseData &)> OnParseMatch;
    std::function<void(TParseURL *)> OnAfterParse;
    std::function<void(TParseURL *)> OnGetHtml;
    std::function<void(TParseURL *, int)> OnParse; // PageID counts pages from 1
    std::function<void(TParseURL *)> OnGetFail;

protected:
    // Each raises its event when a handler is assigned and the component has not been stopped.
    virtual void DoBeforeParse();
    virtual void DoAfterParse();
    // Raises OnParseMatch for ParseData unless its PlayURL was seen in this run (letter case ignored).
    virtual void DoParseMatch();
    virtual void DoParse(int pageID);
    virtual void DoGetHtml();
    virtual void DoGetFail();

private:
    friend class TParseThread;
    class FinishReceiver;

    void runWorker(); // the worker's body; ends by posting the finish notice
    void ParsePages();
    void onFinishNotice(quint64 runSerial); // owning thread
    void Finish();
    // One pass of `pattern` over a result page: every match (until Aborted) fills ParseData by the
    // profile's group meanings, is resolved, and is reported unless seen. The first-page pass ends at
    // the first match seen before. False when the pattern did not match at all.
    bool matchPass(const TSiteProfile &profile, const QString &text, bool firstPagePass);
    bool isSeen(const QString &playURL) const;

    std::atomic<int> m_errorType{0};
    int m_pageCount = 5;
    std::atomic<bool> m_aborted{false};
    mutable QMutex m_urlMutex; // guards m_searchURL and m_lastRunError
    QString m_searchURL;
    FinishReceiver *m_receiver;
    std::atomic<bool> m_busy{false};
    TWebSite m_curWebSite = TWebSite::GOOGLE;
    TSiteProfilePtr m_profile; // the rules of CurWebSite, or of an added site
    TParseData m_parseData;
    QThread::Priority m_threadPriority = QThread::NormalPriority;
    QMutex m_lock; // held around DoGetHtml, DoParse and DoParseMatch
    QString m_keyWord;
    QStringList m_seen; // play addresses reported in this run, compared case-insensitively
    TParseThread *m_worker = nullptr;
    std::atomic<bool> m_stopping{false}; // Stop or destruction: no more events, no more pages
    std::atomic<bool> m_cancel{false};   // cancels the page fetches of this crawler
    quint64 m_runSerial = 0;             // tells a finish notice from one of a run Stop has ended
    QString m_lastRunError;
};

// A matched title or description made fit for display: tags removed; \ / : * ? " < > | made "_";
// "&amp;", "&quot;", "&#39;" decoded; every run of white space and every "&nbsp;" made one blank;
// every other control character (C0, DEL, C1) removed; leading and trailing blanks removed.
QString CleanHtmlText(const QString &text);
