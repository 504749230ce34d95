#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QVariantAnimation;
class StaysOnTop;
class TPopHelper;
class WindowMover;

// One popup notice of a TPopHelper: a small window without frame in the bottom-right corner of the
// work area, with a title, a message and two links on the popup background and a close box at
// (181, 4). It slides in from the bottom, stays StayTime ms (when AutoHide) and slides out again;
// the close box closes it at once; with ClickHide a click on it or on one of its labels closes it.
// A left-button press on its caption band (x 2 to 179, y 2 to 21) moves it while it is not counting
// down. It never takes the keyboard focus. Title and message are shown as plain text.
//
// Its number, name and caption ("PopForm" + number) are given by the notifier, which places it (its
// slot) and is told when it is destroyed. It keeps copies of the notifier's AutoHide, AnimateTime,
// ClickHide and StayTime and of the notice it shows (MsgType, FileName), so its links act on its own
// notice. Released (deleted later) after it has been hidden. User-interface thread only.
class TPopForm : public QWidget
{
    Q_OBJECT

public:
    // Reads the notifier's current settings, fonts and title.
    TPopForm(TPopHelper *helper, int number, const QString &message, const QString &leftText,
             const QString &rightText);
    ~TPopForm() override;

    int number() const { return m_number; }
    int slot() const { return m_slot; }

    bool AutoHide;
    int AnimateTime; // ms
    bool ClickHide;
    int StayTime; // ms
    int MsgType;
    QString FileName;

    QLabel *titleLabel() const { return m_title; }
    QLabel *messageLabel() const { return m_message; }
    QLabel *leftLink() const { return m_left; }
    QLabel *rightLink() const { return m_right; }
    bool closeBoxHot() const { return m_closeHot; }
    bool isCountingDown() const { return m_timer.isActive(); }
    bool isHiding() const { return m_hiding; }

    // Where the close box is, in the window's coordinates.
    static QRect closeBoxRect();
    static QRect captionRect();

    // Placement by the notifier: the slot and the place the popup slides into.
    void setSlot(int slot) { m_slot = slot; }
    // Shows the popup at `geometry` (its full size), sliding in; then starts counting down.
    void showPop(const QRect &geometry);
    // Hides it (sliding out) and releases it; the notifier's OnPopClose follows.
    void hidePop();
    // The close box: hides at once, without sliding, and releases it.
    void closeByCloseBox();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *makeLabel(const QString &name, const QRect &geometry);
    void layoutLinks();
    // Shows `visible` pixels of the popup's height, its bottom edge fixed at the final place.
    void showHeight(int visible);
    void slide(bool in);
    void slideFinished(bool in);
    void tick();
    void release();
    void setCloseHot(bool hot);
    // A press or a click on the window itself (also the title's, in window coordinates).
    void windowPress(const QPoint &pos, const QPoint &globalPos);
    void windowClick();
    void linkClicked(QLabel *link);

    QPointer<TPopHelper> m_helper;
    int m_number;
    int m_slot = -1;
    QRect m_finalGeometry;
    QLabel *m_title;
    QLabel *m_message;
    QLabel *m_left;
    QLabel *m_right;
    QTimer m_timer;
    QElapsedTimer m_shownAt;
    QVariantAnimation *m_animation = nullptr;
    std::unique_ptr<WindowMover> m_mover;
    StaysOnTop *m_staysOnTop;
    QObject *m_pressedOn = nullptr; // where the left button went down, for clicks
    bool m_closeHot = false;
    bool m_slidingIn = false;
    bool m_closedByCloseBox = false;
    bool m_hiding = false;
    bool m_released = false;
};
