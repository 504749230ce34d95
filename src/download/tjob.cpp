#include "tjob.h"

#include "downloaderror.h"
#include "finalfile.h"
#include "helpers.h"
#include "inifile.h"
#include "lang.h"
#include "nameclaims.h"
#include "taskfiles.h"
#include "thttpcli.h"
#include "tjobrow.h"
#include "windowmessage.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

QString msgText(const char *key, const char *def)
{
    return GetLangText(QStringLiteral("Message"), QString::fromLatin1(key), QString::fromLatin1(def));
}

QString withDecimalPoint(QString text)
{
    const QString point = QLocale::system().decimalPoint();
    if (point != QLatin1String("."))
        text.replace(QLatin1Char('.'), point);
    return text;
}

QString className(const std::exception &e)
{
    if (const auto *d = dynamic_cast<const DownloadError *>(&e))
        return d->className();
    return QStringLiteral("Exception");
}

QString messageOf(const std::exception &e)
{
    if (const auto *d = dynamic_cast<const DownloadError *>(&e))
        return d->message();
    return QString::fromLocal8Bit(e.what());
}

// Writes the segment file: one section per part, in order. Any thread.
void writeSegmentFile(const QVector<TPartSegment> &segments, const QString &path)
{
    if (segments.isEmpty())
        return;
    IniDocument doc;
    for (qsizetype k = 0; k < segments.size(); ++k) {
        const QString section = QStringLiteral("Job") + QString::number(k);
        doc.writeInteger(section, QStringLiteral("Index"), k);
        doc.writeInteger(section, QStringLiteral("RecSize"), segments[k].RecSize);
        doc.writeInteger(section, QStringLiteral("BeginSize"), segments[k].BeginSize);
        doc.writeInteger(section, QStringLiteral("EndSize"), segments[k].EndSize);
    }
    SaveTaskFile(doc, path); // replaces a link planted at the name, never writes through it
}

// Whether anything (a dangling symbolic link included) stands at the path.
bool pathTaken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

QString TJob::sizeText(qint64 bytes)
{
    return withDecimalPoint(QString::asprintf("%.2f MB", double(qMax<qint64>(0, bytes)) / 1024 / 1024));
}

QString TJob::progressText(double percent)
{
    return withDecimalPoint(QString::asprintf("%3.1f", qBound(0.0, percent, 100.0))) + QLatin1Char('%');
}

QString TJob::speedText(double kbPerSecond)
{
    return withDecimalPoint(QString::asprintf("%6.2f", qMax(0.0, kbPerSecond))) + QStringLiteral(" KB/s");
}

TJob::TJob(QObject *parent) : QObject(parent)
{
    Transfer = new TMultipartHttpDownloader(this);
    Transfer->OnDisplay = [this](TMultipartHttpDownloader *, const QString &msg) { TransferDisplay(msg); };
    Transfer->OnRequestDone = [this](TMultipartHttpDownloader *, int code, const QString &reason) {
        TransferDone(code, reason);
    };
    Transfer->OnShowStats = [this](TMultipartHttpDownloader *) { TransferStats(); };
    Transfer->OnProgressAddSegment = [](TMultipartHttpDownloader *, qint64, qint64, qint64) {};
    Transfer->OnProgressSetPosition = [](TMultipartHttpDownloader *, int, qint64) {};

    HttpCli = new THttpCli(this);
    HttpCli->OnDocBegin = [this](THttpCli *) { DocBegin(); };
    HttpCli->OnDocData = [this](THttpCli *, const char *data, qint64 len) { DocData(data, len); };
    HttpCli->OnDocEnd = [this](THttpCli *) { DocEnd(); };

    StallTimer.setInterval(1000);
    connect(&StallTimer, &QTimer::timeout, this, &TJob::StallCheck);
    connect(&m_segmentTimer, &QTimer::timeout, this, &TJob::segmentSaveTick);
}

TJob::~TJob()
{
    if (Active) {
        if (wholeFile())
            HttpCli->Abort();
        else
            Transfer->Abort();
    }
    waitForPendingSync(); // its tasks post to the job
    // The owned clients go before the job's members they report to.
    Transfer->OnRequestDone = nullptr;
    HttpCli->OnRequestDone = nullptr;
    delete Transfer;
    delete HttpCli;
    if (ListItem)
        ListItem->deleteRow();
    if (Claims)
        Claims->release(this);
}

