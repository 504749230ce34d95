#include "tmultiparthttpdownloader.h"

#include "downloaderror.h"
#include "inifile.h"
#include "taskfiles.h"
#include "tmyhttpcli.h"

#include <QFile>
#include <QThreadPool>

#include <limits>
#include <utility>

namespace {

QString num(qint64 v)
{
    return QString::number(v);
}

} // namespace

TMultipartHttpDownloader::TMultipartHttpDownloader(QObject *parent) : QObject(parent)
{
    m_statsTimer.setInterval(1000);
    connect(&m_statsTimer, &QTimer::timeout, this, [this] {
        // Data held back on a connection that went quiet reaches the file (and the counts) here. A part
        // whose data could not be written must not take more: what follows belongs after the lost bytes.
        bool failed = false;
        const std::vector<TMyHttpCli *> parts = m_parts;
        for (TMyHttpCli *p : parts) {
            if (!flushPart(p) && !m_failing && !Aborting && !Pausing) {
                failed = true;
                p->Accepting = false;
                failTransfer(
                    -1, QStringLiteral("Cannot write file: ") +
                            (FileStream ? FileStream->errorText() : QStringLiteral("the file is closed")));
                break;
            }
        }
        if (!failed || !m_endReported)
            StatsTick();
    });
    m_tickClock.start();
}

TMultipartHttpDownloader::~TMultipartHttpDownloader()
{
    // A pause still being saved refers to this transfer until its flush has ended.
    if (m_pendingPauseSave.valid())
        m_pendingPauseSave.wait();
    freeParts();
}

void TMultipartHttpDownloader::setStateFileName(const QString &name)
{
    if (!name.isEmpty() && !name.contains(QLatin1Char('/')))
        m_stateFileName = QStringLiteral("./") + name;
    else
        m_stateFileName = name;
}

bool TMultipartHttpDownloader::busy() const
{
    if (m_pauseSaving)
        return true;
    for (const TMyHttpCli *p : m_parts)
        if (p->isBusy() || p->RetryTimer.isActive())
            return true;
    return false;
}

void TMultipartHttpDownloader::display(const QString &msg)
{
    if (OnDisplay)
        OnDisplay(this, msg);
}

void TMultipartHttpDownloader::reportStats()
{
    if (OnShowStats)
        OnShowStats(this);
}

void TMultipartHttpDownloader::copySettings(TMyHttpCli *part)
{
    part->Username = Username;
    part->Password = Password;
    part->ServerAuth = ServerAuth;
    part->Proxy = Proxy;
    part->ProxyPort = ProxyPort;
    part->SocksServer = SocksServer;
    part->SocksPort = SocksPort;
    part->SocksLevel = SocksLevel;
}

TMyHttpCli *TMultipartHttpDownloader::newPart(int index)
{
    auto *part = new TMyHttpCli(this);
    part->PartIndex = index;
    part->URL = URL;
    copySettings(part);
    connect(&part->RetryTimer, &QTimer::timeout, this, [this, part] { restartPart(part); });
    return part;
}

void TMultipartHttpDownloader::bindPart(TMyHttpCli *part)
{
    part->OnHeaderEnd = [this, part](THttpCli *) { partHeaderEnd(part); };
    part->OnDocData = [this, part](THttpCli *, const char *data, qint64 len) { partData(part, data, len); };
    part->OnLocationChange = [this, part](THttpCli *, const QString &url) { partLocationChange(part, url); };
    part->OnRequestDone = [this, part](THttpCli *, int error) { partDoneEvent(part, error); };
}

void TMultipartHttpDownloader::freeParts()
{
    for (TMyHttpCli *p : m_parts) {
        p->OnHeaderEnd = nullptr;
        p->OnDocData = nullptr;
        p->OnLocationChange = nullptr;
        p->OnRequestDone = nullptr;
        p->RetryTimer.stop();
        delete p; // takes a running request off the connection quietly
    }
    m_parts.clear();
}

void TMultipartHttpDownloader::restoreReleasedParts()
{
    // A Pause or Abort after a successful end (the task is still flushing its file) is answered as the
    // ended parts answered it: each reports at once, and a pause records them all complete, so that the
    // pause ends and a Resume finishes at once.
    if (!std::exchange(m_partsReleased, false))
        return;
    for (qsizetype k = 0; k < Segments.size(); ++k) {
        TMyHttpCli *p = newPart(int(k));
        p->StartOffset = Segments[k].BeginSize;
        p->EndOffset = Segments[k].EndSize;
        p->DataCount = Segments[k].RecSize;
        p->PartDone = true;
        bindPart(p);
        m_parts.push_back(p);
    }
}

void TMultipartHttpDownloader::report(int code, const QString &reason)
{
    m_endReported = true;
    if (code != 200 && code != 0)
        FileStream.reset();
    if (OnRequestDone)
        OnRequestDone(this, code, reason);
}

int TMultipartHttpDownloader::partCountFor(qint64 length, int wanted) const
{
    // Every part but the last asks for chunk + 1 bytes; the last one must still begin inside the
    // document.
    qint64 n = qMax(1, wanted);
    while (n > 1 && (n - 1) * (length / n + 1) >= length)
        --n;
    return int(n);
}

