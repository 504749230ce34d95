// vireo-cli convert / probe: one conversion job run headless, and the media probe. Built into
// vireo-cli-media (see mediacommands.h).
#include "clioutput.h"
#include "command.h"
#include "convertoptions.h"
#include "mediacommands.h"
#include "tconjob.h"
#include "windowmessage.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonObject>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace {

// Ctrl-C reaches the event loop through a pipe, so the job is removed at once.
int g_interruptPipe[2] = {-1, -1};

// Runs as the signal handler and does nothing but write one byte into the pipe. The write's result
// is not checked.
void onInterrupt(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(g_interruptPipe[1], &byte, 1);
}

// Shows the job's row as one console line on stderr (rewritten in place on a terminal).
class ConsoleRow : public TConRow
{
public:
    // The mutex guards the four texts and the printed flag against concurrent calls. Only the
    // file-size column triggers a print, so the other cells just update what the next print will
    // show.
    void setCellText(int column, const QString &text) override
    {
        std::lock_guard lock(m_mutex);
        switch (column) {
        case ColProgress:
            m_progress = text;
            break;
        case ColFPS:
            m_fps = text;
            break;
        case ColCurrentTime:
            m_time = text;
            break;
        case ColFileSize:
            m_size = text;
            print();
            break;
        default:
            break;
        }
    }
    // State images have no console form and are ignored.
    void setStateImage(int) override {}
    // Removing the row ends the progress line, as finish() does.
    void deleteRow() override { finish(); }
    void finish()
    {
        std::lock_guard lock(m_mutex);
        // Only a terminal line needs ending here, because it is redrawn with \r and has no
        // newline. Output that is not a terminal already ends each print with a newline.
        if (m_printed && m_tty)
            std::fputc('\n', stderr);
        m_printed = false;
    }

private:
    // Called from setCellText with m_mutex held.
    void print()
    {
        if (CliOutput::mode() == CliOutput::Mode::Quiet)
            return;
        // In JSON mode each cell text is trimmed and parsed as a number, with the percent sign
        // removed first. Text that does not parse becomes 0. For example, " 42.5%" gives 42.5.
        if (CliOutput::mode() == CliOutput::Mode::Json) {
            CliOutput::writeJson(
                {{QStringLiteral("type"), QStringLiteral("progress")},
                 {QStringLiteral("percent"), m_progress.trimmed().remove(QLatin1Char('%')).toDouble()},
                 {QStringLiteral("fps"), m_fps.trimmed().toDouble()},
                 {QStringLiteral("time"), m_time.trimmed().toDouble()},
                 {QStringLiteral("size"), m_size.trimmed().toLongLong()}});
            return;
        }
        // On a terminal each print starts with \r and overwrites the previous one. Elsewhere each
        // print ends with a newline, so every update is its own line.
        std::fprintf(stderr, "%sProgress %4s  FPS %4s  Time %5s s  Size %10s bytes%s", m_tty ? "\r" : "",
                     qPrintable(m_progress), qPrintable(m_fps), qPrintable(m_time), qPrintable(m_size),
                     m_tty ? "" : "\n");
        std::fflush(stderr);
        m_printed = true;
    }

    std::mutex m_mutex;
    // Decided once, when the row is built, from whether stderr is a terminal.
    const bool m_tty = isatty(fileno(stderr));
    bool m_printed = false;
    QString m_progress, m_fps, m_time, m_size;
};

// Receives the job's end message.
class EndReceiver : public QObject
{
public:
    // runConvert runs this loop until the end message arrives.
    QEventLoop loop;
    // Holds the end message's lParam and stays -1 until the message arrives. runConvert treats 0
    // as finished and any other value as a failure.
    int lParam = -1;

protected:
    void customEvent(QEvent *event) override
    {
        // Other custom events are ignored, so the loop keeps running.
        if (event->type() == QEvent::Type(WindowMessage::WM_CONVERTJOBEND)) {
            lParam = int(static_cast<WindowMessageEvent *>(event)->lParam());
            loop.quit();
        }
    }
};