void TJob::AddLog(const QString &text)
{
    Log.append(text);
}

void TJob::SetState(TJobState state)
{
    State = state;
    if (ListItem) {
        switch (state) {
        case Downloading:
            ListItem->setStateImage(1);
            Active = true;
            break;
        case Idle:
            ListItem->setStateImage(2);
            Active = false;
            break;
        case Stopped:
            ListItem->setStateImage(2);
            Active = true;
            AddLog(msgText("DownStop", "Stop download"));
            break;
        case Waiting:
            ListItem->setStateImage(5);
            Active = false;
            break;
        case Failed:
            ListItem->setStateImage(3);
            Active = false;
            AddLog(msgText("DownFail", "Download failed") + QStringLiteral(" error code:") +
                   QString::number(StatusCode) + QStringLiteral(" Reason:") + Reason);
            break;
        case Done:
            ListItem->setStateImage(4);
            Active = false;
            break;
        }
    }
    if (state == Downloading) {
        LastCount = 0;
        LastChange = QDateTime::currentDateTime();
        if (StallLimitSeconds > 0)
            StallTimer.start();
        if (!wholeFile() && SegmentSaveIntervalMs > 0)
            m_segmentTimer.start(SegmentSaveIntervalMs);
    } else {
        StallTimer.stop();
        m_segmentTimer.stop();
        ++m_saveGeneration;
    }
    emit stateChanged(this);
}

void TJob::DeleteListItem()
{
    if (ListItem) {
        TJobRow *row = ListItem;
        ListItem = nullptr;
        row->deleteRow();
    }
}

bool TJob::heldByOther(const QString &fileName) const
{
    return Claims && Claims->heldByOther(Item.SaveDir + fileName, this);
}

void TJob::claimName()
{
    if (Claims)
        Claims->claim(this, FullPath);
}

void TJob::MakeUniqueName()
{
    if (pathTaken(Item.SaveDir + Item.FileName) || heldByOther(Item.FileName))
        Item.FileName = freeNumberedName();
    FullPath = Item.SaveDir + Item.FileName;
    claimName();
}

void TJob::MakeUniquePartialName()
{
    if (pathTaken(Item.SaveDir + Item.FileName + QStringLiteral(".bkd")) || heldByOther(Item.FileName))
        Item.FileName = freeNumberedName();
    FullPath = Item.SaveDir + Item.FileName;
    claimName();
}

QString TJob::freeNumberedName() const
{
    // "(n)" + the name, from n = 1, until neither the final nor the partial file of the candidate
    // exists and no other listed task holds it; the candidate is cut so that its own files fit the
    // file system.
    for (int n = 1;; ++n) {
        const QString candidate = FitFileName(QStringLiteral("(%1)").arg(n) + Item.FileName);
        if (!pathTaken(Item.SaveDir + candidate) &&
            !pathTaken(Item.SaveDir + candidate + QStringLiteral(".bkd")) && !heldByOther(candidate))
            return candidate;
    }
}

