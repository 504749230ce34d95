// Puts the program's windows on the screen as a user sees them after a download and a conversion have
// finished: the main window, the drop window in the top-right corner and two popup notices stacked in
// the bottom-right corner, over a plain desktop, with tasks downloading in the list. scripts/screenshot
// photographs it.
//
// Usage: vireo-scene [SERVER]   SERVER, e.g. http://127.0.0.1:8080/, is the project's test web server;
// with it the download list holds four tasks fetched from it (held to a slow rate), three downloading
// and one waiting when MaxJob is 3, and a search of the YouTube item, answered by that server as the
// site's proxy, fills the result list.
#include "lang.h"
#include "tdownitem.h"
#include "tfrm_main.h"
#include "tfrmdrag.h"
#include "tpophelper.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc > 1) // the video sites are the test web server's
        qputenv("http_proxy", QByteArray(argv[1]));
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
    if (argc > 1) {
        struct Task
        {
            const char *title;
            const char *file;
            qint64 size;
            int rate; // bytes per second
        };
        const Task tasks[] = {
            {"Mountain lake at dawn", "lake.flv", 60 << 20, 900000},
            {"City lights timelapse [HD]", "city.mp4", 150 << 20, 1600000},
            {"Birdsong in the garden", "birdsong.flv", 20 << 20, 350000},
            {"Harbour walk", "harbour.flv", 30 << 20, 500000},
        };
        const QString server = QString::fromLocal8Bit(argv[1]);
        for (const Task &t : tasks) {
            TDownItemInfo item;
            item.SaveDir = QDir(window.config().SaveFolder).absolutePath() + QLatin1Char('/');
            item.FileName = QString::fromUtf8(t.file);
            item.FileExt = QLatin1Char('.') + QFileInfo(item.FileName).suffix();
            item.URL =
                server + QStringLiteral("gen/%1/%2?rate=%3").arg(t.size).arg(item.FileName).arg(t.rate);
            window.AppendDownJob(QString::fromUtf8(t.title), item, 2);
        }
        window.config().MaxPage = 1;
        window.ui().cbb_site->setCurrentIndex(1);
        window.ui().edt_key->setText(QStringLiteral("garden n6"));
        window.ui().btn_Search->click();
    }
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
