#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class QMenu;
class QSystemTrayIcon;
class QTimer;

// The notification-area icon trycn1: a hint, a balloon title and information icon, a popup menu, a
// double click, and an animation over the tray frames (one frame every 300 ms).
//
// available() says whether the desktop has a notification area at all; where it has none, the icon
// is still shown and hidden in this object's state (isVisible) but nothing appears on screen, and the
// main window minimises instead of hiding.
class TrayIcon : public QObject
{
    Q_OBJECT

public:
    explicit TrayIcon(QObject *parent = nullptr);
    ~TrayIcon() override;

    static bool available();
    // Tests make a notification area appear where the platform has none.
    static void setAvailableForTesting(bool on);

    void setContextMenu(QMenu *menu);
    void setHint(const QString &hint);
    QString hint() const;
    void setBalloonTitle(const QString &title) { m_balloonTitle = title; }
    QString balloonTitle() const { return m_balloonTitle; }
    QString lastBalloonText() const { return m_lastBalloon; }

    void show();
    void hide();
    bool isVisible() const;

    // Balloon with the designed title and the information icon.
    void showBalloon(const QString &text, int ms = 10000);

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const;
    // Shows one frame of the animation (0 is the resting icon).
    void showFrame(int index);
    int frame() const { return m_frame; }

    QSystemTrayIcon *systemTrayIcon() const { return m_icon; }

signals:
    void doubleClicked();

private:
    QSystemTrayIcon *m_icon;
    QTimer *m_animation;
    QString m_balloonTitle;
    QString m_lastBalloon;
    int m_frame = 0;
};
