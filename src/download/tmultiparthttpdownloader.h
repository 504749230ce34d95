#pragma once

#include "partialfile.h"
#include "thttpcli.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <vector>

class IniDocument;
class TMyHttpCli;

// A part's range as recorded for the segment file: the part covers BeginSize .. EndSize (for the last
// part EndSize is the document length) and has written RecSize bytes from BeginSize on.
struct TPartSegment
{
    qint32 Index = 0;
    qint64 RecSize = 0;
    qint64 BeginSize = 0;
    qint64 EndSize = 0;

    bool operator==(const TPartSegment &) const = default;
};

// Whether recorded segments describe a document of `length` bytes: at most MaxPartCount of them, the
// first beginning at 0, each beginning right after the one before (no gap, no overlap), the last ending at
// `length`, and none claiming more received bytes than its range holds.
bool SegmentsCoverDocument(const QVector<TPartSegment> &segments, qint64 length);

// Fetches one document in several byte-range parts at once and writes every part's data at its place
// in FileStream. Runs entirely on the thread that made it, driven by its event loop; events are raised
// on that thread.
//
// Start() probes the document (a GET whose body is not read) and then runs PartCount parts, or one per
// recorded segment in Segments. Pause() stops every part, flushes FileStream to the disk and then writes
// the state file (both off the event loop; the owner leaves FileStream set through a pause, and the
// transfer closes it, checking the close); Resume() reads it
// (and deletes it) and continues. Abort() stops every part and records each part's progress in
// Segments. The end of the transfer is reported once by OnRequestDone:
//   200 "OK"                 every byte of the document has been written
//   204 "Transfert paused"   every part stopped after Pause()
//   503 "Transfert aborted"  every part stopped after Abort()
//   0 "OK"                   Resume() found a state file of an empty document (no part)
//   code, "Download failed"  the probe failed at the transport level
//   status, reason phrase    the probe was answered with a status other than 200
//   code, reason             a part failed MaxRetries times in a row without receiving anything
//                            (libcurl's code and message, or the HTTP status and reason phrase)
//   -1, message              the file could not be written (also at the end of a pause: the data or
//                            the state file did not reach the disk; no state file is left then)
//
// A 200 answer without a length (a chunked body, say) is the document itself: the probe fetches it
// whole, ContentLength stays 0 until it has ended and then is what arrived; such a transfer cannot be
// paused and resumed, only started again. Documents too short for PartCount parts get fewer; a server that
// does not offer byte ranges, or that answers a part's range request with the whole document, is fetched in
// one part. A failing part continues from where its data stops, after a pause that grows with each failure in
// a row that brought nothing new (RetryDelayMs, doubled each time).
class TMultipartHttpDownloader : public QObject
{
    Q_OBJECT
public:
    explicit TMultipartHttpDownloader(QObject *parent = nullptr);
    ~TMultipartHttpDownloader() override;

    QString URL;
    QString Username;
    QString Password;
    QString Proxy;
    QString ProxyPort;
    QString SocksServer;
    QString SocksPort;
    QString SocksLevel;
    int PartCount = 1;
    // Where the data goes; the owner sets it before Start() or Resume(). Released by the transfer when
    // every part has ended.
    std::shared_ptr<PartialFile> FileStream;
    THttpAuthType ServerAuth = httpAuthNone;
    THttpAuthType ProxyAuth = httpAuthNone;
    void setStateFileName(const QString &name);
    QString StateFileName() const { return m_stateFileName; }

    std::function<void(TMultipartHttpDownloader *, const QString &msg)> OnDisplay;
    std::function<void(TMultipartHttpDownloader *, int errorCode, const QString &reason)> OnRequestDone;
    std::function<void(TMultipartHttpDownloader *, qint64 startOffset, qint64 span, qint64 initPos)>
        OnProgressAddSegment;
    std::function<void(TMultipartHttpDownloader *, int index, qint64 position)> OnProgressSetPosition;
    std::function<void(TMultipartHttpDownloader *)> OnShowStats;

    // The most parts a transfer runs; a larger PartCount is taken as this, and state and segment files
    // that name more parts are refused.
    static constexpr int MaxPartCount = 10;

    // Retry policy of failing parts (the defaults are 6 failures and 1000 ms: pauses of 1, 2, 4, 8 and
    // 16 s, then the transfer fails). A pause never exceeds the longest a timer takes (about 24 days).
    int MaxRetries = 6;
    int RetryDelayMs = 1000;
    // Received data is gathered per part up to WriteBufferSize bytes, or for WriteHoldMs, before it is
    // written (DataCount, TotalCount and the recorded segments count written data only): libcurl hands
    // the body over in 16 KiB pieces, and writing them one by one took as much CPU as all the rest of
    // a transfer on loopback. Held data is also written when the part's request ends, on Pause, Abort
    // and failure, and at every statistics tick (a connection that went quiet).
    static constexpr qint64 WriteBufferSize = 512 * 1024;
    static constexpr qint64 WriteHoldMs = 50;

