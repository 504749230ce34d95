#include "command.h"
#include "helpers.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

namespace {

std::vector<CliCommand> &registry()
{
    static std::vector<CliCommand> commands;
    return commands;
}

void printUsage(FILE *out)
{
    std::fprintf(out, "Usage: vireo-cli COMMAND [ARGUMENTS]\n       vireo-cli --version\n\nCommands:\n");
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
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vireo-cli"));
    QCoreApplication::setApplicationVersion(ProgramVersionString());

    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        printUsage(args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }
    if (args.first() == QLatin1String("--version")) {
        std::printf("Vireo Video Download %s\n", qPrintable(ProgramVersionString()));
        return 0;
    }
    const QString name = args.takeFirst();
    for (const CliCommand &c : registry())
        if (name == QLatin1String(c.name))
            return c.run(args);
    std::fprintf(stderr, "vireo-cli: unknown command '%s'\n\n", qPrintable(name));
    printUsage(stderr);
    return 2;
}
