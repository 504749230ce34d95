#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class CurlMultiDriver;

// How the client authenticates to the server.
enum THttpAuthType : quint8 { httpAuthNone, httpAuthBasic, httpAuthNtlm };

// An asynchronous HTTP GET client driven by the thread's event loop (libcurl multi handle watched with
// QSocketNotifier and a QTimer): no worker thread, every event arrives on the thread that made the
// client, one at a time.
//
// A request: set URL (and optionally ContentRangeBegin/ContentRangeEnd, cleared when the request is
// issued), call GetASync(). Events, in order: OnLocationChange for each redirection followed (at most
// five), OnHeaderEnd and OnDocBegin when the final response's header is complete, OnDocData for every
// block of its body (the block points into libcurl's receive buffer and is valid only during the call;
// the client makes no copy), OnDocEnd when the body arrived whole, then OnRequestDone with 0 on success
// or a non-zero error code. Redirection and error-status bodies are not followed by OnDocEnd unless the
// transfer itself succeeded.
//
// Abort() ends the running request. Called outside the client's own events it reports OnRequestDone
// (AbortedError) before it returns; called from inside an event of any client it takes effect, and
// reports, as soon as that event has returned. A client with no request running reports
// OnRequestDone(0) at once.
//
// Handlers must not delete a client from inside one of its events (use deleteLater()).
class THttpCli : public QObject
{
    Q_OBJECT
public:
    // Error code of a request ended by Abort().
    static constexpr int AbortedError = 42;

    explicit THttpCli(QObject *parent = nullptr);
    ~THttpCli() override;

    // Request settings, read when GetASync() issues the request.
    QString URL;
    QString ContentRangeBegin; // decimal text; with ContentRangeEnd, "Range: bytes=begin-end"
    QString ContentRangeEnd;
    QString Username;
    QString Password;
    THttpAuthType ServerAuth = httpAuthNone;
    QString Proxy; // HTTP proxy host; with none set, the http_proxy variables apply
    QString ProxyPort;
    QString SocksServer;
    QString SocksPort;
    QString SocksLevel; // "5" (any other value is taken as 5 as well)

    std::function<void(THttpCli *)> OnHeaderEnd;
    std::function<void(THttpCli *)> OnDocBegin;
    std::function<void(THttpCli *, const char *data, qint64 len)> OnDocData;
    std::function<void(THttpCli *)> OnDocEnd;
    std::function<void(THttpCli *, const QString &newURL)> OnLocationChange;
    std::function<void(THttpCli *, int errorCode)> OnRequestDone;

    // Issues the request. Throws std::runtime_error when a request is already running or the request
    // cannot be set up.
    void GetASync();
    void Abort();
    bool isBusy() const { return m_busy; }
    // Whether the client holds a request's transfer state (libcurl handle and its buffers): only while
    // a request runs. An idle client is small, however long it is kept.
    bool holdsTransfer() const { return m_easy != nullptr; }

    // Of the final (or current) response; reset when a request is issued.
    int StatusCode() const { return m_status; }
    // The answer's reason phrase, or the standard one of its status when it carries none (HTTP/2).
    QString ReasonPhrase() const { return m_reason; }
    QString LastResponse() const { return m_statusLine; }    // the status line
    qint64 ContentLength() const { return m_contentLength; } // -1: the server gave none
    QString AcceptRanges() const { return m_acceptRanges; }
    qint64 ContentRangeStart() const { return m_rangeStart; } // first byte of a 206 answer, else -1
    // The document's whole length a 206 answer states ("bytes first-last/total"); -1 when unknown ("*").
    qint64 ContentRangeTotal() const { return m_rangeTotal; }
    QString Location() const { return m_location; }   // the address the final response came from
    QString DocName() const;                          // last path segment of Location()
    qint64 RcvdCount() const { return m_rcvd; }       // body bytes of the current request
    QString ErrorText() const { return m_errorText; } // transport error text of the last request
    int RedirectCount() const { return m_redirects; }

    // Seconds below one byte per second after which a request fails (default 60), and the connect
    // time-out (default 30). Process-wide, for all clients made afterwards and running ones' next
    // request.
    static void setLowSpeedTimeout(int seconds);
    static void setConnectTimeout(int seconds);

private:
    friend class CurlMultiDriver;

    static size_t headerCallback(char *data, size_t size, size_t n, void *self);
    static size_t writeCallback(char *data, size_t size, size_t n, void *self);
    size_t onHeaderLine(const char *data, size_t len);
    size_t onBody(const char *data, size_t len);
    // From the driver, outside libcurl: the request ended with libcurl's result.
    void finish(int curlResult);
    void resetResponse();

    void *m_easy = nullptr;    // CURL *
    void *m_headers = nullptr; // curl_slist *
    QPointer<CurlMultiDriver> m_driver;
    bool m_busy = false;
    bool m_added = false; // handed to the multi handle
    bool m_abortPending = false;
    bool m_headerDone = false;
    quint64 m_serial = 0;
    QByteArray m_rangeText;
    QByteArray m_urlBytes;
    QByteArray m_proxyBytes;
    QByteArray m_userBytes;
    QByteArray m_passBytes;
    char m_errorBuffer[256] = {};

    int m_status = 0;
    QString m_reason;
    QString m_statusLine;
    qint64 m_contentLength = -1;
    QString m_acceptRanges;
    qint64 m_rangeStart = -1;
    qint64 m_rangeTotal = -1;
    QString m_location;
    QString m_locationHeader;
    qint64 m_rcvd = 0;
    QString m_errorText;
    int m_redirects = 0;
};
