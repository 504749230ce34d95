/*
 * Shell helpers: page fetching with libcurl, charset decoding of fetched pages, and file-name,
 * path, trash and file-in-use utilities. Every page fetch goes through fetch(), which runs one
 * transfer on a multi handle and checks the process-wide cancel flag and the caller's own flag
 * about every 100 ms. GetPageText, GetPageBody and GetInternetText differ only in fetch options
 * and in how they report failures: an exception, an empty string, or both. The stall and deadline
 * limits live in atomics that each fetch reads when it starts, so a change to them affects only
 * later fetches.
 */
#include "helpers.h"

#include "curlglobal.h"
#include "filelock.h"
#include "perlregex.h"
#include "textcodec.h"
#include "version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <ifaddrs.h>
#include <memory>
#include <net/if.h>
#include <unistd.h>

namespace {

// Seconds a fetch may go below one byte per second before it fails; also the connect time limit.
std::atomic<int> g_stallSeconds{60};
constexpr int kDefaultDeadlineSeconds = 120;
std::atomic<int> g_deadlineSeconds{kDefaultDeadlineSeconds};
// Cancels every fetch in the process, on top of each fetch's own flag.
std::atomic<bool> g_allCancelled{false};

// How often a running fetch looks at its cancel flags.
constexpr int kCancelPollMs = 100;

// A page larger than this is no page: the fetch stops with a transport failure.
constexpr qsizetype kMaxPageBytes = 64 * 1024 * 1024;

// The defaults are what GetPageText uses; the other fetchers override some of them.
struct FetchOptions
{
    bool http10 = false;
    long maxRedirects = 10;
    QByteArray userAgent = "Mozilla/5.0 (X11; Linux x86_64) Vireo/" VIREO_VERSION_STRING;
    bool bypassCache = false;
    bool acceptCompressed = false;
};

// On failure, body and contentType hold whatever arrived; status stays 0 when no response came.
struct FetchResult
{
    CURLcode code = CURLE_OK;
    QString error;
    long status = 0;
    QByteArray body;
    QByteArray contentType;
};

// Returning fewer bytes than offered makes libcurl fail the transfer: a body at 64 MiB minus 10
// bytes refuses a 16-byte chunk and keeps what it had.
size_t collectBody(char *data, size_t size, size_t count, void *userdata)
{
    auto *body = static_cast<QByteArray *>(userdata);
    const size_t n = size * count;
    if (body->size() + qsizetype(n) > kMaxPageBytes)
        return 0; // ends the transfer with CURLE_WRITE_ERROR
    body->append(data, qsizetype(n));
    return n;
}

// `cancel` may be null; then only the process-wide flag counts.
bool cancelled(const std::atomic<bool> *cancel)
{
    return g_allCancelled.load() || (cancel && cancel->load());
}

// A nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK.
int onProgress(void *cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return cancelled(static_cast<const std::atomic<bool> *>(cancel)) ? 1 : 0;
}

FetchResult fetch(const QString &url, const FetchOptions &opt, const std::atomic<bool> *cancel)
{
    ensureCurlGlobalInit();
    FetchResult r;
    // Checked before any handle is created, so a fetch cancelled in advance costs nothing.
    if (cancelled(cancel)) {
        r.code = CURLE_ABORTED_BY_CALLBACK;
        r.error = QStringLiteral("the page fetch was cancelled");
        return r;
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    // Declared after the easy handle so that it is cleaned up first.
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), &curl_multi_cleanup);
    if (!curl || !multi) {
        r.code = CURLE_FAILED_INIT;
        r.error = QStringLiteral("cannot create an HTTP client");
        return r;
    }
    char errbuf[CURL_ERROR_SIZE] = {0};
    const QByteArray u = url.toUtf8();
    CURL *c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, u.constData());
    // Keeps libcurl from using signals for its timeouts, which matters when fetches run on several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, opt.maxRedirects);
    // Both the first request and every redirect are limited to http and https.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_USERAGENT, opt.userAgent.constData());
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(g_stallSeconds.load()));
    // A time libcurl refuses would leave the fetch without any bound: such a fetch is not made.
    if (curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(g_stallSeconds.load())) != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_TIMEOUT, long(g_deadlineSeconds.load())) != CURLE_OK) {
        r.code = CURLE_BAD_FUNCTION_ARGUMENT;
        r.error = QStringLiteral("the page fetch time limits were refused");
        return r;
    }
    // The progress callback, and so cancellation from inside libcurl, runs only with progress
    // enabled.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool> *>(cancel));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collectBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
    if (opt.http10)
        curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    // An empty string asks for every encoding libcurl supports and decodes the body before
    // collectBody sees it.
    if (opt.acceptCompressed)
        curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    struct curl_slist *headers = nullptr;
    if (opt.bypassCache) {
        headers = curl_slist_append(headers, "Cache-Control: no-cache");
        headers = curl_slist_append(headers, "Pragma: no-cache");
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    }

    // Driven here rather than by curl_easy_perform, so that a quiet connection is looked at every
    // kCancelPollMs and a cancelled fetch ends at once, whatever libcurl is waiting for.
    CURLM *m = multi.get();
    curl_multi_add_handle(m, c);
    r.code = CURLE_OK;
    bool done = false;
    while (!done) {
        int running = 0;
        const CURLMcode mc = curl_multi_perform(m, &running);
        int queued = 0;
        while (CURLMsg *msg = curl_multi_info_read(m, &queued)) {
            // A finished transfer counts only for this handle; the result of the transfer itself
            // comes before any multi-handle error below.
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == c) {
                r.code = msg->data.result;
                done = true;
            }
        }
        if (done)
            break;
        if (mc != CURLM_OK) {
            r.code = CURLE_FAILED_INIT;
            // Copies the multi error into errbuf so the error text at the end reports it.
            std::snprintf(errbuf, sizeof errbuf, "%s", curl_multi_strerror(mc));
            break;
        }
        if (cancelled(cancel)) {
            r.code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // Waits up to kCancelPollMs or until there is activity; either way the loop performs and
        // checks again.
        curl_multi_poll(m, nullptr, 0, kCancelPollMs, nullptr);
    }
    curl_multi_remove_handle(m, c);
    // Also runs when no headers were built; freeing a null list does nothing.
    curl_slist_free_all(headers);
    // Read even after a failure, so a caller can still see the HTTP status of a partial transfer.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    char *ct = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct)
        r.contentType = ct;
    if (r.code == CURLE_ABORTED_BY_CALLBACK)
        r.error = QStringLiteral("the page fetch was cancelled");
    else if (r.code != CURLE_OK)
        r.error = QString::fromUtf8(errbuf[0] ? errbuf : curl_easy_strerror(r.code));
    return r;
}

