#include "webtextfetch.h"

#include "helpers.h"
#include "thttpcli.h"

#include <QUrl>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>

namespace {

std::atomic<int> s_deadlineCap{0};

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
        host.endsWith(QLatin1String(".localhost"), Qt::CaseInsensitive))
        return true;
    const QByteArray text = host.toLatin1();
    in_addr v4;
    if (::inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6;
    if (::inet_pton(AF_INET6, text.constData(), &v6) == 1)
        return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
    return false;
}

QString environment(const char *name)
{
    return qEnvironmentVariable(name).trimmed();
}

// Whether no_proxy names the host (an entry "*", the host itself or a domain it lies in).
bool exemptFromProxy(const QString &host)
{
    QString list = environment("no_proxy");
    if (list.isEmpty())
        list = environment("NO_PROXY");
    for (QString entry : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        entry = entry.trimmed();
        if (entry == QLatin1String("*"))
            return true;
        if (entry.startsWith(QLatin1Char('.')))
            entry.remove(0, 1);
        if (entry.isEmpty())
            continue;
        if (host.compare(entry, Qt::CaseInsensitive) == 0 ||
            host.endsWith(QLatin1Char('.') + entry, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Whether libcurl will send a request for `url` through a proxy taken from the environment (the
// variables it reads: http_proxy for http, https_proxy or HTTPS_PROXY for https, then all_proxy).
bool viaProxy(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    QString proxy;
    if (scheme == QLatin1String("http")) {
        proxy = environment("http_proxy");
    } else if (scheme == QLatin1String("https")) {
        proxy = environment("https_proxy");
        if (proxy.isEmpty())
            proxy = environment("HTTPS_PROXY");
    }
    if (proxy.isEmpty())
        proxy = environment("all_proxy");
    if (proxy.isEmpty())
        proxy = environment("ALL_PROXY");
    return !proxy.isEmpty() && !exemptFromProxy(url.host());
}

} // namespace

WebTextFetch::WebTextFetch(QObject *parent) : QObject(parent)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (m_cli && m_cli->isBusy())
            m_cli->Abort(); // reports OnRequestDone(AbortedError) before it returns
    });
}

WebTextFetch::~WebTextFetch()
{
    if (m_cli)
        m_cli->OnRequestDone = nullptr; // the client's destruction ends its request quietly
}

bool WebTextFetch::canReach(const QUrl &url)
{
    return isLoopbackHost(url.host()) || viaProxy(url) || IsOnline();
}

bool WebTextFetch::isWebAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

QString WebTextFetch::decodeText(const QByteArray &body)
{
    if (body.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(body.mid(3));
    return QString::fromUtf8(body);
}

void WebTextFetch::setDeadlineCap(int ms)
{
    s_deadlineCap = ms > 0 ? ms : 0;
}

void WebTextFetch::start(const QString &url, qint64 maxBytes, int deadlineMs)
{
    m_deadline.stop();
    m_cli.reset();
    ++m_serial;
    m_body.clear();
    m_maxBytes = maxBytes;
    m_tooLarge = false;
    m_running = true;

    if (!isWebAddress(url) || !canReach(QUrl(url))) {
        end(false);
        return;
    }

    m_cli = std::make_unique<THttpCli>();
    m_cli->URL = url;
    m_cli->OnDocBegin = [this](THttpCli *cli) {
        // An error page is no document, and a body announced too large is not waited for.
        if (cli->StatusCode() != 200 || cli->ContentLength() > m_maxBytes)
            cli->Abort();
    };
    m_cli->OnDocData = [this](THttpCli *cli, const char *data, qint64 len) {
        if (m_body.size() + len > m_maxBytes) {
            m_tooLarge = true;
            cli->Abort();
            return;
        }
        m_body.append(data, len);
    };
    m_cli->OnRequestDone = [this](THttpCli *cli, int code) {
        m_deadline.stop();
        end(code == 0 && cli->StatusCode() == 200 && !m_tooLarge);
    };

    const int cap = s_deadlineCap;
    m_deadline.start(cap > 0 && cap < deadlineMs ? cap : deadlineMs);
    try {
        m_cli->GetASync();
    } catch (const std::exception &) {
        m_deadline.stop();
        end(false);
    }
}

void WebTextFetch::end(bool ok)
{
    const quint64 serial = m_serial;
    const QByteArray body = ok ? m_body : QByteArray();
    // Queued: the receiver may delete this object, which must not happen inside the client's events.
    QMetaObject::invokeMethod(
        this,
        [this, serial, ok, body] {
            if (serial != m_serial || !m_running)
                return; // a newer request replaced this one
            m_running = false;
            emit finished(ok, body);
        },
        Qt::QueuedConnection);
}