void TMultipartHttpDownloader::Start()
{
    if (PartCount <= 0)
        throw DownloadError(QStringLiteral("RangeError"), QStringLiteral("PartCount must be positive"));
    PartCount = qMin(PartCount, MaxPartCount);
    cancelPauseSave(); // a pause still being saved (the owner should have waited): its state is moot
    Aborting = false;
    Pausing = false;
    m_pausedUnplanned = false;
    m_wholeUnknown = false;
    m_failing = false;
    m_fallbackPending = false;
    m_singleMode = false;
    m_acceptRanges = true;
    m_partsPlanned = false;
    m_endReported = false;
    ++m_generation;
    ContentLength = 0;
    TotalCount = 0;
    PrevCount = 0;
    PrevReceived = 0;
    m_prevTickMs = m_tickClock.elapsed();
    StartTime = QDateTime::currentDateTime();
    ElapsedMs = 0;
    CurSpeed = 0;
    PercentDone = 0;
    reportStats();

    freeParts();
    m_partsReleased = false;
    TMyHttpCli *probe = newPart(0);
    m_parts.push_back(probe);
    probe->OnHeaderEnd = [this](THttpCli *c) { probeHeaderEnd(c); };
    probe->OnRequestDone = [this](THttpCli *c, int error) { probeDone(c, error); };
    probe->GetASync();
    display(QStringLiteral("GetASync"));
}

void TMultipartHttpDownloader::probeHeaderEnd(THttpCli *probe)
{
    if (probe->ContentLength() > 0) {
        display(QStringLiteral("HeaderEnd ContentLength = ") + num(probe->ContentLength()));
        display(QStringLiteral("HeaderEnd AcceptRanges = ") + probe->AcceptRanges());
        display(QStringLiteral("HeaderEnd DocName = ") + probe->DocName());
    }
    display(QStringLiteral("HeaderEnd StatusCode = ") + num(probe->StatusCode()) + QLatin1Char(' ') +
            probe->ReasonPhrase());
    if (probe->StatusCode() != 200)
        return;
    if (probe->ContentLength() <= 0) {
        // No length to split by (or an empty document): this answer is the document, fetched whole as
        // the one-request kind fetches it. Recorded segments describe some other answer.
        m_wholeUnknown = true;
        m_singleMode = true;
        Segments.clear();
        auto *part = static_cast<TMyHttpCli *>(probe);
        part->StartOffset = 0;
        part->DataCount = 0;
        part->Accepting = true;
        probe->OnDocData = [this, part](THttpCli *, const char *data, qint64 len) {
            unknownData(part, data, len);
        };
        m_statsTimer.start();
        return;
    }
    ContentLength = probe->ContentLength();
    m_acceptRanges =
        probe->AcceptRanges().trimmed().compare(QLatin1String("bytes"), Qt::CaseInsensitive) == 0;
    reportStats();
    probe->Abort(); // the parts fetch the body
}

void TMultipartHttpDownloader::unknownData(TMyHttpCli *p, const char *data, qint64 len)
{
    if (len < 1 || Pausing || Aborting || m_failing || !FileStream)
        return;
    if (p->WriteBuffer.isEmpty())
        p->WriteBufferAge.start();
    p->WriteBuffer.append(data, len);
    if ((p->WriteBuffer.size() >= WriteBufferSize || p->WriteBufferAge.elapsed() >= WriteHoldMs) &&
        !flushPart(p))
        failTransfer(-1, QStringLiteral("Cannot write file: ") + FileStream->errorText());
}

void TMultipartHttpDownloader::unknownDone(TMyHttpCli *p, int error)
{
    m_statsTimer.stop();
    const bool written = flushPart(p);
    p->PartDone = true;
    p->WriteBuffer = QByteArray(); // see partDoneEvent
    if (Aborting) {
        report(503, QStringLiteral("Transfert aborted"));
    } else if (Pausing) {
        report(204,
               QStringLiteral("Transfert paused")); // nothing to resume from: the next start begins again
    } else if (m_failing || !written) {
        report(m_failing ? m_failCode : -1,
               m_failing ? m_failReason
                         : QStringLiteral("Cannot write file: ") +
                               (FileStream ? FileStream->errorText() : QStringLiteral("the file is closed")));
    } else if (error != 0) {
        display(QStringLiteral("ErrorCode = ") + num(error));
        report(error, QStringLiteral("Download failed"));
    } else {
        // The whole answer is there: its length is what arrived.
        ContentLength = p->DataCount;
        p->EndOffset = ContentLength;
        Segments = {{0, ContentLength, 0, ContentLength}};
        m_partsPlanned = true;
        CheckAllDone(200, QStringLiteral("OK"));
    }
}

