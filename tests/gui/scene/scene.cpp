// Puts the program's windows on the screen as a user sees them after a download and a conversion have
// finished: the main window, the drop window in the top-right corner and two popup notices stacked in
// the bottom-right corner, over a plain desktop. scripts/screenshot photographs it.
#include "lang.h"
#include "tfrm_main.h"
#include "tfrmdrag.h"
#include "tpophelper.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Vireo Video Download"));
    QApplication::setQuitOnLastWindowClosed(false);

    // The desktop behind the windows (no window manager draws one).
    QWidget desktop(nullptr, Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    desktop.setAttribute(Qt::WA_ShowWithoutActivating);
    QPalette palette = desktop.palette();
    palette.setColor(QPalette::Window, QColor(0x3b, 0x6e, 0x8f));
    desktop.setPalette(palette);
    desktop.setAutoFillBackground(true);
    desktop.setGeometry(QGuiApplication::primaryScreen()->geometry());
    desktop.show();

    TFrm_main window(QCoreApplication::arguments()); // an address given here becomes a task
    window.move(24, 48);
    window.show();
    QTimer::singleShot(500, &window, [&window] {
        TFrmDrag *drop = window.dropWindow();
        if (!drop)
            return;
        drop->phlpr1->AnimateTime = 0;
        drop->phlpr1->StayTime = 10 * 60 * 1000;
        const QString folder = QDir(window.config().SaveFolder).absolutePath() + QLatin1Char('/');
        const QString title = QStringLiteral("Big Buck Bunny");
        window.ShowNotice(1, folder + title + QStringLiteral(".flv"),
                          title + QLatin1Char('\r') +
                              GetLangText(QStringLiteral("Message"), QStringLiteral("DownDone"),
                                          QStringLiteral("Download completed.")));
        window.ShowNotice(2, folder + title + QStringLiteral(".avi"),
                          title + QStringLiteral(".avi\r") +
                              GetLangText(QStringLiteral("Message"), QStringLiteral("ConvertDone"),
                                          QStringLiteral("Converting completed.")));
    });
    return app.exec();
}
