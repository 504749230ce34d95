#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// Reads the text of the desktop's clipboard without holding the user-interface thread while the
// program that holds the clipboard answers. QClipboard::text() waits up to five seconds, in a loop of
// its own, for an owner on X11 that never answers; this asks the X server to have the owner put the
// text (UTF8_STRING, else STRING) on a window of this object's own and goes on; the answer arrives as
// an event. Texts sent in pieces (INCR, more than the server takes in one request) are not read: an
// address is never that long.
//
// Where no other program is involved (this program holds the clipboard, or the platform is not X11)
// QClipboard answers at once and is used directly. User-interface thread only.
class ClipboardReader : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    using Done = std::function<void(const QString &text)>;
    static constexpr int DefaultTimeoutMs = 3000;

    explicit ClipboardReader(QObject *parent = nullptr);
    ~ClipboardReader() override;

    // Asks for the clipboard's text. `done` runs once on this thread: before request() returns when
    // the answer needs no other program, else when the owner answers; with "" when the clipboard is
    // empty, the owner refuses, or no answer came within `timeoutMs`. A request still waiting is
    // dropped (its `done` never runs); so is one waiting when this object is destroyed.
    void request(Done done, int timeoutMs = DefaultTimeoutMs);
    // A request waits for the clipboard's owner.
    bool waiting() const { return bool(m_done); }

protected:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    bool prepareX11();
    void convert(quint32 target);
    void readAnswer(quint32 property);
    void finish(const QString &text);

    Done m_done;
    QTimer m_deadline;
    bool m_onX11 = false;
    bool m_filtering = false;
    quint32 m_window = 0; // the requestor window on the program's own X connection
    quint32 m_target = 0; // the type asked for by the request waiting
    quint32 m_clipboardAtom = 0;
    quint32 m_utf8Atom = 0;
    quint32 m_incrAtom = 0;
    quint32 m_propertyAtom = 0;
};