// Selects the item of `items` whose text equals `value` (case-insensitive); false when none does.
bool pick(const QStringList &items, const QString &value, RadioChoice &choice)
{
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].compare(value, Qt::CaseInsensitive) == 0) {
            // Stores the list's own spelling and its index, not the text as the user typed it.
            choice = {items[i], i};
            return true;
        }
    }
    return false;
}

// Exit code 2 marks a mistake on the command line; failures during the work return 1.
int usageError(const QString &text)
{
    CliOutput::error(QStringLiteral("vireo-cli convert: ") + text);
    return 2;
}

int runConvert(const QStringList &args)
{
    QString input;
    // The options below overwrite single fields of these defaults.
    ConvertChoices choices = ConvertItems::defaults(0);
    bool haveFormat = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // Every option takes the next argument as its value, whatever it looks like. So "--format
        // --norm" uses "--norm" as the format.
        if (!a.startsWith(QLatin1String("--"))) {
            if (!input.isEmpty())
                return usageError(QStringLiteral("more than one input file"));
            input = a;
            continue;
        }
        // An option given as the last argument has no value to take.
        if (i + 1 >= args.size())
            return usageError(QStringLiteral("%1 needs a value").arg(a));
        const QString v = args[++i];
        bool ok = true;
        if (a == QLatin1String("--format")) {
            // An item of the dialog's list, or any other text as a translated item would give it
            // (e.g. "mkv" for the .mkv key).
            if (!pick(ConvertItems::formats(), v, choices.format))
                choices.format = {v, int(ConvertItems::formats().size())};
            // This is set even for a text that is not in the list. Such a text is stored with an
            // index one past the last item, for example 5 for a five-item list.
            haveFormat = true;
        } else if (a == QLatin1String("--norm")) {
            // Unlike --format, these options accept only items of their lists. A miss sets ok to
            // false.
            ok = pick(ConvertItems::norms(), v, choices.norm);
        } else if (a == QLatin1String("--channels")) {
            ok = pick(ConvertItems::channels(), v, choices.channels);
        } else if (a == QLatin1String("--rate")) {
            ok = pick(ConvertItems::sampleRates(), v, choices.sampleRate);
        } else if (a == QLatin1String("--acodec")) {
            ok = pick(ConvertItems::audioCodecs(), v, choices.audioCodec);
        } else if (a == QLatin1String("--vcodec")) {
            ok = pick(ConvertItems::videoCodecs(), v, choices.videoCodec);
        } else {
            return usageError(QStringLiteral("unknown option %1").arg(a));
        }
        if (!ok)
            return usageError(QStringLiteral("invalid value '%1' for %2").arg(v, a));
    }
    // Both an input and a format are required. The other choices may stay at their defaults.
    if (input.isEmpty() || !haveFormat)
        return usageError(QStringLiteral("an input file and --format are required"));

    EndReceiver receiver;
    ConsoleRow row;
    // The job posts its end message to `receiver`, whose loop waits for it below.
    TConJob job(&receiver, 0);
    TCCAVConverter &converter = job.Converter();
    // Without the codec libraries nothing can be opened, so the command stops here with the
    // converter's error text.
    if (!converter.LoadCodecLibraries()) {
        CliOutput::error(converter.ErrorText());
        return 1;
    }
    TAVProbe &probe = converter.Probe();
    if (!probe.OpenMedia(input, QString())) {
        CliOutput::error(probe.MediaError());
        return 1;
    }
    // Both option sets are built from the user's choices and the probed media before the converter
    // opens the input.
    BuildOutputOptions(choices, probe.MediaName(), job.Output);
    BuildInputOptions(choices, probe.MediaName(), probe.MediaFormat(), job.Input);

    // The task takes over the file the probe opened; the probe is closed afterwards.
    job.TaskIndex = converter.OpenInput(job.Input.SourcePath, job.Input);
    probe.CloseMedia();
    if (job.TaskIndex < 0) {
        CliOutput::error(converter.ErrorText());
        return 1;
    }
    // When the output cannot be configured, the opened task is dropped so that no half-set-up task
    // remains.
    if (!converter.ConfigureOutput(job.TaskIndex, job.Output.TargetPath, job.Output)) {
        CliOutput::error(converter.ErrorText());
        converter.DropTask(job.TaskIndex);
        return 1;
    }
    // The row is attached only once the task is set up, so the failures above print no progress
    // line.
    job.SetRow(&row);

    // The pipe is created before the handlers are installed, so onInterrupt never writes to the -1
    // placeholders.
    if (pipe(g_interruptPipe) != 0) {
        CliOutput::error(QStringLiteral("vireo-cli convert: cannot set up the interrupt handler"));
        return 1;
    }
    // The old SIGINT and SIGTERM actions are saved so they can be restored once the loop returns.
    struct sigaction sa = {};
    sa.sa_handler = onInterrupt;
    struct sigaction oldInt = {}, oldTerm = {};
    sigaction(SIGINT, &sa, &oldInt);
    sigaction(SIGTERM, &sa, &oldTerm);
    bool removed = false;
    {
        QSocketNotifier interrupt(g_interruptPipe[0], QSocketNotifier::Read);
        // Reads one byte per activation. Only the first interrupt removes the job; later bytes are
        // read and ignored.
        QObject::connect(&interrupt, &QSocketNotifier::activated, [&] {
            char byte;
            [[maybe_unused]] const ssize_t n = read(g_interruptPipe[0], &byte, 1);
            if (!removed) {
                removed = true;
                job.Remove();
            }
        });
        // The job starts only after the notifier is connected. exec returns once EndReceiver quits
        // the loop on the end message.
        job.Start();
        receiver.loop.exec();
    }
    // The notifier has already been destroyed at the end of the block, before the handlers are
    // restored and the pipe is closed.
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    close(g_interruptPipe[0]);
    close(g_interruptPipe[1]);
    // Ends any progress line, so the result or error starts on a fresh line.
    row.finish();

    // Only lParam 0 counts as success. The path is reported as the result, and in JSON mode it
    // goes under "path" with type "done".
    if (receiver.lParam == 0) {
        CliOutput::result(job.Output.TargetPath, "done", {{QStringLiteral("path"), job.Output.TargetPath}});
        return 0;
    }
    // The failure text is set before the end message is posted.
    if (const QString failure = job.FailureText(); !failure.isEmpty())
        CliOutput::error(failure);
    else if (job.RemovedByUser())
        CliOutput::error(QStringLiteral("Conversion aborted; %1 removed").arg(job.Output.TargetPath));
    else
        CliOutput::error(QStringLiteral("Conversion ended without finishing"));
    // Every ending other than success exits with 1, after one of the three messages above.
    return 1;
}

