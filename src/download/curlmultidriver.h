#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

class THttpCli;

// One libcurl multi handle per thread, driven by that thread's event loop: libcurl says which sockets
// to watch (QSocketNotifier) and when to wake it (a single-shot QTimer). Every client of the thread
// shares it, so connections are reused across requests, one request at a time: nothing is multiplexed,
// so requests running at once (the parts of a transfer) have a connection each. Lives until the application
// object goes (on the main thread) and is not meant to be used directly: THttpCli is its only user.
class CurlMultiDriver : public QObject
{
    Q_OBJECT
public:
    static CurlMultiDriver *forCurrentThread();
    ~CurlMultiDriver() override;

    // Starts the easy handle of `client`; deferred until libcurl returns when called from inside one of
    // its callbacks.
    void add(THttpCli *client);
    // Takes the client's easy handle off the multi handle (no event is raised). Only outside libcurl.
    void remove(THttpCli *client);
    // Ends the client's request with THttpCli::AbortedError: at once outside libcurl, else as soon as
    // libcurl returns.
    void abort(THttpCli *client);
    bool insideCurl() const { return m_depth > 0; }

private:
    CurlMultiDriver();
    static int socketCallback(void *easy, int fd, int what, void *self, void *socketData);
    static int timerCallback(void *multi, long timeoutMs, void *self);
    void socketAction(int fd, int events);
    void afterCurl();

    void *m_multi = nullptr; // CURLM *
    QTimer m_timer;
    int m_depth = 0;
    QList<QPointer<THttpCli>> m_pendingAdds;
    QList<QPointer<THttpCli>> m_pendingAborts;
};
