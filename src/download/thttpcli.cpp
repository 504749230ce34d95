/*
 * Runs one asynchronous HTTP GET per request on a libcurl easy handle that the thread's
 * CurlMultiDriver drives. GetASync() builds a fresh handle, resets the response fields and hands
 * the client to the driver. libcurl then calls onHeaderLine() and onBody(), which parse the status
 * and headers, decide which header block is final and pass body blocks on. The driver ends the
 * request with finish(), which frees the handle and reports the end. m_abortPending, set by
 * Abort(), makes both callbacks return 0 so libcurl stops the transfer.
 */
#include "thttpcli.h"

#include "curlmultidriver.h"

#include <QUrl>

#include <curl/curl.h>

#include <atomic>
#include <stdexcept>

namespace {

// These are read each time GetASync() sets up a request, so a change reaches every client's next
// request. A low-speed value of 0 or less turns the low-speed limit off.
std::atomic<int> s_lowSpeedSeconds{60};
std::atomic<int> s_connectSeconds{30};

// libcurl reads what the socket holds up to this size per call. Every run of libcurl reads at least one
// such block per ready socket before the event loop's share can hold a client (see CurlMultiDriver), so
// the size bounds the work of a pass with many fast connections; 64 KiB still needs few reads per
// megabyte.
constexpr long ReceiveBufferSize = 64 * 1024;

// The standard reason phrase of a status, for answers that carry none (HTTP/2 never does).
QString standardReasonPhrase(int status)
{
    static const std::pair<int, const char *> phrases[] = {
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Content Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Content"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {511, "Network Authentication Required"},
    };
    // This is a linear search; a status missing from the table gives an empty phrase.
    for (const auto &[code, phrase] : phrases)
        if (code == status)
            return QString::fromLatin1(phrase);
    return QString();
}

} // namespace

void THttpCli::setLowSpeedTimeout(int seconds)
{
    s_lowSpeedSeconds = seconds;
}

void THttpCli::setConnectTimeout(int seconds)
{
    s_connectSeconds = seconds;
}

THttpCli::THttpCli(QObject *parent) : QObject(parent)
{
    // This is null when the thread has no driver, and the QPointer also turns null if the driver
    // goes. GetASync() then throws.
    m_driver = CurlMultiDriver::forCurrentThread();
}

THttpCli::~THttpCli()
{
    if (m_driver)
        m_driver->remove(this);
    curl_easy_cleanup(static_cast<CURL *>(m_easy));
    curl_slist_free_all(static_cast<curl_slist *>(m_headers));
}