bool TJob::RenameToFinalName(QString *error) const
{
    const QString final = Item.SaveDir + Item.FileName;
    const QString partial = final + QStringLiteral(".bkd");
    const QByteArray from = QFile::encodeName(partial);
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    struct stat st;
    if (::lstat(from.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail(QStringLiteral("the partial file \"%1\" is missing or not a regular file").arg(partial));
    // Never over a file that stands at the final name: it is someone else's.
    const int err = RenameNoReplace(partial, final);
    if (err == 0)
        return true;
    if (err == EEXIST)
        return fail(QStringLiteral("\"%1\" exists already").arg(final));
    return fail(
        QStringLiteral("cannot rename \"%1\": %2").arg(partial, QString::fromLocal8Bit(std::strerror(err))));
}

void TJob::LoadSegments()
{
    // Only a regular file of a sane size is read, through the descriptor that was checked: a pipe
    // planted under the name would block the reading for ever, a link is not followed out of the
    // folder, and a huge file is not loaded whole. Such a file is ignored (the task starts again) and
    // the log says why.
    IniDocument doc;
    QString why;
    const TaskFileRead read = ReadTaskFile(segmentPath(), doc, QStringLiteral("the segment file"), &why);
    if (read != TaskFileRead::Read) {
        if (read != TaskFileRead::Missing)
            AddLog(QStringLiteral("%1 ignored: %2").arg(segmentPath(), why));
        return;
    }
    const qsizetype count = doc.sections().size();
    if (count > TMultipartHttpDownloader::MaxPartCount)
        return; // not a file of this program: the task starts again
    for (qsizetype k = 0; k < count; ++k) {
        const QString section = QStringLiteral("Job") + QString::number(k);
        TPartSegment s;
        s.Index = qint32(k);
        s.RecSize = doc.readInt64(section, QStringLiteral("RecSize"), 0);
        s.BeginSize = doc.readInt64(section, QStringLiteral("BeginSize"), 0);
        s.EndSize = doc.readInt64(section, QStringLiteral("EndSize"), 0);
        Transfer->Segments.append(s);
    }
}

void TJob::KeepFinishedData()
{
    if (wholeFile())
        return;
    const QVector<TPartSegment> segments = Transfer->progressSegments();
    if (!SegmentsCoverDocument(segments, Transfer->ContentLength))
        return;
    m_files.post([segments, path = segmentPath()] { writeSegmentFile(segments, path); });
}

void TJob::SaveSegments()
{
    SaveSegments(Transfer->Segments);
}

void TJob::SaveSegments(const QVector<TPartSegment> &segments)
{
    if (segments.isEmpty())
        return;
    writeSegmentFile(segments, segmentPath());
    m_lastSaved = segments;
}

void TJob::ApplyConnection()
{
    if (Connection.AuthType != httpAuthNone) {
        Transfer->Username = Connection.UserName;
        Transfer->Password = Connection.Password;
        Transfer->ServerAuth = THttpAuthType(Connection.AuthType);
    } else {
        Transfer->Username.clear();
        Transfer->Password.clear();
        Transfer->ServerAuth = httpAuthNone;
    }
    Transfer->Proxy.clear();
    Transfer->ProxyPort.clear();
    Transfer->SocksServer.clear();
    Transfer->SocksPort.clear();
    Transfer->SocksLevel.clear();
    if (Connection.ProxyKind == 1) {
        Transfer->Proxy = Connection.ProxyHost;
        Transfer->ProxyPort = Connection.ProxyPort;
    } else if (Connection.ProxyKind != 0) {
        Transfer->SocksServer = Connection.ProxyHost;
        Transfer->SocksPort = Connection.ProxyPort;
        Transfer->SocksLevel = QStringLiteral("5");
    }
}

void TJob::failStart(const std::exception &e)
{
    SetState(Failed);
    Reason = messageOf(e);
    AddLog(QStringLiteral("Unable to start download. ") + className(e) + QStringLiteral(": ") + messageOf(e));
}

bool TJob::openPartial()
{
    waitForPendingSync(); // the job's own flush may still hold the file
    QString p = partialPath();
    const QFileInfo info(p);
    bool existing = info.exists() && !Transfer->Segments.isEmpty() && SiteKind != 1;
    qint64 recordedEnd = 0;
    for (const TPartSegment &s : Transfer->Segments)
        if (s.RecSize > 0) // not checked yet: a damaged file may hold any value
            recordedEnd = qMax(recordedEnd, s.BeginSize < 0 || s.BeginSize > LLONG_MAX - s.RecSize
                                                ? LLONG_MAX
                                                : s.BeginSize + s.RecSize);
    // A link or anything but a regular file is not taken over and not passed by either: opening it
    // fails below and the task says why.
    if (info.isFile() && !info.isSymLink() && IsFileInUse(p)) {
        MakeUniquePartialName();
        p = partialPath();
        existing = false;
        if (ListItem)
            ListItem->setCellText(TJobRow::File, Item.FileName);
    }
    // A file made anew holds nothing of what recorded segments describe.
    if (!existing)
        Transfer->Segments.clear();
    try {
        m_stream = PartialFile::open(p, existing ? PartialFile::OpenExisting : PartialFile::Create);
    } catch (const std::exception &e) {
        failStart(e);
        return false;
    }
    // Recorded data the opened file does not reach (cut by a copy or by hand, or another file put at
    // the name since it was looked at) is not there: start again rather than finish with a hole of
    // zeros. Judged by the descriptor, not by the name.
    if (existing && m_stream->size() < recordedEnd) {
        Transfer->Segments.clear();
        m_stream->truncate(0);
    }
    OwnedPartial = p;
    return true;
}

void TJob::Start()
{
    if (State == Downloading)
        return;
    if (!wholeFile() && Transfer->pauseEnding()) {
        // Opening the partial file now would find it held by the pause's worker and move the task to
        // a new name, from byte 0.
        m_afterPause = AfterPause::Start;
        return;
    }
    m_afterPause = AfterPause::Nothing;
    if (wholeFile())
        StartSingle();
    else
        StartMultipart();
}

void TJob::StartMultipart()
{
    m_endPosted = false;
    MakeUniqueName();
    Transfer->Segments.clear();
    m_lastSaved.clear();
    if (ListItem) {
        ListItem->setCellText(TJobRow::File, Item.FileName);
        ListItem->setCellText(TJobRow::Type, Item.FileExt);
    }
    LoadSegments();
    Transfer->URL = Item.URL;
    Transfer->PartCount = 10;
    if (!openPartial())
        return;
    Transfer->setStateFileName(partialPath() + QStringLiteral(".Status"));
    Transfer->FileStream = m_stream;
    ApplyConnection();
    SetState(Downloading);
    try {
        Transfer->Start();
    } catch (const std::exception &e) {
        Transfer->FileStream.reset();
        m_stream.reset();
        failStart(e);
        return;
    }
    logStart();
}

void TJob::StartSingle()
{
    HttpCli->OnRequestDone = [this](THttpCli *, int error) { HttpRequestDone(error); };
    m_writeFailed = false;
    m_endPosted = false;
    Received = 0;
    ContentLength = 0;
    MakeUniqueName();
    Transfer->Segments.clear();
    if (ListItem) {
        ListItem->setCellText(TJobRow::File, Item.FileName);
        ListItem->setCellText(TJobRow::Type, Item.FileExt);
    }
    LoadSegments();
    HttpCli->URL = Item.URL;
    // The whole document is written from the start of the file, so an old partial file is emptied.
    Transfer->Segments.clear();
    if (!openPartial())
        return;
    ApplyConnection();
    SetState(Downloading);
    try {
        HttpCli->GetASync();
    } catch (const std::exception &e) {
        m_stream.reset();
        failStart(e);
        return;
    }
    logStart();
}

void TJob::logStart()
{
    // The long time format names the time zone, which only a time with a date has.
    const QLocale locale = QLocale::system();
    AddLog(msgText("DownloadStart", "Start Download at") + QLatin1Char(' ') +
           locale.toString(QDateTime::currentDateTime(), locale.timeFormat(QLocale::LongFormat)));
}

void TJob::TransferDisplay(const QString &msg)
{
    if (msg != QLatin1String("GetASyncRequestDone"))
        return;
    // A document of unknown length shows what has arrived.
    const qint64 size = Transfer->ContentLength > 0 ? Transfer->ContentLength : Transfer->TotalCount;
    if (ListItem)
        ListItem->setCellText(TJobRow::Size, sizeText(size));
    Item.Size = size;
}

void TJob::TransferStats()
{
    if (!ListItem)
        return;
    if (Transfer->ContentLength <= 0 && Transfer->TotalCount > 0)
        ListItem->setCellText(TJobRow::Size, sizeText(Transfer->TotalCount));
    ListItem->setCellText(TJobRow::Progress, progressText(Transfer->PercentDone));
    ListItem->setCellText(TJobRow::Speed, speedText(Transfer->CurSpeed));
}

void TJob::TransferDone(int errorCode, const QString &reason)
{
    Transfer->FileStream.reset();
    std::shared_ptr<PartialFile> file = std::move(m_stream);
    if (errorCode == 200 && file) {
        finishAfterSync(std::move(file), reason);
        return;
    }
    StatusCode = errorCode;
    Reason = reason;
    if ((State == Stopped || State == Waiting) && !Removing) {
        // The end of a pause (a paused task queued by the Start command while all places were taken
        // is Waiting). When its data or state file did not reach the disk there is nothing to continue
        // from: the task fails with that write failure (a new start uses the segment file). A Resume
        // or Start given while the pause was being saved follows now.
        const AfterPause after = std::exchange(m_afterPause, AfterPause::Nothing);
        if (errorCode == -1) {
            SetState(Failed);
            Finish();
        } else if (after == AfterPause::Resume) {
            Resume();
        } else if (after == AfterPause::Start) {
            Start();
        }
        return;
    }
    if (errorCode == 200)
        removeSegmentFile();
    else if (errorCode != 0 && State == Downloading && Active && !Removing)
        keepFailedProgress(std::move(file));
    CheckResult();
}

void TJob::keepFailedProgress(std::shared_ptr<PartialFile> file)
{
    // What a failed transfer received is kept for the next start, as a stop keeps it: the segment file
    // records the parts' progress once the data has reached the disk (where the flush fails, the last
    // segments known to be there stay). A transfer that recorded nothing of this document (a failed
    // first request, a document that changed on the server) leaves the segment file as it was.
    const QVector<TPartSegment> segments = Transfer->Segments;
    bool received = false;
    for (const TPartSegment &s : segments)
        received = received || s.RecSize > 0;
    if (!received || !SegmentsCoverDocument(segments, Transfer->ContentLength))
        return;
    recordAfterFlush(std::move(file), segments);
}

void TJob::recordAfterFlush(std::shared_ptr<PartialFile> file, const QVector<TPartSegment> &segments)
{
    // The segment file may only say what is on the disk: the data is flushed first, and where that
    // fails the last segments known to be there are kept. Both on the flush pool, after the job's
    // earlier file work.
    m_files.post([file = std::move(file), partial = partialPath(), segmentFile = segmentPath(), segments,
                  lastSaved = m_lastSaved]() mutable {
        QString error;
        const bool synced = file ? file->sync() : PartialFile::syncPath(partial, &error);
        file.reset();
        writeSegmentFile(synced ? segments : lastSaved, segmentFile);
    });
    m_lastSaved.clear(); // not known to be written any more
}

void TJob::finishAfterSync(std::shared_ptr<PartialFile> file, const QString &reason)
{
    // Done is reported only for data on the disk: the file is flushed and closed off the event loop,
    // and the end follows when that has worked.
    // It runs after every segment-file write posted before it, so none of those lands after the end.
    const quint64 generation = m_saveGeneration;
    m_files.post([this, file = std::move(file), generation, reason]() mutable {
        const bool ok = file->sync() && file->close();
        const QString error = file->errorText();
        file.reset(); // the lock is gone before anyone waiting hears of the end
        // The job's destructor waits for its file work, so the job still exists here, and a job
        // destroyed later drops the posted call with it.
        QMetaObject::invokeMethod(
            this,
            [this, ok, error, generation, reason] {
                if (generation != m_saveGeneration || State != Downloading || Removing)
                    return; // paused or removed meanwhile: that end has been handled
                if (ok) {
                    StatusCode = 200;
                    Reason = reason;
                    removeSegmentFile();
                    // A pause's state file that no resume read (the task was started again after
                    // it) describes nothing any more.
                    if (!wholeFile())
                        QFile::remove(partialPath() + QStringLiteral(".Status"));
                } else {
                    StatusCode = -1;
                    Reason = QStringLiteral("Cannot write file: ") + error;
                }
                CheckResult();
            },
            Qt::QueuedConnection);
    });
}

void TJob::waitForPendingSync()
{
    m_files.wait();
}

bool TJob::WaitForFiles(QDeadlineTimer deadline)
{
    return m_files.wait(deadline);
}

void TJob::DocBegin()
{
    StartTick.start();
    StartTime = QDateTime::currentDateTime();
    ContentLength = HttpCli->ContentLength();
    Received = 0;
    if (ListItem)
        ListItem->setCellText(TJobRow::Size, sizeText(ContentLength));
    Item.Size = ContentLength;
}

void TJob::DocData(const char *data, qint64 len)
{
    // Only the document itself goes into the file, not an error page.
    if (!m_stream || HttpCli->StatusCode() != 200)
        return;
    if (!m_stream->writeAt(Received, data, len)) {
        m_writeFailed = true;
        m_writeError = QStringLiteral("Cannot write file: ") + m_stream->errorText();
        HttpCli->Abort();
        return;
    }
    Received += len;
    if (!ListItem)
        return;
    if (ContentLength < 0)
        ListItem->setCellText(TJobRow::Size, sizeText(Received));
    ElapsedMs = StartTick.elapsed(); // started with StartTime; no time-zone lookup for every block
    Percent = ContentLength > 0 ? double(Received) * 100 / double(ContentLength) : 0;
    ListItem->setCellText(TJobRow::Progress, progressText(Percent));
    const qint64 ms = StartTick.elapsed();
    ListItem->setCellText(TJobRow::Speed,
                          speedText(ms > 0 ? (double(Received) / 1024) / (double(ms) / 1000) : 0));
}

void TJob::DocEnd()
{
    std::shared_ptr<PartialFile> file = std::move(m_stream);
    if (HttpCli->StatusCode() == 200 && file) {
        file->truncate(Received);
        finishAfterSync(std::move(file), HttpCli->ReasonPhrase());
        return;
    }
    StatusCode = HttpCli->StatusCode();
    Reason = HttpCli->ReasonPhrase();
    CheckResult();
}

void TJob::HttpRequestDone(int error)
{
    if (!m_stream)
        return; // DocEnd has handled the end
    HttpCli->OnRequestDone = nullptr;
    m_stream.reset();
    if (State == Stopped)
        return; // a pause: the task waits for Resume
    if (State == Failed && !Removing)
        return; // failed already (a time-out)
    if (m_writeFailed) {
        StatusCode = -1;
        Reason = m_writeError;
    } else {
        StatusCode = error;
        // A transport failure says what went wrong; an HTTP answer gives its reason phrase.
        Reason =
            error != 0 && !HttpCli->ErrorText().isEmpty() ? HttpCli->ErrorText() : HttpCli->ReasonPhrase();
    }
    if (error == 200 || error == 0)
        removeSegmentFile();
    if (Received == 0 || ContentLength == 0) {
        SetState(Failed);
        Finish();
    } else {
        CheckResult();
    }
}

void TJob::CheckResult()
{
    if (State == Stopped)
        return;
    // A task that has failed already (a time-out) is not judged again by its transfer's late end.
    if (State == Failed && !Removing)
        return;
    StallTimer.stop();
    if (StatusCode != 200 && StatusCode != 0 && !Removing)
        SetState(Failed);
    Finish();
}

void TJob::Finish()
{
    Active = false;
    StallTimer.stop();
    m_segmentTimer.stop();
    ++m_saveGeneration;
    if (Removing) {
        m_removed = true;
        DeleteListItem();
        removeSegmentFile();
        postEnd(1);
        return;
    }
    if (State != Failed) {
        State = Done;
        postEnd(0);
        emit stateChanged(this);
    }
}

void TJob::postEnd(int what)
{
    if (m_endPosted)
        return; // every end is reported once, however many ends the transfer reports
    m_endPosted = true;
    if (MainWnd)
        postWindowMessage(MainWnd, WindowMessage::WM_DOWNJOBEND, JobIndex, what);
}

void TJob::removeSegmentFile()
{
    QFile::remove(segmentPath());
    // A periodic write still queued would put it back: it goes again after that.
    if (!m_files.idle())
        m_files.post([path = segmentPath()] { QFile::remove(path); });
}

void TJob::Resume()
{
    if (wholeFile() || Transfer->PausedBeforePlanning()) {
        // A transfer that never planned its parts has no state to continue from: it starts again.
        Start();
    } else if (Transfer->pauseEnding()) {
        // The pause is still flushing the file and writing its state: the task continues once that
        // is done (TransferDone), without waiting for the disk here.
        m_afterPause = AfterPause::Resume;
        return;
    } else {
        m_afterPause = AfterPause::Nothing;
        m_endPosted = false;
        Transfer->setStateFileName(partialPath() + QStringLiteral(".Status"));
        waitForPendingSync();
        try {
            m_stream = PartialFile::open(partialPath(), PartialFile::OpenExisting);
            Transfer->FileStream = m_stream;
            ApplyConnection();
            Transfer->Resume();
            SetState(Downloading);
        } catch (const std::exception &e) {
            Transfer->FileStream.reset();
            m_stream.reset();
            AddLog(msgText("ResumeFail", "Unable to resume download.") + QLatin1Char(' ') + className(e) +
                   QStringLiteral(": ") + messageOf(e));
            // The failure line keeps the code and reason of the last end; the error is the reason after.
            SetState(Failed);
            Reason = messageOf(e);
        }
    }
    AddLog(msgText("DownResume", "DownResume"));
}

void TJob::Pause()
{
    SetState(Stopped);
    if (wholeFile()) {
        HttpCli->Abort();
        m_stream.reset();
    } else {
        // The transfer keeps the file until it has flushed it for its state file.
        m_stream.reset();
        Transfer->Pause();
    }
}

void TJob::StopAndSave()
{
    StopAndSaveInBackground();
    waitForPendingSync();
}

void TJob::StopAndSaveInBackground()
{
    m_afterPause = AfterPause::Nothing;
    if (!Active)
        return;
    Active = false;
    m_segmentTimer.stop();
    ++m_saveGeneration;
    std::shared_ptr<PartialFile> file = m_stream;
    if (wholeFile()) {
        HttpCli->Abort();
        m_stream.reset();
    } else {
        Transfer->Abort();
        Transfer->FileStream.reset();
        m_stream.reset();
    }
    if (Removing || wholeFile())
        return;
    recordAfterFlush(std::move(file), Transfer->Segments);
}

void TJob::Remove()
{
    Removing = true;
    StallTimer.stop();
    // Nothing here waits for the disk: a flush or a pause's save still running ends on its own, and
    // a removed task keeps no state file.
    if (State == Downloading) {
        StopAndSaveInBackground();
        // The transfer's end completes the removal (CheckResult, Finish); an idle transfer has none.
        if (!m_removed)
            Finish();
    } else if (State == Stopped) {
        StopAndSaveInBackground();
        Finish();
    } else {
        // A paused task queued again (Waiting) may still be saving its pause: that save leaves no
        // state file behind the removal.
        if (!wholeFile() && Transfer->pauseEnding())
            Transfer->Abort();
        m_afterPause = AfterPause::Nothing;
        if (!m_removed)
            Finish();
    }
}

void TJob::StallCheck()
{
    if (!Active || State != Downloading)
        return;
    const qint64 count = wholeFile() ? Received : Transfer->TotalCount;
    if (count != LastCount) {
        LastCount = count;
        LastChange = QDateTime::currentDateTime();
        return;
    }
    if (LastChange.secsTo(QDateTime::currentDateTime()) > StallLimitSeconds) {
        AddLog(msgText("DownTimeOut", "Download overtime."));
        Reason = msgText("DownTimeOut", "Download overtime.");
        StatusCode = 0;
        SetState(Failed);
        Active = true; // so that StopAndSave stops the transfer and keeps the segments
        StopAndSaveInBackground();
        StallTimer.stop();
    }
}

void TJob::segmentSaveTick()
{
    if (State != Downloading || !Active || m_segmentSavePending)
        return; // the previous save is still on its way
    const QVector<TPartSegment> segments = Transfer->progressSegments();
    std::shared_ptr<PartialFile> file = Transfer->FileStream;
    if (segments.isEmpty() || segments == m_lastSaved || !file)
        return;
    const quint64 generation = m_saveGeneration;
    // The data must be on the disk before the segment file says it is there. The flush and then the
    // segment file's write run off the event loop, so neither the transfer nor the window waits for
    // the disk. A flush that fails is a write failure, and no segment file claims the data.
    m_segmentSavePending = true;
    m_files.post([this, file = std::move(file), segments, generation, segmentFile = segmentPath()]() mutable {
        const bool synced = file->sync();
        const QString error = file->errorText();
        file.reset();
        if (synced)
            writeSegmentFile(segments, segmentFile);
        QMetaObject::invokeMethod(
            this,
            [this, segments, generation, synced, error] {
                m_segmentSavePending = false;
                if (synced)
                    m_lastSaved = segments;
                if (generation != m_saveGeneration || State != Downloading || !Active)
                    return;
                if (!synced)
                    Transfer->Fail(-1, QStringLiteral("Cannot write file: ") + error);
            },
            Qt::QueuedConnection);
    });
}
