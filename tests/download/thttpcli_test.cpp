#include "curlmultidriver.h"
#include "downloadtestutil.h"
#include "thttpcli.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QSet>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>

namespace {

class HttpCli : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_server = std::make_unique<TestWebServer>(); }
    static void TearDownTestSuite() { s_server.reset(); }
    static QString url(const QString &p) { return s_server->url(p); }

    // Records one request's events.
    struct Recorder
    {
        QStringList events;
        QByteArray body;
        int done = -1;
        int doneCount = 0;
        QStringList locations;

        void attach(THttpCli &c)
        {
            c.OnHeaderEnd = [this](THttpCli *x) { events << QString("header %1").arg(x->StatusCode()); };
            c.OnDocBegin = [this](THttpCli *) { events << "begin"; };
            c.OnDocData = [this](THttpCli *, const char *d, qint64 n) { body.append(d, n); };
            c.OnDocEnd = [this](THttpCli *) { events << "end"; };
            c.OnLocationChange = [this](THttpCli *, const QString &u) { locations << u; };
            c.OnRequestDone = [this](THttpCli *, int e) {
                done = e;
                ++doneCount;
                events << "done";
            };
        }
    };

    // While it lives, transfers get no share of the loop's pass: every run of libcurl hands over one
    // block, then the client is held.
    struct NoPassShare
    {
        NoPassShare() { CurlMultiDriver::setPassBudgetForTesting(0); }
        ~NoPassShare() { CurlMultiDriver::setPassBudgetForTesting(-1); }
    };

    // Starts n clients, client i on bytes [i * part, (i + 1) * part) of `path`.
    template <int n>
    void startRanged(std::unique_ptr<THttpCli> (&clients)[n], Recorder (&rec)[n], const QString &path,
                     qint64 part)
    {
        for (int i = 0; i < n; ++i) {
            clients[i] = std::make_unique<THttpCli>();
            rec[i].attach(*clients[i]);
            clients[i]->URL = url(path);
            clients[i]->ContentRangeBegin = QString::number(i * part);
            clients[i]->ContentRangeEnd = QString::number(i * part + part - 1);
            clients[i]->GetASync();
        }
    }

    template <int n> static bool allEnded(const Recorder (&rec)[n])
    {
        for (const Recorder &r : rec)
            if (r.doneCount == 0)
                return false;
        return true;
    }

    static std::unique_ptr<TestWebServer> s_server;
};
std::unique_ptr<TestWebServer> HttpCli::s_server;

TEST_F(HttpCli, WholeDocumentWithItsHeaderFacts)
{
    THttpCli c;
    Recorder r;
    r.attach(c);
    c.URL = url("/gen/300000");
    c.GetASync();
    EXPECT_TRUE(c.isBusy());
    ASSERT_TRUE(runUntil([&] { return r.doneCount > 0; }));
    EXPECT_EQ(r.done, 0);
    EXPECT_EQ(r.events, QStringList({"header 200", "begin", "end", "done"}));
    EXPECT_EQ(c.StatusCode(), 200);
    EXPECT_EQ(c.ReasonPhrase(), "OK");
    EXPECT_EQ(c.ContentLength(), 300000);
    EXPECT_EQ(c.AcceptRanges(), "bytes");
    EXPECT_EQ(c.RcvdCount(), 300000);
    EXPECT_TRUE(r.body == generatedBytes(0, 300000));
    EXPECT_FALSE(c.isBusy());
}