int runProbe(const QStringList &args)
{
    // probe takes exactly one path and no options, so anything else is a usage error.
    if (args.size() != 1) {
        CliOutput::error(QStringLiteral("vireo-cli probe: exactly one file expected"));
        return 2;
    }
    TCCAVConverter converter;
    converter.LoadCodecLibraries(); // routes the libraries' messages to the log
    TAVProbe &probe = converter.Probe();
    if (!probe.OpenMedia(args.first(), QString())) {
        CliOutput::error(probe.MediaError());
        return 1;
    }
    // The duration is in microseconds, and INT64_MIN or any negative value counts as unknown. For
    // example, 2500000 prints as 2.500 s.
    const int64_t us = probe.MediaDuration();
    const bool known = us != INT64_MIN && us >= 0;
    // JSON mode leaves "duration" out when it is unknown. Plain and quiet mode both print the same
    // two lines through printf.
    if (CliOutput::mode() == CliOutput::Mode::Json) {
        QJsonObject o{{QStringLiteral("type"), QStringLiteral("result")},
                      {QStringLiteral("path"), args.first()},
                      {QStringLiteral("size"), qint64(probe.MediaSize())}};
        if (known)
            o.insert(QStringLiteral("duration"), double(us) / 1e6);
        CliOutput::writeJson(o);
        return 0;
    }
    if (!known)
        std::printf("Duration: unknown\n");
    else
        std::printf("Duration: %.3f s\n", double(us) / 1e6);
    std::printf("Size: %lld bytes\n", static_cast<long long>(probe.MediaSize()));
    return 0;
}

// A namespace-scope object, built during static initialisation, that hands both entry points to
// MediaCommands::Registrations.
const MediaCommands::Registrations registrations(&runConvert, &runProbe);

} // namespace
