// vireo-cli-net convert / probe: handed on to vireo-cli-media, which holds the FFmpeg-based commands, so
// that vireo-cli-net itself does not load the FFmpeg libraries (see mediacommands.h). The launcher
// vireo-cli sends these commands to vireo-cli-media directly; this serves vireo-cli-net run by itself.
#include "clioutput.h"
#include "command.h"
#include "mediacommands.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

// Replaces this process with the helper running `command args`: its output, exit code and signal
// handling are the command's own. Returns only when the helper cannot be started.
int execHelper(const char *command, const QStringList &args)
{
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                                                 QLatin1String(MediaCommands::HelperProgram));
    std::vector<QByteArray> owned;
    owned.reserve(size_t(args.size()) + 2);
    owned.push_back(program);
    // The output mode travels with the command (the helper reads it as vireo-cli does).
    if (CliOutput::mode() == CliOutput::Mode::Json)
        owned.push_back(QByteArrayLiteral("--json"));
    else if (CliOutput::mode() == CliOutput::Mode::Quiet)
        owned.push_back(QByteArrayLiteral("--quiet"));
    owned.push_back(QByteArray(command));
    for (const QString &a : args)
        owned.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : owned)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    ::execv(program.constData(), argv.data());
    CliOutput::error(QStringLiteral("vireo-cli: cannot run %1: %2")
                         .arg(QFile::decodeName(program), QString::fromLocal8Bit(std::strerror(errno))));
    return 1;
}

int runConvert(const QStringList &args)
{
    return execHelper(MediaCommands::ConvertName, args);
}

int runProbe(const QStringList &args)
{
    return execHelper(MediaCommands::ProbeName, args);
}

const MediaCommands::Registrations registrations(&runConvert, &runProbe);

} // namespace
