// The harness of bench/gui-download: the main window (offscreen) downloads ten tasks at once from a
// local web server, five in ranged parts and five whole, while a 5 ms timer measures how late the
// event loop serves it. One task is paused and resumed, one is removed with its files, the others
// finish. Prints one JSON line: the timer's lateness (longest, 99th percentile), the process's CPU
// time, the wall time and the SHA-256 of every finished file.
//
//   gui_download_bench --home DIR --base http://127.0.0.1:PORT [--tasks 10] [--quiet] [--pass-budget-ns N]
//
// DIR holds config.ini (save folder, MaxJob 10); --quiet makes rows that draw nothing, the baseline
// the list's own cost is measured against.
#include "curlmultidriver.h"
#include "downloadlist.h"
#include "downloadlistview.h"
#include "helpers.h"
#include "tfrm_del.h"
#include "tfrm_main.h"
#include "tjob.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <time.h>
#include <vector>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU time of the calling thread, in nanoseconds.
qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

QString sha256(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("missing");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return QString::fromLatin1(hash.result().toHex());
}

QString argument(const QStringList &args, const QString &name, const QString &def = QString())
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : def;
}

double fractionDone(const TJob *job)
{
    if (job->SiteKind == 1 || job->SiteKind == 3)
        return job->ContentLength > 0 ? double(job->Received) / double(job->ContentLength) : 0;
    return job->Transfer->PercentDone / 100;
}

