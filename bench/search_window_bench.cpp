// Benchmark of the search in the main window: how late a 10 ms timer of the user-interface thread
// fires while a search of 5 pages x 20 results fills lv_result, and while a page address is resolved
// by a server that answers after 2 s. Prints numbers; asserts nothing.

#include "downloadlist.h"
#include "inifile.h"
#include "parseurl.h"
#include "resultlistview.h"
#include "searchlist.h"
#include "testwebserver.h"
#include "tfrm_main.h"
#include "tfrm_newdown.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <time.h>

namespace {

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Nanoseconds the calling thread has spent waiting on a run queue for a processor (from the
// scheduler's statistics; 0 where the kernel gives none).
qint64 runQueueWaitNs()
{
    QFile f(QStringLiteral("/proc/thread-self/schedstat"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().simplified().split(' ');
    return fields.size() >= 2 ? fields[1].toLongLong() : 0;
}

// The application, timing every event it hands out on the user-interface thread: the longest one
// (wall time and the thread's processor time in it) tells work done there from waiting for the
// processor.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        ++m_depth;
        QElapsedTimer clock;
        clock.start();
        const double cpu = threadCpuMs();
        const int type = event->type();
        const char *className = receiver->metaObject()->className(); // the receiver may go in the event
        const bool result = QApplication::notify(receiver, event);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (ms > longestMs) {
            longestMs = ms;
            longestCpuMs = threadCpuMs() - cpu;
            longestWhat = QStringLiteral("event %1 to %2").arg(type).arg(QString::fromLatin1(className));
        }
        --m_depth;
        return result;
    }
    void reset()
    {
        longestMs = longestCpuMs = 0;
        longestWhat.clear();
    }

    double longestMs = 0, longestCpuMs = 0;
    QString longestWhat;

private:
    int m_depth = 0;
};

constexpr int kTickMs = 10;
constexpr double kBudgetMs = 50;

// Measures, while it lives, the largest delay of a 10 ms timer beyond its interval, and the largest
// part of a delay that waiting for a processor (other programs running) does not explain.
class LatenessProbe
{
public:
    LatenessProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kTickMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 waited = runQueueWaitNs();
            if (m_last >= 0) {
                const double late = double(now - m_last) / 1e6 - kTickMs;
                m_worstMs = std::max(m_worstMs, late);
                m_worstOwnMs = std::max(m_worstOwnMs, late - double(waited - m_lastWaited) / 1e6);
            }
            m_last = now;
            m_lastWaited = waited;
            ++m_ticks;
        });
        m_clock.start();
        m_timer.start();
    }
    double worstMs() const { return m_worstMs; }
    double worstOwnMs() const { return m_worstOwnMs; }
    int ticks() const { return m_ticks; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    qint64 m_lastWaited = 0;
    double m_worstMs = 0;
    double m_worstOwnMs = 0;
    int m_ticks = 0;
};