// Finished downloads stay listed for the whole run with their clients: an ended request gives back its
// transfer state, and the next request of the client still reuses the connection.
TEST_F(HttpCli, AnEndedRequestHoldsNoTransferAndTheNextReusesItsConnection)
{
    s_server->clearLog();
    THttpCli c;
    EXPECT_FALSE(c.holdsTransfer());
    for (int i = 0; i < 3; ++i) {
        Recorder r;
        r.attach(c);
        c.URL = url("/gen/200000");
        c.GetASync();
        EXPECT_TRUE(c.holdsTransfer());
        ASSERT_TRUE(runUntil([&] { return r.doneCount > 0; }));
        EXPECT_EQ(r.done, 0);
        EXPECT_TRUE(r.body == generatedBytes(0, 200000));
        EXPECT_FALSE(c.holdsTransfer()) << "request " << i;
    }
    // Ended by an abort and by a transport failure as well.
    for (const QString &path : {QStringLiteral("/gen/50000000"), QStringLiteral("/gen/300000?cut=1000")}) {
        Recorder r;
        r.attach(c);
        c.URL = url(path);
        c.GetASync();
        if (path.startsWith("/gen/5")) {
            ASSERT_TRUE(runUntil([&] { return !r.body.isEmpty(); }));
            c.Abort();
        }
        ASSERT_TRUE(runUntil([&] { return r.doneCount > 0; }));
        EXPECT_NE(r.done, 0) << qPrintable(path);
        EXPECT_FALSE(c.holdsTransfer()) << qPrintable(path);
    }

    QSet<int> peers;
    for (const QJsonValue &entry : s_server->requestLog())
        if (entry[QStringLiteral("path")].toString() == "/gen/200000")
            peers.insert(entry[QStringLiteral("peer")].toInt());
    EXPECT_EQ(peers.size(), 1) << "the three requests in a row were not made on one connection";
}

TEST_F(HttpCli, RangeIsSentOnceAndKeptAcrossRedirections)
{
    THttpCli c;
    Recorder r;
    r.attach(c);
    c.URL = url("/gen/300000?redirect=3");
    c.ContentRangeBegin = "1000";
    c.ContentRangeEnd = "1999";
    c.GetASync();
    EXPECT_TRUE(c.ContentRangeBegin.isEmpty());
    EXPECT_TRUE(c.ContentRangeEnd.isEmpty());
    ASSERT_TRUE(runUntil([&] { return r.doneCount > 0; }));
    EXPECT_EQ(r.done, 0);
    EXPECT_EQ(r.locations.size(), 3);
    EXPECT_EQ(c.StatusCode(), 206);
    EXPECT_EQ(c.ContentRangeStart(), 1000);
    EXPECT_TRUE(r.body == generatedBytes(1000, 1000));
    for (const QString &range : loggedRanges(*s_server, "/gen/300000").mid(0))
        EXPECT_TRUE(range.isEmpty() || range == "bytes=1000-1999") << qPrintable(range);

    // The next request of the same client carries no range.
    s_server->clearLog();
    r = Recorder();
    r.attach(c);
    c.URL = url("/gen/5000");
    c.GetASync();
    ASSERT_TRUE(runUntil([&] { return r.doneCount > 0; }));
    EXPECT_EQ(c.StatusCode(), 200);
    EXPECT_EQ(loggedRanges(*s_server, "/gen/5000"), QStringList({""}));
}

TEST_F(HttpCli, AbortOfAnIdleClientEndsAtOnceWithoutError)
{
    THttpCli c;
    Recorder r;
    r.attach(c);
    c.Abort();
    EXPECT_EQ(r.doneCount, 1);
    EXPECT_EQ(r.done, 0);
}

TEST_F(HttpCli, AbortOutsideEventsReportsBeforeReturning)
{
    THttpCli c;
    Recorder r;
    r.attach(c);
    c.URL = url("/gen/300000?stall=30&stall_after=1000");
    c.GetASync();
    ASSERT_TRUE(runUntil([&] { return r.body.size() >= 1000; }));
    c.Abort();
    EXPECT_EQ(r.doneCount, 1);
    EXPECT_EQ(r.done, THttpCli::AbortedError);
    EXPECT_FALSE(r.events.contains("end"));
    // The client can be used again.
    r = Recorder();
    r.attach(c);
    c.URL = url("/gen/100");
    c.GetASync();
    ASSERT_TRUE(runUntil([&] { return r.doneCount > 0; }));
    EXPECT_EQ(r.done, 0);
    EXPECT_TRUE(r.body == generatedBytes(0, 100));
}

TEST_F(HttpCli, AbortFromInsideAnEventTakesEffectAfterIt)
{
    THttpCli c;
    Recorder r;
    r.attach(c);
    c.OnHeaderEnd = [&](THttpCli *x) {
        x->Abort();
        EXPECT_EQ(r.doneCount, 0); // not inside the event
    };
    c.URL = url("/gen/3000000");
    c.GetASync();
    ASSERT_TRUE(runUntil([&] { return r.doneCount > 0; }));
    EXPECT_EQ(r.done, THttpCli::AbortedError);
    EXPECT_TRUE(r.body.isEmpty());
    EXPECT_EQ(r.doneCount, 1);
}

