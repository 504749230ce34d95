// vireo-cli fetch: one download task run to its end in the console.
#include "clioutput.h"
#include "command.h"
#include "downloadtask.h"
#include "helpers.h"
#include "jobnaming.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Prints the full usage and returns exit code 2. Every malformed or out-of-range option ends here.
int usage()
{
    CliOutput::error(QStringLiteral("Usage: vireo-cli fetch URL [--dir DIR] [--name NAME] [--kind 0|1|2|3] "
                                    "[--retries N] [--retry-delay MS]"));
    return 2;
}

int runFetch(const QStringList &args)
{
    QString url, dir, name;
    int kind = -1;
    int retries = -1;
    int retryDelay = -1;
    // An option given as the last argument has hasValue false, so it falls through to the "--"
    // branch and prints the usage.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--dir") && hasValue) {
            dir = args[++i];
        } else if (a == QLatin1String("--name") && hasValue) {
            name = args[++i];
            // The name is checked at once, so a name with a folder part is refused before the
            // remaining arguments are read.
            if (!IsSafeLeafName(name)) {
                CliOutput::error(QStringLiteral("vireo-cli: --name must be a file name without a folder: ") +
                                 name);
                return 2;
            }
        } else if (a == QLatin1String("--kind") && hasValue) {
            bool ok = false;
            // toInt leaves ok false for text that is not a number, and kinds outside 0..3 are
            // refused too. A kind given here later overrides the one detected from the address.
            kind = args[++i].toInt(&ok);
            if (!ok || kind < 0 || kind > 3)
                return usage();
        } else if (a == QLatin1String("--retries") && hasValue) {
            bool ok = false;
            retries = args[++i].toInt(&ok);
            // When an option is absent, -1 stays in MaxRetries and RetryDelayMs. Given values must
            // be 1..100 retries and 0..600000 ms.
            if (!ok || retries < 1 || retries > 100)
                return usage();
        } else if (a == QLatin1String("--retry-delay") && hasValue) {
            bool ok = false;
            retryDelay = args[++i].toInt(&ok);
            if (!ok || retryDelay < 0 || retryDelay > 600000)
                return usage();
        } else if (a.startsWith(QLatin1String("--")) || !url.isEmpty()) {
            // Reached for an unknown option, an option missing its value, or a second address.
            return usage();
        } else {
            url = a;
        }
    }
    if (url.isEmpty())
        return usage();
    if (dir.isEmpty())
        dir = QDir::currentPath();
    // A missing DIR, or one that is not a folder, gives exit code 2 before any download starts.
    if (!QFileInfo(dir).isDir()) {
        CliOutput::error(QStringLiteral("vireo-cli: no such folder: ") + dir);
        return 2;
    }

    // As a typed address with the file name left at "Automatic".
    const TJobNaming naming = NameDownJob(URLToFileName(url), url);
    TConsoleDownload task;
    task.URL = url;
    task.SaveDir = dir;
    task.SiteKind = kind >= 0 ? kind : naming.SiteKind;
    task.MaxRetries = retries;
    task.RetryDelayMs = retryDelay;
    if (!name.isEmpty()) {
        task.FileName = FitFileName(name); // room for its ".bkd.Status" within 255 bytes
        // The extension comes from the last dot of the name as given. For example, "clip.v2.mp4"
        // gives ".mp4", and a name without a dot gets no extension.
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        task.FileExt = dot >= 0 ? name.mid(dot) : QString();
    } else {
        task.FileName = naming.FileName;
        task.FileExt = naming.FileExt;
    }
    // The command's exit code is the console download's own.
    return RunConsoleDownload(task);
}

const CliCommandRegistration registration({
    "fetch",
    "URL [--dir DIR] [--name NAME] [--kind 0|1|2|3] [--retries N] [--retry-delay MS]",
    "Download URL into DIR (default: the current folder); Ctrl+C stops and keeps the state to resume",
    &runFetch,
});

} // namespace