// `text/html; Charset="UTF-8"` gives `utf-8`: lowercased, cut after "charset=" and at ';',
// trimmed, quotes removed. Without a charset parameter the result is empty.
QByteArray charsetOf(const QByteArray &contentType)
{
    const QByteArray lower = contentType.toLower();
    const qsizetype at = lower.indexOf("charset=");
    if (at < 0)
        return QByteArray();
    QByteArray cs = lower.mid(at + 8);
    const qsizetype end = cs.indexOf(';');
    if (end >= 0)
        cs.truncate(end);
    return cs.trimmed().replace('"', "").replace('\'', "");
}

// The charset labels that browsers read as another charset than their name says (the WHATWG encoding
// labels): pages labelled with the older, smaller charset routinely use the larger one.
enum class LabelFamily { Utf8, Windows1252, Gb18030, Other };

// Exact matches only, so callers must pass a lowercased, trimmed label, as charsetOf returns.
LabelFamily familyOf(const QByteArray &label)
{
    static const char *const utf8[] = {"utf-8",         "utf8",          "unicode-1-1-utf-8",
                                       "unicode11utf8", "unicode20utf8", "x-unicode20utf8"};
    static const char *const windows1252[] = {
        "ansi_x3.4-1968", "ascii",        "cp1252",   "cp819",      "csisolatin1",     "ibm819", "iso-8859-1",
        "iso-ir-100",     "iso8859-1",    "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1",     "latin1",
        "us-ascii",       "windows-1252", "x-cp1252"};
    static const char *const gb18030[] = {"chinese",    "csgb2312", "csiso58gb231280", "gb2312", "gb_2312",
                                          "gb_2312-80", "gbk",      "iso-ir-58",       "x-gbk",  "gb18030"};
    for (const char *l : utf8)
        if (label == l)
            return LabelFamily::Utf8;
    for (const char *l : windows1252)
        if (label == l)
            return LabelFamily::Windows1252;
    for (const char *l : gb18030)
        if (label == l)
            return LabelFamily::Gb18030;
    return LabelFamily::Other;
}

// windows-1252 as browsers decode it: Latin-1 but for 0x80-0x9F, whose five unassigned bytes stay the C1
// controls of the same value.
QString decodeWindows1252(const QByteArray &bytes)
{
    // Indexed by byte minus 0x80: 0x80 gives U+20AC, and 0x81 stays U+0081.
    static const char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    // One QChar per byte, so the text always has as many characters as the input has bytes.
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *d = out.data();
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        *d++ = QChar(b >= 0x80 && b < 0xA0 ? high[b - 0x80] : char16_t(b));
    }
    return out;
}