TEST_F(HttpCli, TransportFailuresCarryACodeAndText)
{
    struct Case
    {
        QString url;
        qint64 received;
    };
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const quint16 deadPort = closed.serverPort();
    closed.close();
    const Case cases[] = {
        {QString("http://127.0.0.1:%1/x").arg(deadPort), 0}, // nothing listens
        {url("/gen/100000?cut=1000"), 1000},                 // the connection drops mid-body
    };
    for (const Case &k : cases) {
        THttpCli c;
        Recorder r;
        r.attach(c);
        c.URL = k.url;
        c.GetASync();
        ASSERT_TRUE(runUntil([&] { return r.doneCount > 0; }));
        EXPECT_NE(r.done, 0) << qPrintable(k.url);
        EXPECT_NE(r.done, THttpCli::AbortedError);
        EXPECT_FALSE(c.ErrorText().isEmpty());
        EXPECT_EQ(c.RcvdCount(), k.received);
        EXPECT_FALSE(r.events.contains("end"));
    }
}

TEST_F(HttpCli, ErrorStatusIsADocumentWithItsReason)
{
    THttpCli c;
    Recorder r;
    r.attach(c);
    c.URL = url("/gen/100?status=404");
    c.GetASync();
    ASSERT_TRUE(runUntil([&] { return r.doneCount > 0; }));
    EXPECT_EQ(r.done, 0);
    EXPECT_EQ(c.StatusCode(), 404);
    EXPECT_EQ(c.ReasonPhrase(), "Not Found");
    EXPECT_EQ(c.LastResponse(), "HTTP/1.1 404 Not Found");
}

TEST_F(HttpCli, OnlyHttpAddressesAreOpened)
{
    THttpCli c;
    Recorder r;
    r.attach(c);
    c.URL = "file:///etc/passwd";
    c.GetASync();
    ASSERT_TRUE(runUntil([&] { return r.doneCount > 0; }));
    EXPECT_NE(r.done, 0);
    EXPECT_TRUE(r.body.isEmpty());
}

TEST_F(HttpCli, ManyClientsAtOnceShareTheLoop)
{
    constexpr int n = 12;
    std::unique_ptr<THttpCli> clients[n];
    Recorder rec[n];
    startRanged(clients, rec, QStringLiteral("/gen/1000000"), 50000);
    ASSERT_TRUE(runUntil([&] { return allEnded(rec); }));
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(rec[i].done, 0);
        EXPECT_TRUE(rec[i].body == generatedBytes(i * 50000, 50000)) << i;
    }
}

// With no share of the loop's pass, every run of libcurl hands over one block and holds the client: a
// fast link then never keeps the loop from its timers, and nothing of a held block is lost, repeated
// or handed to the client's next request.
TEST_F(HttpCli, ClientsHeldBetweenPassesOfTheLoopGetEveryByteOnce)
{
    const NoPassShare noShare;
    CurlMultiDriver *driver = CurlMultiDriver::forCurrentThread();
    const quint64 holdsBefore = driver->holdCount();

    constexpr int n = 6;
    std::unique_ptr<THttpCli> clients[n];
    Recorder rec[n];
    startRanged(clients, rec, QStringLiteral("/gen/2400000"), 400000);
    // A client aborted while it is held, then used again.
    THttpCli aborted;
    Recorder first;
    first.attach(aborted);
    aborted.URL = url("/gen/100000000");
    aborted.GetASync();
    ASSERT_TRUE(runUntil([&] { return driver->isHeld(&aborted); }));
    aborted.Abort();
    EXPECT_EQ(first.done, THttpCli::AbortedError);
    Recorder again;
    again.attach(aborted);
    aborted.URL = url("/gen/300000");
    aborted.GetASync();

    ASSERT_TRUE(runUntil([&] { return allEnded(rec) && again.doneCount > 0; }));
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(rec[i].done, 0) << i;
        EXPECT_TRUE(rec[i].body == generatedBytes(i * 400000, 400000)) << i;
    }
    EXPECT_EQ(again.done, 0);
    EXPECT_TRUE(again.body == generatedBytes(0, 300000));
    EXPECT_GT(driver->holdCount(), holdsBefore + n);
}

