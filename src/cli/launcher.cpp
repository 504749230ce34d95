// vireo-cli: hands the command to the program beside it that runs it (see cliprograms.h), before
// any library but the C library is loaded. A conversion thus starts the FFmpeg program straight
// away instead of first loading Qt and libcurl only to hand itself on.
#include "cliprograms.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// The folder of this program's file, links resolved, with a trailing slash, into `out` (PATH_MAX
// bytes); false when it cannot be told.
bool programFolder(const char *argv0, char *out)
{
    const ssize_t n = ::readlink("/proc/self/exe", out, PATH_MAX - 1);
    if (n > 0) {
        out[n] = '\0';
    } else if (!argv0 || !std::strchr(argv0, '/') || !::realpath(argv0, out)) {
        return false; // without /proc, a name found through PATH cannot be located
    }
    char *slash = std::strrchr(out, '/');
    if (!slash)
        return false;
    slash[1] = '\0';
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    const char *program = CliPrograms::runsInMediaProgram(argc, argv) ? CliPrograms::Media : CliPrograms::Net;
    static char folder[PATH_MAX];
    static char path[PATH_MAX + sizeof CliPrograms::HelperFolder + sizeof CliPrograms::Media +
                     sizeof CliPrograms::Net];
    if (!programFolder(argc > 0 ? argv[0] : nullptr, folder)) {
        std::fprintf(stderr, "vireo-cli: cannot find the folder this program is in\n");
        return 1;
    }
    // Beside this program (a build tree), else in the helper folder of the installation.
    std::snprintf(path, sizeof path, "%s%s", folder, program);
    if (::access(path, X_OK) != 0)
        std::snprintf(path, sizeof path, "%s%s%s", folder, CliPrograms::HelperFolder, program);
    // The arguments go on unchanged; the program's own name is its path, as the system would give it.
    char *fallback[] = {path, nullptr};
    char **args = argc > 0 ? argv : fallback;
    args[0] = path;
    ::execv(path, args);
    std::fprintf(stderr, "vireo-cli: cannot run %s: %s\n", path, std::strerror(errno));
    return 1;
}