void TMultipartHttpDownloader::probeDone(THttpCli *probe, int error)
{
    if (m_wholeUnknown) {
        auto *part = static_cast<TMyHttpCli *>(probe);
        if (error == 0 && !Aborting && !Pausing && !m_failing) {
            flushPart(part);
            ContentLength = part->DataCount; // shown as the document's size
        }
        display(QStringLiteral("GetASyncRequestDone"));
        unknownDone(part, error);
        return;
    }
    display(QStringLiteral("GetASyncRequestDone"));
    if (Aborting) {
        report(503, QStringLiteral("Transfert aborted"));
    } else if (m_failing) {
        report(m_failCode, m_failReason);
    } else if (ContentLength > 0) {
        // The probe has ended for good: a Pause or Abort before the parts start is answered by
        // StartParts alone, so the end is reported once.
        probe->OnRequestDone = nullptr;
        // Posted: the probe's event must have returned before the parts replace it.
        QMetaObject::invokeMethod(
            this,
            [this, gen = m_generation] {
                if (gen == m_generation)
                    StartParts();
            },
            Qt::QueuedConnection);
    } else if (Pausing) {
        report(204, QStringLiteral("Transfert paused"));
    } else if (error != 0) {
        display(QStringLiteral("ErrorCode = ") + num(error));
        report(error, QStringLiteral("Download failed"));
    } else {
        display(QStringLiteral("StatusCode = ") + num(probe->StatusCode()) + QLatin1Char(' ') +
                probe->ReasonPhrase());
        report(probe->StatusCode(), probe->ReasonPhrase());
    }
}

bool SegmentsCoverDocument(const QVector<TPartSegment> &segments, qint64 length)
{
    if (segments.isEmpty() || segments.size() > TMultipartHttpDownloader::MaxPartCount || length <= 0)
        return false;
    qint64 next = 0;
    for (qsizetype k = 0; k < segments.size(); ++k) {
        const TPartSegment &s = segments[k];
        const bool last = k == segments.size() - 1;
        if (s.BeginSize != next || s.RecSize < 0 || s.EndSize < s.BeginSize - 1 ||
            (last ? s.EndSize != length : s.EndSize >= length - 1) ||
            s.RecSize > qMin(s.EndSize, length - 1) - s.BeginSize + 1)
            return false;
        if (!last) // the last one may end at the largest length there is
            next = s.EndSize + 1;
    }
    return true;
}

void TMultipartHttpDownloader::planParts()
{
    const qint64 length = ContentLength;
    // Recorded segments are used only when they describe this document: ranges in order, inside it, and
    // the last one ending at its length.
    bool usable = SegmentsCoverDocument(Segments, length);
    if (usable && !m_acceptRanges &&
        (Segments.size() != 1 || Segments[0].BeginSize + Segments[0].RecSize != 0))
        usable = false; // continuing needs ranges; fetch it all again
    if (!usable)
        Segments.clear();

    PrevReceived = 0;
    int n;
    if (!Segments.isEmpty()) {
        PartCount = int(Segments.size());
        n = PartCount;
        for (const TPartSegment &s : Segments)
            PrevReceived += s.RecSize;
    } else {
        n = m_acceptRanges ? partCountFor(length, PartCount) : 1;
        m_singleMode = n == 1;
    }
    const qint64 chunk = length / n;

    freeParts();
    const bool fresh = Segments.isEmpty();
    qint64 s = 0;
    for (int i = 0; i < n; ++i) {
        TMyHttpCli *p = newPart(i);
        if (!fresh) {
            p->StartOffset = Segments[i].BeginSize + Segments[i].RecSize;
            p->EndOffset = Segments[i].EndSize;
        } else {
            p->StartOffset = s;
            p->EndOffset = i == n - 1 ? length : s + chunk;
            Segments.append({i, 0, p->StartOffset, p->EndOffset});
        }
        p->DataCount = 0;
        p->PartDone = false;
        bindPart(p);
        m_parts.push_back(p);
        s += chunk + 1;
    }
    m_partsPlanned = true;
}

void TMultipartHttpDownloader::StartParts()
{
    if (Aborting) {
        if (!m_endReported)
            report(503, QStringLiteral("Transfert aborted"));
        return;
    }
    planParts();
    if (Pausing) {
        m_pausedUnplanned = false; // planned now: the state file below is what Resume continues from
        for (TMyHttpCli *p : m_parts)
            p->PartDone = true;
        CheckAllDone(204, QStringLiteral("Transfert paused"));
        return;
    }
    const std::vector<TMyHttpCli *> parts = m_parts;
    for (TMyHttpCli *p : parts) {
        if (OnProgressAddSegment)
            OnProgressAddSegment(this, p->StartOffset, p->EndOffset - p->StartOffset, p->StartOffset);
        if (p->complete(ContentLength))
            p->PartDone = true; // nothing left to ask for
        else
            issuePart(p);
    }
    m_statsTimer.start();
    display(QStringLiteral("GetASync"));
    CheckAllDone(200, QStringLiteral("OK"));
}

