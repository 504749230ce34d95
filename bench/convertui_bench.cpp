// The conversion page under load: two conversions of a 60 s 640x360 H.264/AAC clip at "MaxJob" 2,
// queued through the main window's own flow (options dialog, queue, rows), with the window offscreen.
// Prints how late a 5 ms timer of the user-interface thread fires while both run and for a second
// after the first has ended (its end message, popup notice and list row are handled meanwhile):
// longest and 99th percentile, next to the same window idle, with what the thread did during the
// longest stall (ran, or waited for a processor); and the processor time the program uses over 5 s
// while both are paused. Budget: a stall of at most 50 ms, at most 1 % of a core while paused.
//
// Usage: bench/convert-ui [--seconds S] [--format NAME]   (NAME an item of "Output Formats", AVI)
#include "convertlistcontroller.h"
#include "convertlistview.h"
#include "mainwindowui.h"
#include "tfrm_copt.h"
#include "tfrm_main.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool runUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        runFor(20);
    return done();
}

// This thread's processor time and time spent runnable but waiting for a processor, in ms, from
// /proc/thread-self/schedstat; zeros where the kernel does not keep it.
struct SchedTimes
{
    double onCpu = 0;
    double runQueue = 0;
};

SchedTimes threadSchedTimes()
{
    QFile f(QStringLiteral("/proc/thread-self/schedstat"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> parts = f.readAll().simplified().split(' ');
    if (parts.size() < 2)
        return {};
    return {parts[0].toDouble() / 1e6, parts[1].toDouble() / 1e6};
}

// How late a 5 ms timer of this thread fires: one sample per firing, in milliseconds, with what the
// thread did meanwhile (ran, waited for a processor, or neither: blocked).
class StallMeter : public QObject
{
public:
    struct Sample
    {
        double stall;
        double onCpu;
        double runQueue;
        double at; // ms since start
    };

    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const double now = double(m_clock.nsecsElapsed()) / 1e6;
            const SchedTimes t = threadSchedTimes();
            m_samples.push_back({std::max(0.0, now - m_last - 5.0), t.onCpu - m_lastTimes.onCpu,
                                 t.runQueue - m_lastTimes.runQueue, now});
            m_last = now;
            m_lastTimes = t;
        });
    }
    void start()
    {
        if (!m_clock.isValid())
            m_clock.start();
        m_last = double(m_clock.nsecsElapsed()) / 1e6;
        m_lastTimes = threadSchedTimes();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    // Now, on the clock the samples' `at` uses.
    double now() const { return double(m_clock.nsecsElapsed()) / 1e6; }
    size_t count() const { return m_samples.size(); }
    Sample longest() const
    {
        if (m_samples.empty())
            return {};
        return *std::max_element(m_samples.begin(), m_samples.end(),
                                 [](const Sample &a, const Sample &b) { return a.stall < b.stall; });
    }
    double percentile(double p) const
    {
        if (m_samples.empty())
            return 0;
        std::vector<double> s;
        for (const Sample &x : m_samples)
            s.push_back(x.stall);
        std::sort(s.begin(), s.end());
        return s[std::min(s.size() - 1, size_t(p / 100.0 * double(s.size())))];
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0;
    SchedTimes m_lastTimes;
    std::vector<Sample> m_samples;
};

bool ffmpeg(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("ffmpeg"),
            QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + args);
    return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

int main(int argc, char **argv)
{
    int seconds = 60;
    QString format = QStringLiteral("AVI");
    for (int i = 1; i + 1 < argc; i += 2) {
        if (qstrcmp(argv[i], "--seconds") == 0)
            seconds = QByteArray(argv[i + 1]).toInt();
        else if (qstrcmp(argv[i], "--format") == 0)
            format = QString::fromLocal8Bit(argv[i + 1]);
    }

    // The offscreen platform's notes about what it cannot do are no result.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg && !text.startsWith(QLatin1String("This plugin does not support")))
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir sandbox;
    const QString home = sandbox.path() + QStringLiteral("/home/");
    const QString save = home + QStringLiteral("save/");
    QDir().mkpath(save);
    QDir().mkpath(sandbox.path() + QStringLiteral("/runtime"));
    QFile::setPermissions(sandbox.path() + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(sandbox.path() + QStringLiteral("/runtime")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(sandbox.path() + QStringLiteral("/config")));
    qputenv("VIREO_HOME", QFile::encodeName(home));
    {
        QFile config(home + QStringLiteral("config.ini"));
        config.open(QIODevice::WriteOnly);
        config.write(QStringLiteral("[General]\nSave Folder=%1\nCheckNew=0\n[Convert]\nMaxJob=2\n")
                         .arg(save)
                         .toUtf8());
    }

    QApplication app(argc, argv);
    const QString clip = sandbox.path() + QStringLiteral("/input.mp4");
    if (!ffmpeg({"-f", "lavfi", "-i",
                 QStringLiteral("testsrc2=size=640x360:rate=25:duration=%1").arg(seconds), "-f", "lavfi",
                 "-i", QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds),
                 "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
                 clip})) {
        std::fprintf(stderr, "could not generate the input with ffmpeg\n");
        return 1;
    }
    const QStringList inputs = {save + QStringLiteral("a.mp4"), save + QStringLiteral("b.mp4")};
    for (const QString &in : inputs)
        QFile::copy(clip, in);

    auto window = std::make_unique<TFrm_main>(QStringList{QStringLiteral("vireo")});
    window->show();
    runFor(300);
    ConvertListController &queue = window->convertList();

    StallMeter idle;
    idle.start();
    runFor(2000);
    idle.stop();

    // Both files through the window's flow: the options dialog, the format item, OK.
    for (const QString &in : inputs) {
        queue.AddConvertFile(in);
        TFrm_copt *dialog = queue.optionsDialog();
        if (!dialog || !dialog->isVisible()) {
            std::fprintf(stderr, "the options dialog did not open for %s\n", qPrintable(in));
            return 1;
        }
        const QList<QRadioButton *> items = dialog->items(dialog->groups().first());
        for (QRadioButton *item : items)
            if (item->text() == format)
                item->setChecked(true);
        dialog->okButton()->click();
        QCoreApplication::processEvents();
    }
    const auto running = [&] {
        int n = 0;
        for (const auto &job : queue.ConvertJobs())
            n += job && job->State() == TConJobState::Converting ? 1 : 0;
        return n;
    };
    if (running() != 2) {
        std::fprintf(stderr, "expected two conversions running, found %d\n", running());
        return 1;
    }
    const auto setPaused = [&](bool paused) {
        for (int slot = 0; slot < int(queue.ConvertJobs().size()); ++slot) {
            const TConJob *job = queue.ConvertJobs()[slot].get();
            if (!job || (job->State() == TConJobState::Paused) == paused)
                continue;
            window->ui().lvFiles->setCurrentItem(queue.rowOf(slot));
            window->ui().act_conpause->trigger();
        }
    };

    StallMeter busy;
    busy.start();
    runFor(3000);
    busy.stop();

    setPaused(true);
    runFor(500); // the workers finish the frame they are on
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(5000);
    const double pausedShare = (cpuSeconds() - cpuBefore) / (double(wall.nsecsElapsed()) / 1e9) * 100.0;
    setPaused(false);

    busy.start();
    QElapsedTimer conversion;
    conversion.start();
    runUntil([&] { return running() < 2; }, 30 * 60 * 1000);
    const double firstEnd = busy.now();
    runFor(1000); // the end of the first conversion is handled while the second runs
    busy.stop();
    const bool ended = runUntil(
        [&] {
            for (const auto &job : queue.ConvertJobs())
                if (job)
                    return false;
            return true;
        },
        30 * 60 * 1000);

    std::printf("input: %d s 640x360 H.264/AAC, format %s, MaxJob 2, %d processors\n", seconds,
                qPrintable(format), QThread::idealThreadCount());
    std::printf("event-loop stall of a 5 ms timer (ms)   longest   99th pct   samples\n");
    std::printf("  window idle                          %7.1f   %8.1f   %7zu\n", idle.longest().stall,
                idle.percentile(99), idle.count());
    std::printf("  both running, then the first ending  %7.1f   %8.1f   %7zu\n", busy.longest().stall,
                busy.percentile(99), busy.count());
    const StallMeter::Sample worst = busy.longest();
    std::printf("  longest stall while running: %.1f ms on a processor, %.1f ms waiting for one, "
                "%.0f ms from the first conversion's end\n",
                worst.onCpu, worst.runQueue, worst.at - firstEnd);
    std::printf("  ratio running / idle (99th pct)      %7.2f\n",
                idle.percentile(99) > 0 ? busy.percentile(99) / idle.percentile(99) : 0.0);
    std::printf("processor time over 5 s, both paused:  %.2f %% of a core\n", pausedShare);
    QStringList outputs;
    for (const QString &in : inputs) {
        const QString base = in.left(in.lastIndexOf(QLatin1Char('.')));
        for (const QString &name :
             QDir(save).entryList({QFileInfo(base).fileName() + QStringLiteral("*")}, QDir::Files))
            if (save + name != in)
                outputs << QStringLiteral("%1 (%2 MB)")
                               .arg(name)
                               .arg(QFileInfo(save + name).size() / 1e6, 0, 'f', 1);
    }
    std::printf("conversions %s: %s\n", ended ? "ended" : "did not end",
                qPrintable(outputs.join(QStringLiteral(", "))));
    const bool stallOk = busy.longest().stall <= 50.0;
    const bool pausedOk = pausedShare <= 1.0;
    std::printf("budget: longest stall <= 50 ms %s, paused <= 1 %% of a core %s\n",
                stallOk ? "met" : "MISSED", pausedOk ? "met" : "MISSED");
    window.reset();
    return ended ? 0 : 1;
}
