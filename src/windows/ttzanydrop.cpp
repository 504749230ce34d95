#include "ttzanydrop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace {

const QString kUriList = QStringLiteral("text/uri-list");

// Text up to its first zero character.
QString untilZero(const QString &text)
{
    const qsizetype zero = text.indexOf(QChar(0));
    return zero < 0 ? text : text.left(zero);
}

bool offersPlainText(const QMimeData *data)
{
    for (const QString &format : data->formats())
        if (format == QLatin1String("text/plain") || format.startsWith(QLatin1String("text/plain;")))
            return true;
    return false;
}

bool offersImage(const QMimeData *data)
{
    if (data->hasImage())
        return true;
    for (const QString &format : data->formats())
        if (format.startsWith(QLatin1String("image/")))
            return true;
    return false;
}

} // namespace

QStringList UriListEntries(const QString &uriList)
{
    QStringList entries;
    const QStringList lines = uriList.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString entry = line.trimmed();
        if (!entry.isEmpty() && !entry.startsWith(QLatin1Char('#')))
            entries << entry;
    }
    return entries;
}

TTzAnyDrop::TTzAnyDrop(QObject *owner) : QObject(owner)
{
    if (owner && owner->isWidgetType())
        setHandledTarget(static_cast<QWidget *>(owner));
}

TTzAnyDrop::~TTzAnyDrop()
{
    setHandledTarget(nullptr);
}

void TTzAnyDrop::setHandledTarget(QWidget *target)
{
    if (target == m_target)
        return;
    if (m_target) {
        m_target->removeEventFilter(this);
        m_target->setAcceptDrops(false);
    }
    m_target = target;
    if (m_target) {
        m_target->setAcceptDrops(true);
        m_target->installEventFilter(this);
    }
}

bool TTzAnyDrop::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_target)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Whatever is dragged, the answer is a copy; what is taken is decided at the drop.
        auto *move = static_cast<QDragMoveEvent *>(event);
        move->setDropAction(Qt::CopyAction);
        move->accept();
        return true;
    }
    case QEvent::DragLeave:
        return true;
    case QEvent::Drop: {
        auto *dropEvent = static_cast<QDropEvent *>(event);
        if (drop(dropEvent)) {
            dropEvent->setDropAction(Qt::CopyAction);
            dropEvent->accept();
        } else {
            dropEvent->setDropAction(Qt::IgnoreAction);
            dropEvent->ignore();
        }
        return true;
    }
    default:
        return false;
    }
}

bool TTzAnyDrop::drop(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data)
        return false;
    const QPoint point = m_target->mapToGlobal(event->position().toPoint());
    const TDropKeyState keys{event->modifiers(), event->buttons()};

    if (data->hasFormat(kUriList)) {
        const QStringList entries = UriListEntries(untilZero(QString::fromUtf8(data->data(kUriList))));
        QStringList files;
        for (const QString &entry : entries) {
            const QUrl url(entry);
            if (!url.isLocalFile())
                break;
            files << url.toLocalFile();
        }
        if (!entries.isEmpty() && files.size() == entries.size()) {
            if (OnDropFile)
                OnDropFile(point, keys, files);
            return true;
        }
        if (!entries.isEmpty()) {
            if (OnDropText)
                OnDropText(point, keys, entries.join(QStringLiteral("\r\n")));
            return true;
        }
    }
    if (offersPlainText(data)) {
        const QString text = untilZero(data->text());
        if (OnDropText && !text.trimmed().isEmpty())
            OnDropText(point, keys, text);
        return true;
    }
    if (offersImage(data)) {
        if (!OnDropBmp)
            return true;
        // Decoded only for a handler; Qt's image reader limits what a picture may allocate.
        QImage image = qvariant_cast<QImage>(data->imageData());
        if (image.isNull()) {
            for (const QString &format : data->formats())
                if (format.startsWith(QLatin1String("image/")) && image.loadFromData(data->data(format)))
                    break;
        }
        OnDropBmp(point, keys, image);
        return true;
    }
    return false;
}
