#include "clioutput.h"
#include "command.h"
#include "configinfo.h"
#include "helpers.h"
#include "terminaltext.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <csignal>
#include <cstdio>

namespace {

std::vector<CliCommand> &registry()
{
    static std::vector<CliCommand> commands;
    return commands;
}

void printUsage(FILE *out)
{
    std::fprintf(out,
                 "Usage: vireo-cli [--quiet | --json] COMMAND [ARGUMENTS]\n       vireo-cli --version\n\n"
                 "  --quiet  results and errors only: no status lines, no progress\n"
                 "  --json   one JSON object per line on stdout (results, status, progress, errors)\n\n"
                 "Exit codes: 0 done; 1 failed (nothing found, a download or conversion failed, a site\n"
                 "file refused); 2 wrong arguments; 128+N stopped by signal N (130 Ctrl+C, 143 TERM).\n\n"
                 "Commands:\n");
    std::vector<CliCommand> sorted = registry();
    std::sort(sorted.begin(), sorted.end(),
              [](const CliCommand &a, const CliCommand &b) { return qstrcmp(a.name, b.name) < 0; });
    for (const CliCommand &c : sorted)
        std::fprintf(out, "  %s %s\n      %s\n", c.name, c.usage, c.summary);
}

} // namespace

const std::vector<CliCommand> &cliCommands()
{
    return registry();
}

CliCommandRegistration::CliCommandRegistration(const CliCommand &command)
{
    registry().push_back(command);
}

int main(int argc, char *argv[])
{
    // Under a file size limit a write past it then fails (EFBIG) and is reported like a full disk,
    // instead of the signal it raises killing the program and leaving a cut file behind.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vireo-cli"));
    QCoreApplication::setApplicationVersion(ProgramVersionString());

    // Arguments are handled as text: one whose bytes are not valid in the system's encoding would
    // be read with them replaced, and so name another file (or none) than the one meant.
    for (int i = 1; i < argc; ++i) {
        const QByteArray raw(argv[i]);
        const QString text = QFile::decodeName(raw);
        if (QFile::encodeName(text) != raw) {
            // The mode options are not read yet; a script that asked for JSON still gets an object.
            for (int j = 1; j < argc && qstrcmp(argv[j], "--") != 0; ++j)
                if (qstrcmp(argv[j], "--json") == 0)
                    CliOutput::setMode(CliOutput::Mode::Json);
            CliOutput::error(QStringLiteral("vireo-cli: argument %1 is not valid UTF-8 (%2); rename the file "
                                            "or use another name")
                                 .arg(i)
                                 .arg(text));
            return 2;
        }
    }
    QStringList args = app.arguments().mid(1);
    QString modeError;
    if (!CliOutput::takeModeOptions(args, &modeError)) {
        std::fprintf(stderr, "vireo-cli: %s\n", qPrintable(modeError));
        return 2;
    }
    if (args.isEmpty() && CliOutput::mode() == CliOutput::Mode::Json) {
        CliOutput::error(QStringLiteral("vireo-cli: no command given (vireo-cli --help lists them)"));
        return 2;
    }
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        printUsage(args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }
    if (args.first() == QLatin1String("--version")) {
        std::printf("Vireo Video Download %s\n", qPrintable(ProgramVersionString()));
        return 0;
    }
    const QString name = args.takeFirst();
    for (const CliCommand &c : registry()) {
        if (name == QLatin1String(c.name)) {
#ifdef VIREO_CLI_FETCHES_PAGES
            ApplyPageTimeOut(); // the page fetchers' deadline, as the window program has it
#endif
            return c.run(args);
        }
    }
    if (CliOutput::mode() == CliOutput::Mode::Json) {
        CliOutput::error(QStringLiteral("vireo-cli: unknown command '%1'").arg(name));
        return 2;
    }
    std::fprintf(stderr, "vireo-cli: unknown command '%s'\n\n", qPrintable(TerminalText(name)));
    printUsage(stderr);
    return 2;
}