// A UTF-8 byte-order mark wins over any label. A missing label means UTF-8. Labels of the Other
// family go to iconv as written, and when iconv has no such conversion the bytes are read as
// UTF-8.
QString decodeText(const QByteArray &bytes, const QByteArray &charset)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    const char *iconvName = charset.constData();
    switch (charset.isEmpty() ? LabelFamily::Utf8 : familyOf(charset)) {
    case LabelFamily::Utf8:
        return QString::fromUtf8(bytes);
    case LabelFamily::Windows1252:
        return decodeWindows1252(bytes);
    case LabelFamily::Gb18030:
        iconvName = "GB18030";
        break;
    case LabelFamily::Other:
        break;
    }
    QByteArray utf8;
    // Bytes iconv cannot convert are dropped one at a time rather than ending the decoding.
    if (!convertCharset(bytes, iconvName, "UTF-8", InvalidInput::SkipByte, utf8))
        return QString::fromUtf8(bytes);
    return QString::fromUtf8(utf8);
}

} // namespace

// Appends '/' despite the name: "/tmp" gives "/tmp/", while "" and "/tmp/" come back unchanged.
QString IncludeBackslash(const QString &folder)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}

// Answers only for the running executable (compared by canonical path, so links resolve) or for an
// empty name. The version words pack two 16-bit parts each: major 2 and minor 3 give 0x00020003.
bool ReadFileVersion(const QString &fileName, TFileVersionInfo &info)
{
    if (!fileName.isEmpty()) {
        const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
        if (self.isEmpty() || QFileInfo(fileName).canonicalFilePath() != self)
            return false;
    }
    info = TFileVersionInfo();
    info.dwSignature = 0xFEEF04BD;
    info.dwStrucVersion = 0x00010000;
    info.dwFileVersionMS = (quint32(VIREO_VERSION_MAJOR) << 16) | quint32(VIREO_VERSION_MINOR);
    info.dwFileVersionLS = (quint32(VIREO_VERSION_RELEASE) << 16) | quint32(VIREO_VERSION_BUILD);
    info.dwProductVersionMS = info.dwFileVersionMS;
    info.dwProductVersionLS = info.dwFileVersionLS;
    info.dwFileFlagsMask = 0x3F;
    info.dwFileOS = 0x40004;
    info.dwFileType = 1;
    return true;
}

// True as soon as one non-loopback interface is up and running with an IPv4 or IPv6 address; when
// the interfaces cannot be listed, the answer is false.
bool IsOnline()
{
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    bool online = false;
    for (ifaddrs *i = list; i && !online; i = i->ifa_next) {
        if (!i->ifa_addr || (i->ifa_flags & IFF_LOOPBACK))
            continue;
        const int family = i->ifa_addr->sa_family;
        online = (i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_RUNNING) &&
                 (family == AF_INET || family == AF_INET6);
    }
    ::freeifaddrs(list);
    return online;
}

// Rebuilds an absolute path one component at a time and returns empty when any component is
// missing (a dangling link still counts). For "/tmp/a", "/tmp" is built first from "/" and "tmp",
// then "a" is checked. A trailing '/' is kept.
QString GetLongPath(const QString &path)
{
    const qsizetype k = path.lastIndexOf(QLatin1Char('/'));
    if (k < 0 || path == QLatin1String("/"))
        return path;
    QString result;
    if (k > 0) {
        result = GetLongPath(path.left(k));
        if (result.isEmpty())
            return QString();
    }
    result += QLatin1Char('/');
    if (path.endsWith(QLatin1Char('/')))
        return result;
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return QString();
    return result + info.fileName();
}

QString GetTempDir()
{
    return IncludeBackslash(GetLongPath(QDir::tempPath()));
}

// n letters from 'a' to 'z'; zero or negative n gives an empty string.
QString RandomName(int n)
{
    QString out;
    if (n <= 0)
        return out;
    out.reserve(n);
    QRandomGenerator *rng = QRandomGenerator::global();
    for (int i = 0; i < n; ++i)
        out += QLatin1Char(char('a' + rng->bounded(26)));
    return out;
}

// A missing file or a folder is not in use; a file that cannot be opened read-write, whether for
// lack of permission or anything else, counts as in use.
bool IsFileInUse(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists() || info.isDir())
        return false;
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return true;
    ::close(fd);
    return FileLock::isLockedByOther(fileName);
}

