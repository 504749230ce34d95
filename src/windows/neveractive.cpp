#include "neveractive.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

NeverActive::NeverActive(QWidget *window) : QObject(window), m_window(window)
{
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    window->setFocusPolicy(Qt::NoFocus);
    QWindow *focus = QGuiApplication::focusWindow();
    if (focus && !(focus->flags() & Qt::WindowDoesNotAcceptFocus))
        m_previous = focus;
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &NeverActive::focusWindowChanged);
}

void NeverActive::focusWindowChanged(QWindow *focus)
{
    if (!m_window || !focus)
        return;
    if (focus != m_window->windowHandle()) {
        // Other windows that refuse the focus (the other popups) are no place to hand it back to.
        if (!(focus->flags() & Qt::WindowDoesNotAcceptFocus))
            m_previous = focus;
        return;
    }
    // Handed back from the event loop: the platform is still in the middle of activating this one.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_previous && m_previous->isVisible() && m_window &&
                QGuiApplication::focusWindow() == m_window->windowHandle())
                m_previous->requestActivate();
        },
        Qt::QueuedConnection);
}
