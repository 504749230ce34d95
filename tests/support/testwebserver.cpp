/*
 * Starts the Python test server as a child process and reads its port from the first line it
 * prints. Its control paths (/_log, /_log/clear, /_release/NAME) are then reached through httpGet,
 * a blocking libcurl GET. ScopedHttpProxy saves and restores the four proxy environment variables
 * around a scope. generatedBytes rebuilds the server's generated content locally, so tests can
 * compare downloaded bytes against it.
 */
#include "testwebserver.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QUrl>

#include <curl/curl.h>

#include <stdexcept>

#ifndef VIREO_TEST_SERVER_SCRIPT
#error "VIREO_TEST_SERVER_SCRIPT must name tests/server/testserver.py"
#endif

TestWebServer::TestWebServer(const QString &root) : TestWebServer(root, QStringList()) {}

TestWebServer::TestWebServer(const QString &root, const QStringList &arguments)
    : m_process(std::make_unique<QProcess>())
{
    // The script is python3's first argument; the optional root and any extra arguments follow it.
    QStringList args{QStringLiteral(VIREO_TEST_SERVER_SCRIPT)};
    if (!root.isEmpty())
        args << QStringLiteral("--root") << root;
    args << arguments;
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(QStringLiteral("python3"), args);
    if (!m_process->waitForStarted(10000))
        throw std::runtime_error("cannot start python3 for the test web server");
    QByteArray line;
    // Output may arrive in pieces, so reading goes on until a newline is seen. A first line of
    // "PORT 40123\n" gives 40123 through mid(5) and trimmed().
    while (!line.contains('\n')) {
        if (!m_process->waitForReadyRead(15000))
            throw std::runtime_error("the test web server did not report its port");
        line += m_process->readAll();
    }
    if (!line.startsWith("PORT "))
        throw std::runtime_error("unexpected first line from the test web server: " + line.toStdString());
    m_port = quint16(line.mid(5).trimmed().toUInt());
}

TestWebServer::~TestWebServer()
{
    m_process->closeWriteChannel(); // the server exits when its stdin closes
    // Waits up to three seconds for a clean exit, then kills the process and waits again.
    if (!m_process->waitForFinished(3000)) {
        m_process->kill();
        m_process->waitForFinished(3000);
    }
}

QString TestWebServer::url(const QString &pathAndQuery) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(pathAndQuery);
}

QString TestWebServer::proxyAddress() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QJsonArray TestWebServer::requestLog() const
{
    return QJsonDocument::fromJson(httpGet(url(QStringLiteral("/_log")))).array();
}

void TestWebServer::clearLog() const
{
    httpGet(url(QStringLiteral("/_log/clear")));
}

void TestWebServer::release(const QString &name) const
{
    // Percent-encoding keeps a name that holds slashes or spaces as a single path segment.
    httpGet(url(QStringLiteral("/_release/") + QString::fromLatin1(QUrl::toPercentEncoding(name))));
}

namespace {
const char *const kProxyVars[4] = {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"};
}

ScopedHttpProxy::ScopedHttpProxy(const QString &proxy)
{
    // Presence is recorded apart from the value, so a variable that was set but empty is restored
    // as set, not removed.
    for (int i = 0; i < 4; ++i) {
        m_had[i] = qEnvironmentVariableIsSet(kProxyVars[i]);
        m_old[i] = qgetenv(kProxyVars[i]);
    }
    qputenv("http_proxy", proxy.toUtf8());
    qputenv("HTTP_PROXY", proxy.toUtf8());
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");
}

ScopedHttpProxy::~ScopedHttpProxy()
{
    for (int i = 0; i < 4; ++i) {
        if (m_had[i])
            qputenv(kProxyVars[i], m_old[i]);
        else
            qunsetenv(kProxyVars[i]);
    }
}

QByteArray generatedBytes(qint64 offset, qint64 length)
{
    // Same rule as generated_bytes() in testserver.py.
    static const QByteArray block = [] {
        // The block is the 32-byte digest repeated 2048 times, 65536 bytes. Each byte is XORed
        // with the low byte of its block index, so offset 65537 gives block[1] ^ 1.
        const QByteArray digest = QCryptographicHash::hash("vireo", QCryptographicHash::Sha256);
        return digest.repeated(2048);
    }();
    QByteArray out(length, Qt::Uninitialized);
    const qint64 blockSize = block.size();
    for (qint64 i = 0; i < length; ++i) {
        const qint64 at = offset + i;
        out[i] = char(quint8(block[at % blockSize]) ^ quint8((at / blockSize) & 0xFF));
    }
    return out;
}

namespace {
size_t appendTo(char *data, size_t size, size_t n, void *out)
{
    static_cast<QByteArray *>(out)->append(data, qsizetype(size * n));
    // Returning the full size tells curl that every byte was taken.
    return size * n;
}
} // namespace

QByteArray httpGet(const QString &url)
{
    QByteArray body;
    CURL *c = curl_easy_init();
    const QByteArray u = url.toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, u.constData());
    // The "*" setting sends the tests' own requests straight to the server, even while
    // ScopedHttpProxy points http_proxy at it.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &appendTo);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_perform(c);
    curl_easy_cleanup(c);
    return body;
}
