#pragma once

#include <QByteArrayView>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QStringList>

#include <functional>

class DroppedPicture;
class QDropEvent;
class QWidget;

// Key and mouse-button state at the moment of a drop.
struct TDropKeyState
{
    Qt::KeyboardModifiers modifiers;
    Qt::MouseButtons buttons;
};

// A drop target over Qt's drag and drop: makes one widget (HandledTarget) take whatever is dragged
// over it with the copy action, and turns a drop into one of three events:
//   OnDropText  addresses (text/uri-list: its entries without "#" comment lines, one a line) or else
//               plain text (text/plain); not raised for text that is blank after trimming;
//   OnDropFile  the local paths, when the uri-list names only files (file: entries);
//   OnDropBmp   a picture (image/*), when nothing above is offered; it is decoded only if the
//               handler asks for it (DroppedPicture), so a receiver that refuses pictures pays nothing.
// Text runs to its first zero character. A uri-list is read no further than MaxTextLength
// characters (only the bytes those need are decoded): a longer one is cut after its last whole line
// within them, and the entries handed on, joined by CR LF, never exceed that length. Plain text is
// handed on whole (its receiver decides how much of it to look at). APoint is the drop point in
// screen coordinates. Data that holds none of these is refused (the drop reports that it was not
// handled); a handled drop is accepted as a copy. An event that is not assigned is not raised.
//
// The component does not own its target; when the target is destroyed the component forgets it.
// User-interface thread only.
class TTzAnyDrop : public QObject
{
    Q_OBJECT

public:
    // A widget `owner` becomes the target, as long as no other target is set.
    explicit TTzAnyDrop(QObject *owner = nullptr);
    ~TTzAnyDrop() override;

    QWidget *HandledTarget() const { return m_target; }
    // Undoes the old target's drop registration, then registers the new one (nullptr: none).
    void setHandledTarget(QWidget *target);

    std::function<void(const QPoint &APoint, TDropKeyState AKeyState, const QStringList &AFiles)> OnDropFile;
    std::function<void(const QPoint &APoint, TDropKeyState AKeyState, const QString &Txt)> OnDropText;
    std::function<void(const QPoint &APoint, TDropKeyState AKeyState, const DroppedPicture &Bmp)> OnDropBmp;

    // Characters of a uri-list looked at; what lies beyond is not taken (a list of millions of lines
    // dropped by mistake must not hold the window).
    qsizetype MaxTextLength = 4 * 1024 * 1024;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Raises the event for the dropped data; false when it holds nothing this component takes.
    bool drop(QDropEvent *event);

    QPointer<QWidget> m_target;
};

// The entries of a text/uri-list: its lines without blank and "#" comment lines, trimmed.
QStringList UriListEntries(const QString &uriList);

// The text of a text/uri-list given as UTF-8: up to its first zero byte, and when that is longer than
// `maxLength` characters, only its lines that end within them (a line cut in half is not taken).
// Decodes no more than about `maxLength` characters, however long `utf8` is.
QString UriListText(QByteArrayView utf8, qsizetype maxLength);