namespace {

// Whether `inTrash` lies in the "files" folder of a real trash: the home trash
// ($XDG_DATA_HOME/Trash) or a drive's own ($topdir/.Trash/$uid, $topdir/.Trash-$uid).
bool isTrashLocation(const QString &inTrash)
{
    // "/media/x/.Trash-1000/files/a" with uid 1000 qualifies by the ".Trash-$uid" name;
    // "/media/x/.Trash/1000/files/a" qualifies by "1000" under ".Trash".
    const QFileInfo entry(inTrash);
    if (!entry.isAbsolute() || !entry.exists())
        return false;
    const QDir files(entry.absolutePath());
    if (files.dirName() != QLatin1String("files"))
        return false;
    const QString trash = QDir::cleanPath(files.absoluteFilePath(QStringLiteral("..")));
    const QString uid = QString::number(::getuid());
    const QString name = QFileInfo(trash).fileName();
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!dataHome.isEmpty() && trash == QDir::cleanPath(dataHome + QStringLiteral("/Trash")))
        return true;
    if (name == QStringLiteral(".Trash-") + uid)
        return true;
    return name == uid && QFileInfo(QFileInfo(trash).absolutePath()).fileName() == QLatin1String(".Trash");
}

// True only when the entry ended up in a trash that isTrashLocation accepts; otherwise it is moved
// back, or left where Qt put it when that fails, and the result is false.
bool moveToTrash(const QString &path)
{
    QString inTrash;
    if (!QFile::moveToTrash(path, &inTrash))
        return false;
    if (isTrashLocation(inTrash))
        return true;
    // Where it finds no trash at all, Qt takes the current folder for one: put the entry back.
    const QFileInfo moved(inTrash);
    const QString files = moved.absolutePath();
    const QString info = QDir::cleanPath(files + QStringLiteral("/../info"));
    if (QDir().rename(moved.absoluteFilePath(), path)) {
        QFile::remove(info + QLatin1Char('/') + moved.fileName() + QStringLiteral(".trashinfo"));
        // rmdir removes only empty folders, so an existing trash with other entries keeps them.
        QDir().rmdir(files); // only when empty
        QDir().rmdir(info);
    }
    return false;
}

} // namespace

bool RemoveFile(const QString &path, bool toRecycleBin)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return false;
    // Gives the owner read and write permission first; a failure here is ignored.
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ReadOwner | QFile::WriteOwner);
    if (info.isFile() && IsFileInUse(path)) {
        // An in-use file is kept only when exactly three characters follow the first full stop of
        // the whole path: "/home/u/a.mp4" is kept, while other in-use files are still removed.
        const qsizetype dot = path.indexOf(QLatin1Char('.'));
        if (dot >= 0 && path.size() - dot - 1 == 3)
            return false;
    }
    // Where no trash can take the entry (a removable or network drive), it stays where it is.
    if (toRecycleBin)
        return moveToTrash(path);
    // A real folder goes with its contents; a link to a folder is removed as a link by
    // QFile::remove.
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

void SetPageFetchStallTimeout(int seconds)
{
    // 0 or a negative number gives 60, and any other value is capped at MaxPageFetchSeconds.
    g_stallSeconds = seconds > 0 ? qMin(seconds, MaxPageFetchSeconds) : 60;
}

void SetPageFetchDeadline(int seconds)
{
    // SetPageFetchDeadline(-1) gives 120, the same default pageTimeOutOf uses.
    g_deadlineSeconds = seconds > 0 ? qMin(seconds, MaxPageFetchSeconds) : kDefaultDeadlineSeconds;
}

int PageFetchDeadline()
{
    return g_deadlineSeconds;
}

void SetPageFetchesCancelled(bool cancelled)
{
    // While true, every running fetch stops at its next check and every new one fails at once,
    // until the flag is set back to false.
    g_allCancelled = cancelled;
}

bool PageFetchesCancelled()
{
    return g_allCancelled.load();
}

// Follows up to 10 redirects and accepts compressed bodies. Every transport failure, including
// cancellation and a page over 64 MiB, throws; an HTTP error status does not, and its body is
// decoded like any page.
QString GetPageText(const QString &url, const std::atomic<bool> *cancel)
{
    FetchOptions opt;
    opt.acceptCompressed = true;
    const FetchResult r = fetch(url, opt, cancel);
    if (r.code != CURLE_OK)
        throw HttpTransportError(r.error.toStdString());
    return decodeText(r.body, charsetOf(r.contentType));
}

