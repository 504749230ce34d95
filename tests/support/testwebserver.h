#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// Runs tests/server/testserver.py on a free 127.0.0.1 port for the lifetime of the object.
// Throws std::runtime_error when the server cannot be started.
class TestWebServer
{
public:
    // `root` is the folder served under /files/ (may be empty).
    explicit TestWebServer(const QString &root = QString());
    // With further arguments of testserver.py (as "--demo", DIR for the demo video site).
    TestWebServer(const QString &root, const QStringList &arguments);
    ~TestWebServer();

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>" + pathAndQuery
    QString url(const QString &pathAndQuery) const;
    // The server as an HTTP proxy address, for http_proxy.
    QString proxyAddress() const;

    // Requests seen so far (method, host, path, query, range, agent, version), oldest first.
    QJsonArray requestLog() const;
    void clearLog() const;
    // Lets the requests held under `name` (the "hold=NAME" fault, or a held site page) go on; later
    // requests held under that name pass at once.
    void release(const QString &name) const;

private:
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
};

// Sets http_proxy/HTTP_PROXY (and clears no_proxy) for its lifetime, restoring the old values after.
class ScopedHttpProxy
{
public:
    explicit ScopedHttpProxy(const QString &proxy);
    ~ScopedHttpProxy();

private:
    QByteArray m_old[4];
    bool m_had[4];
};

// The bytes [offset, offset + length) of the server's /gen/ document.
QByteArray generatedBytes(qint64 offset, qint64 length);

// A plain blocking GET for the tests' own use (not the program's fetchers).
QByteArray httpGet(const QString &url);
