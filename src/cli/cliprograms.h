#pragma once

// The programs of the command-line front end, side by side in one folder (a build tree; installed,
// the two helpers live in a folder of their own, HelperFolder). `vireo-cli` is a launcher
// that loads nothing but the C library: it picks the program that runs the command and becomes it
// (exec; same process, so output, exit code and signals are that program's own). The media commands
// run in vireo-cli-media (the FFmpeg libraries, about 35 MiB resident, 180 shared libraries to load);
// every other command, the help and the version run in vireo-cli-net (Qt, libcurl). Neither pays for
// loading the other's libraries. No Qt here: the launcher includes this header.

#include <cstring>

namespace CliPrograms {

inline constexpr char Media[] = "vireo-cli-media";
inline constexpr char Net[] = "vireo-cli-net";

// Where an installed vireo-cli finds the two programs when they are not beside it: relative to its
// own folder, with a trailing slash (the build's helper folder, libexec/vireo).
#ifdef VIREO_CLI_HELPER_FOLDER
inline constexpr char HelperFolder[] = VIREO_CLI_HELPER_FOLDER;
#else
inline constexpr char HelperFolder[] = "../libexec/vireo/";
#endif

inline constexpr char ConvertCommand[] = "convert";
inline constexpr char ProbeCommand[] = "probe";

// Whether `argument` chooses an output mode (--quiet, -q, --json), which may stand anywhere before
// the command or among its arguments (CliOutput::takeModeOptions takes them out).
inline bool isModeOption(const char *argument)
{
    return std::strcmp(argument, "--quiet") == 0 || std::strcmp(argument, "-q") == 0 ||
           std::strcmp(argument, "--json") == 0;
}

// Whether the command of the arguments `argv[1..argc-1]` (the first one that is not an output mode,
// and not past a "--") runs in the media program.
inline bool runsInMediaProgram(int argc, char *const argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (isModeOption(argv[i]))
            continue;
        return std::strcmp(argv[i], ConvertCommand) == 0 || std::strcmp(argv[i], ProbeCommand) == 0;
    }
    return false;
}

} // namespace CliPrograms