// Runs the event loop until `done` holds (or a minute has passed); the elapsed milliseconds.
double runUntil(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done() || clock.elapsed() > 60000)
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home, settings;
    qputenv("VIREO_HOME", QFile::encodeName(home.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(settings.path()));
    QDir(home.path()).mkpath(QStringLiteral("save"));
    const QString config = home.path() + QStringLiteral("/config.ini");
    IniFile::writeString(config, QStringLiteral("General"), QStringLiteral("Save Folder"),
                         home.path() + QStringLiteral("/save/"));
    IniFile::writeString(config, QStringLiteral("General"), QStringLiteral("CheckNew"), QStringLiteral("0"));
    TimedApplication app(argc, argv);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    // Not a first run: no balloon animating on the user-interface thread.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kelvane"),
              QStringLiteral("Vireo Zovira Download"))
        .setValue(QStringLiteral("Path"), home.path());

    TestWebServer server;
    ScopedHttpProxy proxy(server.proxyAddress());

    TFrm_main window({QStringLiteral("vireo")});
    window.show();
    runUntil([] { return true; });
    window.config().MaxPage = 5;
    window.ui().cbb_site->setCurrentIndex(1);
    TParseURL &crawler = window.searchList().crawler();

    const int rounds = qEnvironmentVariableIsSet("VIREO_BENCH_ROUNDS")
                           ? qEnvironmentVariableIntValue("VIREO_BENCH_ROUNDS")
                           : 5;
    const bool verbose = qEnvironmentVariableIsSet("VIREO_BENCH_VERBOSE");
    // Round 0 warms up (the server's first answers, the list's first rows) and is not counted. Each
    // round is followed by as long a time of the same loop doing nothing: how late the timer is then
    // is the machine's own share.
    QList<double> crawlWorst, idleWorst, crawlOwn;
    double longestMs = 0, longestCpuMs = 0;
    QString longestWhat;
    double crawlMs = 0;
    int rows = 0;
    for (int r = 0; r <= rounds; ++r) {
        LatenessProbe probe;
        app.reset();
        window.ui().edt_key->setText(QStringLiteral("n20 pad20 tag%1").arg(r));
        window.ui().btn_Search->click();
        const double ms = runUntil([&] { return !crawler.Busy(); });
        rows = window.ui().lv_result->topLevelItemCount();
        const double worst = probe.worstMs();
        const double own = probe.worstOwnMs();
        if (r > 0 && app.longestMs > longestMs) {
            longestMs = app.longestMs;
            longestCpuMs = app.longestCpuMs;
            longestWhat = app.longestWhat;
        }
        LatenessProbe idle;
        QElapsedTimer clock;
        clock.start();
        runUntil([&] { return clock.elapsed() >= qint64(ms); });
        if (verbose)
            std::printf("  round %d: search %.0f ms, %d rows, worst lateness %.1f ms; idle %.1f ms\n", r, ms,
                        rows, worst, idle.worstMs());
        if (r == 0)
            continue;
        crawlMs += ms / rounds;
        crawlWorst << worst;
        crawlOwn << own;
        idleWorst << idle.worstMs();
    }
    std::sort(crawlWorst.begin(), crawlWorst.end());
    std::sort(idleWorst.begin(), idleWorst.end());
    std::sort(crawlOwn.begin(), crawlOwn.end());
    std::printf(
        "Window (%s): lateness of a 10 ms timer on the user-interface thread (%d rounds; budget %.0f ms)\n",
        qPrintable(QGuiApplication::platformName()), rounds, kBudgetMs);
    std::printf("  search of 5 pages x 20 results into lv_result (%d rows, %.0f ms on average):\n"
                "    worst %.1f ms, median of the rounds' worst %.1f ms\n",
                rows, crawlMs, crawlWorst.last(), crawlWorst[crawlWorst.size() / 2]);
    std::printf(
        "    not explained by waiting for a processor (other programs): worst %.1f ms, median %.1f ms\n",
        crawlOwn.last(), crawlOwn[crawlOwn.size() / 2]);
    std::printf("  the same loop idle for as long (the machine's share): worst %.1f ms, median %.1f ms\n",
                idleWorst.last(), idleWorst[idleWorst.size() / 2]);
    std::printf(
        "  longest single event during the searches: %.1f ms, of which %.1f ms on the processor (%s)\n",
        longestMs, longestCpuMs, qPrintable(longestWhat));

    // A page address resolved while its server answers only after 2 s: New Download, confirmed as
    // it stands, until the task is made.
    QList<double> resolveWorst, resolveOwn;
    double resolveMs = 0;
    bool resolvedAll = true;
    for (int r = 0; r < rounds; ++r) {
        bool ended = false;
        const QMetaObject::Connection c =
            QObject::connect(&window, &TFrm_main::pageFlowEnded, [&ended] { ended = true; });
        const size_t before = window.downloads().DownJobs().size();
        window.setPendingURL(QStringLiteral("http://www.youtube.com/watch?v=yt%1&stall=2").arg(r + 1));
        window.DownloadPageURL();
        runUntil([&] { return window.Frm_newdown()->isVisible(); });
        LatenessProbe probe;
        app.reset();
        window.Frm_newdown()->btn_OK->click();
        const double ms = runUntil([&] { return ended; });
        QObject::disconnect(c);
        resolvedAll = resolvedAll && window.downloads().DownJobs().size() == before + 1;
        resolveMs += ms / rounds;
        resolveWorst << probe.worstMs();
        resolveOwn << probe.worstOwnMs();
        if (verbose)
            std::printf("  round %d: resolution %.0f ms, worst lateness %.1f ms\n", r + 1, ms,
                        probe.worstMs());
    }
    std::sort(resolveWorst.begin(), resolveWorst.end());
    std::sort(resolveOwn.begin(), resolveOwn.end());
    std::printf("  page address resolved, the server answering after 2 s (%.0f ms on average%s):\n"
                "    worst %.1f ms, median of the rounds' worst %.1f ms; not explained by waiting for a "
                "processor: worst %.1f ms\n",
                resolveMs, resolvedAll ? ", a task each time" : ", SOME MADE NO TASK", resolveWorst.last(),
                resolveWorst[resolveWorst.size() / 2], resolveOwn.last());
    return 0;
}
