#pragma once

#include <QMimeData>
#include <QPoint>

class QWidget;

// Drags and drops as the window system delivers them: through Qt's platform interface, so a window
// blocked by a modal dialog refuses them exactly as it would refuse a drag from another program.
// `pos` is in the coordinates of `window`'s top-level window. Each returns whether the window
// accepted the drag (or the drop).
bool PlatformDragOver(QWidget *window, const QPoint &pos, const QMimeData *data);
bool PlatformDrop(QWidget *window, const QPoint &pos, const QMimeData *data,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Whether input to `window` is blocked by a modal window.
bool IsBlockedByModalWindow(QWidget *window);

// Mime data as a browser offers a dragged link (text/uri-list, then text/plain), as plain text, or as
// a file manager offers files.
QMimeData *UriListData(const QByteArray &uriList);
QMimeData *PlainTextData(const QByteArray &utf8);
QMimeData *FileData(const QStringList &paths);
QMimeData *ImageData();