void TMultipartHttpDownloader::issuePart(TMyHttpCli *p)
{
    copySettings(p);
    flushPart(p); // normally written already when the last request ended; the range starts after it
    const qint64 pos = p->StartOffset + p->DataCount;
    // A part that is the whole document asks for it plainly, which servers without ranges honour too.
    if (pos == 0 && p->lastByte(ContentLength) == ContentLength - 1) {
        p->ContentRangeBegin.clear();
        p->ContentRangeEnd.clear();
    } else {
        p->ContentRangeBegin = num(pos);
        p->ContentRangeEnd = num(p->EndOffset);
    }
    p->PartDone = false;
    p->Accepting = false;
    p->DataCountAtRequest = p->DataCount;
    p->GetASync();
}

void TMultipartHttpDownloader::partHeaderEnd(TMyHttpCli *p)
{
    const qint64 pos = p->StartOffset + p->DataCount;
    const int status = p->StatusCode();
    // The document is not the one probed any more (it grew or shrank on the server): its bytes would be
    // joined to the others' as if it were, so the transfer ends.
    const qint64 stated = status == 206 ? p->ContentRangeTotal() : status == 200 ? p->ContentLength() : -1;
    if (stated >= 0 && stated != ContentLength) {
        p->Accepting = false;
        display(QStringLiteral("Part ") + num(p->PartIndex) + QStringLiteral(": the document is now ") +
                num(stated) + QStringLiteral(" bytes, it was ") + num(ContentLength));
        Segments.clear(); // what the parts received is of no version a later start could continue
        failTransfer(-1, QStringLiteral("The document changed on the server"));
        p->Abort();
        return;
    }
    if (status == 206) {
        p->Accepting = p->ContentRangeStart() == pos;
        if (!p->Accepting)
            p->Abort();
    } else if (status == 200 && pos == 0) {
        p->Accepting = true; // the whole document from byte 0: the part keeps its own range of it
    } else if (status == 200) {
        // The server ignores ranges: this body begins at byte 0, not at the part's place.
        p->Accepting = false;
        if (!m_fallbackPending && !Aborting && !Pausing) {
            m_fallbackPending = true;
            QMetaObject::invokeMethod(
                this,
                [this, gen = m_generation] {
                    if (gen == m_generation)
                        fallBackToOnePart();
                },
                Qt::QueuedConnection);
        }
        p->Abort();
    } else {
        p->Accepting = false; // an error page is not document data
    }
}

void TMultipartHttpDownloader::partData(TMyHttpCli *p, const char *data, qint64 len)
{
    if (len < 1 || Pausing || Aborting || m_failing || !p->Accepting || !FileStream)
        return;
    const qint64 take = qMin(len, p->length(ContentLength) - p->DataCount - p->WriteBuffer.size());
    if (take > 0) {
        bool written = p->WriteBuffer.size() + take <= WriteBufferSize || flushPart(p);
        if (written) {
            if (p->WriteBuffer.capacity() < WriteBufferSize)
                p->WriteBuffer.reserve(WriteBufferSize);
            if (p->WriteBuffer.isEmpty())
                p->WriteBufferAge.start();
            p->WriteBuffer.append(data, take);
            if (p->WriteBuffer.size() >= WriteBufferSize || p->WriteBufferAge.elapsed() >= WriteHoldMs)
                written = flushPart(p);
        }
        if (!written) {
            p->Accepting = false;
            failTransfer(-1, QStringLiteral("Cannot write file: ") + FileStream->errorText());
            return;
        }
    }
    if (take < len) {
        // The rest of this answer belongs to other parts (a whole-document answer to part 0).
        p->Accepting = false;
        p->Abort();
    }
}

bool TMultipartHttpDownloader::flushPart(TMyHttpCli *p)
{
    const qint64 n = p->WriteBuffer.size();
    if (n == 0)
        return true;
    const bool ok =
        FileStream && FileStream->writeAt(p->StartOffset + p->DataCount, p->WriteBuffer.constData(), n);
    p->WriteBuffer.resize(0); // keeps its capacity for the next block
    if (!ok)
        return false;
    p->DataCount += n;
    TotalCount += n;
    if (OnProgressSetPosition)
        OnProgressSetPosition(this, p->PartIndex, p->StartOffset + p->DataCount);
    return true;
}

void TMultipartHttpDownloader::flushAllParts()
{
    // Only where the parts take no more data (pausing, aborting, failing). What cannot be written is
    // dropped: DataCount still says what is in the file, and it is fetched again.
    for (TMyHttpCli *p : m_parts)
        flushPart(p);
}

void TMultipartHttpDownloader::partLocationChange(TMyHttpCli *, const QString &url)
{
    // libcurl keeps the request's range across the redirection.
    display(QStringLiteral("LocationChange = ") + url);
}

