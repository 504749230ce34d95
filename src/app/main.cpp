#include "programstart.h"

#include <QApplication>

#include <csignal>

int main(int argc, char *argv[])
{
    // Under a file size limit a write past it then fails (EFBIG) and is reported like a full disk,
    // instead of the signal it raises killing the program with its lists unsaved.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    return RunProgram(app);
}
