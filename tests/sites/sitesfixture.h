#pragma once

#include "parseurl.h"
#include "testwebserver.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonObject>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Readable QStrings in failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

// One test web server for the suite, reached through http_proxy, so the program's built-in site
// addresses are the ones under test.
class SitesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_server = std::make_unique<TestWebServer>();
        s_proxy = std::make_unique<ScopedHttpProxy>(s_server->proxyAddress());
    }
    static void TearDownTestSuite()
    {
        s_proxy.reset();
        s_server.reset();
    }
    void SetUp() override { s_server->clearLog(); }

    // Requests to `host` seen since the test began, as "path?query".
    static QStringList requests(const QString &host)
    {
        QStringList out;
        for (const QJsonValue &v : s_server->requestLog()) {
            const QJsonObject r = v.toObject();
            if (r["host"].toString() == host)
                out << r["path"].toString() + "?" + r["query"].toString();
        }
        return out;
    }

    static inline std::unique_ptr<TestWebServer> s_server;
    static inline std::unique_ptr<ScopedHttpProxy> s_proxy;
};

// The result id in a play address: its last run of digits.
inline QString idOf(const QString &playURL)
{
    qsizetype end = playURL.size();
    while (end > 0 && !playURL[end - 1].isDigit())
        --end;
    qsizetype begin = end;
    while (begin > 0 && playURL[begin - 1].isDigit())
        --begin;
    return playURL.mid(begin, end - begin);
}

// Records a crawler's events as short texts, with the thread each came on.
struct EventRecorder
{
    QMutex mutex;
    QStringList events;
    QList<TParseData> matches;
    bool workerEventOnOwner = false;                           // a worker event came on the owning thread
    bool ownerEventOffOwner = false;                           // a owner event came on another thread
    std::function<void(TParseURL *, const QString &)> onEvent; // called after recording

    void attach(TParseURL &p, QEventLoop *loop)
    {
        QThread *owner = QThread::currentThread();
        auto add = [this](TParseURL *sender, const QString &e, bool wantOwner, QThread *ownerThread) {
            {
                QMutexLocker l(&mutex);
                events << e;
                const bool onOwner = QThread::currentThread() == ownerThread;
                if (wantOwner && !onOwner)
                    ownerEventOffOwner = true;
                if (!wantOwner && onOwner)
                    workerEventOnOwner = true;
            }
            if (onEvent)
                onEvent(sender, e);
        };
        p.OnBeforeParseEvent = [=, this](TParseURL *s) { add(s, "before", true, owner); };
        p.OnGetHtml = [=, this](TParseURL *s) { add(s, "html", false, owner); };
        p.OnParse = [=, this](TParseURL *s, int page) {
            add(s, QString("parse:%1").arg(page), false, owner);
        };
        p.OnParseMatch = [=, this](TParseURL *s, const TParseData &d) {
            {
                QMutexLocker l(&mutex);
                matches << d;
            }
            add(s, "match:" + idOf(d.PlayURL), false, owner);
        };
        p.OnGetFail = [=, this](TParseURL *s) {
            add(s, QString("fail:%1").arg(s->ErrorType()), false, owner);
        };
        p.OnAfterParse = [=, this](TParseURL *s) {
            add(s, QString("after:busy=%1,aborted=%2").arg(s->Busy()).arg(s->Aborted()), true, owner);
            if (loop)
                loop->quit();
        };
    }
};

// Starts the crawler and runs the event loop until OnAfterParse (or a minute has passed).
inline void runCrawl(TParseURL &p, EventRecorder &rec)
{
    QEventLoop loop;
    rec.attach(p, &loop);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    p.Start();
    if (p.Busy())
        loop.exec();
    ASSERT_FALSE(p.Busy()) << "the run did not end";
}