void TMultipartHttpDownloader::partDoneEvent(TMyHttpCli *p, int error)
{
    const bool written = flushPart(p);
    p->PartDone = true;
    // The request's buffer goes with it (a retry takes a new one): a finished task stays in the list
    // for the whole run, and ten parts kept 5 MiB of buffers each.
    p->WriteBuffer = QByteArray();
    p->RetryTimer.stop();
    if (!written && !Aborting && !Pausing && !m_failing) {
        p->Accepting = false;
        failTransfer(-1, QStringLiteral("Cannot write file: ") +
                             (FileStream ? FileStream->errorText() : QStringLiteral("the file is closed")));
        return;
    }
    const QString prefix = QStringLiteral("Download done index = ") + num(p->PartIndex);
    if (Aborting) {
        display(prefix + QStringLiteral(" Aborted"));
        CheckAllDone(503, QStringLiteral("Transfert aborted"));
    } else if (Pausing) {
        display(prefix + QStringLiteral(" Paused"));
        CheckAllDone(204, QStringLiteral("Transfert paused"));
    } else if (m_failing) {
        CheckAllDone(m_failCode, m_failReason);
    } else if (m_fallbackPending) {
        return; // the transfer goes on in one part
    } else if (p->complete(ContentLength)) {
        display(prefix + QStringLiteral(" OK"));
        CheckAllDone(200, QStringLiteral("OK"));
    } else if (error != 0 && error != THttpCli::AbortedError) {
        display(prefix + QStringLiteral("  ErrorCode = ") + num(error));
        partFailed(p, error, p->ErrorText());
    } else if (p->StatusCode() != 200 && p->StatusCode() != 206) {
        display(prefix + QStringLiteral("  Status = ") + num(p->StatusCode()));
        partFailed(p, p->StatusCode(), p->ReasonPhrase());
    } else if (error == THttpCli::AbortedError) {
        display(prefix + QStringLiteral("  Status = ") + num(p->StatusCode()));
        partFailed(p, p->StatusCode(), QStringLiteral("Unexpected Content-Range"));
    } else {
        display(prefix + QStringLiteral("  ErrorCode = 18"));
        partFailed(p, 18, QStringLiteral("Connection closed before the part was complete"));
    }
}

void TMultipartHttpDownloader::partFailed(TMyHttpCli *p, int code, const QString &reason)
{
    if (p->DataCount > p->DataCountAtRequest) {
        p->Failures = 0;
        restartPart(p);
        return;
    }
    ++p->Failures;
    if (p->Failures >= MaxRetries) {
        failTransfer(code, reason);
        return;
    }
    p->PartDone = false;
    // Doubled in 64 bits and held within what a timer takes: a long first pause (vireo-cli's
    // --retry-delay) doubled a dozen times no longer wraps to a negative time that never fires.
    const qint64 doubled = qint64(qMax(0, RetryDelayMs)) << qBound(0, p->Failures - 1, 16);
    const int delay = int(qMin<qint64>(doubled, std::numeric_limits<int>::max()));
    display(QStringLiteral("Waiting %1 ms before part %2").arg(delay).arg(p->PartIndex));
    p->RetryTimer.start(delay);
}

void TMultipartHttpDownloader::restartPart(TMyHttpCli *p)
{
    display(QStringLiteral("Restarting ") + num(p->PartIndex));
    if (OnProgressSetPosition)
        OnProgressSetPosition(this, p->PartIndex, p->StartOffset + p->DataCount);
    issuePart(p);
}

void TMultipartHttpDownloader::fallBackToOnePart()
{
    m_fallbackPending = false;
    if (Aborting || Pausing || m_failing)
        return;
    display(QStringLiteral("Ranges not honoured: one part"));
    freeParts();
    m_singleMode = true;
    m_acceptRanges = false;
    Segments = {{0, 0, 0, ContentLength}};
    PrevReceived = 0;
    TotalCount = 0;
    PrevCount = 0;
    PartCount = 1;
    TMyHttpCli *p = newPart(0);
    p->StartOffset = 0;
    p->EndOffset = ContentLength;
    bindPart(p);
    m_parts.push_back(p);
    m_partsPlanned = true;
    if (OnProgressAddSegment)
        OnProgressAddSegment(this, 0, ContentLength, 0);
    issuePart(p);
}

void TMultipartHttpDownloader::Fail(int code, const QString &reason)
{
    if (!m_endReported && !Aborting && !Pausing)
        failTransfer(code, reason);
}

void TMultipartHttpDownloader::failTransfer(int code, const QString &reason)
{
    if (m_failing)
        return;
    m_failing = true;
    m_failCode = code;
    m_failReason = reason;
    flushAllParts();
    Segments = progressSegments();
    const std::vector<TMyHttpCli *> parts = m_parts;
    for (TMyHttpCli *p : parts) {
        if (p->RetryTimer.isActive()) {
            p->RetryTimer.stop();
            p->PartDone = true;
        } else if (p->isBusy()) {
            p->Abort();
        }
    }
    CheckAllDone(code, reason);
}

