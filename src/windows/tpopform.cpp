/*
 * Builds and runs one popup notice. The constructor copies the notifier's settings and lays out
 * four plain-text labels in its fonts. showPop slides the window up from a fixed bottom edge with
 * a QVariantAnimation, and a 100 ms timer hides it once StayTime ms have passed since the slide in
 * ended. hidePop and the close box both end in slideFinished(false), which hides the window, tells
 * the notifier and deletes it later; the destructor reports to the notifier. Mouse input on the
 * window and, through the event filter, on its labels shares one press record, so a release is a
 * click only on the widget it went down on and only when no caption drag moved it.
 */
#include "tpopform.h"

#include "droppictures.h"
#include "neveractive.h"
#include "staysontop.h"
#include "tpophelper.h"
#include "windowmover.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace {

// StayTime is checked at this step, so a popup may stay up to about 100 ms longer than StayTime.
constexpr int kTimerIntervalMs = 100;

// Line breaks as the notices write them (a carriage return) become line breaks of the label; a
// word wider than the label is shortened in its middle, so a long file name still shows both ends.
QString messageText(const QString &message, const QFontMetrics &metrics, int width)
{
    QString text = message;
    // "\r\n" is replaced before a lone "\r", so a Windows line end becomes one break and not two.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        // Words are split at single spaces only; a run of spaces gives empty words, which join
        // back unchanged.
        QStringList words = line.split(QLatin1Char(' '));
        for (QString &word : words)
            if (metrics.horizontalAdvance(word) > width)
                word = metrics.elidedText(word, Qt::ElideMiddle, width);
        line = words.join(QLatin1Char(' '));
    }
    return lines.join(QLatin1Char('\n'));
}

void setTextColour(QLabel *label, const QColor &colour)
{
    // The label's own palette is copied and changed, so only its text colour differs from what it
    // inherits.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

// The settings are copied here, so later changes to the helper reach only popups made after them.
TPopForm::TPopForm(TPopHelper *helper, int number, const QString &message, const QString &leftText,
                   const QString &rightText)
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      AutoHide(helper->AutoHide), AnimateTime(helper->AnimateTime), ClickHide(helper->ClickHide),
      StayTime(helper->StayTime), MsgType(helper->MsgType), FileName(helper->FileName), m_helper(helper),
      m_number(number), m_mover(std::make_unique<WindowMover>(this)), m_staysOnTop(new StaysOnTop(this))
{
    const QString name = QStringLiteral("PopForm") + QString::number(number);
    setObjectName(name);
    setWindowTitle(name);
    new NeverActive(this);
    // Tracking delivers moves with no button down, which mouseMoveEvent needs to light the close
    // box on hover.
    setMouseTracking(true);
    resize(DropPictures::kPopWidth, DropPictures::kPopHeight);

    const int w = DropPictures::kPopWidth;
    const int h = DropPictures::kPopHeight;
    // The label boxes are fixed offsets from the popup size: the message box starts 10 px in, is w
    // - 20 wide and runs from y 35 to 20 px above the bottom.
    m_title = makeLabel(QStringLiteral("lblTitle"), QRect(26, 6, w - 50, 18));
    m_message = makeLabel(QStringLiteral("lblMessage"), QRect(10, 35, w - 20, h - 55));
    // The links start 10 px wide; adjustSize below fits each to its text before layoutLinks
    // spreads them.
    m_left = makeLabel(QStringLiteral("lblLeft"), QRect(10, h - 30, 10, 13));
    m_right = makeLabel(QStringLiteral("lblRight"), QRect(w - 50, h - 30, 10, 13));

    m_title->setFont(helper->TitleFont);
    setTextColour(m_title, helper->TitleColor);
    m_title->setText(helper->Title);
    m_message->setFont(helper->MessageFont);
    setTextColour(m_message, helper->MessageFontColor);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Elision uses the label's width as set by makeLabel, so a long word is shortened to the box
    // the word wrap works in.
    m_message->setText(messageText(message, m_message->fontMetrics(), m_message->width()));

    QFont linkFont = helper->MessageFont;
    linkFont.setUnderline(true);
    // A link whose text is empty or only blanks is hidden, but its width still counts in
    // layoutLinks' spacing.
    for (auto [link, text] : {std::pair{m_left, leftText}, std::pair{m_right, rightText}}) {
        link->setFont(linkFont);
        setTextColour(link, helper->MessageFontColor);
        link->setCursor(Qt::PointingHandCursor);
        link->setText(text);
        link->adjustSize();
        link->setVisible(!text.trimmed().isEmpty());
    }
    layoutLinks();

    // The timer is only set up here; slideFinished(true) starts it, and only when AutoHide.
    m_timer.setInterval(kTimerIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &TPopForm::tick);
}

TPopForm::~TPopForm()
{
    // m_helper is a QPointer, so a popup that outlives its notifier skips the report.
    if (m_helper)
        m_helper->popDestroyed(this);
}

QRect TPopForm::closeBoxRect()
{
    // x 181 lies past captionRect's right edge at 179, so a press can never count as both a
    // caption drag and a close.
    return QRect(181, 4, DropPictures::kCloseBoxSide, DropPictures::kCloseBoxSide);
}

QRect TPopForm::captionRect()
{
    return QRect(QPoint(2, 2), QPoint(179, 21));
}

QLabel *TPopForm::makeLabel(const QString &name, const QRect &geometry)
{
    auto *label = new QLabel(this);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText); // titles come from web pages
    label->setGeometry(geometry);
    label->setFocusPolicy(Qt::NoFocus);
    label->installEventFilter(this);
    return label;
}

