#pragma once

#include <QStringList>

#include <vector>

// One sub-command of vireo-cli. Each command lives in its own cmd_*.cpp and registers itself with a
// static CliCommandRegistration, so adding a command touches no other file.
struct CliCommand
{
    const char *name;
    const char *usage;   // the argument synopsis, e.g. "URL [--dir DIR]"
    const char *summary; // one line for the help text
    // Runs with the arguments after the command name; returns the process exit code. Called with a
    // QCoreApplication in place.
    int (*run)(const QStringList &args);
};

const std::vector<CliCommand> &cliCommands();

struct CliCommandRegistration
{
    explicit CliCommandRegistration(const CliCommand &command);
};