void TMultipartHttpDownloader::CheckAllDone(int code, const QString &reason)
{
    for (const TMyHttpCli *p : m_parts)
        if (!p->PartDone)
            return;
    if (m_endReported)
        return;
    // While a pause is being saved its worker reports the end. Another end now (a continuation's
    // check posted before the pause, parts that were all complete) would start a second save, whose
    // state file could land after a resume had read and deleted the first one. Only an Abort
    // overtakes the save.
    if (m_pauseSaving && !Aborting)
        return;
    if (code == 200) {
        for (const TMyHttpCli *p : m_parts)
            if (!p->complete(ContentLength))
                return; // not every byte is there: never reported as done
        if (FileStream && FileStream->size() > ContentLength)
            FileStream->truncate(ContentLength); // an older, longer file was continued
    }
    std::shared_ptr<PartialFile> file = FileStream; // StatsTick lets go of it
    m_statsTimer.stop();
    StatsTick();
    display(QStringLiteral("All done"));
    // A pause that an Abort (a removal, the exit) overtook leaves no state file: the exit records the
    // segment file, and a removal deletes the task's files.
    if (Pausing && !Aborting) {
        savePauseState(std::move(file), code, reason);
        return;
    }
    report(code, reason);
    if (code == 200 || code == 0) {
        // A finished task stays in the list for the whole run: its parts go once the end has been
        // handled, their progress kept in Segments (what progressSegments() gives from then on).
        QMetaObject::invokeMethod(
            this,
            [this, gen = m_generation] {
                if (gen == m_generation && m_endReported && !busy()) {
                    Segments = progressSegments();
                    freeParts();
                    m_partsReleased = true;
                }
            },
            Qt::QueuedConnection);
    }
}

void TMultipartHttpDownloader::savePauseState(std::shared_ptr<PartialFile> file, int code,
                                              const QString &reason)
{
    // The state file may only record data that is on the disk: the partial file is flushed and closed
    // first, and the state file written after that, both on the shared flush pool, so the event loop
    // never waits for the disk. The pause ends (OnRequestDone) when both are done; a flush, close or
    // save that fails ends it as a write failure, with no state file claiming the data.
    // An Abort meanwhile wants no state file either (see CheckAllDone).
    IniDocument doc = stateDocument(true);
    QString tooLarge;
    if (doc.toBytes().size() > MaxTaskFileBytes) {
        // Addresses a server redirected the parts to can be long enough to make a file the resume
        // would refuse: the parts start from the task's own address again instead.
        doc = stateDocument(false);
        if (doc.toBytes().size() > MaxTaskFileBytes)
            tooLarge = QStringLiteral("the state file would be larger than %1 bytes").arg(MaxTaskFileBytes);
    }
    const quint64 generation = m_generation;
    m_pauseSaving = true;
    m_pauseSave = std::make_shared<PauseSave>();
    m_pauseSave->stateFile = m_stateFileName;
    auto done = std::make_shared<std::promise<void>>();
    m_pendingPauseSave = done->get_future().share();
    PartialFile::syncPool().start([this, file = std::move(file), doc, generation, done, code, reason,
                                   tooLarge, save = m_pauseSave]() mutable {
        const QString &stateFile = save->stateFile;
        QString error;
        bool ok = true;
        if (file) {
            // Closed here, and its close checked: the transfer and its owner have let go of it.
            ok = file->sync() && file->close();
            error = file->errorText();
            file.reset();
        }
        if (ok && !tooLarge.isEmpty()) {
            ok = false;
            error = QStringLiteral("%1: %2").arg(stateFile, tooLarge);
        }
        if (ok && !save->cancelled) {
            if (SaveTaskFile(doc, stateFile, &error)) {
                save->written = true;
                if (save->cancelled) // the Abort came while it was being written (see cancelPauseSave)
                    QFile::remove(stateFile);
            } else {
                ok = false;
                error = QStringLiteral("%1: %2").arg(stateFile, error);
            }
        }
        // Posted before the promise is kept: the destructor waits for the promise, so the transfer
        // still exists here, and one destroyed later drops the posted call with it.
        QMetaObject::invokeMethod(
            this,
            [this, generation, ok, error, code, reason, save] {
                if (save != m_pauseSave)
                    return; // a later save is the one that ends the pause
                m_pauseSaving = false;
                if (generation != m_generation) {
                    // A later run: a pause of that run whose parts all stopped meanwhile was held
                    // back by this save (CheckAllDone) and is saved now.
                    if (Pausing && !Aborting && !m_endReported)
                        CheckAllDone(204, QStringLiteral("Transfert paused"));
                    return;
                }
                if (m_endReported)
                    return;
                if (save->cancelled)
                    report(503, QStringLiteral("Transfert aborted"));
                else if (ok)
                    report(code, reason);
                else
                    report(-1, QStringLiteral("Cannot write file: ") + error);
            },
            Qt::QueuedConnection);
        done->set_value();
    });
}

void TMultipartHttpDownloader::cancelPauseSave()
{
    if (!m_pauseSaving || !m_pauseSave)
        return;
    // Either the worker sees the flag before it has written the file (and writes none, or removes
    // it), or the file is written already and goes here.
    m_pauseSave->cancelled = true;
    if (m_pauseSave->written)
        QFile::remove(m_pauseSave->stateFile);
}

void TMultipartHttpDownloader::StatsTick()
{
    bool all = true;
    for (const TMyHttpCli *p : m_parts)
        all = all && p->PartDone;
    const qint64 t = m_tickClock.elapsed();
    const qint64 dt = t - m_prevTickMs;
    CurSpeed = dt > 0 ? qMax<qint64>(0, TotalCount - PrevCount) / double(dt) : 0.0;
    ElapsedMs = StartTime.msecsTo(QDateTime::currentDateTime());
    PercentDone =
        ContentLength > 0 ? qBound(0.0, (PrevReceived + TotalCount) * 100.0 / ContentLength, 100.0) : 0.0;
    reportStats();
    m_prevTickMs = t;
    PrevCount = TotalCount;
    if (all) {
        m_statsTimer.stop();
        CurSpeed = ElapsedMs > 0 ? TotalCount / double(ElapsedMs) : 0.0;
        reportStats();
        FileStream.reset();
        display(QStringLiteral("Done"));
    }
}