// The free width is split into equal gaps before, between and after the links. With a width of 200
// and links 40 and 60 wide, the gap is 33: the left link goes to x 33 and the right to 2 * 33 + 40
// = 106. When the links fill the width, the gap stays 10.
void TPopForm::layoutLinks()
{
    const int clientWidth = DropPictures::kPopWidth;
    const int leftWidth = m_left->width();
    const int rightWidth = m_right->width();
    int gap = 10;
    if (clientWidth - leftWidth - rightWidth > 0)
        gap = (clientWidth - leftWidth - rightWidth) / 3;
    m_left->move(gap, m_left->y());
    m_right->move(2 * gap + leftWidth, m_right->y());
}

void TPopForm::showPop(const QRect &geometry)
{
    m_finalGeometry = geometry;
    // OnPopShow is reported before the window appears.
    if (m_helper)
        m_helper->popShown();
    // With AnimateTime 0 the popup appears at full height and slideFinished starts the countdown
    // at once; otherwise it starts one pixel tall.
    showHeight(AnimateTime > 0 ? 1 : geometry.height());
    show();
    raise();
    if (AnimateTime > 0)
        slide(true);
    else
        slideFinished(true);
}

void TPopForm::showHeight(int visible)
{
    // The height stays between 1 px and the full height, whatever value the animation reports.
    visible = qBound(1, visible, m_finalGeometry.height());
    // Top = bottom + 1 - visible keeps the bottom edge fixed: with final y 500 and height 100
    // (bottom 599), 40 visible pixels put the top at 560.
    setGeometry(m_finalGeometry.x(), m_finalGeometry.bottom() + 1 - visible, m_finalGeometry.width(),
                visible);
}

void TPopForm::slide(bool in)
{
    // The animation is made once, on first use, and its two connections serve every later slide in
    // either direction.
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        connect(m_animation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &value) { showHeight(value.toInt()); });
        connect(m_animation, &QVariantAnimation::finished, this, [this] { slideFinished(m_slidingIn); });
    }
    m_animation->stop(); // a stopped animation does not report that it finished
    // The finished handler reads m_slidingIn, so it reports the direction of the latest slide.
    m_slidingIn = in;
    const int full = m_finalGeometry.height();
    // The current height is the start, so a reversed slide continues from where the other one
    // stopped.
    const int from = height();
    const int to = in ? full : 1;
    // A slide that starts part way (a hide during the slide in) takes its share of the time.
    m_animation->setDuration(qMax(1, AnimateTime * qAbs(to - from) / qMax(1, full)));
    // With AnimateTime 300 and full height 100, a hide at 40 px slides 39 px in 300 * 39 / 100 =
    // 117 ms.
    m_animation->setStartValue(from);
    m_animation->setEndValue(to);
    m_animation->start();
}

void TPopForm::slideFinished(bool in)
{
    if (in) {
        // Once a hide has begun, the end of a slide in must not restart the countdown.
        if (m_hiding)
            return;
        showHeight(m_finalGeometry.height());
        update();
        // StayTime counts from the end of the slide in, not from showPop.
        m_shownAt.start();
        if (AutoHide)
            m_timer.start();
        return;
    }
    // Both the end of a slide out and the immediate hide paths come here, so OnPopClose precedes
    // every release.
    hide();
    if (m_helper)
        m_helper->popClosed();
    release();
}

void TPopForm::tick()
{
    // With StayTime 3000 the popup hides on the first tick at or after 3 s, at most about one
    // interval late.
    if (m_shownAt.isValid() && m_shownAt.elapsed() >= StayTime) {
        m_timer.stop();
        hidePop();
    }
}

