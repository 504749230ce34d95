#pragma once

#include "configinfo.h"
#include "partialfile.h"
#include "serialwork.h"
#include "tdownitem.h"
#include "tmultiparthttpdownloader.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>

class NameClaims;
class THttpCli;
class TJobRow;

// One task of the download list: fetches Item.URL into Item.SaveDir + Item.FileName, through the
// partial file FullPath + ".bkd", in ranged parts (SiteKind 0 and 2) or in one request (1 and 3). Shows
// its progress through its row, keeps a log, and posts WM_DOWNJOBEND (wParam JobIndex; lParam 0
// finished, 1 removed) to MainWnd. Lives on one thread (the user-interface thread) and needs its event
// loop; every operation and event runs there.
//
// Files of a task: F.bkd (the data, locked while open), F.cfg (the segment file: the parts' ranges and
// progress, for the next run; rewritten atomically every SegmentSaveIntervalMs while a segmented task
// runs, after the data has reached the disk, and when the transfer fails), F.bkd.Status (the transfer's
// pause state).
class TJob : public QObject
{
    Q_OBJECT
public:
    enum TJobState : quint8 { Downloading, Idle, Stopped, Waiting, Failed, Done };

    explicit TJob(QObject *parent = nullptr);
    ~TJob() override;

    qint64 LastCount = 0;
    TJobProxyInfo Connection;
    qint32 StatusCode = 0;
    QString Reason;
    bool Active = false;
    QObject *MainWnd = nullptr; // receiver of WM_DOWNJOBEND; not owned
    qint32 JobIndex = 0;
    TJobRow *ListItem = nullptr; // not owned; see TJobRow::deleteRow
    TJobState State = Idle;
    QDateTime LastChange;
    bool Removing = false;
    QStringList Log;
    QString FullPath;
    qint64 ContentLength = 0;
    qint64 Received = 0;
    QElapsedTimer StartTick;
    QDateTime StartTime;
    qint64 ElapsedMs = 0;
    double Percent = 0;
    TMultipartHttpDownloader *Transfer; // owned (child)
    THttpCli *HttpCli;                  // owned (child)
    TConfigInfo Config;
    TDownItemInfo Item;
    QTimer StallTimer;
    qint32 SiteKind = 0;

    // The names the other listed tasks hold (not owned; none for a task of its own). MakeUniqueName and
    // MakeUniquePartialName count a name another task holds as taken, and the task holds the name it
    // settles on.
    NameClaims *Claims = nullptr;
    // The partial file this task created or loaded (FullPath + ".bkd" when it did), the only one a
    // removal may delete. Set by each start that opens it; the creator of a loaded task sets it.
    QString OwnedPartial;

    // A running task that receives nothing for this many seconds fails with "Download overtime."; 0
    // never. Set it from Config.TimeOut (minutes) when the job is made.
    int StallLimitSeconds = 0;
    int SegmentSaveIntervalMs = 3000;

    // Start does nothing on a task that is Downloading already. While the task's last pause is still being
    // saved (see Resume), it only asks for the start, which follows once the pause has ended: the
    // pause's worker still holds the partial file.
    void Start();
    // Continues a Stopped task; failures make it Failed with their log line. While the task's pause is
    // still being saved (the parts stopping, the partial file flushed, the state file written), it only
    // asks for the continuation, which follows once the pause has ended.
    void Resume();
    // Throws DownloadError when a segmented task has not been started in this run (it stays Stopped).
    // The pause ends after the data has reached the disk and the state file is written; when either
    // fails the task becomes Failed with "Cannot write file: ..." and no state file claims the data.
    void Pause();
    void Remove();
    // Stops a running or paused task; a segmented task that is not being removed then has its partial
    // file flushed and its segment file written (on the flush pool; StopAndSave returns when they are
    // written, StopAndSaveInBackground at once, and WaitForFiles waits for them).
    void StopAndSave();
    void StopAndSaveInBackground();
    // Waits until the job's flushes and small-file writes given so far have ended; false when the
    // deadline came first.
    bool WaitForFiles(QDeadlineTimer deadline);
    // A Start or Resume given while the last pause was still being saved waits for that pause's end.
    bool continuationPending() const { return m_afterPause != AfterPause::Nothing; }
    void SetState(TJobState state);
    void DeleteListItem();
    void AddLog(const QString &text);

