#include "curlmultidriver.h"

#include "curlglobal.h"
#include "thttpcli.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <curl/curl.h>

#include <atomic>

namespace {

thread_local QPointer<CurlMultiDriver> t_driver;

std::atomic<qint64> s_passBudgetNs{CurlMultiDriver::PassBudgetNs};

void retire(QSocketNotifier *&n)
{
    if (!n)
        return;
    // The notifier may be the one whose signal is running now: it goes when control is back in the loop.
    n->setEnabled(false);
    n->deleteLater();
    n = nullptr;
}

} // namespace

// The notifiers of one socket libcurl asked us to watch. A deferred socket waits for a later pass with
// its notifiers off (they are level-triggered: on again, they fire while data is still waiting).
struct CurlMultiDriver::SocketWatch
{
    QSocketNotifier *read = nullptr;
    QSocketNotifier *write = nullptr;
    bool wantRead = false;
    bool wantWrite = false;
    bool deferred = false;

    void apply()
    {
        if (read)
            read->setEnabled(wantRead && !deferred);
        if (write)
            write->setEnabled(wantWrite && !deferred);
    }
};

CurlMultiDriver *CurlMultiDriver::forCurrentThread()
{
    if (!t_driver) {
        auto *driver = new CurlMultiDriver;
        // On the main thread the application object owns it; a worker thread's driver lives as long as
        // the process.
        if (QCoreApplication::instance() &&
            QThread::currentThread() == QCoreApplication::instance()->thread())
            driver->setParent(QCoreApplication::instance());
        t_driver = driver;
    }
    return t_driver;
}

CurlMultiDriver::CurlMultiDriver()
{
    ensureCurlGlobalInit();
    m_multi = curl_multi_init();
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlMultiDriver::socketCallback);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlMultiDriver::timerCallback);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    // No multiplexing: HTTP/2 would otherwise carry every part of a transfer over one connection, and
    // the parts are there to get one connection each.
    curl_multi_setopt(m_multi, CURLMOPT_PIPELINING, long(CURLPIPE_NOTHING));
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { socketAction(CURL_SOCKET_TIMEOUT, 0); });
    m_passTimer.setSingleShot(true);
    m_passTimer.setInterval(0);
    connect(&m_passTimer, &QTimer::timeout, this, &CurlMultiDriver::nextPass);
}

void CurlMultiDriver::setPassBudgetForTesting(qint64 ns)
{
    s_passBudgetNs = ns < 0 ? PassBudgetNs : ns;
}

CurlMultiDriver::~CurlMultiDriver()
{
    curl_multi_cleanup(m_multi);
    qDeleteAll(m_watches); // those libcurl did not take back while it cleaned up
}

int CurlMultiDriver::socketCallback(void *, int fd, int what, void *self, void *socketData)
{
    auto *driver = static_cast<CurlMultiDriver *>(self);
    auto *watch = static_cast<SocketWatch *>(socketData);
    if (what == CURL_POLL_REMOVE) {
        if (watch) {
            retire(watch->read);
            retire(watch->write);
            delete watch;
            curl_multi_assign(driver->m_multi, fd, nullptr);
            driver->m_watches.remove(fd);
            driver->m_deferred.removeIf([fd](const DeferredSocket &d) { return d.fd == fd; });
        }
        return 0;
    }
    if (!watch) {
        watch = new SocketWatch;
        curl_multi_assign(driver->m_multi, fd, watch);
        driver->m_watches.insert(fd, watch);
    }
    watch->wantRead = what & CURL_POLL_IN;
    watch->wantWrite = what & CURL_POLL_OUT;
    if (watch->wantRead && !watch->read) {
        watch->read = new QSocketNotifier(fd, QSocketNotifier::Read, driver);
        connect(watch->read, &QSocketNotifier::activated, driver,
                [driver, fd] { driver->socketReady(fd, CURL_CSELECT_IN); });
    }
    if (watch->wantWrite && !watch->write) {
        watch->write = new QSocketNotifier(fd, QSocketNotifier::Write, driver);
        connect(watch->write, &QSocketNotifier::activated, driver,
                [driver, fd] { driver->socketReady(fd, CURL_CSELECT_OUT); });
    }
    watch->apply();
    return 0;
}

int CurlMultiDriver::timerCallback(void *, long timeoutMs, void *self)
{
    auto *driver = static_cast<CurlMultiDriver *>(self);
    if (timeoutMs < 0)
        driver->m_timer.stop();
    else
        driver->m_timer.start(int(timeoutMs));
    return 0;
}

void CurlMultiDriver::beginRun()
{
    m_inRun = true;
    m_mostRunsInOnePass = qMax(m_mostRunsInOnePass, ++m_runsThisPass);
    m_blocksThisRun = 0;
    m_runClock.start();
    // The pass's work is counted until the loop has had its turn.
    if (!m_passTimer.isActive())
        m_passTimer.start();
}

void CurlMultiDriver::endRun()
{
    m_passWorkNs += m_runClock.nsecsElapsed();
    m_inRun = false;
}

bool CurlMultiDriver::holdBody(THttpCli *client)
{
    if (!m_inRun || m_blocksThisRun++ == 0)
        return false;
    if (m_passWorkNs + m_runClock.nsecsElapsed() < s_passBudgetNs)
        return false;
    if (!m_held.contains(client))
        m_held.append(client);
    ++m_holdCount;
    return true;
}