QString THttpCli::DocName() const
{
    const QString path = QUrl(m_location).path();
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

void THttpCli::resetResponse()
{
    // This runs when a request is issued and at every status line, so after redirects and 1xx
    // answers the fields describe only the last response.
    m_status = 0;
    m_reason.clear();
    m_statusLine.clear();
    m_contentLength = -1;
    m_acceptRanges.clear();
    m_rangeStart = -1;
    m_rangeTotal = -1;
    m_locationHeader.clear();
    m_headerDone = false;
}

void THttpCli::GetASync()
{
    if (m_busy)
        throw std::runtime_error("THttpCli: a request is already running");
    if (!m_driver)
        throw std::runtime_error("THttpCli: no event loop driver");
    // Each request has a handle of its own, given back when it ends (see finish()): an idle client
    // holds no receive buffer or transfer state, and the connection stays in the thread's cache.
    if (!m_easy)
        m_easy = curl_easy_init();
    if (!m_easy)
        throw std::runtime_error("THttpCli: cannot set up a request");
    CURL *e = static_cast<CURL *>(m_easy);
    // Options from an earlier use of the handle do not carry over to this request.
    curl_easy_reset(e);
    // The request's byte arrays are kept as members, so each pointer handed to libcurl refers to
    // data that lives until the next request or the client's end.
    m_urlBytes = URL.toUtf8();
    curl_easy_setopt(e, CURLOPT_URL, m_urlBytes.constData());
    // Stores the client in the handle, where CURLINFO_PRIVATE can find it again.
    curl_easy_setopt(e, CURLOPT_PRIVATE, reinterpret_cast<char *>(this));
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // libcurl follows at most five redirects. onHeaderLine() uses the same limit to tell which
    // header block is final.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    // Keeps libcurl from using signals, which would act process-wide.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, ReceiveBufferSize);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Mozilla/4.0 (compatible; Vireo)");
    // A proxy tunnel's CONNECT answer never reaches onHeaderLine(), so its status line is not
    // taken as the server's.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, long(s_connectSeconds));
    if (s_lowSpeedSeconds > 0) {
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, long(s_lowSpeedSeconds));
    }
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &THttpCli::headerCallback);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &THttpCli::writeCallback);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);

    // Either bound may be empty. With ContentRangeBegin "500" and ContentRangeEnd empty, the range
    // is "500-", which means from byte 500 to the end. Both fields are cleared afterwards, so a
    // request that does not set them fetches the whole document.
    if (!ContentRangeBegin.isEmpty() || !ContentRangeEnd.isEmpty()) {
        m_rangeText = (ContentRangeBegin + QLatin1Char('-') + ContentRangeEnd).toLatin1();
        curl_easy_setopt(e, CURLOPT_RANGE, m_rangeText.constData());
    }
    ContentRangeBegin.clear();
    ContentRangeEnd.clear();

    if (ServerAuth != httpAuthNone) {
        m_userBytes = Username.toUtf8();
        m_passBytes = Password.toUtf8();
        // Any type other than NTLM uses basic authentication.
        curl_easy_setopt(e, CURLOPT_HTTPAUTH, ServerAuth == httpAuthNtlm ? CURLAUTH_NTLM : CURLAUTH_BASIC);
        curl_easy_setopt(e, CURLOPT_USERNAME, m_userBytes.constData());
        curl_easy_setopt(e, CURLOPT_PASSWORD, m_passBytes.constData());
    }
    if (!Proxy.isEmpty())
        m_proxyBytes = (QStringLiteral("http://") + Proxy +
                        (ProxyPort.isEmpty() ? QString() : QLatin1Char(':') + ProxyPort))
                           .toUtf8();
    else if (!SocksServer.isEmpty())
        m_proxyBytes = (QStringLiteral("socks5h://") + SocksServer +
                        (SocksPort.isEmpty() ? QString() : QLatin1Char(':') + SocksPort))
                           .toUtf8();
    else
        m_proxyBytes.clear();
    if (!m_proxyBytes.isEmpty())
        curl_easy_setopt(e, CURLOPT_PROXY, m_proxyBytes.constData());

    resetResponse();
    m_location = URL;
    m_rcvd = 0;
    m_redirects = 0;
    m_errorText.clear();
    // Emptied so finish() can tell whether libcurl wrote a message for this request.
    m_errorBuffer[0] = 0;
    m_abortPending = false;
    m_busy = true;
    ++m_serial;
    m_driver->add(this);
}

void THttpCli::Abort()
{
    if (!m_busy) {
        // The handler is copied before the call, so a handler that replaces OnRequestDone while it
        // runs does not destroy the function being called.
        if (OnRequestDone) {
            auto done = OnRequestDone;
            done(this, 0);
        }
        return;
    }
    // From now on both callbacks return 0, which makes libcurl fail the transfer. finish() then
    // reports AbortedError.
    m_abortPending = true;
    if (m_driver)
        m_driver->abort(this);
}

size_t THttpCli::headerCallback(char *data, size_t size, size_t n, void *self)
{
    // libcurl gives the block as size times n bytes.
    return static_cast<THttpCli *>(self)->onHeaderLine(data, size * n);
}

size_t THttpCli::writeCallback(char *data, size_t size, size_t n, void *self)
{
    return static_cast<THttpCli *>(self)->onBody(data, size * n);
}

