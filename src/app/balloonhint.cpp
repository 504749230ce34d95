/*
 * Draws a frameless, translucent tool-tip window with an icon, a title and a text, and places its
 * pointer under a target widget, kept on that widget's screen. showBalloon() first deletes any
 * earlier balloon, which m_balloon tracks through a QPointer that clears itself once the window
 * deletes itself on close. It then fades the new window in and closes it after m_showTimeMs.
 */
#include "balloonhint.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kTail = 10; // height of the pointer under the balloon's top edge

class BalloonWindow : public QWidget
{
public:
    // Horizontal place of the pointer's tip, in the balloon's coordinates.
    void setTailX(int x)
    {
        m_tailX = x;
        update();
    }

    BalloonWindow(const QString &title, const QString &text, int bestWidth)
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        setObjectName(QStringLiteral("balloonHint"));
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_DeleteOnClose);
        auto *outer = new QHBoxLayout(this);
        // The top margin adds kTail so the labels sit inside the rounded body, below the strip
        // where the pointer is drawn.
        outer->setContentsMargins(10, 8 + kTail, 10, 8);
        outer->setSpacing(8);
        auto *icon = new QLabel(this);
        const int side = style()->pixelMetric(QStyle::PM_SmallIconSize);
        icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(side, side));
        icon->setAlignment(Qt::AlignTop);
        outer->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto *titleLabel = new QLabel(title, this);
        titleLabel->setObjectName(QStringLiteral("balloonTitle"));
        QFont bold = titleLabel->font();
        bold.setBold(true);
        titleLabel->setFont(bold);
        auto *textLabel = new QLabel(text, this);
        textLabel->setObjectName(QStringLiteral("balloonText"));
        textLabel->setWordWrap(true);
        // Leaves room for the icon and margins; with bestWidth 300 and side 16 the text gets 300 -
        // 32 - 20 = 248 pixels, never under 80.
        textLabel->setMaximumWidth(qMax(80, bestWidth - 2 * side - 20));
        texts->addWidget(titleLabel);
        texts->addWidget(textLabel);
        outer->addLayout(texts);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half-pixel insets put the 1-pixel pen on pixel centres; the body starts kTail down so
        // the pointer's tip at y 0.5 stays inside the window.
        const QRectF body = QRectF(rect()).adjusted(0.5, kTail + 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(body, 6, 6);
        QPainterPath tail;
        tail.moveTo(m_tailX - 6, body.top() + 1);
        tail.lineTo(m_tailX, 0.5);
        tail.lineTo(m_tailX + 8, body.top() + 1);
        // The union gives one outline, so no stroke is drawn between the body and the pointer.
        path = path.united(tail);
        p.setPen(palette().color(QPalette::ToolTipText));
        p.setBrush(palette().color(QPalette::ToolTipBase));
        p.drawPath(path);
    }

    void mousePressEvent(QMouseEvent *) override { close(); }

private:
    int m_tailX = 24;
};

} // namespace

BalloonHint::BalloonHint(QObject *parent) : QObject(parent) {}

BalloonHint::~BalloonHint()
{
    hideBalloon();
}

void BalloonHint::showBalloon(QWidget *target, const QString &title, const QString &text, int bestWidth)
{
    hideBalloon();
    auto *balloon = new BalloonWindow(title, text, bestWidth);
    m_balloon = balloon;
    balloon->setFont(target ? target->font() : QApplication::font());
    balloon->adjustSize();
    if (target) {
        // The anchor is on the target's bottom edge, at its middle or 24 pixels in, whichever is
        // smaller.
        const QPoint anchor = target->mapToGlobal(QPoint(qMin(target->width() / 2, 24), target->height()));
        QPoint topLeft = anchor - QPoint(24, 0);
        // Kept on the target's screen (a target near the right edge gets its balloon to its left); the
        // pointer still points at the target.
        if (QScreen *screen = target->screen()) {
            const QRect area = screen->availableGeometry();
            topLeft.setX(
                qBound(area.left(), topLeft.x(), qMax(area.left(), area.right() + 1 - balloon->width())));
        }
        // The tip stays between 10 and width - 12, so the pointer's base (tip - 6 to tip + 8)
        // stays on the body; a balloon moved 100 pixels left of its usual place gets its tip at
        // 124.
        balloon->setTailX(qBound(10, anchor.x() - topLeft.x(), qMax(10, balloon->width() - 12)));
        balloon->move(topLeft);
    }
    balloon->setWindowOpacity(0.0);
    balloon->show();
    auto *fade = new QPropertyAnimation(balloon, "windowOpacity", balloon);
    fade->setDuration(250);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    // Closing deletes the window, and with it the fade animation it owns.
    QTimer::singleShot(m_showTimeMs, balloon, &QWidget::close);
}

void BalloonHint::hideBalloon()
{
    if (m_balloon)
        delete m_balloon.data();
}
