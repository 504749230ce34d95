/*
 * Implements the drop target declared in the header. An event filter on the target answers every
 * drag with a copy, and at the drop `drop()` tries the uri-list first, then plain text, then an
 * image, raising at most one handler per drop. `UriListText` decodes a uri-list in pieces, so a
 * huge list is never decoded whole, and `UriListEntries` splits the result into entries.
 * `setHandledTarget` keeps installing the filter paired with accepting drops, and undoes both on
 * the old target before taking the new one.
 */
#include "ttzanydrop.h"

#include "droppedpicture.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace {

const QString kUriList = QStringLiteral("text/uri-list");

// Bytes of a uri-list decoded at a time.
constexpr qsizetype kDecodeChunk = 64 * 1024;

// Text up to its first zero character.
QString untilZero(const QString &text)
{
    const qsizetype zero = text.indexOf(QChar(0));
    return zero < 0 ? text : text.left(zero);
}

// Whether the text holds nothing but blanks (without copying it).
bool isBlank(const QString &text)
{
    for (const QChar c : text)
        if (!c.isSpace())
            return false;
    return true;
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

QString UriListText(QByteArrayView utf8, qsizetype maxLength)
{
    QString text;
    qsizetype at = 0;
    // Decoding stops once more than maxLength characters are in hand, so at most one 64 KiB piece
    // past the limit is decoded, and the excess tells the truncation below that the list goes on.
    while (at < utf8.size() && text.size() <= maxLength) {
        qsizetype end = qMin(utf8.size(), at + kDecodeChunk);
        // A piece ends where a character starts, so that no character is split between two pieces.
        for (int back = 0; back < 3 && end < utf8.size() && end - 1 > at && (uchar(utf8[end]) & 0xC0) == 0x80;
             ++back)
            --end;
        QByteArrayView piece = utf8.sliced(at, end - at);
        // A zero byte ends the text, even when the limit is not reached yet.
        const qsizetype zero = piece.indexOf('\0');
        if (zero >= 0)
            piece = piece.first(zero);
        text += QString::fromUtf8(piece);
        if (zero >= 0)
            break;
        at = end;
    }
    if (text.size() > maxLength) {
        // The list goes on beyond what is looked at: only lines that end within it are whole.
        const qsizetype lineEnd = text.lastIndexOf(QLatin1Char('\n'), maxLength);
        text.truncate(qMax<qsizetype>(0, lineEnd));
    }
    return text;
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
    // Events of other objects pass through untouched.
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
        // Every drop is consumed here, so the target's own drop handling never sees it.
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
    // The event position is local to the target; handlers receive screen coordinates.
    const QPoint point = m_target->mapToGlobal(event->position().toPoint());
    const TDropKeyState keys{event->modifiers(), event->buttons()};

    if (data->hasFormat(kUriList)) {
        const QStringList entries = UriListEntries(UriListText(data->data(kUriList), MaxTextLength));
        QStringList files;
        for (const QString &entry : entries) {
            const QUrl url(entry);
            // A non-local entry stops the loop, leaving files shorter than entries, so the list
            // goes to OnDropText instead of OnDropFile.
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
            if (OnDropText) {
                // Joined by CR LF the entries can be longer than the lines they came from.
                const QString separator = QStringLiteral("\r\n");
                // Example: MaxTextLength 10 with entries "abcd", "efgh", "ij" joins "abcd\r\nefgh"
                // (10 characters); adding "ij" would reach 14, so the join stops there.
                QString text = entries.first().left(MaxTextLength);
                for (qsizetype i = 1; i < entries.size(); ++i) {
                    if (text.size() + separator.size() + entries[i].size() > MaxTextLength)
                        break;
                    text += separator + entries[i];
                }
                OnDropText(point, keys, text);
            }
            // The drop counts as handled even when no handler is assigned.
            return true;
        }
    }
    if (offersPlainText(data)) {
        const QString text = untilZero(data->text());
        // Blank text is not raised, yet the drop is still accepted.
        if (OnDropText && !isBlank(text))
            OnDropText(point, keys, text);
        return true;
    }
    if (offersImage(data)) {
        if (OnDropBmp)
            OnDropBmp(point, keys, DroppedPicture(data));
        return true;
    }
    return false;
}
