#pragma once

#include "cliprograms.h"
#include "command.h"

// The media commands (convert, probe) run in vireo-cli-media, a sibling program that links the FFmpeg
// libraries; the launcher vireo-cli hands them to it, and vireo-cli-net does too when it is run with
// them (exec, same arguments). FFmpeg's libraries and their dependencies add about 35 MiB of resident
// memory to any process that loads them, which the download and site commands do not need. Both
// programs describe the commands with these texts (see cliprograms.h).

namespace MediaCommands {

inline constexpr const char *HelperProgram = CliPrograms::Media;

inline constexpr const char *ConvertName = CliPrograms::ConvertCommand;
inline constexpr char ConvertUsage[] =
    "INPUT --format NAME [--norm auto|pal|ntsc] [--channels auto|mono|stereo] "
    "[--rate auto|8000|11025|22050|44100] [--acodec auto|aac|ac3|flac|mp3] [--vcodec auto|xvid|x264]";
inline constexpr char ConvertSummary[] =
    "converts a media file as the conversion options dialog would; prints the output path";

inline constexpr const char *ProbeName = CliPrograms::ProbeCommand;
inline constexpr char ProbeUsage[] = "FILE";
inline constexpr char ProbeSummary[] = "prints a media file's duration in seconds and size in bytes";

// Registers both commands with the given runners: the real ones in vireo-cli-media, the forwarding
// ones in vireo-cli-net.
struct Registrations
{
    Registrations(int (*convert)(const QStringList &), int (*probe)(const QStringList &))
        : m_convert({ConvertName, ConvertUsage, ConvertSummary, convert}),
          m_probe({ProbeName, ProbeUsage, ProbeSummary, probe})
    {
    }

private:
    CliCommandRegistration m_convert;
    CliCommandRegistration m_probe;
};

} // namespace MediaCommands
