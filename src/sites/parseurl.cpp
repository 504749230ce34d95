/*
 * Runs a site-search crawler. Start raises the busy flag, calls the before-parse handler and
 * launches a TParseThread, whose runWorker runs ParsePages: it fetches each result page, matches
 * the profile's search pattern and reports every new play address, with its resolved media
 * address, through the handlers. The worker stores its error and posts a finish notice carrying
 * the run serial to FinishReceiver; on the receiver's thread the worker is then joined and deleted
 * and Finish is called. Stop, Abort and the cancel flag share atomics with the worker, the setters
 * take effect only while idle, and m_urlMutex guards the search address and the last error.
 */
#include "parseurl.h"

#include "helpers.h"
#include "parsethread.h"
#include "perlregex.h"
#include "siteprofile.h"
#include "textcodec.h"
#include "windowmessage.h"

#include <QHash>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QTimer>

#include <chrono>
#include <stdexcept>

namespace {

// Compiled patterns, shared by every crawler and thread; each user matches on its own copy.
PerlRegex compiledSitePattern(const QString &pattern)
{
    // The cache is keyed by the pattern text and never evicted; a pattern is compiled only on its
    // first request.
    static QMutex mutex;
    static QHash<QString, PerlRegex> cache;
    QMutexLocker locker(&mutex);
    auto it = cache.find(pattern);
    if (it == cache.end())
        it = cache.insert(pattern, PerlRegex(pattern, PerlRegex::SitePattern));
    return it.value();
}

// An address as it travels: the blanks and control characters that a keyword may have brought into
// it cannot stand in a request line, so they travel percent-encoded. Everything else is sent as written.
QString wireAddress(const QString &address)
{
    // Every code unit up to 0x20 (space and the C0 controls), and 0x7F, becomes an upper-case %XX:
    // a space gives "%20" and a tab "%09". '%' itself and characters above 0x7F pass unchanged.
    QString out;
    out.reserve(address.size());
    for (const QChar ch : address) {
        const char16_t c = ch.unicode();
        if (c <= 0x20 || c == 0x7F)
            out += QStringLiteral("%%1").arg(int(c), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += ch;
    }
    return out;
}

QString fetchText(const QString &address, const std::atomic<bool> &cancel)
{
    return GetPageText(wireAddress(address), &cancel);
}

QString fetchBody(const QString &address, const std::atomic<bool> &cancel)
{
    return GetPageBody(wireAddress(address), &cancel);
}

} // namespace

// Created on the thread that constructs the crawler, so customEvent runs on that thread. It reacts
// only to CrawlerFinish, whose wParam carries the run serial.
class TParseURL::FinishReceiver : public QObject
{
public:
    explicit FinishReceiver(TParseURL *owner) : m_owner(owner) {}

protected:
    void customEvent(QEvent *event) override
    {
        if (int(event->type()) == WindowMessage::CrawlerFinish)
            m_owner->onFinishNotice(quint64(static_cast<WindowMessageEvent *>(event)->wParam()));
    }

private:
    TParseURL *m_owner;
};

// m_profile is built from m_curWebSite, so m_curWebSite must be declared before m_profile in the
// class for this to read its initial value.
TParseURL::TParseURL(QObject *parent)
    : QObject(parent), m_receiver(new FinishReceiver(this)), m_profile(SiteProfilePtr(m_curWebSite))
{}

TParseURL::~TParseURL()
{
    // Stop joins the worker first, so no notice can be posted to the receiver after it is deleted.
    Stop();
    delete m_receiver; // drops a finish notice still queued for it
}

void TParseURL::Stop()
{
    // m_stopping silences every handler and ends the page loop; m_cancel cuts fetches and pattern
    // searches short. m_aborted is raised only during a run.
    m_stopping.store(true);
    m_cancel.store(true);
    if (Busy())
        m_aborted.store(true);
    if (!m_worker || QThread::currentThread() == m_worker)
        return; // on the worker itself: the run ends on its own, and its notice finishes it quietly
    m_worker->wait();
    delete m_worker;
    m_worker = nullptr;
    // Busy is cleared without Finish, so the after-parse handler is not called. A notice still
    // queued is dropped by onFinishNotice, because m_worker is now null.
    m_busy.store(false);
}

// Like every setter here, ignored during a run, so the worker reads settings that cannot change
// under it.
void TParseURL::setPageCount(int count)
{
    if (!Busy())
        m_pageCount = count;
}

QString TParseURL::SearchURL() const
{
    QMutexLocker locker(&m_urlMutex);
    return m_searchURL;
}

// Only the search address needs the mutex, because the worker rewrites it after every page while
// SearchURL may be read from another thread.
void TParseURL::setSearchURL(const QString &url)
{
    if (Busy())
        return;
    QMutexLocker locker(&m_urlMutex);
    m_searchURL = url;
}

void TParseURL::setCurWebSite(TWebSite site)
{
    if (Busy())
        return;
    m_curWebSite = site;
    m_profile = SiteProfilePtr(site);
}

void TParseURL::setSiteProfile(TSiteProfilePtr profile)
{
    // A null profile is ignored. A profile that names a built-in site also sets m_curWebSite,
    // which each match reports; otherwise the previous site stays.
    if (Busy() || !profile)
        return;
    if (profile->site)
        m_curWebSite = *profile->site;
    m_profile = std::move(profile);
}

void TParseURL::setKeyWord(const QString &keyWord)
{
    if (!Busy())
        m_keyWord = keyWord;
}

void TParseURL::setThreadPriority(QThread::Priority priority)
{
    if (!Busy())
        m_threadPriority = priority;
}

QString TParseURL::LastRunError() const
{
    QMutexLocker locker(&m_urlMutex);
    return m_lastRunError;
}

void TParseURL::Start()
{
    if (Busy())
        return;
    m_busy.store(true);
    m_aborted.store(false);
    m_stopping.store(false);
    m_cancel.store(false);
    // The new serial makes onFinishNotice discard any notice from an earlier run, and clearing
    // m_seen makes duplicate filtering apply per run.
    ++m_runSerial;
    m_seen.clear();
    {
        QMutexLocker locker(&m_urlMutex);
        m_lastRunError.clear();
    }
    // The before-parse handler runs on the caller's thread, before the worker exists.
    DoBeforeParse();
    try {
        m_worker = new TParseThread(this);
        m_worker->start(m_threadPriority);
        // A thread that neither runs nor has finished did not start. The failure path calls
        // Finish, so the handlers see a complete run, and then rethrows to the caller.
        if (!m_worker->isRunning() && !m_worker->isFinished())
            throw std::runtime_error("cannot start the search worker thread");
    } catch (...) {
        delete m_worker;
        m_worker = nullptr;
        Finish();
        throw;
    }
}

// Unlike Stop, this neither waits nor silences handlers. The flag is read by matchPass,
// GetDownloadURL and FetchPage; ParsePages itself tests only m_stopping.
void TParseURL::Abort()
{
    if (Busy())
        m_aborted.store(true);
}

void TParseURL::runWorker()
{
    QString error;
    // Every exception is caught here so that none leaves the thread; the error stays empty on
    // success.
    try {
        ParsePages();
    } catch (const std::exception &e) {
        error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    {
        QMutexLocker locker(&m_urlMutex);
        m_lastRunError = error;
    }
    // This is the worker's last step: the error is stored before the notice, so the receiver's
    // thread can already read it.
    postWindowMessage(m_receiver, WindowMessage::CrawlerFinish, qintptr(m_runSerial));
}

void TParseURL::onFinishNotice(quint64 runSerial)
{
    if (!m_worker || runSerial != m_runSerial)
        return; // a run that Stop has ended already
    // When the notice arrives early, this check is repeated every 2 ms on the receiver's thread
    // until the worker has finished; the wait below then returns at once.
    if (!m_worker->isFinished()) {
        // The notice was the worker's last act, but a worker at idle priority may wait long for the
        // processor to return from it: look again shortly instead of holding this thread meanwhile.
        QTimer::singleShot(2, m_receiver, [this, runSerial] { onFinishNotice(runSerial); });
        return;
    }
    m_worker->wait();
    delete m_worker;
    m_worker = nullptr;
    Finish();
}

void TParseURL::Finish()
{
    // The handler runs while Busy() is still true, so setters called from inside it are ignored.
    DoAfterParse();
    m_busy.store(false);
}

void TParseURL::ParsePages()
{
    const TSiteProfilePtr keep = m_profile; // the run's rules, whatever is installed meanwhile
    const TSiteProfile &profile = *keep;
    // Pages are numbered from 1; a page count of zero or less fetches nothing.
    for (int page = 1; page <= m_pageCount; ++page) {
        if (m_stopping.load())
            return;
        {
            // The handlers run under m_lock, which serializes them with any other holder of that
            // lock.
            QMutexLocker locker(&m_lock);
            DoGetHtml();
        }
        const QString url = SearchURL();
        QString text = fetchText(url, m_cancel);
        if (text.isEmpty())
            text = fetchBody(url, m_cancel);
        // An empty page, after both fetch ways have been tried, sets error type 1, calls the fail
        // handler and ends the run.
        if (text.isEmpty()) {
            m_errorType.store(1);
            DoGetFail();
            break;
        }
        {
            QMutexLocker locker(&m_lock);
            DoParse(page);
        }
        // The extra first-page pass runs before the search pass, and its result is not counted.
        if (page == 1 && !profile.firstPagePattern.isEmpty())
            matchPass(profile, text, true);
        // A page without a match, or a profile without a search pattern, sets error type 2, but
        // the loop goes on to the next page.
        if (!matchPass(profile, text, false)) {
            m_errorType.store(2);
            DoGetFail();
        }
        // The next address is built from the profile, the current address, the keyword and the
        // page number, and is stored under the mutex for the next turn and for SearchURL.
        const QString next = NextSearchURL(profile, url, m_keyWord, page);
        QMutexLocker locker(&m_urlMutex);
        m_searchURL = next;
    }
}

bool TParseURL::matchPass(const TSiteProfile &profile, const QString &text, bool firstPagePass)
{
    const QString &pattern = firstPagePass ? profile.firstPagePattern : profile.searchPattern;
    // An empty pattern counts as no match, which ParsePages reports as a failed page.
    if (pattern.isEmpty())
        return false;
    const TGroupMeaning &groups = firstPagePass ? profile.firstPageGroups : profile.groups;
    PerlRegex re = compiledSitePattern(pattern);
    re.setCancelFlag(&m_cancel); // Stop and destruction do not wait for a long search either
    if (!re.exec(text))
        return false;
    // m_parseData is reset for each match. A group number of the profile that is zero or above
    // lastGroup fills nothing, so its field stays empty.
    do {
        if (m_aborted.load())
            break;
        m_parseData = TParseData();
        m_parseData.WebSite = m_curWebSite;
        const int last = re.lastGroup();
        for (int i = 1; i <= last; ++i) {
            if (i == groups.titleGroup)
                m_parseData.Title = CleanHtmlText(re.group(i));
            if (i == groups.descriptionGroup)
                m_parseData.Description = CleanHtmlText(re.group(i));
            // The play group triggers a synchronous fetch of the play page to find its media
            // address, so each match with a play address can cost one page fetch.
            if (i == groups.playGroup) {
                m_parseData.PlayURL = groups.playPrefix + re.group(i);
                m_parseData.DownloadURL = GetDownloadURL(
                    ExpandAddressTemplate(groups.resolvePage, QString(), QString(), m_parseData.PlayURL));
            }
        }
        // A play address already reported ends the first-page pass at once; the search pass skips
        // it and goes on with the next match.
        if (isSeen(m_parseData.PlayURL)) {
            if (firstPagePass)
                break;
        } else {
            QMutexLocker locker(&m_lock);
            DoParseMatch();
        }
    } while (re.execNext());
    return true;
}

bool TParseURL::isSeen(const QString &playURL) const
{
    // A linear, case-insensitive search over the addresses reported in this run.
    for (const QString &seen : m_seen)
        if (seen.compare(playURL, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString TParseURL::GetDownloadURL(const QString &pageURL)
{
    // An aborted or cancelled lookup returns "" without calling the fail handler; only an empty
    // fetched page calls it.
    if (m_aborted.load() || m_cancel.load())
        return QString();
    const QString text = FetchPage(pageURL);
    if (text.isEmpty()) {
        DoGetFail();
        return QString();
    }
    return MatchDownloadURL(pageURL, text);
}

QString TParseURL::FetchPage(const QString &pageURL)
{
    if (m_aborted.load() || m_cancel.load())
        return QString();

    QString address = pageURL;
    QString text;
    // Addresses containing this host are fetched with fetchBody first; in both branches an empty
    // answer falls back to fetchBody.
    if (pageURL.contains(Sites::FlvcdHost)) {
        // The service caches its answers by address; eight fresh digits make every query new.
        const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
        QRandomGenerator rng(quint32(now) ^ quint32(quint64(now) >> 32));
        address += QLatin1Char('&');
        for (int i = 0; i < 8; ++i)
            address += QLatin1Char(char('0' + rng.bounded(9)));
        text = fetchBody(address, m_cancel);
    } else {
        text = fetchText(address, m_cancel);
    }
    if (text.isEmpty())
        text = fetchBody(address, m_cancel);
    return text;
}

QString TParseURL::MatchDownloadURL(const QString &pageURL, const QString &text)
{
    // Holding the shared pointer keeps the rules alive for the whole match, even if another
    // profile is installed meanwhile.
    const TSiteProfilePtr keep = m_profile;
    const TSiteProfile &profile = *keep;
    if (profile.downloadPattern.isEmpty())
        return QString();
    PerlRegex re = compiledSitePattern(profile.downloadPattern);
    re.setCancelFlag(&m_cancel);
    // Only the first match of the download pattern is used.
    if (!re.exec(text))
        return QString();

    QString result, key, folder, file;
    const int last = re.lastGroup();
    for (int i = 1; i <= last; ++i) {
        const QString g = re.group(i);
        switch (profile.resolveRule) {
        case TResolveRule::ReturnGroup:
            if (i == profile.resolveGroup)
                return profile.resolvePrefix + g;
            break;
        case TResolveRule::MetacafeKey:
            // Three escapes are decoded, in this order: "%3A", "%2F", then "%25". So "%253A"
            // becomes "%3A" and not ":".
            if (i == 1) {
                result = trimBlanks(g);
                result.replace(QLatin1String("%3A"), QLatin1String(":"));
                result.replace(QLatin1String("%2F"), QLatin1String("/"));
                result.replace(QLatin1String("%25"), QLatin1String("%"));
            } else if (i == 2) {
                key = trimBlanks(g);
            }
            break;
        // Group 1 gives the file name and group 2 the folder: for groups "abc" and "12" the result
        // is BreakMediaBase + "/dnet/media/12/abc.flv".
        case TResolveRule::BreakPath:
            if (i == 1)
                file = g + QLatin1String(".flv");
            else if (i == 2)
                folder = g + QLatin1Char('/');
            break;
        // The path is cut just after its last '/' before "/thumbs/" and joined with the page's
        // identifier: "h/x/thumbs/1.jpg" becomes "h/x/" + id + ".flv". Every group overwrites
        // result, so the last group decides.
        case TResolveRule::MyVideoThumbnail: {
            result = g;
            const qsizetype at = result.indexOf(QLatin1String("/thumbs/"));
            if (at >= 0)
                result = result.left(at + 1) + GetMyVideoID(pageURL) + QLatin1String(".flv");
            break;
        }
        case TResolveRule::LastGroup:
        case TResolveRule::None:
            // The last group wins, even when it is empty.
            result = g;
            break;
        }
    }
    // With no groups at all, the joining rules still build their address from empty parts.
    switch (profile.resolveRule) {
    case TResolveRule::MetacafeKey:
        return result + QLatin1String("?__gda__=") + key;
    case TResolveRule::BreakPath:
        return Sites::BreakMediaBase + QLatin1String("/dnet/media/") + folder + file;
    case TResolveRule::ReturnGroup:
        return QString(); // the pattern's address group did not take part
    default:
        return result;
    }
}

QString TParseURL::GetMyVideoID(const QString &pageURL)
{
    // The greedy ".*" picks the last "/watch/". The digits must be followed by '/', or the result
    // is ""; with "/watch//" the result is empty too.
    PerlRegex re = compiledSitePattern(QStringLiteral(R"(https?://.*/watch/(\d*)/)"));
    if (re.exec(pageURL) && re.lastGroup() >= 1)
        return re.group(1);
    return QString();
}

QString TParseURL::GetPattern(bool download) const
{
    return download ? m_profile->downloadPattern : m_profile->searchPattern;
}

void TParseURL::DoBeforeParse()
{
    // Each handler call is skipped when no handler is set or while stopping, so Stop silences all
    // of them.
    if (OnBeforeParseEvent && !m_stopping.load())
        OnBeforeParseEvent(this);
}

void TParseURL::DoAfterParse()
{
    if (OnAfterParse && !m_stopping.load())
        OnAfterParse(this);
}

void TParseURL::DoParseMatch()
{
    // The play address is recorded as seen even when no handler is set or the run is stopping.
    if (isSeen(m_parseData.PlayURL))
        return;
    m_seen.append(m_parseData.PlayURL);
    if (OnParseMatch && !m_stopping.load())
        OnParseMatch(this, m_parseData);
}

void TParseURL::DoParse(int pageID)
{
    if (OnParse && !m_stopping.load())
        OnParse(this, pageID);
}

void TParseURL::DoGetHtml()
{
    if (OnGetHtml && !m_stopping.load())
        OnGetHtml(this);
}

void TParseURL::DoGetFail()
{
    if (OnGetFail && !m_stopping.load())
        OnGetFail(this);
}

QString CleanHtmlText(const QString &text)
{
    // Order matters. Tags are removed first, then the reserved file-name characters become '_'
    // before the entities are decoded, so a '"' that comes from &quot; survives. For example,
    // "a<b>x</b>: y" gives "ax_ y".
    static const PerlRegex tag(QStringLiteral("<[^<>]+>"), PerlRegex::CleaningPattern);
    static const PerlRegex reserved(QStringLiteral(R"([\\/:\*\?"<>\|])"), PerlRegex::CleaningPattern);
    static const PerlRegex amp(QStringLiteral("&amp;"), PerlRegex::CleaningPattern);
    static const PerlRegex quot(QStringLiteral("&quot;"), PerlRegex::CleaningPattern);
    static const PerlRegex apos(QStringLiteral("&#39;"), PerlRegex::CleaningPattern);
    // Each run of whitespace and each single &nbsp; becomes one space.
    static const PerlRegex blanks(QStringLiteral(R"((\s+|&nbsp;))"), PerlRegex::CleaningPattern);
    QString s = tag.replaceAll(text, QString());
    s = reserved.replaceAll(s, QStringLiteral("_"));
    s = amp.replaceAll(s, QStringLiteral("&"));
    s = quot.replaceAll(s, QStringLiteral("\""));
    s = apos.replaceAll(s, QStringLiteral("'"));
    s = blanks.replaceAll(s, QStringLiteral(" "));
    // What a page's text may hide besides (an escape sequence, a bell, a zero byte) never reaches a
    // title.
    return trimBlanks(RemoveControlCharacters(s));
}
