#pragma once

#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;

// Keeps a window from ever being the active one (the one with the keyboard focus). The window itself
// asks for that (Qt::WindowDoesNotAcceptFocus, Qt::WA_ShowWithoutActivating); where a platform or a
// window manager activates it anyway, the activation goes straight back to the window that had it.
// The object is a child of the window; user-interface thread only.
class NeverActive : public QObject
{
    Q_OBJECT

public:
    explicit NeverActive(QWidget *window);

private:
    void focusWindowChanged(QWindow *focus);

    QPointer<QWidget> m_window;
    QPointer<QWindow> m_previous; // the last window of the program that had the focus and takes it
};