void select(TFrm_main &w, const TJob *job)
{
    QTreeWidget *list = w.ui().lv_download;
    list->clearSelection();
    if (QTreeWidgetItem *row = w.downloads().rowOf(job)->item())
        row->setSelected(true);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString home = argument(args, QStringLiteral("--home"));
    const QString base = argument(args, QStringLiteral("--base"));
    const int tasks = argument(args, QStringLiteral("--tasks"), QStringLiteral("10")).toInt();
    const bool quiet = args.contains(QStringLiteral("--quiet"));
    if (home.isEmpty() || base.isEmpty() || tasks < 2) {
        std::fprintf(stderr, "usage: gui_download_bench --home DIR --base URL [--tasks N] [--quiet]\n");
        return 2;
    }
    qputenv("VIREO_HOME", QFile::encodeName(home));
    // A comparison run may give the transfers another share of each pass of the loop.
    if (const QString budget = argument(args, QStringLiteral("--pass-budget-ns")); !budget.isEmpty())
        CurlMultiDriver::setPassBudgetForTesting(budget.toLongLong());

    TFrm_main w;
    w.downloads().setRowsDrawNothing(quiet);
    w.show();

    // The event loop's lateness, seen by a timer that asks to run every 5 ms.
    std::vector<double> lateness;
    lateness.reserve(200000);
    struct Stall
    {
        double at, lateMs, busyMs; // seconds since the start; the timer's lateness; the thread's own work
    };
    std::vector<Stall> stalls; // lateness or work above 20 ms
    // The user-interface thread's own CPU time between two services of the timer: the work that held the
    // loop, apart from the time the thread waited for a core on a loaded machine.
    std::vector<double> busy;
    busy.reserve(200000);
    qint64 lastCpu = 0;
    QElapsedTimer clock;
    QTimer meter;
    meter.setTimerType(Qt::PreciseTimer);
    meter.setInterval(5);
    qint64 last = 0;
    QObject::connect(&meter, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        lateness.push_back(std::max(0.0, double(now - last) / 1e6 - 5.0));
        const qint64 cpuNow = threadCpuNs();
        busy.push_back(double(cpuNow - lastCpu) / 1e6);
        lastCpu = cpuNow;
        if (lateness.back() > 20 || busy.back() > 20)
            stalls.push_back({double(last) / 1e9, lateness.back(), busy.back()});
        last = now;
    });

    const double cpu0 = cpuSeconds();
    clock.start();
    lastCpu = threadCpuNs();
    meter.start();

    const QString folder = IncludeBackslash(w.config().SaveFolder);
    std::vector<TJob *> jobs;
    for (int i = 0; i < tasks; ++i) {
        TDownItemInfo item;
        item.FileName = QStringLiteral("file%1.bin").arg(i);
        item.URL = base + QLatin1Char('/') + item.FileName;
        item.SaveDir = folder;
        item.FileExt = QStringLiteral(".bin");
        jobs.push_back(w.AppendDownJob(QStringLiteral("Task %1").arg(i), item, i < tasks / 2 ? 2 : 3));
    }
    TJob *paused = jobs.front();
    TJob *removed = jobs.back();
    enum { Running, Paused, Resumed } pauseStep = Running;
    QJsonObject events; // what the harness did, at seconds since the start
    const auto mark = [&](const char *what) {
        events.insert(QLatin1String(what), double(clock.nsecsElapsed()) / 1e9);
    };
    bool removeAsked = false;
    int failures = 0;
    QString failure;

    QTimer director;
    director.setInterval(20);
    QObject::connect(&director, &QTimer::timeout, [&] {
        if (pauseStep == Running && fractionDone(paused) >= 0.3) {
            select(w, paused);
            mark("pause");
            w.ui().act_pause->trigger();
            mark("paused");
            pauseStep = Paused;
            QTimer::singleShot(300, [&] {
                select(w, paused);
                mark("resume");
                w.ui().act_start->trigger();
                mark("resumed");
                pauseStep = Resumed;
            });
        }
        if (!removeAsked && fractionDone(removed) >= 0.2) {
            removeAsked = true;
            mark("remove");
            select(w, removed);
            w.ui().act_del->trigger();
            if (TFrm_del *dialog = w.downloads().removeDialog())
                dialog->btn1->click(); // with its files, as the box opens ticked
            mark("removed");
        }
        bool allDone = removeAsked && !removed->ListItem && pauseStep == Resumed;
        for (TJob *job : jobs) {
            if (job->State == TJob::Failed) {
                ++failures;
                failure = job->Log.join(QLatin1Char(' '));
                QCoreApplication::exit(1);
                return;
            }
            if (job != removed && (job->State != TJob::Done || job->ListItem))
                allDone = false;
            else if (job != removed && !events.contains(QStringLiteral("first_finish")))
                mark("first_finish");
        }
        if (allDone)
            QCoreApplication::exit(0);
    });
    director.start();
    QTimer::singleShot(600000, [] { QCoreApplication::exit(3); });

    const int code = QCoreApplication::exec();
    meter.stop();
    const double wall = double(clock.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpu0;

    std::vector<double> sorted = lateness;
    std::sort(sorted.begin(), sorted.end());
    const double longest = sorted.empty() ? 0 : sorted.back();
    const double p99 =
        sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * 0.99))];

    // The ten longest stretches of the thread's own work, when they began.
    std::sort(stalls.begin(), stalls.end(),
              [](const Stall &a, const Stall &b) { return a.busyMs > b.busyMs; });
    QJsonArray stallList;
    for (size_t i = 0; i < std::min<size_t>(10, stalls.size()); ++i)
        stallList.append(QJsonArray{stalls[i].at, stalls[i].lateMs, stalls[i].busyMs});
    QJsonObject files;
    for (TJob *job : jobs)
        if (job != removed)
            files.insert(job->Item.FileName, sha256(folder + job->Item.FileName));
    std::sort(busy.begin(), busy.end());
    const double busyMax = busy.empty() ? 0 : busy.back();
    const double busyP99 =
        busy.empty() ? 0 : busy[std::min(busy.size() - 1, size_t(double(busy.size()) * 0.99))];
    QJsonObject out{{"mode", quiet ? "quiet" : "real"},
                    {"exit", code},
                    {"failure", failure},
                    {"wall_s", wall},
                    {"cpu_s", cpu},
                    {"stall_max_ms", longest},
                    {"stall_p99_ms", p99},
                    {"busy_max_ms", busyMax},
                    {"busy_p99_ms", busyP99},
                    {"samples", qint64(lateness.size())},
                    {"stalls", stallList},
                    {"events", events},
                    {"removed_left", QFile::exists(folder + removed->Item.FileName + QStringLiteral(".bkd"))},
                    {"files", files}};
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    w.downloads().DestroyJobs();
    return code;
}