QVector<TPartSegment> TMultipartHttpDownloader::progressSegments() const
{
    QVector<TPartSegment> out = Segments;
    if (!m_partsPlanned || out.size() != qsizetype(m_parts.size()))
        return out; // still probing: nothing of the parts to record
    for (qsizetype i = 0; i < out.size(); ++i) {
        const TMyHttpCli *p = m_parts[size_t(i)];
        out[i].RecSize = qMax<qint64>(0, p->StartOffset + p->DataCount - out[i].BeginSize);
    }
    return out;
}

void TMultipartHttpDownloader::Pause()
{
    if (m_stateFileName.isEmpty())
        throw DownloadError(QStringLiteral("DownloadError"),
                            QStringLiteral("TMultipartHttpDownloader.Pause: No file name specified"));
    restoreReleasedParts();
    Pausing = true;
    m_pausedUnplanned = !m_partsPlanned;
    m_endReported = false;
    flushAllParts();
    const std::vector<TMyHttpCli *> parts = m_parts;
    for (TMyHttpCli *p : parts) {
        p->RetryTimer.stop();
        p->Abort();
    }
}

void TMultipartHttpDownloader::Abort()
{
    cancelPauseSave();
    restoreReleasedParts();
    Aborting = true;
    m_endReported = false;
    flushAllParts();
    Segments = progressSegments();
    const std::vector<TMyHttpCli *> parts = m_parts;
    for (TMyHttpCli *p : parts) {
        p->RetryTimer.stop();
        p->Abort();
    }
}

IniDocument TMultipartHttpDownloader::stateDocument(bool withLocations)
{
    // Sections of its own are rewritten, others kept; what stands at the name but is no regular file is
    // replaced, never read or written through.
    IniDocument doc;
    ReadTaskFile(m_stateFileName, doc, QStringLiteral("the state file"));
    for (const QString &section : doc.sections())
        if (section.startsWith(QLatin1String("PART_")) ||
            section.compare(QLatin1String("GLOBAL"), Qt::CaseInsensitive) == 0)
            doc.eraseSection(section);
    doc.writeString(QStringLiteral("GLOBAL"), QStringLiteral("Url"), URL);
    doc.writeInteger(QStringLiteral("GLOBAL"), QStringLiteral("ContentLength"), ContentLength);
    doc.writeInteger(QStringLiteral("GLOBAL"), QStringLiteral("PartCount"), qint64(m_parts.size()));
    for (TMyHttpCli *p : m_parts) {
        const QString section = QStringLiteral("PART_") + num(p->PartIndex);
        doc.writeInteger(section, QStringLiteral("StartOffset"), p->StartOffset);
        doc.writeInteger(section, QStringLiteral("EndOffset"), p->EndOffset);
        doc.writeInteger(section, QStringLiteral("DataCount"), p->DataCount);
        doc.writeString(section, QStringLiteral("URL"),
                        !withLocations || p->Location().isEmpty() ? p->URL : p->Location());
        p->PartDone = p->complete(ContentLength);
    }
    return doc;
}