size_t THttpCli::onHeaderLine(const char *data, size_t len)
{
    if (m_abortPending)
        return 0;
    // trimmed() removes the CRLF, so the blank line ending a header block becomes empty.
    const QByteArray line = QByteArray(data, qsizetype(len)).trimmed();
    // For example, "HTTP/1.1 404 Not Found" gives status 404 and the reason "Not Found". "HTTP/2
    // 200" has no second space, so the reason becomes the standard "OK".
    if (line.startsWith("HTTP/")) {
        resetResponse();
        m_statusLine = QString::fromLatin1(line);
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() >= 2)
            m_status = parts[1].toInt();
        const qsizetype second = line.indexOf(' ', line.indexOf(' ') + 1);
        m_reason = second > 0 ? QString::fromLatin1(line.mid(second + 1)).trimmed() : QString();
        if (m_reason.isEmpty())
            m_reason = standardReasonPhrase(m_status);
        return len;
    }
    if (line.isEmpty()) {
        // An interim 1xx block, or one without a status line, is not the final response; the next
        // block follows.
        if (m_status / 100 == 1 || m_status == 0)
            return len;
        // These are the statuses libcurl follows. Any other status, a redirect without Location,
        // or a sixth redirect (m_redirects already 5) counts as final and gets OnHeaderEnd.
        const bool followed =
            (m_status == 301 || m_status == 302 || m_status == 303 || m_status == 307 || m_status == 308) &&
            !m_locationHeader.isEmpty() && m_redirects < 5;
        if (followed) {
            ++m_redirects;
            m_location = QUrl(m_location).resolved(QUrl(m_locationHeader)).toString();
            if (OnLocationChange)
                OnLocationChange(this, m_location);
        } else {
            m_headerDone = true;
            if (OnHeaderEnd)
                OnHeaderEnd(this);
            // OnDocBegin is skipped when OnHeaderEnd aborted the request.
            if (OnDocBegin && !m_abortPending)
                OnDocBegin(this);
        }
        return m_abortPending ? 0 : len;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return len;
    // Header names are matched case-insensitively.
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "content-length") {
        bool ok = false;
        const qint64 v = value.toLongLong(&ok);
        // A missing, unparsable or negative length leaves -1, meaning unknown.
        m_contentLength = ok && v >= 0 ? v : -1;
    } else if (name == "accept-ranges") {
        m_acceptRanges = QString::fromLatin1(value);
    } else if (name == "content-range") {
        // "bytes first-last/total"
        const qsizetype space = value.indexOf(' ');
        const qsizetype dash = value.indexOf('-');
        bool ok = false;
        const qint64 v =
            (space > 0 && dash > space) ? value.mid(space + 1, dash - space - 1).toLongLong(&ok) : 0;
        m_rangeStart = ok ? v : -1;
        const qsizetype slash = value.indexOf('/');
        bool totalOk = false;
        const qint64 total = slash > dash ? value.mid(slash + 1).toLongLong(&totalOk) : -1;
        m_rangeTotal = totalOk && total >= 0 ? total : -1;
    } else if (name == "location") {
        // Only recorded here; it is acted on at the blank line ending the block.
        m_locationHeader = QString::fromUtf8(value);
    }
    return len;
}

size_t THttpCli::onBody(const char *data, size_t len)
{
    if (m_abortPending)
        return 0;
    // The event loop's share of this pass is spent: libcurl keeps the block and gives it again later.
    if (m_driver && m_driver->holdBody(this))
        return CURL_WRITEFUNC_PAUSE;
    // Error-status and redirect bodies are counted and passed on too; the handler decides what to
    // keep.
    m_rcvd += qint64(len);
    if (OnDocData)
        OnDocData(this, data, qint64(len));
    return m_abortPending ? 0 : len;
}

void THttpCli::finish(int curlResult)
{
    // Cleared before any handler runs, so a handler may issue the next request; GetASync() then
    // makes a new handle because m_easy is null.
    m_busy = false;
    m_added = false;
    // Off the multi handle by now: the handle's buffers go, its connection stays cached for reuse.
    curl_easy_cleanup(static_cast<CURL *>(m_easy));
    m_easy = nullptr;
    int code;
    // A pending abort and a negative result both map to AbortedError (42).
    if (m_abortPending || curlResult < 0) {
        code = AbortedError;
        m_errorText = QStringLiteral("Request aborted");
    } else if (curlResult == CURLE_OK) {
        code = 0;
    } else {
        code = curlResult;
        // libcurl's detailed message in the error buffer is preferred, with the generic text of
        // the code as the fallback.
        m_errorText = m_errorBuffer[0] ? QString::fromUtf8(m_errorBuffer)
                                       : QString::fromUtf8(curl_easy_strerror(CURLcode(curlResult)));
    }
    m_abortPending = false;
    // If the client is destroyed during OnDocEnd, OnRequestDone is not called.
    QPointer<THttpCli> alive(this);
    // OnDocEnd fires only for a successful transfer whose final header was seen.
    if (code == 0 && m_headerDone && OnDocEnd) {
        auto end = OnDocEnd;
        end(this);
    }
    if (alive && OnRequestDone) {
        auto done = OnRequestDone;
        done(this, code);
    }
}