    // Throws DownloadError ("RangeError") when PartCount is not positive, or what the probe's GET throws.
    void Start();
    // Throws DownloadError without a state file name.
    void Pause();
    // Throws DownloadError without a state file name, or when the state file is missing or invalid
    // ("StateFileError": more than MaxPartCount parts, a part missing or outside the document, or parts
    // that do not cover the document without gap or overlap; "ConvertError": a part number that is not
    // a number).
    void Resume();
    void Abort();
    // Ends a running transfer as failed: every part stops, and OnRequestDone reports `code` and
    // `reason` once (the owner's write failures: -1, "Cannot write file: ...").
    void Fail(int code, const QString &reason);

    // The parts' ranges as last recorded (by StartParts, Abort, a failure, or progressSegments()); none
    // once the document changed on the server.
    QVector<TPartSegment> Segments;
    // Segments with every running part's progress as of now (what Abort() would record).
    QVector<TPartSegment> progressSegments() const;

    qint64 ContentLength = 0;
    qint64 PrevReceived = 0;
    qint64 TotalCount = 0;
    qint64 PrevCount = 0;
    QDateTime StartTime;
    qint64 ElapsedMs = 0;
    double CurSpeed = 0; // bytes per millisecond (about KB/s), also for the final average
    double PercentDone = 0;
    bool Aborting = false;
    bool Pausing = false;

    // The parts held now: none before a start and soon after a successful end (a Pause or Abort after
    // that end still reports its end, as the complete parts would).
    int partCountNow() const { return int(m_parts.size()); }
    // The last Pause came before the parts were planned (before the first answer, or on a document of
    // unknown length): no state file was written, and the transfer continues only by a new Start.
    bool PausedBeforePlanning() const { return m_pausedUnplanned; }
    // Whether any part still has a request running or waiting, or a pause is still being saved.
    bool busy() const;
    // Pause() was called and its end (OnRequestDone) has not come yet, or its flush and state file are
    // still being written. Start() and Resume() must wait until this is false: the pause's worker holds
    // the partial file and may still write the state file.
    bool pauseEnding() const { return m_pauseSaving || (Pausing && !m_endReported); }

private:
    void display(const QString &msg);
    void reportStats();
    TMyHttpCli *newPart(int index);
    void copySettings(TMyHttpCli *part);
    void freeParts();
    // Parts let go of after a successful end come back from Segments, complete, for a Pause or Abort.
    void restoreReleasedParts();
    void bindPart(TMyHttpCli *part);

    void probeHeaderEnd(THttpCli *probe);
    void probeDone(THttpCli *probe, int error);
    void unknownData(TMyHttpCli *part, const char *data, qint64 len);
    void unknownDone(TMyHttpCli *part, int error);
    void planParts();
    void StartParts();
    void issuePart(TMyHttpCli *part);
    void partHeaderEnd(TMyHttpCli *part);
    void partData(TMyHttpCli *part, const char *data, qint64 len);
    // Writes the part's buffered data; false (the data dropped, DataCount unchanged) when it cannot.
    bool flushPart(TMyHttpCli *part);
    void flushAllParts();
    void partLocationChange(TMyHttpCli *part, const QString &url);
    void partDoneEvent(TMyHttpCli *part, int error);
    void partFailed(TMyHttpCli *part, int code, const QString &reason);
    void restartPart(TMyHttpCli *part);
    void fallBackToOnePart();
    void failTransfer(int code, const QString &reason);
    void CheckAllDone(int code, const QString &reason);
    void StatsTick();
    // The state file's contents for the parts as they stand, with the addresses the parts were
    // redirected to (or only the transfer's own).
    IniDocument stateDocument(bool withLocations);
    void savePauseState(std::shared_ptr<PartialFile> file, int code, const QString &reason);
    // A pause still being saved writes no state file, and leaves none behind.
    void cancelPauseSave();
    void LoadState();
    void report(int code, const QString &reason);
    int partCountFor(qint64 length, int wanted) const;

    std::vector<TMyHttpCli *> m_parts; // owned (children)
    QString m_stateFileName;
    QTimer m_statsTimer;
    QElapsedTimer m_tickClock;
    qint64 m_prevTickMs = 0;
    bool m_partsPlanned = false; // m_parts are the document's parts (not the probe)
    bool m_acceptRanges = true;
    bool m_fallbackPending = false;
    bool m_singleMode = false;
    bool m_failing = false;
    int m_failCode = 0;
    QString m_failReason;
    bool m_endReported = false;
    bool m_pausedUnplanned = false;
    bool m_wholeUnknown = false; // a 200 answer without length, fetched whole by the probe
    quint64 m_generation = 0;
    bool m_partsReleased = false; // the parts went after a successful end; Segments holds their progress
    bool m_pauseSaving = false;   // the pause's flush and state file are being written
    std::shared_future<void> m_pendingPauseSave;
    // Shared by the transfer and the worker saving its pause: an Abort sets `cancelled`, the worker
    // sets `written` once the state file stands at its name. Whichever of the two comes second
    // removes the file, so an Abort never leaves a state file behind, however the two interleave.
    struct PauseSave
    {
        std::atomic<bool> cancelled{false};
        std::atomic<bool> written{false};
        QString stateFile;
    };
    std::shared_ptr<PauseSave> m_pauseSave;
};
