// Puts the program's windows on the screen as a user sees them after a download and a conversion have
// finished: the main window, the drop window in the top-right corner and two popup notices stacked in
// the bottom-right corner, over a plain desktop, with tasks downloading in the list. scripts/screenshot
// photographs it.
//
// Usage: vireo-scene [SERVER]   SERVER, e.g. http://127.0.0.1:8080/, is the project's test web server;
// with it the download list holds four tasks fetched from it (held to a slow rate), three downloading
// and one waiting when MaxJob is 3, and a search of the YouTube item, answered by that server as the
// site's proxy, fills the result list.
//
// vireo-scene --convert READY FILE...   the "Manage And Convert" page instead: the FILEs (media files in
// the save folder) are listed as finished downloads, the first two are converted at once (to AVI and
// PSP; [Convert] MaxJob 2) and paused part-way so their bars stand still, and the file READY is made
// when the page is ready to be photographed.
#include "convertlistcontroller.h"
#include "convertlistview.h"
#include "lang.h"
#include "mainwindowui.h"
#include "tdownitem.h"
#include "tfrm_copt.h"
#include "tfrm_main.h"
#include "tfrmdrag.h"
#include "tpophelper.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>

namespace {

// The "Manage And Convert" page with two conversions under way, each paused once its bar passes its
// mark.
void convertScene(TFrm_main &window, const QString &ready, const QStringList &files)
{
    for (const QString &file : files) {
        const QFileInfo info(file);
        window.AddManagedFile(info.fileName(), info.completeBaseName(), QLatin1Char('.') + info.suffix(),
                              info.absolutePath() + QLatin1Char('/'));
    }
    window.ui().pgc1->setCurrentWidget(window.ui().ts_Convert);
    ConvertListController &queue = window.convertList();
    const QStringList formats = {QStringLiteral("AVI"), QStringLiteral("PSP")};
    for (int i = 0; i < qMin(2, int(files.size())); ++i) {
        queue.AddConvertFile(files[i]);
        TFrm_copt *dialog = queue.optionsDialog();
        if (!dialog || !dialog->isVisible())
            return;
        for (QRadioButton *item : dialog->items(dialog->groups().first()))
            if (item->text() == formats[i])
                item->setChecked(true);
        dialog->okButton()->click();
    }
    const int stops[] = {62, 38};
    auto *poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, &queue, poll, ready, stops] {
        int paused = 0;
        for (int slot = 0; slot < int(queue.ConvertJobs().size()) && slot < 2; ++slot) {
            TConJob *job = queue.ConvertJobs()[slot].get();
            QTreeWidgetItem *row = queue.rowOf(slot);
            if (!job || !row)
                continue;
            const int share = row->text(ConvertListView::Progress).chopped(1).toInt();
            if (job->State() == TConJobState::Converting && share >= stops[slot])
                job->Pause();
            paused += job->State() == TConJobState::Paused ? 1 : 0;
        }
        if (paused == 2) {
            poll->stop();
            window.ui().lvFiles->setCurrentItem(queue.rowOf(0));
            QTimer::singleShot(500, &window, [ready] {
                QFile done(ready);
                done.open(QIODevice::WriteOnly);
            });
        }
    });
    poll->start(20);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--convert") != 0) // the video sites are the test web server's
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

    const QStringList arguments = QCoreApplication::arguments();
    const bool convert = arguments.size() > 2 && arguments[1] == QLatin1String("--convert");
    // An address given here becomes a task.
    TFrm_main window(convert ? QStringList{arguments.first()} : arguments);
    window.move(24, 48);
    window.show();
    if (convert) {
        QTimer::singleShot(300, &window,
                           [&window, arguments] { convertScene(window, arguments[2], arguments.mid(3)); });
        return app.exec();
    }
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
