#include "configinfo.h"
#include "helpers.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vireo Video Download"));
    TConfigInfo config;
    LoadConfig(config);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Vireo Video Download"));
    window.resize(800, 560);
    window.show();
    return app.exec();
}