void CurlMultiDriver::nextPass()
{
    m_passWorkNs = 0;
    m_runsThisPass = 0;
    // Held clients first, then deferred sockets, each in the order they waited; a pass serves at least
    // one of each kind, so neither waits for ever behind the other.
    bool ran = false;
    bool servedHeld = false;
    while (!m_held.isEmpty() && m_depth == 0) {
        if (servedHeld && (s_passBudgetNs == 0 || m_passWorkNs >= s_passBudgetNs))
            break;
        const QPointer<THttpCli> client = m_held.takeFirst();
        if (!client || !client->m_added)
            continue;
        // Gives the held block again (which may hold the client once more) and wakes the transfer.
        beginRun();
        ++m_depth;
        curl_easy_pause(static_cast<CURL *>(client->m_easy), CURLPAUSE_CONT);
        --m_depth;
        endRun();
        ran = true;
        servedHeld = true;
    }
    if (ran && m_depth == 0)
        afterCurl();
    bool servedSocket = false;
    while (!m_deferred.isEmpty() && m_depth == 0) {
        if (servedSocket && (s_passBudgetNs == 0 || m_passWorkNs >= s_passBudgetNs))
            break;
        const DeferredSocket next = m_deferred.takeFirst();
        SocketWatch *watch = m_watches.value(next.fd);
        if (!watch)
            continue;
        watch->deferred = false;
        watch->apply();
        socketAction(next.fd, next.events);
        servedSocket = true;
    }
    if ((!m_held.isEmpty() || !m_deferred.isEmpty()) && !m_passTimer.isActive())
        m_passTimer.start(); // the rest in the pass after
}

bool CurlMultiDriver::passSpent() const
{
    // A pass has begun when a run of libcurl started the pass timer; it ends when that timer fires.
    return m_passTimer.isActive() && m_passWorkNs >= s_passBudgetNs;
}

void CurlMultiDriver::socketReady(int fd, int events)
{
    if (m_depth == 0 && passSpent()) {
        if (SocketWatch *watch = m_watches.value(fd)) {
            watch->deferred = true;
            watch->apply();
            for (DeferredSocket &d : m_deferred)
                if (d.fd == fd) {
                    d.events |= events;
                    return;
                }
            m_deferred.append({fd, events});
            return; // the pass timer is running: it serves the socket in the next pass
        }
    }
    socketAction(fd, events);
}

void CurlMultiDriver::socketAction(int fd, int events)
{
    int running = 0;
    const bool outer = m_depth == 0;
    if (outer)
        beginRun();
    ++m_depth;
    curl_multi_socket_action(m_multi, fd, events, &running);
    --m_depth;
    if (outer)
        endRun();
    if (m_depth == 0)
        afterCurl();
}

void CurlMultiDriver::add(THttpCli *client)
{
    if (m_depth > 0) {
        m_pendingAdds.append(client);
        return;
    }
    curl_multi_add_handle(m_multi, static_cast<CURL *>(client->m_easy));
    client->m_added = true;
}

void CurlMultiDriver::remove(THttpCli *client)
{
    m_pendingAdds.removeAll(client);
    m_pendingAborts.removeAll(client);
    m_held.removeAll(client); // a held block goes with the request
    if (client->m_added) {
        curl_multi_remove_handle(m_multi, static_cast<CURL *>(client->m_easy));
        client->m_added = false;
    }
}

void CurlMultiDriver::abort(THttpCli *client)
{
    if (m_depth > 0) {
        if (!m_pendingAborts.contains(client))
            m_pendingAborts.append(client);
        return;
    }
    remove(client);
    client->finish(-1);
}

void CurlMultiDriver::afterCurl()
{
    struct Ended
    {
        QPointer<THttpCli> client;
        quint64 serial;
        int result;
    };
    // Take every ended request off the multi handle first, then raise the events: a handler may start,
    // abort or remove any client, which must not disturb this pass.
    QList<Ended> ended;
    int left = 0;
    while (CURLMsg *msg = curl_multi_info_read(m_multi, &left)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        char *priv = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &priv);
        auto *client = reinterpret_cast<THttpCli *>(priv);
        if (!client)
            continue;
        ended.append({client, client->m_serial, int(msg->data.result)});
    }
    for (const Ended &e : ended)
        if (e.client)
            remove(e.client);

    const QList<QPointer<THttpCli>> aborts = std::exchange(m_pendingAborts, {});
    for (const QPointer<THttpCli> &c : aborts) {
        if (!c || !c->m_busy)
            continue;
        bool already = false;
        for (const Ended &e : ended)
            already = already || e.client == c;
        if (already)
            continue;
        remove(c);
        ended.append({c, c->m_serial, -1});
    }

    const QList<QPointer<THttpCli>> adds = std::exchange(m_pendingAdds, {});
    for (const QPointer<THttpCli> &c : adds)
        if (c && c->m_busy && !c->m_added)
            add(c);

    for (const Ended &e : ended)
        if (e.client && e.client->m_busy && e.client->m_serial == e.serial)
            e.client->finish(e.result);
}
