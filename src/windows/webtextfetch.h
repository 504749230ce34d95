#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class THttpCli;
class QUrl;

// One GET of a small document from the web, for the version check, the news check and the news page.
// It runs on the program's asynchronous HTTP client (libcurl driven by the event loop of the thread
// that makes it), so nothing blocks that thread and nothing needs to be joined: destroying the object
// ends its request and drops its result.
//
// The request honours http_proxy/https_proxy/no_proxy, verifies TLS certificates and follows up to
// five redirections. It fails (finished(false, {})) when:
//  - the machine is offline (IsOnline) and the address is neither on a loopback host nor reached
//    through a proxy;
//  - the transport fails, or the final answer's status is anything but 200 (an error page is no
//    document);
//  - the body grows beyond `maxBytes`;
//  - the whole request takes longer than `deadlineMs` (the request is aborted then).
//
// finished() is emitted exactly once per start(), queued (never from inside the HTTP client's own
// events), so its receiver may delete the fetch. User-interface thread only (or any one thread with
// an event loop, the same for all calls).
class WebTextFetch : public QObject
{
    Q_OBJECT

public:
    explicit WebTextFetch(QObject *parent = nullptr);
    ~WebTextFetch() override;

    // Starts the request; a running one is abandoned first (without its finished()).
    void start(const QString &url, qint64 maxBytes, int deadlineMs);
    bool isRunning() const { return m_running; }

    // True when a request for `url` can leave the machine: online, a loopback host or a proxy for it.
    static bool canReach(const QUrl &url);

    // True for a valid http or https address with a host: the only addresses taken from remote data
    // that the program opens or fetches.
    static bool isWebAddress(const QString &address);
    // The text of a file the program reads from the web (version and news files): UTF-8, a leading
    // byte-order mark dropped.
    static QString decodeText(const QByteArray &body);

    // Caps every deadline given to start() afterwards (milliseconds; 0 removes the cap). For tests.
    static void setDeadlineCap(int ms);

signals:
    void finished(bool ok, const QByteArray &body);

private:
    void end(bool ok);

    std::unique_ptr<THttpCli> m_cli;
    QTimer m_deadline;
    QByteArray m_body;
    qint64 m_maxBytes = 0;
    bool m_tooLarge = false;
    bool m_running = false;
    quint64 m_serial = 0;
};
