#include "windowmover.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

WindowMover::WindowMover(QWidget *window) : m_window(window) {}

void WindowMover::press(const QPoint &globalPos)
{
    m_pressed = m_window != nullptr;
    m_moving = false;
    m_following = false;
    m_pressPos = globalPos;
    if (m_window)
        m_offset = globalPos - m_window->pos();
}

bool WindowMover::move(const QPoint &globalPos)
{
    if (!m_pressed || !m_window)
        return false;
    if (!m_moving) {
        if ((globalPos - m_pressPos).manhattanLength() < QApplication::startDragDistance())
            return false;
        m_moving = true;
        QWindow *handle = m_window->windowHandle();
        // The system's move takes the mouse over; where there is none (no window manager, or one
        // without the move request) the window follows the mouse itself.
        m_following = !(handle && handle->startSystemMove());
        if (!m_following) {
            m_pressed = false;
            return true;
        }
    }
    if (m_following)
        m_window->move(globalPos - m_offset);
    return true;
}

bool WindowMover::release()
{
    const bool moved = m_moving;
    m_pressed = false;
    m_moving = false;
    m_following = false;
    return moved;
}
