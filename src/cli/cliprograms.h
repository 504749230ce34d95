#pragma once

// The programs of the command-line front end, side by side in one folder. `vireo-cli` is a launcher
// that loads nothing but the C library: it picks the program that runs the command and becomes it
// (exec; same process, so output, exit code and signals are that program's own). The media commands
// run in vireo-cli-media (the FFmpeg libraries, about 35 MiB resident, 180 shared libraries to load);
// every other command, the help and the version run in vireo-cli-net (Qt, libcurl). Neither pays for
// loading the other's libraries. No Qt here: the launcher includes this header.

#include <cstring>

namespace CliPrograms {

inline constexpr char Media[] = "vireo-cli-media";
inline constexpr char Net[] = "vireo-cli-net";

inline constexpr char ConvertCommand[] = "convert";
inline constexpr char ProbeCommand[] = "probe";

// Whether `command` (the first argument) runs in the media program.
inline bool isMediaCommand(const char *command)
{
    return std::strcmp(command, ConvertCommand) == 0 || std::strcmp(command, ProbeCommand) == 0;
}

} // namespace CliPrograms
