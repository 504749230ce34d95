/*
 * Wraps a QSystemTrayIcon with a tool-tip hint, a titled balloon, a popup menu, a double-click
 * signal and a frame animation driven by a 300 ms timer. The timer steps the frame through
 * showFrame, which stores the index and sets the icon from Pictures. A process-wide flag lets
 * tests report a tray as available.
 */
#include "trayicon.h"

#include "pictures.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {
bool g_forceAvailable = false;
}

TrayIcon::TrayIcon(QObject *parent)
    : QObject(parent), m_icon(new QSystemTrayIcon(this)), m_animation(new QTimer(this))
{
    setObjectName(QStringLiteral("trycn1"));
    m_icon->setObjectName(QStringLiteral("trycn1_icon"));
    m_animation->setObjectName(QStringLiteral("trycn1_animation"));
    m_animation->setInterval(300);
    // Wraps back to frame 0 after the last of Pictures::trayFrameCount() frames.
    connect(m_animation, &QTimer::timeout, this,
            [this] { showFrame((m_frame + 1) % Pictures::trayFrameCount()); });
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            emit doubleClicked();
    });
    showFrame(0);
}

TrayIcon::~TrayIcon() = default;

bool TrayIcon::available()
{
    return g_forceAvailable || QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::setAvailableForTesting(bool on)
{
    g_forceAvailable = on;
}

void TrayIcon::setContextMenu(QMenu *menu)
{
    m_icon->setContextMenu(menu);
}

void TrayIcon::setHint(const QString &hint)
{
    if (m_icon->toolTip() != hint)
        m_icon->setToolTip(hint);
}

QString TrayIcon::hint() const
{
    return m_icon->toolTip();
}

void TrayIcon::show()
{
    m_icon->show();
}

void TrayIcon::hide()
{
    m_icon->hide();
}

bool TrayIcon::isVisible() const
{
    return m_icon->isVisible();
}

void TrayIcon::showBalloon(const QString &text, int ms)
{
    // The text is kept even when no balloon can appear, so lastBalloonText still reports it; the
    // test flag does not count in the check below.
    m_lastBalloon = text;
    if (QSystemTrayIcon::supportsMessages() && QSystemTrayIcon::isSystemTrayAvailable())
        m_icon->showMessage(m_balloonTitle, text, QSystemTrayIcon::Information, ms);
}

void TrayIcon::startAnimation()
{
    // QTimer::start restarts a running timer; the guard keeps the current frame's interval from
    // starting over.
    if (!m_animation->isActive())
        m_animation->start();
}

void TrayIcon::stopAnimation()
{
    // The icon stays on whichever frame was showing.
    m_animation->stop();
}

bool TrayIcon::isAnimating() const
{
    return m_animation->isActive();
}

void TrayIcon::showFrame(int index)
{
    m_frame = index;
    m_icon->setIcon(Pictures::trayFrame(index));
}
