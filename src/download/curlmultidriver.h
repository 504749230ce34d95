#pragma once

#include <QElapsedTimer>
#include <QHash>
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
//
// Transfers share the loop with the thread's windows and timers: in one pass of the event loop they
// take about PassBudgetNs of work (libcurl reads a socket for as long as it holds data, which on a fast
// link is many megabytes). A client whose body arrives after that share is spent is held (libcurl keeps
// the block) and goes on in a later pass, first held first, so the loop serves its timers and windows in
// between whatever the transfers' speed. The same holds for sockets: one whose data arrives after the
// share is spent waits for the next pass (its notifier off meanwhile), so a pass in which many
// connections are ready at once does not hand one block to each of them.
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
    // From a client's body event: true when the client must stop taking data for now (its block is
    // given again when the driver lets it go on). The first block of each run of libcurl always passes.
    bool holdBody(THttpCli *client);

    // The transfer work one pass of the event loop takes before clients are held.
    static constexpr qint64 PassBudgetNs = 8'000'000;
    // Tests: another share (0: every run of libcurl delivers one block, then the client is held); a
    // negative value restores PassBudgetNs.
    static void setPassBudgetForTesting(qint64 ns);
    // Tests: how many times a client has been held, and whether one is held now.
    quint64 holdCount() const { return m_holdCount; }
    bool isHeld(const THttpCli *client) const { return m_held.contains(client); }
    // Tests: the most runs of libcurl one pass of the event loop has made so far, and a reset.
    int mostRunsInOnePass() const { return m_mostRunsInOnePass; }
    void resetRunCountForTesting() { m_mostRunsInOnePass = 0; }

private:
    CurlMultiDriver();
    static int socketCallback(void *easy, int fd, int what, void *self, void *socketData);
    static int timerCallback(void *multi, long timeoutMs, void *self);
    void socketAction(int fd, int events);
    // A socket is ready: runs libcurl on it now, or in a later pass when this pass's share is spent.
    void socketReady(int fd, int events);
    bool passSpent() const;
    void afterCurl();
    void beginRun();
    void endRun();
    // The next pass: held clients go on, first held first, within the pass's share.
    void nextPass();

    void *m_multi = nullptr; // CURLM *
    QTimer m_timer;
    int m_depth = 0;
    QList<QPointer<THttpCli>> m_pendingAdds;
    QList<QPointer<THttpCli>> m_pendingAborts;
    QTimer m_passTimer;       // 0 ms: the next pass of the event loop
    QElapsedTimer m_runClock; // the current run of libcurl
    qint64 m_passWorkNs = 0;  // work done in this pass before the current run
    bool m_inRun = false;
    int m_blocksThisRun = 0;
    QList<QPointer<THttpCli>> m_held;
    quint64 m_holdCount = 0;
    struct SocketWatch;
    QHash<int, SocketWatch *> m_watches; // by socket, as libcurl asked
    struct DeferredSocket
    {
        int fd;
        int events; // CURL_CSELECT_*
    };
    QList<DeferredSocket> m_deferred; // ready sockets waiting for a later pass, first ready first
    int m_runsThisPass = 0;
    int m_mostRunsInOnePass = 0;
};
