#include "helpers.h"
#include "programstart.h"

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    // Answered before the window system is reached, so it works without a display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Vireo Video Download %s\n", qPrintable(ProgramVersionString()));
        return 0;
    }
    // Under a file size limit a write past it then fails (EFBIG) and is reported like a full disk,
    // instead of the signal it raises killing the program with its lists unsaved.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    return RunProgram(app);
}
