/*
 * Feeds drags and drops into widgets through QWindowSystemInterface, the same entry point a window
 * system uses, so Qt's own modal blocking decides whether a window takes them. It also builds
 * QMimeData payloads for links, plain text, local files and an image. Each builder returns a new
 * object created with new, which the caller owns.
 */
#include "platformdrop.h"

#include <QImage>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <private/qguiapplication_p.h>
#include <qpa/qplatformdrag.h>
#include <qpa/qwindowsysteminterface.h>

namespace {

QWindow *windowOf(QWidget *widget)
{
    return widget->window()->windowHandle();
}

} // namespace

bool PlatformDragOver(QWidget *window, const QPoint &pos, const QMimeData *data)
{
    // Both copy and move are offered, with the left button held.
    const QPlatformDragQtResponse response = QWindowSystemInterface::handleDrag(
        windowOf(window), data, pos, Qt::CopyAction | Qt::MoveAction, Qt::LeftButton, Qt::NoModifier);
    return response.isAccepted();
}

bool PlatformDrop(QWidget *window, const QPoint &pos, const QMimeData *data, Qt::KeyboardModifiers modifiers)
{
    // A drop is sent only after a drag over it was accepted, matching the order of a real drag.
    if (!PlatformDragOver(window, pos, data))
        return false;
    const QPlatformDropQtResponse response = QWindowSystemInterface::handleDrop(
        windowOf(window), data, pos, Qt::CopyAction | Qt::MoveAction, Qt::LeftButton, modifiers);
    return response.isAccepted();
}

bool IsBlockedByModalWindow(QWidget *window)
{
    // Reads Qt's private modality state for the widget's top-level window.
    return QGuiApplicationPrivate::instance()->isWindowBlocked(windowOf(window));
}

QMimeData *UriListData(const QByteArray &uriList)
{
    auto *data = new QMimeData;
    data->setData(QStringLiteral("text/uri-list"), uriList);
    return data;
}

QMimeData *PlainTextData(const QByteArray &utf8)
{
    auto *data = new QMimeData;
    data->setData(QStringLiteral("text/plain"), utf8);
    return data;
}

QMimeData *FileData(const QStringList &paths)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
}

QMimeData *ImageData()
{
    auto *data = new QMimeData;
    // A small 8 by 8 red image is enough for image data to be present.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    data->setImageData(image);
    return data;
}