// Many connections ready in one pass of the loop: once the pass's share is spent, the others wait for
// the next pass instead of each getting a run of libcurl, and still get every byte once.
TEST_F(HttpCli, SocketsReadyAfterThePassIsSpentWaitForTheNextPass)
{
    const NoPassShare noShare;
    CurlMultiDriver *driver = CurlMultiDriver::forCurrentThread();

    constexpr int n = 12;
    std::unique_ptr<THttpCli> clients[n];
    Recorder rec[n];
    startRanged(clients, rec, QStringLiteral("/gen/2400000"), 200000);
    driver->resetRunCountForTesting();
    ASSERT_TRUE(runUntil([&] { return allEnded(rec); }));
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(rec[i].done, 0) << i;
        EXPECT_TRUE(rec[i].body == generatedBytes(i * 200000, 200000)) << i;
    }
    // A pass: one held client, one waiting socket, and at most one run for libcurl's own timer.
    EXPECT_LE(driver->mostRunsInOnePass(), 3);
}

} // namespace

namespace {

// Many connections at once while every pass may serve only one waiting socket: some clients are
// aborted or destroyed while their sockets wait (their descriptors come back for new connections),
// some are cut by the server, some trickle. Every request ends once, every byte arrives once, and
// nothing is left waiting.
TEST_F(HttpCli, ManyConnectionsAbortedCutOrDestroyedWhileTheirSocketsWait)
{
    const NoPassShare noShare;

    constexpr int n = 40;
    constexpr qint64 part = 150000;
    std::unique_ptr<THttpCli> clients[n];
    std::unique_ptr<Recorder> rec[n];
    const auto start = [&](int i, const QString &query) {
        clients[i] = std::make_unique<THttpCli>();
        rec[i] = std::make_unique<Recorder>();
        rec[i]->attach(*clients[i]);
        clients[i]->URL = url("/gen/6000000" + query);
        clients[i]->ContentRangeBegin = QString::number(i * part);
        clients[i]->ContentRangeEnd = QString::number(i * part + part - 1);
        clients[i]->GetASync();
    };
    for (int i = 0; i < n; ++i)
        start(i, i % 5 == 4 ? "?rate=400000" : "");
    // Once data flows, every fourth client is aborted and every seventh destroyed, in the middle.
    ASSERT_TRUE(runUntil([&] {
        int flowing = 0;
        for (int i = 0; i < n; ++i)
            flowing += rec[i]->body.size() > 0 ? 1 : 0;
        return flowing >= n / 2;
    }));
    for (int i = 0; i < n; ++i) {
        if (rec[i]->doneCount > 0)
            continue;
        if (i % 4 == 0) {
            clients[i]->Abort();
            EXPECT_EQ(rec[i]->doneCount, 1) << i;
            start(i, "?cut=rand:200000&cut_times=1"); // cut once, whole the second time
        } else if (i % 7 == 0) {
            clients[i].reset();
            start(i, "");
        }
    }
    ASSERT_TRUE(runUntil(
        [&] {
            for (int i = 0; i < n; ++i)
                if (rec[i]->doneCount == 0)
                    return false;
            return true;
        },
        60000));
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(rec[i]->doneCount, 1) << i;
        if (rec[i]->done == 0)
            EXPECT_TRUE(rec[i]->body == generatedBytes(i * part, part)) << i;
        else // a cut: what came is the start of the range, nothing repeated
            EXPECT_TRUE(rec[i]->body == generatedBytes(i * part, rec[i]->body.size())) << i;
    }
}

} // namespace

