/*
 * Raises a top-level window again whenever X11 reports that it is partly or fully obscured, for
 * setups where the stay-on-top hint is not enforced. Only on X11 does the constructor install a
 * widget event filter and a native event filter. The widget filter asks for VisibilityNotify on
 * the native window each time the window is shown or gets a new id, and the native filter
 * schedules a raise for every notice that the window is covered. scheduleRaise merges notices into
 * one single-shot timer that fires no sooner than kMinRaiseIntervalMs after the previous raise.
 * raiseAgain skips the raise while one of the program's own transient or stay-on-top windows
 * overlaps.
 */
#include "staysontop.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#ifdef VIREO_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace {
// Minimum gap between raises; 250 ms allows at most four per second.
constexpr int kMinRaiseIntervalMs = 250;
}

StaysOnTop::StaysOnTop(QWidget *window) : QObject(window), m_window(window)
{
    m_raiseTimer.setSingleShot(true);
    connect(&m_raiseTimer, &QTimer::timeout, this, &StaysOnTop::raiseAgain);
#ifdef VIREO_HAVE_XCB
    // Both the xcb platform and its native interface are needed; without VIREO_HAVE_XCB m_onX11
    // stays false and nothing is installed.
    m_onX11 = QGuiApplication::platformName() == QLatin1String("xcb") &&
              qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
#endif
    if (!m_onX11)
        return;
    window->installEventFilter(this);
    qApp->installNativeEventFilter(this);
    // A window that already has its native window gets the mask now; otherwise its first Show does
    // it.
    if (window->testAttribute(Qt::WA_WState_Created))
        selectVisibilityEvents();
}

StaysOnTop::~StaysOnTop()
{
    // qApp may already be gone when the window is destroyed at program end.
    if (m_onX11 && qApp)
        qApp->removeNativeEventFilter(this);
}

bool StaysOnTop::eventFilter(QObject *watched, QEvent *event)
{
    // The native window may be made (or made anew) at any showing.
    if (watched == m_window && (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange))
        selectVisibilityEvents();
    // Events always pass on to the window.
    return false;
}

void StaysOnTop::selectVisibilityEvents()
{
#ifdef VIREO_HAVE_XCB
    // winId() would create the native window, so it is only called once the window exists.
    if (!m_window || !m_window->testAttribute(Qt::WA_WState_Created))
        return;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const xcb_window_t id = xcb_window_t(m_window->winId());
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr);
    if (!attributes)
        return;
    // Qt's own event mask is kept and VisibilityChange added to it, because XCB_CW_EVENT_MASK
    // replaces this client's whole mask.
    const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
    // xcb replies are allocated with malloc and freed by the caller.
    std::free(attributes);
    xcb_change_window_attributes(connection, id, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
#endif
}

bool StaysOnTop::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
#ifdef VIREO_HAVE_XCB
    if (!m_window || eventType != "xcb_generic_event_t" || !m_window->testAttribute(Qt::WA_WState_Created))
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit of response_type marks events sent by another client; masking it lets those
    // count too.
    if ((event->response_type & 0x7f) != XCB_VISIBILITY_NOTIFY)
        return false;
    const auto *visibility = reinterpret_cast<const xcb_visibility_notify_event_t *>(event);
    // Only this window's notices count; partly and fully obscured both lead to a raise.
    if (visibility->window == xcb_window_t(m_window->winId()) &&
        visibility->state != XCB_VISIBILITY_UNOBSCURED)
        scheduleRaise();
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
#endif
    return false;
}

void StaysOnTop::scheduleRaise()
{
    // A raise already pending absorbs further notices.
    if (m_raiseTimer.isActive())
        return;
    // Example: last raise 100 ms ago gives a 150 ms timer; 400 ms ago, or never, gives 0 and a
    // raise on the next loop turn.
    const qint64 since = m_lastRaise.isValid() ? m_lastRaise.elapsed() : kMinRaiseIntervalMs;
    m_raiseTimer.start(int(qMax<qint64>(0, kMinRaiseIntervalMs - since)));
}

void StaysOnTop::raiseAgain()
{
    // Checked when the timer fires, since the window or its cover may have changed during the
    // wait.
    if (!m_window || !m_window->isVisible() || coveredByOwnWindow())
        return;
    // The interval counts from this raise whether or not the server obeys it.
    m_lastRaise.start();
    ++m_raiseCount;
    m_window->raise();
#ifdef VIREO_HAVE_XCB
    // Qt leaves the request in its output buffer until something else makes it write; the cover may
    // be another program's window, so nothing else may come soon.
    if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        xcb_flush(x11->connection());
#endif
}

bool StaysOnTop::coveredByOwnWindow() const
{
    const QRect own = m_window->frameGeometry();
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w == m_window || !w->isVisible())
            continue;
        // Menus, tool tips and balloons are on top for a moment; the program's other windows that stay
        // on top (the popups) would otherwise take turns with this one.
        const Qt::WindowType type = w->windowType();
        const bool transient = type == Qt::Popup || type == Qt::ToolTip;
        // Only an overlapping window counts; the same kind of window elsewhere on screen does not
        // stop the raise.
        if ((transient || w->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) &&
            w->frameGeometry().intersects(own))
            return true;
    }
    return false;
}
