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

#include <curl/curl.h>

#include <atomic>
#include <fcntl.h>
#include <ifaddrs.h>
#include <memory>
#include <net/if.h>
#include <unistd.h>

namespace {

std::atomic<int> g_stallSeconds{60};

// A page larger than this is no page: the fetch stops with a transport failure.
constexpr qsizetype kMaxPageBytes = 64 * 1024 * 1024;

struct FetchOptions
{
    bool http10 = false;
    long maxRedirects = 10;
    QByteArray userAgent = "Mozilla/5.0 (X11; Linux x86_64) Vireo/" VIREO_VERSION_STRING;
    bool bypassCache = false;
    bool acceptCompressed = false;
};

struct FetchResult
{
    CURLcode code = CURLE_OK;
    QString error;
    long status = 0;
    QByteArray body;
    QByteArray contentType;
};

size_t collectBody(char *data, size_t size, size_t count, void *userdata)
{
    auto *body = static_cast<QByteArray *>(userdata);
    const size_t n = size * count;
    if (body->size() + qsizetype(n) > kMaxPageBytes)
        return 0; // ends the transfer with CURLE_WRITE_ERROR
    body->append(data, qsizetype(n));
    return n;
}

FetchResult fetch(const QString &url, const FetchOptions &opt)
{
    ensureCurlGlobalInit();
    FetchResult r;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        r.code = CURLE_FAILED_INIT;
        r.error = QStringLiteral("cannot create an HTTP client");
        return r;
    }
    char errbuf[CURL_ERROR_SIZE] = {0};
    const QByteArray u = url.toUtf8();
    CURL *c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, u.constData());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, opt.maxRedirects);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_USERAGENT, opt.userAgent.constData());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(g_stallSeconds.load()));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(g_stallSeconds.load()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collectBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
    if (opt.http10)
        curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    if (opt.acceptCompressed)
        curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    struct curl_slist *headers = nullptr;
    if (opt.bypassCache) {
        headers = curl_slist_append(headers, "Cache-Control: no-cache");
        headers = curl_slist_append(headers, "Pragma: no-cache");
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    }

    r.code = curl_easy_perform(c);
    curl_slist_free_all(headers);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    char *ct = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct)
        r.contentType = ct;
    if (r.code != CURLE_OK)
        r.error = QString::fromUtf8(errbuf[0] ? errbuf : curl_easy_strerror(r.code));
    return r;
}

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

QString decodeText(const QByteArray &bytes, const QByteArray &charset)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (charset.isEmpty() || charset == "utf-8" || charset == "utf8")
        return QString::fromUtf8(bytes);
    if (charset == "iso-8859-1" || charset == "latin1" || charset == "us-ascii")
        return QString::fromLatin1(bytes);
    QByteArray utf8;
    if (!convertCharset(bytes, charset.constData(), "UTF-8", InvalidInput::SkipByte, utf8))
        return QString::fromUtf8(bytes);
    return QString::fromUtf8(utf8);
}

} // namespace

QString IncludeBackslash(const QString &folder)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}

QString ProgramVersionString()
{
    return QStringLiteral(VIREO_VERSION_STRING);
}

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
        online = (i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_RUNNING) && (family == AF_INET || family == AF_INET6);
    }
    ::freeifaddrs(list);
    return online;
}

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

bool RemoveFile(const QString &path, bool toRecycleBin)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return false;
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ReadOwner | QFile::WriteOwner);
    if (info.isFile() && IsFileInUse(path)) {
        const qsizetype dot = path.indexOf(QLatin1Char('.'));
        if (dot >= 0 && path.size() - dot - 1 == 3)
            return false;
    }
    if (toRecycleBin && QFile::moveToTrash(path))
        return true;
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

void SetPageFetchStallTimeout(int seconds)
{
    g_stallSeconds = seconds > 0 ? seconds : 60;
}

QString GetPageText(const QString &url)
{
    FetchOptions opt;
    opt.acceptCompressed = true;
    const FetchResult r = fetch(url, opt);
    if (r.code != CURLE_OK)
        throw HttpTransportError(r.error.toStdString());
    return decodeText(r.body, charsetOf(r.contentType));
}

QString GetPageBody(const QString &url)
{
    FetchOptions opt;
    opt.http10 = true;
    opt.maxRedirects = 5;
    const FetchResult r = fetch(url, opt);
    if (r.code == CURLE_TOO_MANY_REDIRECTS)
        return QString();
    if (r.code != CURLE_OK)
        throw HttpTransportError(r.error.toStdString());
    if (r.status != 200)
        return QString();
    const qsizetype zero = r.body.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? r.body : r.body.left(zero));
}

QString GetInternetText(const QString &url)
{
    FetchOptions opt;
    opt.userAgent = "zoroduvu 0.4b";
    opt.bypassCache = true;
    const FetchResult r = fetch(url, opt);
    if (r.code != CURLE_OK)
        return QString();
    return QString::fromUtf8(r.body);
}

QString CleanFileName(const QString &text)
{
    static const PerlRegex removed(QStringLiteral(R"([\\/:\*\?"<>\|\-\(\)\\.])"), PerlRegex::CleaningPattern);
    return trimBlanks(removed.replaceAll(text, QString()));
}

bool IsValidFileName(const QString &text)
{
    if (trimBlanks(text).isEmpty())
        return false;
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|()");
    for (const QChar ch : text)
        if (forbidden.contains(ch))
            return false;
    return true;
}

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
    while (i >= 0 && seg[i] != QLatin1Char('.') && seg[i] != QLatin1Char('\\') && seg[i] != QLatin1Char(':'))
        --i;
    if (i >= 0 && seg[i] == QLatin1Char('.') && i < seg.size() - 1)
        return seg;
    return QString();
}
