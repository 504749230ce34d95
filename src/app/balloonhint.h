#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPropertyAnimation;
class QTimer;

// A balloon hint pointing at a control: an information icon, a bold title and a text, at most
// `bestWidth` pixels wide; it fades in and goes away by itself after the show time (or on a click).
// One balloon is shown at a time per BalloonHint object.
class BalloonHint : public QObject
{
    Q_OBJECT

public:
    explicit BalloonHint(QObject *parent = nullptr);
    ~BalloonHint() override;

    void setShowTime(int ms) { m_showTimeMs = ms; }
    int showTime() const { return m_showTimeMs; }

    void showBalloon(QWidget *target, const QString &title, const QString &text, int bestWidth = 300);
    void hideBalloon();

    // The balloon on screen, if any (for tests and screenshots).
    QWidget *balloon() const { return m_balloon; }

private:
    int m_showTimeMs = 3000;
    QPointer<QWidget> m_balloon;
};