void TPopForm::hidePop()
{
    // A second hide request while hiding is ignored, so a slide out that is running is not
    // restarted.
    if (m_hiding)
        return;
    m_hiding = true;
    m_timer.stop();
    // A popup closes without sliding when the close box asked for it, when animation is off, or
    // when it is not visible, as with a notice that still waits for a slot.
    if (m_closedByCloseBox || AnimateTime <= 0 || !isVisible()) {
        slideFinished(false);
        return;
    }
    // The popup is raised so it stays above other windows while it slides out.
    raise();
    slide(false);
}

void TPopForm::closeByCloseBox()
{
    m_closedByCloseBox = true;
    // The running slide is stopped so that it cannot finish later and run slideFinished a second
    // time. m_hiding is cleared so that hidePop acts again even if a slide out had begun.
    if (m_animation)
        m_animation->stop();
    m_hiding = false;
    hidePop();
}

void TPopForm::release()
{
    // After the first call, later calls do nothing.
    if (m_released)
        return;
    m_released = true;
    deleteLater();
}

void TPopForm::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    DropPictures::paintPopBackground(p);
    // The close box is drawn lit while the mouse is over it.
    DropPictures::paintCloseBox(p, closeBoxRect().topLeft(), m_closeHot);
}

void TPopForm::setCloseHot(bool hot)
{
    // Every mouse move calls this, so only a change repaints, and only the close box.
    if (hot == m_closeHot)
        return;
    m_closeHot = hot;
    update(closeBoxRect());
}

void TPopForm::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A press in the close box closes the popup before any drag or click can begin; the release
    // that follows finds no press recorded on the window.
    if (closeBoxRect().contains(event->position().toPoint())) {
        m_timer.stop();
        closeByCloseBox();
        return;
    }
    m_pressedOn = this;
    windowPress(event->position().toPoint(), event->globalPosition().toPoint());
}

void TPopForm::windowPress(const QPoint &pos, const QPoint &globalPos)
{
    // The caption drag works only while the popup is not counting down.
    if (captionRect().contains(pos) && !m_timer.isActive())
        m_mover->press(globalPos);
}

void TPopForm::mouseMoveEvent(QMouseEvent *event)
{
    setCloseHot(closeBoxRect().contains(event->position().toPoint()));
    // The window follows the mouse only after WindowMover took a press on the caption band.
    if (event->buttons() & Qt::LeftButton)
        m_mover->move(event->globalPosition().toPoint());
}

void TPopForm::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A release after the mover moved the window is a drag, not a click.
    const bool moved = m_mover->release();
    // A click needs both the press and the release on the window, with the release inside it;
    // m_pressedOn is cleared either way.
    const bool clicked = m_pressedOn == this && rect().contains(event->position().toPoint());
    m_pressedOn = nullptr;
    if (clicked && !moved)
        windowClick();
}

void TPopForm::leaveEvent(QEvent *)
{
    setCloseHot(false);
}

void TPopForm::windowClick()
{
    if (ClickHide)
        hidePop();
}

bool TPopForm::eventFilter(QObject *watched, QEvent *event)
{
    // Only this popup's own labels are filtered; events for any other object pass on untouched.
    auto *label = qobject_cast<QLabel *>(watched);
    if (!label || label->parent() != this)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // A double click counts as a press, so the second click of a quick pair is still a click.
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        m_pressedOn = label;
        if (label == m_title)
            windowPress(label->mapTo(this, mouse->position().toPoint()), mouse->globalPosition().toPoint());
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (label == m_title && (mouse->buttons() & Qt::LeftButton))
            m_mover->move(mouse->globalPosition().toPoint());
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const bool moved = m_mover->release();
        const bool clicked = m_pressedOn == label && label->rect().contains(mouse->position().toPoint());
        m_pressedOn = nullptr;
        // A release that ends a drag, lands outside the label or follows a press on another widget
        // is swallowed without action.
        if (!clicked || moved)
            return true;
        if (label == m_title) {
            windowClick();
        } else if (label == m_message) {
            // The handler gets this popup, so it can read the popup's own MsgType and FileName.
            if (m_helper && m_helper->OnMessageClick)
                m_helper->OnMessageClick(this);
            if (ClickHide)
                hidePop();
        } else {
            // Any other label of this popup is one of the two links.
            linkClicked(label);
        }
        return true;
    }
    default:
        return false;
    }
}

void TPopForm::linkClicked(QLabel *link)
{
    // The countdown stops here, so without ClickHide the popup stays up until it is closed.
    m_timer.stop();
    if (m_helper) {
        const auto &handler = link == m_left ? m_helper->OnLeftClick : m_helper->OnRightClick;
        if (handler)
            handler(this);
    }
    if (ClickHide)
        hidePop();
}