namespace {

// Handlers that restart, abort or destroy clients from inside their events while clients are held
// between passes of the loop: each request ends once, a client holds no handle once its last request
// has ended, and nothing touches a handle that is gone (the sanitizer build watches the last).
TEST_F(HttpCli, ClientsRestartedAbortedOrDestroyedFromInsideEventsHoldNoHandleAfterwards)
{
    const NoPassShare noShare;

    // Started again from its own end after two cuts.
    THttpCli retried;
    Recorder retriedEnd;
    int tries = 0;
    retried.OnDocData = [&](THttpCli *, const char *d, qint64 n) { retriedEnd.body.append(d, n); };
    retried.OnRequestDone = [&](THttpCli *x, int error) {
        ++tries;
        if (error != 0 && tries < 5) {
            EXPECT_FALSE(x->holdsTransfer());
            retriedEnd.body.clear();
            x->GetASync();
            return;
        }
        retriedEnd.done = error;
        ++retriedEnd.doneCount;
    };
    retried.URL = url("/gen/300000/retried?cut=rand:100000&cut_times=2");
    retried.GetASync();

    // Aborted from inside its own body event, then started on another address from its end.
    THttpCli selfAborted;
    Recorder selfAbortedEnd;
    int selfAbortedReports = 0;
    selfAborted.OnDocData = [&](THttpCli *x, const char *d, qint64 n) {
        if (selfAbortedReports == 0)
            x->Abort();
        else
            selfAbortedEnd.body.append(d, n);
    };
    selfAborted.OnRequestDone = [&](THttpCli *x, int error) {
        if (++selfAbortedReports == 1) {
            EXPECT_EQ(error, THttpCli::AbortedError);
            x->URL = url("/gen/120000/again");
            x->GetASync();
            return;
        }
        selfAbortedEnd.done = error;
        ++selfAbortedEnd.doneCount;
    };
    selfAborted.URL = url("/gen/20000000/selfaborted");
    selfAborted.GetASync();

    // Aborted from inside another client's body event (often while it is held), destroyed from its
    // own end with deleteLater.
    auto *victim = new THttpCli;
    QPointer<THttpCli> victimAlive(victim);
    int victimReports = 0;
    victim->OnRequestDone = [&](THttpCli *x, int error) {
        ++victimReports;
        EXPECT_EQ(error, THttpCli::AbortedError);
        x->deleteLater();
    };
    victim->URL = url("/gen/20000000/victim");
    victim->GetASync();
    THttpCli killer;
    Recorder killerEnd;
    killerEnd.attach(killer);
    killer.OnDocData = [&](THttpCli *, const char *d, qint64 n) {
        killerEnd.body.append(d, n);
        if (victimAlive && victimAlive->isBusy() && killerEnd.body.size() > 50000)
            victimAlive->Abort();
    };
    killer.URL = url("/gen/400000/killer");
    killer.GetASync();

    // Started again from its document's end, before its own end is reported.
    THttpCli chained;
    Recorder chainedEnd;
    int chainedEnds = 0;
    chained.OnDocEnd = [&](THttpCli *x) {
        if (++chainedEnds == 1) {
            x->URL = url("/gen/70000/chained2");
            chainedEnd.body.clear();
            x->GetASync();
        }
    };
    chained.OnDocData = [&](THttpCli *, const char *d, qint64 n) { chainedEnd.body.append(d, n); };
    chained.OnRequestDone = [&](THttpCli *, int error) {
        chainedEnd.done = error;
        ++chainedEnd.doneCount;
    };
    chained.URL = url("/gen/90000/chained1");
    chained.GetASync();

    ASSERT_TRUE(runUntil([&] {
        return retriedEnd.doneCount > 0 && selfAbortedEnd.doneCount > 0 && killerEnd.doneCount > 0 &&
               !victimAlive && chainedEnd.doneCount == 2 && !chained.isBusy();
    }));
    EXPECT_EQ(retriedEnd.done, 0);
    EXPECT_EQ(tries, 3);
    EXPECT_TRUE(retriedEnd.body == generatedBytes(0, 300000));
    EXPECT_EQ(selfAbortedEnd.done, 0);
    EXPECT_TRUE(selfAbortedEnd.body == generatedBytes(0, 120000));
    EXPECT_EQ(victimReports, 1);
    EXPECT_EQ(killerEnd.done, 0);
    EXPECT_TRUE(killerEnd.body == generatedBytes(0, 400000));
    EXPECT_EQ(chainedEnd.done, 0);
    EXPECT_TRUE(chainedEnd.body == generatedBytes(0, 70000));
    for (const THttpCli *c : {&retried, &selfAborted, &killer, &chained})
        EXPECT_FALSE(c->holdsTransfer());
}

} // namespace
