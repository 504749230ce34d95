#pragma once

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

// Keeps a top-level window above the other windows also where no window manager enforces
// Qt::WindowStaysOnTopHint (an X server without one, or a manager that ignores the hint): when the
// window reports that another window covers part of it, it is raised again. Raising never activates
// it and happens at most four times a second, so two windows that both insist cannot flood the
// server. A cover that is one of the program's own menus, tool tips, balloons or other windows that
// stay on top (the popups) is left where it is.
//
// On X11 this listens to the window's visibility events; on other platforms it does nothing (their
// compositors keep such windows on top). The object is a child of the window; user-interface thread
// only.
class StaysOnTop : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit StaysOnTop(QWidget *window);
    ~StaysOnTop() override;

    // How many times the window has been raised again (for tests).
    int raiseCount() const { return m_raiseCount; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    void selectVisibilityEvents();
    void scheduleRaise();
    void raiseAgain();
    bool coveredByOwnWindow() const;

    QPointer<QWidget> m_window;
    QTimer m_raiseTimer;
    QElapsedTimer m_lastRaise;
    int m_raiseCount = 0;
    bool m_onX11 = false;
};
