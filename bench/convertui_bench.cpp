// The conversion page under load: two conversions of a 60 s 640x360 H.264/AAC clip at "MaxJob" 2,
// queued through the main window's own flow (options dialog, queue, rows), with the window offscreen.
// Prints how late a 5 ms timer of the user-interface thread fires while both run (longest and 99th
// percentile, next to the same window idle) and the processor time the program uses over 5 s while
// both are paused. Budget: a stall of at most 50 ms, at most 1 % of a core while paused.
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

// How late a 5 ms timer of this thread fires: one sample per firing, in milliseconds.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const double now = double(m_clock.nsecsElapsed()) / 1e6;
            m_samples.push_back(std::max(0.0, now - m_last - 5.0));
            m_last = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    size_t count() const { return m_samples.size(); }
    double longest() const
    {
        return m_samples.empty() ? 0 : *std::max_element(m_samples.begin(), m_samples.end());
    }
    double percentile(double p) const
    {
        if (m_samples.empty())
            return 0;
        std::vector<double> s = m_samples;
        std::sort(s.begin(), s.end());
        return s[std::min(s.size() - 1, size_t(p / 100.0 * double(s.size())))];
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0;
    std::vector<double> m_samples;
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
    std::printf("  window idle                          %7.1f   %8.1f   %7zu\n", idle.longest(),
                idle.percentile(99), idle.count());
    std::printf("  both conversions running             %7.1f   %8.1f   %7zu\n", busy.longest(),
                busy.percentile(99), busy.count());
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
    const bool stallOk = busy.longest() <= 50.0;
    const bool pausedOk = pausedShare <= 1.0;
    std::printf("budget: longest stall <= 50 ms %s, paused <= 1 %% of a core %s\n",
                stallOk ? "met" : "MISSED", pausedOk ? "met" : "MISSED");
    window.reset();
    return ended ? 0 : 1;
}