void TMultipartHttpDownloader::LoadState()
{
    freeParts();
    m_partsReleased = false;
    m_partsPlanned = false;
    TotalCount = 0;
    const auto bad = [this](const QString &why) {
        return DownloadError(QStringLiteral("StateFileError"),
                             QStringLiteral("%1: %2").arg(m_stateFileName, why));
    };
    IniDocument doc;
    QString why;
    if (ReadTaskFile(m_stateFileName, doc, QStringLiteral("the state file"), &why) != TaskFileRead::Read)
        throw bad(why);
    ContentLength = doc.readInt64(QStringLiteral("GLOBAL"), QStringLiteral("ContentLength"), 0);
    URL = doc.readString(QStringLiteral("GLOBAL"), QStringLiteral("Url"));
    const int count = doc.readInteger(QStringLiteral("GLOBAL"), QStringLiteral("PartCount"), 1);
    if (count < 0 || count > MaxPartCount)
        throw bad(QStringLiteral("invalid part count %1").arg(count));
    if ((count == 0) != (ContentLength == 0) || ContentLength < 0)
        throw bad(QStringLiteral("the parts do not cover the document"));
    PartCount = count;
    std::vector<TMyHttpCli *> parts(size_t(count), nullptr);
    const auto fail = [&parts](const DownloadError &e) {
        for (TMyHttpCli *p : parts)
            delete p;
        return e;
    };
    for (const QString &section : doc.sections()) {
        if (!section.startsWith(QLatin1String("PART_")))
            continue;
        bool ok = false;
        const QString text = section.mid(5, 8);
        const int n = text.toInt(&ok);
        if (!ok)
            throw fail(DownloadError(QStringLiteral("ConvertError"),
                                     QStringLiteral("'%1' is not a valid integer value").arg(text)));
        if (n < 0 || n >= count)
            throw fail(bad(QStringLiteral("part %1 is not below the part count").arg(n)));
        if (parts[size_t(n)])
            continue; // the first of duplicate sections wins
        TMyHttpCli *p = newPart(n);
        p->StartOffset = doc.readInt64(section, QStringLiteral("StartOffset"), 0);
        p->EndOffset = doc.readInt64(section, QStringLiteral("EndOffset"), 0);
        p->DataCount = doc.readInt64(section, QStringLiteral("DataCount"), 0);
        p->URL = doc.readString(section, QStringLiteral("URL"));
        parts[size_t(n)] = p;
        if (p->StartOffset < 0 || p->DataCount < 0 || p->EndOffset < p->StartOffset - 1 ||
            p->EndOffset > ContentLength || p->URL.isEmpty())
            throw fail(bad(QStringLiteral("part %1 is not a valid range").arg(n)));
    }
    for (int n = 0; n < count; ++n)
        if (!parts[size_t(n)])
            throw fail(bad(QStringLiteral("part %1 is missing").arg(n)));
    // What the state file says was received must be in the partial file; a shorter file would leave
    // a hole of zeros in the finished one.
    if (FileStream) {
        qint64 recordedEnd = 0;
        for (const TMyHttpCli *p : parts)
            if (p->DataCount > 0)
                recordedEnd =
                    qMax(recordedEnd, p->StartOffset + qMin(p->DataCount, p->length(ContentLength)));
        if (FileStream->size() < recordedEnd)
            throw fail(bad(QStringLiteral("the partial file holds less than recorded")));
    }

    // The parts must cover the document without gap or overlap. A part continued from a recorded
    // segment begins where its data stopped; the segments of this run vouch for what lies before.
    bool aligned = Segments.size() == qsizetype(count);
    for (int n = 0; aligned && n < count; ++n)
        aligned = Segments[n].EndSize == parts[size_t(n)]->EndOffset &&
                  Segments[n].BeginSize <= parts[size_t(n)]->StartOffset;
    qint64 next = 0;
    for (int n = 0; n < count; ++n) {
        const TMyHttpCli *p = parts[size_t(n)];
        const qint64 begin = aligned ? Segments[n].BeginSize : p->StartOffset;
        const bool last = n == count - 1;
        if (begin != next || (last ? p->EndOffset < ContentLength - 1 : p->EndOffset >= ContentLength - 1))
            throw fail(bad(QStringLiteral("the parts do not cover the document (part %1)").arg(n)));
        if (!last) // the last one may end at the largest length there is
            next = p->EndOffset + 1;
    }
    if (!aligned) {
        Segments.clear();
        for (const TMyHttpCli *p : parts)
            Segments.append({p->PartIndex, 0, p->StartOffset, p->EndOffset});
    }

    for (TMyHttpCli *p : parts) {
        p->DataCount = qMin(p->DataCount, p->length(ContentLength));
        bindPart(p);
        TotalCount += p->DataCount;
        m_parts.push_back(p);
    }
    m_partsPlanned = true;
    PrevCount = TotalCount;
    m_prevTickMs = m_tickClock.elapsed();
    StartTime = QDateTime::currentDateTime();
    ElapsedMs = 0;
    QFile::remove(m_stateFileName);
}

void TMultipartHttpDownloader::Resume()
{
    if (m_stateFileName.isEmpty())
        throw DownloadError(QStringLiteral("DownloadError"),
                            QStringLiteral("TMultipartHttpDownloader.Resume: No file name specified"));
    Aborting = false;
    Pausing = false;
    m_pausedUnplanned = false;
    m_wholeUnknown = false;
    m_failing = false;
    m_fallbackPending = false;
    m_endReported = false;
    ++m_generation;
    LoadState();
    if (m_parts.empty() && FileStream)
        FileStream->truncate(0); // a document of no bytes
    const std::vector<TMyHttpCli *> parts = m_parts;
    for (TMyHttpCli *p : parts) {
        copySettings(p);
        const qint64 pos = p->StartOffset + p->DataCount;
        display(QStringLiteral("Resuming %1 Offset=%2 DataCount=%3")
                    .arg(p->PartIndex)
                    .arg(pos)
                    .arg(p->DataCount));
        if (OnProgressAddSegment)
            OnProgressAddSegment(this, pos, p->EndOffset - p->StartOffset, p->StartOffset);
        if (p->complete(ContentLength))
            p->PartDone = true;
        else
            issuePart(p);
    }
    m_statsTimer.start();
    if (!busy()) {
        // Reported from the event loop, so the caller has finished its own bookkeeping first.
        const int code = m_parts.empty() ? 0 : 200;
        QMetaObject::invokeMethod(
            this,
            [this, code, gen = m_generation] {
                if (gen == m_generation)
                    CheckAllDone(code, QStringLiteral("OK"));
            },
            Qt::QueuedConnection);
    }
}