    // The file name is changed to the first "(n)" + name whose final file and partial file (a link
    // counting as a file) both do not exist: by MakeUniqueName when the final file exists, by
    // MakeUniquePartialName when the partial file exists. Both set FullPath.
    void MakeUniqueName();
    void MakeUniquePartialName();
    // Gives a finished task's partial file (Item.SaveDir + Item.FileName + ".bkd") its final name, never
    // replacing what stands there. False, with a short reason in `error`, when the partial file is
    // missing or not a regular file, or the final name is taken: the front end then reports no file.
    bool RenameToFinalName(QString *error = nullptr) const;
    // After a finished task's partial file could not be given its final name: a segmented task writes
    // its segment file again, recording every part as received, so that a later start of the same
    // name finds the document complete instead of creating the partial file anew.
    void KeepFinishedData();
    void LoadSegments();
    // Writes Transfer->Segments (or `segments`) as the segment file; nothing when there are none.
    void SaveSegments();
    void SaveSegments(const QVector<TPartSegment> &segments);
    void ApplyConnection();

    // Whether the task fetches its document in one request (kinds 1 and 3) rather than in ranged parts.
    bool wholeFile() const { return SiteKind == 1 || SiteKind == 3; }
    // The file that records a ranged task's received segments, beside its partial file.
    QString segmentPath() const { return FullPath + QStringLiteral(".cfg"); }

    static QString sizeText(qint64 bytes);
    static QString progressText(double percent);
    static QString speedText(double kbPerSecond);

signals:
    // After every change of State (also Done, which Finish stores directly).
    void stateChanged(TJob *job);

private:
    bool heldByOther(const QString &fileName) const;
    void claimName();
    QString partialPath() const { return FullPath + QStringLiteral(".bkd"); }
    // Steps shared by both starts: open mode, in-use test, opening. False when the start failed.
    bool openPartial();
    void failStart(const std::exception &e);
    void StartMultipart();
    void StartSingle();
    void TransferDisplay(const QString &msg);
    void TransferStats();
    void TransferDone(int errorCode, const QString &reason);
    void keepFailedProgress(std::shared_ptr<PartialFile> file);
    // Flushes the partial file, then writes `segments` as the segment file (on the job's file work).
    void recordAfterFlush(std::shared_ptr<PartialFile> file, const QVector<TPartSegment> &segments);
    void DocBegin();
    void DocData(const char *data, qint64 len);
    void DocEnd();
    void HttpRequestDone(int error);
    void CheckResult();
    void Finish();
    void StallCheck();
    void segmentSaveTick();
    void removeSegmentFile();
    void postEnd(int what);
    void logStart();
    QString freeNumberedName() const;
    void finishAfterSync(std::shared_ptr<PartialFile> file, const QString &reason);
    void waitForPendingSync();

    std::shared_ptr<PartialFile> m_stream; // the open partial file while the task owns it
    QTimer m_segmentTimer;
    // The job's flushes and segment-file writes, in order, on the shared pool (a flush holds the
    // partial file until it is done).
    SerialWork m_files;
    bool m_segmentSavePending = false;
    bool m_writeFailed = false;
    QString m_writeError;
    bool m_removed = false;
    bool m_endPosted = false; // WM_DOWNJOBEND went out for the current start
    // What follows when the pause still being saved has ended: the Resume or Start given meanwhile.
    enum class AfterPause : quint8 { Nothing, Resume, Start };
    AfterPause m_afterPause = AfterPause::Nothing;
    quint64 m_saveGeneration = 0;
    QVector<TPartSegment> m_lastSaved;
};
