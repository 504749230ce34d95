// vireo-icons: writes the program's icon (the resting tray picture, which is also the window icon) as
// the files a desktop's icon theme takes: OUT/48x48/apps/vireo.png, OUT/128x128/apps/vireo.png and,
// when built with Qt's SVG module, OUT/scalable/apps/vireo.svg. The pictures are the program's own
// painted ones (src/app/pictures.cpp), drawn at each size. Run with QT_QPA_PLATFORM=offscreen.
#include "pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

#ifdef VIREO_HAVE_SVG
#include <QSvgGenerator>
#endif

#include <cstdio>

namespace {

bool writePng(const QIcon &icon, const QString &out, int side)
{
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(out).arg(side);
    if (!QDir().mkpath(folder))
        return false;
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        icon.paint(&painter, QRect(0, 0, side, side));
    }
    return pixmap.save(folder + QStringLiteral("/vireo.png"), "PNG");
}

#ifdef VIREO_HAVE_SVG
bool writeSvg(const QIcon &icon, const QString &out)
{
    const QString folder = out + QStringLiteral("/scalable/apps");
    if (!QDir().mkpath(folder))
        return false;
    constexpr int kSide = 32; // the pictures' design grid
    QSvgGenerator svg;
    svg.setFileName(folder + QStringLiteral("/vireo.svg"));
    svg.setSize(QSize(kSide, kSide));
    svg.setViewBox(QRect(0, 0, kSide, kSide));
    svg.setTitle(QStringLiteral("Vireo Video Download"));
    QPainter painter;
    if (!painter.begin(&svg))
        return false;
    icon.paint(&painter, QRect(0, 0, kSide, kSide));
    return painter.end();
}
#endif

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: vireo-icons OUTPUT-FOLDER\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QIcon icon = Pictures::trayFrame(0);
    for (const int side : {48, 128}) {
        if (!writePng(icon, out, side)) {
            std::fprintf(stderr, "vireo-icons: cannot write the %dx%d icon into %s\n", side, side, argv[1]);
            return 1;
        }
    }
#ifdef VIREO_HAVE_SVG
    if (!writeSvg(icon, out)) {
        std::fprintf(stderr, "vireo-icons: cannot write the scalable icon into %s\n", argv[1]);
        return 1;
    }
#endif
    return 0;
}
