/*
 * Paints the drop window's image, the popup's background and its close box with QPainter paths and
 * gradients only. Each function saves and restores the painter, so callers keep their own pen,
 * brush, transform and hints.
 */
#include "droppictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace DropPictures {
namespace {

const QColor kBandTop(0x1d, 0x3f, 0x73);
const QColor kBandBottom(0x2c, 0x62, 0xa8);
const QColor kBodyTop(0xfd, 0xfd, 0xf6);
const QColor kBodyBottom(0xe3, 0xec, 0xf7);
const QColor kFrame(0x17, 0x33, 0x5e);
const QColor kArrow(0xff, 0xff, 0xff);
const QColor kArrowEdge(0x1d, 0x3f, 0x73);
const QColor kHot(0xd2, 0x3b, 0x33);

QPen roundPen(const QColor &c, qreal w)
{
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

} // namespace

void paintDropImage(QPainter &p, const QRectF &r)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Designed on a 32 x 32 grid, scaled into r keeping the aspect.
    const qreal side = qMin(r.width(), r.height());
    // Example: r = (0, 0, 64, 48) gives side 48, a shift of (8, 0) and a scale of 1.5, centring
    // the 32-unit square.
    p.translate(r.center().x() - side / 2, r.center().y() - side / 2);
    p.scale(side / 32.0, side / 32.0);

    // The tray.
    QPainterPath tray;
    // Never closed, so only the sides and bottom are stroked and the top stays open.
    tray.moveTo(5, 19);
    tray.lineTo(5, 26);
    tray.quadTo(5, 28, 7, 28);
    tray.lineTo(25, 28);
    tray.quadTo(27, 28, 27, 26);
    tray.lineTo(27, 19);
    p.setPen(roundPen(kArrowEdge, 2.4));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tray);

    // The arrow dropping into it.
    QPainterPath arrow;
    arrow.moveTo(13.5, 4);
    arrow.lineTo(18.5, 4);
    arrow.lineTo(18.5, 14);
    arrow.lineTo(23, 14);
    arrow.lineTo(16, 23);
    arrow.lineTo(9, 14);
    arrow.lineTo(13.5, 14);
    arrow.closeSubpath();
    p.setPen(roundPen(kArrowEdge, 1.4));
    p.setBrush(kArrow);
    p.drawPath(arrow);
    p.restore();
}

void paintPopBackground(QPainter &p)
{
    p.save();
    // The gradient runs vertically over the band's height only; the body gets its own from the
    // band's bottom edge down.
    QLinearGradient band(0, 0, 0, kPopTitleBand);
    band.setColorAt(0, kBandTop);
    band.setColorAt(1, kBandBottom);
    p.fillRect(QRect(0, 0, kPopWidth, kPopTitleBand), band);
    QLinearGradient body(0, kPopTitleBand, 0, kPopHeight);
    body.setColorAt(0, kBodyTop);
    body.setColorAt(1, kBodyBottom);
    p.fillRect(QRect(0, kPopTitleBand, kPopWidth, kPopHeight - kPopTitleBand), body);
    p.setPen(kBandBottom.lighter(150));
    p.drawLine(1, kPopTitleBand, kPopWidth - 2, kPopTitleBand);
    p.setPen(kFrame);
    p.setBrush(Qt::NoBrush);
    // One less than the size, so the one-pixel frame's right and bottom edges fall inside the
    // kPopWidth x kPopHeight area.
    p.drawRect(QRect(0, 0, kPopWidth - 1, kPopHeight - 1));
    p.restore();
}

void paintCloseBox(QPainter &p, const QPoint &topLeft, bool hot)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(topLeft, QSizeF(kCloseBoxSide, kCloseBoxSide));
    if (hot) {
        p.setPen(roundPen(kHot.darker(130), 1.0));
        p.setBrush(kHot);
        // Inset by half a pixel so the one-pixel antialiased outline lands on pixel centres and
        // stays crisp.
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
    } else {
        p.setPen(roundPen(QColor(255, 255, 255, 110), 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
    }
    // The cross runs corner to corner, 4 units inside the box on each side.
    const qreal inset = 4;
    p.setPen(roundPen(Qt::white, 1.6));
    p.drawLine(box.topLeft() + QPointF(inset, inset), box.bottomRight() - QPointF(inset, inset));
    p.drawLine(QPointF(box.right() - inset, box.top() + inset),
               QPointF(box.left() + inset, box.bottom() - inset));
    p.restore();
}

} // namespace DropPictures
