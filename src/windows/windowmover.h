#pragma once

#include <QPoint>
#include <QPointer>

class QWidget;

// Moves a top-level window with the mouse, the way dragging its caption would: the window system's
// own move where it offers one (QWindow::startSystemMove), else the window follows the mouse itself
// until the button is released. The owner passes on the mouse events of the part that may be dragged,
// in global coordinates.
class WindowMover
{
public:
    explicit WindowMover(QWidget *window);

    // A press of the button that moves; nothing moves yet.
    void press(const QPoint &globalPos);
    // A mouse move with that button still down. Past the drag distance the move starts; returns true
    // while a move is under way (the caller then takes the event).
    bool move(const QPoint &globalPos);
    // The button was released (or the press is over for another reason); returns whether a move took
    // place since the press.
    bool release();

    bool isMoving() const { return m_moving; }

private:
    QPointer<QWidget> m_window;
    QPoint m_pressPos;
    QPoint m_offset; // from the window's top-left corner to the mouse
    bool m_pressed = false;
    bool m_moving = false;
    bool m_following = false;
};
