#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>

class QWidget;
class TPopForm;

// The popup notifier: ShowPop shows one sliding notice (a TPopForm) in the bottom-right corner of
// the work area of the screen that `workAreaWindow` is on (the primary screen without one).
//
// Popups stack upward from the bottom: each takes the lowest free slot (slot n sits n popup heights
// above the bottom), and never two share one. When every slot that fits the work area's height is
// taken, a new notice waits, in order, until a slot frees, and then shows for its full time. At most
// as many notices wait as there are slots (one more screenful): beyond that the oldest waiting one
// gives way to the newest, so a burst of a thousand notices neither makes a thousand windows nor
// keeps the corner busy for an hour, and what the user did last is what shows. The
// settings below are read when ShowPop is called; each popup keeps its own copies, including the
// notice (MsgType, FileName) its links act on.
//
// Events are raised on the user-interface thread: the click events with the popup as sender, the
// show and close events with the notifier. Destroying the notifier releases all its popups (shown or
// waiting). User-interface thread only.
class TPopHelper : public QObject
{
    Q_OBJECT

public:
    explicit TPopHelper(QObject *owner = nullptr);
    ~TPopHelper() override;

    QString FileName;      // the file the notice is about
    int Offset = 0;        // not used by the popup
    int MsgType = 0;       // the kind of notice
    int AnimateTime = 500; // ms of the slide
    bool AutoHide = true;
    bool ClickHide = false;
    QColor MessageColor = QColor(0, 0, 128); // not used by the popup
    QFont MessageFont;
    QColor MessageFontColor = Qt::black;
    int StayTime = 5000; // ms
    QString Title;
    QColor TitleColor = QColor(0, 0, 128);
    QFont TitleFont;

    std::function<void(TPopForm *sender)> OnMessageClick;
    std::function<void(TPopForm *sender)> OnLeftClick;
    std::function<void(TPopForm *sender)> OnRightClick;
    std::function<void(TPopHelper *sender)> OnPopClose;
    std::function<void(TPopHelper *sender)> OnPopShow;

    void setWorkAreaWindow(QWidget *window) { m_workAreaWindow = window; }
    QRect workArea() const;

    // Shows a notice with the message and the two link texts (a link blank after trimming is hidden)
    // and returns its number (0 for the first of the run). A notice that has to wait may later give
    // way to newer ones without being shown.
    int ShowPop(const QString &message, const QString &leftText, const QString &rightText);

    // The popups not yet released, in the order they were made, and those still waiting for a slot.
    QList<TPopForm *> popups() const { return m_popups; }
    QList<TPopForm *> waiting() const { return m_waiting; }

private:
    friend class TPopForm;
    void popShown();
    void popClosed();
    void popDestroyed(TPopForm *form);
    // Gives the popup the lowest free slot and shows it there; false when all slots are taken.
    bool place(TPopForm *form);
    void placeWaiting();
    // Slots that fit the work area's height (at least one).
    int slotCount() const;

    QList<TPopForm *> m_popups;
    QList<TPopForm *> m_waiting;
    QList<int> m_slotUse; // use count per slot, growing
    int m_count = 0;
    QPointer<QWidget> m_workAreaWindow;
    bool m_destroying = false;
    bool m_placeScheduled = false;
};
