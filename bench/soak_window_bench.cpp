// The window part of bench/soak: the main window (offscreen) takes download tasks from its standard
// input for as long as the soak runs, while a 5 ms timer measures how late the event loop serves it.
//
//   soak_window_bench --home DIR
//
// DIR holds config.ini (save folder, MaxJob). Lines read from standard input:
//   add KEY KIND URL FOLDER     a task as the new-download dialog makes it (KIND 2: parts, 3: whole)
// Lines written to standard output:
//   restored KEY                a task found in the task list at start (started as the user would)
//   ready                       after the restored tasks: added tasks are taken from here on
//   done KEY PATH               a task finished; PATH is its file
//   failed KEY TEXT             a task failed; it is started again a second later, as a user would
//   stats STALL_MS BUSY_MS      every two seconds: the longest lateness of the timer since start, and
//                               the longest stretch of the window thread's own CPU time between two
//                               services of it (a stall beyond that is time spent waiting for a core)
// SIGTERM takes the program's exit path (the list saved, the transfers stopped and recorded).
#include "downloadlist.h"
#include "downloadlistview.h"
#include "downloadrow.h"
#include "terminationsignals.h"
#include "tfrm_main.h"
#include "tjob.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSocketNotifier>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <time.h>
#include <unistd.h>

namespace {

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void startTask(TFrm_main &w, TJob *job)
{
    DownloadRow *row = w.downloads().rowOf(job);
    if (!row || !row->item())
        return;
    QTreeWidget *list = w.ui().lv_download;
    list->clearSelection();
    row->item()->setSelected(true);
    list->setCurrentItem(row->item());
    w.downloads().startCommand();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--home"));
    if (at < 0 || at + 1 >= args.size()) {
        std::fprintf(stderr, "usage: soak_window_bench --home DIR\n");
        return 2;
    }
    qputenv("VIREO_HOME", QFile::encodeName(args[at + 1]));

    auto window = std::make_unique<TFrm_main>();
    TFrm_main &w = *window;
    QObject::connect(&w, &TFrm_main::exitCompleted, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &w,
                     [&w] { w.ExitWithoutAsking(); });
    w.show();

    // The event loop's lateness, seen by a timer that asks to run every 5 ms.
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 lastCpu = threadCpuNs();
    double stallMax = 0, busyMax = 0;
    QTimer meter;
    meter.setTimerType(Qt::PreciseTimer);
    meter.setInterval(5);
    QObject::connect(&meter, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        stallMax = std::max(stallMax, double(now - last) / 1e6 - 5.0);
        busyMax = std::max(busyMax, double(cpu - lastCpu) / 1e6);
        last = now;
        lastCpu = cpu;
    });
    meter.start();

    QHash<const TJob *, QString> keys; // the name the soak knows each task by
    QHash<const TJob *, int> reported; // the state last reported (Done, Failed)
    for (const auto &job : w.downloads().DownJobs())
        if (job && job->ListItem) {
            keys.insert(job.get(), job->Item.FileName);
            say(QStringLiteral("restored ") + job->Item.FileName);
            startTask(w, job.get());
        }
    say(QStringLiteral("ready"));

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false); // the soak is gone: leave as on SIGTERM
            w.ExitWithoutAsking();
            return;
        }
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QStringList f = QString::fromUtf8(pending.left(end)).split(QLatin1Char(' '));
            pending.remove(0, end + 1);
            if (f.size() != 5 || f[0] != QLatin1String("add"))
                continue;
            TDownItemInfo item;
            item.URL = f[3];
            item.SaveDir = f[4].endsWith(QLatin1Char('/')) ? f[4] : f[4] + QLatin1Char('/');
            item.FileName = f[1];
            const qsizetype dot = f[1].lastIndexOf(QLatin1Char('.'));
            item.FileExt = dot >= 0 ? f[1].mid(dot) : QString();
            TJob *job = w.AppendDownJob(f[1], item, f[2].toInt());
            if (job)
                keys.insert(job, f[1]);
            else
                say(QStringLiteral("failed ") + f[1] + QStringLiteral(" not added"));
        }
    });

    QTimer director;
    director.setInterval(100);
    QObject::connect(&director, &QTimer::timeout, [&] {
        for (auto it = keys.begin(); it != keys.end();) {
            const TJob *job = it.key();
            if (job->State == TJob::Done && !job->ListItem) {
                say(QStringLiteral("done ") + it.value() + QLatin1Char(' ') + job->Item.SaveDir +
                    job->Item.FileName);
                reported.remove(job);
                it = keys.erase(it);
                continue;
            }
            if (job->State == TJob::Failed && reported.value(job, -1) != TJob::Failed) {
                reported.insert(job, TJob::Failed);
                say(QStringLiteral("failed ") + it.value() + QLatin1Char(' ') +
                    job->Log.join(QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' ')));
                TJob *again = const_cast<TJob *>(job);
                QTimer::singleShot(1000, &w, [&w, &keys, &reported, again] {
                    reported.remove(again);
                    if (keys.contains(again) && again->State == TJob::Failed)
                        startTask(w, again);
                });
            }
            ++it;
        }
    });
    director.start();

    QTimer stats;
    stats.setInterval(2000);
    QObject::connect(&stats, &QTimer::timeout, [&] {
        say(QStringLiteral("stats %1 %2").arg(stallMax, 0, 'f', 2).arg(busyMax, 0, 'f', 2));
    });
    stats.start();

    const int code = app.exec();
    meter.stop();
    director.stop();
    window.reset();
    return code;
}