QString GetPageBody(const QString &url, const std::atomic<bool> *cancel)
{
    FetchOptions opt;
    opt.http10 = true;
    opt.maxRedirects = 5;
    const FetchResult r = fetch(url, opt, cancel);
    // Too many redirects gives an empty string rather than an exception.
    if (r.code == CURLE_TOO_MANY_REDIRECTS)
        return QString();
    if (r.code != CURLE_OK)
        throw HttpTransportError(r.error.toStdString());
    if (r.status != 200)
        return QString();
    // The body is read as UTF-8 whatever its label and ends at the first NUL byte.
    const qsizetype zero = r.body.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? r.body : r.body.left(zero));
}

// Every failure, cancellation included, gives an empty string instead of an exception; the HTTP
// status is not checked and the body is read as UTF-8.
QString GetInternetText(const QString &url, const std::atomic<bool> *cancel)
{
    FetchOptions opt;
    opt.userAgent = "zoroduvu 0.4b";
    opt.bypassCache = true;
    const FetchResult r = fetch(url, opt, cancel);
    if (r.code != CURLE_OK)
        return QString();
    return QString::fromUtf8(r.body);
}

QString RemoveControlCharacters(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        // Drops C0 controls, DEL and C1 controls: "a\tb" plus U+0085 gives "ab".
        if (c >= 0x20 && !(c >= 0x7F && c <= 0x9F))
            out += ch;
    }
    return out;
}

// "abcdefgh.txt" with maxBytes 8 keeps ".txt" and 4 stem bytes: "abcd.txt". An extension over
// min(16, maxBytes) bytes is dropped, and a leading dot, as in ".bashrc", is no extension.
QString FitFileName(const QString &name, int maxBytes)
{
    if (name.toUtf8().size() <= maxBytes)
        return name;
    constexpr int kMaxExtensionBytes = 16;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString ext = dot > 0 ? name.mid(dot) : QString();
    if (ext.toUtf8().size() > qMin(kMaxExtensionBytes, maxBytes))
        ext.clear();
    const QString stem = name.left(name.size() - ext.size());
    qsizetype budget = maxBytes - ext.toUtf8().size();
    // Whole characters only: a surrogate pair is one character of four UTF-8 bytes.
    qsizetype end = 0;
    while (end < stem.size()) {
        const bool pair =
            stem.at(end).isHighSurrogate() && end + 1 < stem.size() && stem.at(end + 1).isLowSurrogate();
        const char16_t c = stem.at(end).unicode();
        const qsizetype bytes = pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (bytes > budget)
            break;
        budget -= bytes;
        end += pair ? 2 : 1;
    }
    return stem.left(end) + ext;
}

QString CleanFileName(const QString &text)
{
    // Removes backslash, slash, colon, asterisk, question mark, quotes, angle brackets, bar,
    // hyphen, parentheses and full stop.
    static const PerlRegex removed(QStringLiteral(R"([\\/:\*\?"<>\|\-\(\)\\.])"), PerlRegex::CleaningPattern);
    return trimBlanks(removed.replaceAll(text, QString()));
}

bool IsValidFileName(const QString &text)
{
    if (trimBlanks(text).isEmpty())
        return false;
    // Unlike CleanFileName, a hyphen and a full stop pass here.
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|()");
    for (const QChar ch : text)
        if (forbidden.contains(ch))
            return false;
    return true;
}

// A 1-based position of the last match, or 0 when there is none or `sub` is empty: "/" in "a/b/c"
// gives 4. Searching again from at + 1 also finds overlapping matches.
int LastPos(const QString &sub, const QString &text)
{
    if (sub.isEmpty())
        return 0;
    qsizetype last = -1;
    for (qsizetype at = text.indexOf(sub); at >= 0; at = text.indexOf(sub, at + 1))
        last = at;
    return int(last + 1);
}

QString URLToFileName(const QString &url)
{
    const int k = LastPos(QStringLiteral("/"), url);
    if (k == 0)
        return QString();
    QString seg = url.mid(k);
    const qsizetype q = seg.indexOf(QLatin1Char('?'));
    if (q >= 0)
        seg.truncate(q);
    const qsizetype flv = seg.indexOf(QLatin1String(".flv"));
    if (flv >= 0 && flv == seg.size() - 4)
        return seg.left(flv);
    // An extension: a full stop after the last path or drive delimiter, followed by something.
    qsizetype i = seg.size() - 1;
    // A backslash or colon ends the search as well, so a full stop before one of them is no
    // extension.
    while (i >= 0 && seg[i] != QLatin1Char('.') && seg[i] != QLatin1Char('\\') && seg[i] != QLatin1Char(':'))
        --i;
    if (i >= 0 && seg[i] == QLatin1Char('.') && i < seg.size() - 1)
        return seg;
    return QString();
}
