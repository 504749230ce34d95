/*
 * Draws every picture the program uses in code. Each icon wraps a painting function in
 * PaintedIconEngine, which centres the largest square that fits in the requested rectangle, scales
 * it to a 32-unit grid and runs the function, so one drawing serves every size and pixel ratio.
 * Small helpers paint shapes that recur (arrows, pages, film strips, gears, crosses) on that grid.
 * tool, trayFrame and stateImage each choose a drawing by enum value or index. A disabled icon is
 * the same drawing at lower opacity.
 */
#include "pictures.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <functional>

namespace Pictures {
namespace {

using Painter = std::function<void(QPainter &)>;

// Paints on a 32x32 design grid scaled to the requested size, so every size is drawn, not scaled.
class PaintedIconEngine : public QIconEngine
{
public:
    // The engine keeps only the painting function; clone copies it, so copies of a QIcon draw the
    // same picture.
    explicit PaintedIconEngine(Painter painter) : m_painter(std::move(painter)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        // Saving and restoring the painter keeps the translation, scale and opacity set here from
        // leaking into the caller's painter.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const qreal side = qMin(rect.width(), rect.height());
        // Example: a 40x24 rectangle at (0,0) gives side 24, a shift of (8,0) and a scale of 0.75,
        // so the picture sits centred horizontally.
        painter->translate(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0);
        painter->scale(side / 32.0, side / 32.0);
        // Only the Disabled mode changes the drawing; the other modes and the State argument draw
        // the same thing.
        if (mode == QIcon::Disabled)
            painter->setOpacity(0.35);
        m_painter(*painter);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        // A plain pixmap request is handled as a device-pixel ratio of 1.
        return scaledPixmap(size, mode, state, 1.0);
    }

    // `size` is in device pixels; the picture is drawn on the logical grid at that resolution.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QPixmap pm(size);
        pm.setDevicePixelRatio(scale);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        // Example: 64x64 device pixels at scale 2 give a 32x32 logical rectangle. The grid is
        // drawn at 1.0 there, and the pixmap's ratio maps it onto all 64 device pixels.
        paint(&p, QRect(QPoint(0, 0), (QSizeF(size) / scale).toSize()), mode, state);
        return pm;
    }

    QIconEngine *clone() const override { return new PaintedIconEngine(m_painter); }
    // Every painted icon reports the same key, whatever it draws.
    QString key() const override { return QStringLiteral("vireo-painted"); }

private:
    Painter m_painter;
};

QIcon painted(Painter painter)
{
    // QIcon takes ownership of the engine.
    return QIcon(new PaintedIconEngine(std::move(painter)));
}

const QColor kInk(0x2b, 0x3a, 0x4a);
const QColor kBlue(0x2f, 0x7d, 0xd1);
const QColor kGreen(0x2e, 0xa0, 0x4f);
const QColor kRed(0xd2, 0x3b, 0x33);
const QColor kAmber(0xe8, 0xa3, 0x17);
const QColor kPaper(0xfa, 0xfa, 0xf7);
const QColor kTeal(0x14, 0x9c, 0x9a);

// Round caps and joins keep short strokes and corners from looking clipped at small sizes; the
// default width is 2 grid units.
QPen pen(const QColor &c, qreal w = 2.0)
{
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The shaft is 0.45 times halfWidth on each side, and the head begins 1.6 times halfWidth above
// the tip. Example: halfWidth 6 and bottom 21 give a shaft 5.4 units wide and a head starting at
// 11.4. The outline is a darker shade of the fill.
void downArrow(QPainter &p, const QColor &c, qreal cx, qreal top, qreal bottom, qreal halfWidth)
{
    QPainterPath path;
    const qreal head = bottom - halfWidth * 1.6;
    path.moveTo(cx - halfWidth * 0.45, top);
    path.lineTo(cx + halfWidth * 0.45, top);
    path.lineTo(cx + halfWidth * 0.45, head);
    path.lineTo(cx + halfWidth, head);
    path.lineTo(cx, bottom);
    path.lineTo(cx - halfWidth, head);
    path.lineTo(cx - halfWidth * 0.45, head);
    path.closeSubpath();
    p.setPen(pen(c.darker(130), 1.0));
    p.setBrush(c);
    p.drawPath(path);
}

// A triangle pointing right, running from the rectangle's left corners to the middle of its right
// edge.
void playTriangle(QPainter &p, const QColor &c, const QRectF &r)
{
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right(), r.center().y());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(pen(c.darker(130), 1.0));
    p.setBrush(c);
    p.drawPath(path);
}

void cross(QPainter &p, const QColor &c, const QPointF &centre, qreal half, qreal width)
{
    p.setPen(pen(c, width));
    p.drawLine(centre + QPointF(-half, -half), centre + QPointF(half, half));
    p.drawLine(centre + QPointF(half, -half), centre + QPointF(-half, half));
}

// A page with a folded top-right corner, the fold being 30% of the width. Example: a width of 18
// gives a fold of 5.4; the corner is cut diagonally, and the two lines at the end draw the fold's
// creases.
void document(QPainter &p, const QRectF &r)
{
    QPainterPath path;
    const qreal fold = r.width() * 0.3;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(pen(kInk, 1.2));
    p.setBrush(kPaper);
    p.drawPath(path);
    p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
    p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
}

void filmStrip(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(pen(kInk, 1.2));
    p.setBrush(c);
    p.drawRoundedRect(r, 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(kPaper);
    // Holes 2 units square, every 4 units along both edges, starting 2 units in. Example: a strip
    // from x 2 to 19 gets holes at 4, 8, 12 and 16, since 20 is not below 17.
    for (qreal x = r.left() + 2; x < r.right() - 2; x += 4) {
        p.drawRect(QRectF(x, r.top() + 1.5, 2, 2));
        p.drawRect(QRectF(x, r.bottom() - 3.5, 2, 2));
    }
}

void gear(QPainter &p, const QPointF &c, qreal outer, qreal inner, int teeth, const QColor &colour)
{
    QPainterPath path;
    // The outline has 2*teeth flat segments of pi/teeth radians each, alternating between the
    // outer radius (even i) and the inner one; the jumps between radii form the flanks of the
    // teeth. Segment 0 is centred on angle 0. Example: 8 teeth give 16 segments of 22.5 degrees.
    for (int i = 0; i < teeth * 2; ++i) {
        const qreal a0 = (i - 0.5) * M_PI / teeth;
        const qreal a1 = (i + 0.5) * M_PI / teeth;
        const qreal r = (i % 2 == 0) ? outer : inner;
        const QPointF p0 = c + QPointF(std::cos(a0) * r, std::sin(a0) * r);
        const QPointF p1 = c + QPointF(std::cos(a1) * r, std::sin(a1) * r);
        if (i == 0)
            path.moveTo(p0);
        else
            path.lineTo(p0);
        path.lineTo(p1);
    }
    path.closeSubpath();
    // With the odd-even fill rule, the small circle becomes a hole in the middle instead of being
    // filled.
    path.addEllipse(c, inner * 0.45, inner * 0.45);
    path.setFillRule(Qt::OddEvenFill);
    p.setPen(pen(colour.darker(140), 1.0));
    p.setBrush(colour);
    p.drawPath(path);
}

void circularArrow(QPainter &p, const QPointF &c, qreal r, qreal startDeg, qreal spanDeg,
                   const QColor &colour, qreal width)
{
    const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
    p.setPen(pen(colour, width));
    p.setBrush(Qt::NoBrush);
    // drawArc takes angles in sixteenths of a degree, counter-clockwise from the 3 o'clock
    // position. The tip's y is negated below because screen y grows downward.
    p.drawArc(box, int(startDeg * 16), int(spanDeg * 16));
    const qreal endRad = (startDeg + spanDeg) * M_PI / 180.0;
    const QPointF tip = c + QPointF(std::cos(endRad) * r, -std::sin(endRad) * r);
    // Tangent direction of a counter-clockwise arc in screen coordinates.
    const qreal dir = spanDeg > 0 ? 1.0 : -1.0;
    const QPointF tangent(-std::sin(endRad) * dir, -std::cos(endRad) * dir);
    const QPointF normal(std::cos(endRad), -std::sin(endRad));
    QPainterPath head;
    // The head is a triangle: its point lies 1.8 pen widths ahead along the tangent, and its base
    // runs 1.6 pen widths to either side of the arc's end, along the radius.
    head.moveTo(tip + tangent * (width * 1.8));
    head.lineTo(tip + normal * (width * 1.6));
    head.lineTo(tip - normal * (width * 1.6));
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(head);
}

// The program's badge: a blue disc with a white down arrow; `drop` moves the arrow for the animation.
void badge(QPainter &p, qreal drop, bool ring)
{
    // The gradient is centred up and to the left of the disc's centre, so the disc is lighter
    // toward that corner.
    QRadialGradient g(QPointF(12, 10), 20);
    g.setColorAt(0, kBlue.lighter(135));
    g.setColorAt(1, kBlue.darker(115));
    p.setPen(pen(kBlue.darker(160), 1.2));
    p.setBrush(g);
    p.drawEllipse(QRectF(2, 2, 28, 28));
    p.save();
    // The clip keeps the shifted arrow inside the disc. Example: with drop 9 the arrow's tip would
    // reach 30 but is cut off at 26.
    p.setClipRect(QRectF(4, 6, 24, 20));
    downArrow(p, Qt::white, 16, 7 + drop, 21 + drop, 6);
    p.restore();
    p.setPen(pen(Qt::white, 2.2));
    p.drawLine(QPointF(9, 24), QPointF(23, 24));
    if (ring) {
        p.setPen(pen(kAmber, 2.0));
        p.setBrush(Qt::NoBrush);
        // The ring lies one unit outside the disc's own outline.
        p.drawEllipse(QRectF(1, 1, 30, 30));
    }
}

} // namespace

// Each call builds a new icon. Only a value outside the enum reaches the empty QIcon at the end.
QIcon tool(Tool which)
{
    switch (which) {
    case Tool::NewDownload:
        return painted([](QPainter &p) {
            document(p, QRectF(5, 3, 18, 24));
            downArrow(p, kBlue, 14, 8, 22, 5);
            p.setPen(Qt::NoPen);
            p.setBrush(kGreen);
            p.drawEllipse(QRectF(18, 18, 12, 12));
            p.setPen(pen(Qt::white, 2.0));
            p.drawLine(QPointF(24, 20.5), QPointF(24, 27.5));
            p.drawLine(QPointF(20.5, 24), QPointF(27.5, 24));
        });
    case Tool::Preview:
        return painted([](QPainter &p) {
            p.setPen(pen(kInk, 1.5));
            p.setBrush(QColor(0x24, 0x2c, 0x36));
            p.drawRoundedRect(QRectF(3, 5, 26, 18), 2, 2);
            p.drawLine(QPointF(11, 27), QPointF(21, 27));
            p.drawLine(QPointF(16, 23), QPointF(16, 27));
            playTriangle(p, kGreen.lighter(120), QRectF(12.5, 9, 8, 10));
        });
    case Tool::Download:
        return painted([](QPainter &p) {
            p.setPen(pen(kInk, 1.5));
            p.setBrush(QColor(0xdd, 0xe5, 0xee));
            QPainterPath tray;
            tray.moveTo(4, 19);
            tray.lineTo(4, 28);
            tray.lineTo(28, 28);
            tray.lineTo(28, 19);
            p.drawPath(tray);
            downArrow(p, kGreen, 16, 3, 24, 8);
        });
    case Tool::Start:
        return painted([](QPainter &p) { playTriangle(p, kGreen, QRectF(8, 5, 18, 22)); });
    case Tool::Pause:
        return painted([](QPainter &p) {
            p.setPen(pen(kAmber.darker(140), 1.0));
            p.setBrush(kAmber);
            p.drawRoundedRect(QRectF(8, 6, 6, 20), 1.5, 1.5);
            p.drawRoundedRect(QRectF(18, 6, 6, 20), 1.5, 1.5);
        });
    case Tool::Stop:
        return painted([](QPainter &p) {
            p.setPen(pen(kRed.darker(140), 1.0));
            p.setBrush(kRed);
            p.drawRoundedRect(QRectF(7, 7, 18, 18), 2, 2);
        });
    case Tool::Remove:
        return painted([](QPainter &p) { cross(p, kRed, QPointF(16, 16), 9, 4.5); });
    case Tool::RemoveAll:
        return painted([](QPainter &p) {
            document(p, QRectF(4, 3, 16, 21));
            document(p, QRectF(9, 7, 16, 21));
            cross(p, kRed, QPointF(22, 22), 6, 3.5);
        });
    case Tool::Convert:
        return painted([](QPainter &p) {
            filmStrip(p, QRectF(2, 4, 17, 12), QColor(0x55, 0x60, 0x6e));
            filmStrip(p, QRectF(13, 16, 17, 12), kTeal);
            circularArrow(p, QPointF(16, 16), 11, 100, 70, kBlue, 2.2);
            // Two 70-degree arcs half a turn apart, so the arrows chase each other around the
            // centre.
            circularArrow(p, QPointF(16, 16), 11, 280, 70, kBlue, 2.2);
        });
    case Tool::Options:
        return painted([](QPainter &p) { gear(p, QPointF(16, 16), 13, 9.5, 8, QColor(0x7a, 0x86, 0x94)); });
    case Tool::Bug:
        return painted([](QPainter &p) {
            QPainterPath bubble;
            bubble.addRoundedRect(QRectF(3, 4, 26, 18), 5, 5);
            bubble.moveTo(9, 21);
            bubble.lineTo(8, 28);
            bubble.lineTo(15, 21);
            p.setPen(pen(kAmber.darker(150), 1.2));
            p.setBrush(kAmber.lighter(115));
            // simplified merges the tail and the rounded box into one outline, so no seam is
            // stroked between them.
            p.drawPath(bubble.simplified());
            p.setPen(pen(kInk, 2.6));
            p.drawLine(QPointF(16, 8), QPointF(16, 14.5));
            p.drawPoint(QPointF(16, 18.5));
        });
    case Tool::Exit:
        return painted([](QPainter &p) {
            p.setPen(pen(kRed, 3.0));
            p.setBrush(Qt::NoBrush);
            // The arc starts at 120 degrees and spans 300, leaving a 60-degree gap centred at the
            // top, where the vertical stroke passes.
            p.drawArc(QRectF(6, 6, 20, 20), 120 * 16, 300 * 16);
            p.drawLine(QPointF(16, 3.5), QPointF(16, 15));
        });
    case Tool::Help:
        return painted([](QPainter &p) {
            p.setPen(pen(kBlue.darker(140), 1.2));
            p.setBrush(kBlue);
            p.drawEllipse(QRectF(3, 3, 26, 26));
            QFont f;
            f.setBold(true);
            // The pixel size is in grid units, so the question mark scales with the icon like
            // everything else.
            f.setPixelSize(20);
            p.setFont(f);
            p.setPen(Qt::white);
            p.drawText(QRectF(3, 3, 26, 26), Qt::AlignCenter, QStringLiteral("?"));
        });
    }
    return QIcon();
}

int trayFrameCount()
{
    return 4;
}

QIcon trayFrame(int index)
{
    // Zero and negative indexes give the resting badge with no ring.
    if (index <= 0)
        return painted([](QPainter &p) { badge(p, 0, false); });
    // Example: index 1 gives a drop of 3, 2 gives 6 and 3 gives 9; 4 gives 0 again, but with the
    // ring.
    const qreal drop = (index % trayFrameCount()) * 3.0;
    return painted([drop](QPainter &p) { badge(p, drop, true); });
}

QIcon stateImage(int index)
{
    switch (index) {
    case StateDownloading:
        return painted([](QPainter &p) { downArrow(p, kGreen, 16, 3, 29, 11); });
    case StateIdle:
        // The idle state reuses the Pause toolbar picture.
        return tool(Tool::Pause);
    case StateFailed:
        return painted([](QPainter &p) {
            p.setPen(pen(kRed.darker(140), 1.0));
            p.setBrush(kRed);
            p.drawEllipse(QRectF(3, 3, 26, 26));
            cross(p, Qt::white, QPointF(16, 16), 6, 3.5);
        });
    case StateDone:
        return painted([](QPainter &p) {
            p.setPen(pen(kGreen, 5.0));
            p.drawLine(QPointF(6, 17), QPointF(13, 24));
            p.drawLine(QPointF(13, 24), QPointF(26, 8));
        });
    case StateWaiting:
        return painted([](QPainter &p) {
            p.setPen(pen(kInk, 1.6));
            p.setBrush(kPaper);
            p.drawEllipse(QRectF(3, 3, 26, 26));
            p.setPen(pen(kInk, 2.4));
            p.drawLine(QPointF(16, 16), QPointF(16, 8));
            p.drawLine(QPointF(16, 16), QPointF(22, 19));
        });
    case StateConverting:
        return painted([](QPainter &p) {
            // Two 150-degree arcs starting half a turn apart.
            circularArrow(p, QPointF(16, 16), 10, 90, 150, kTeal, 3.0);
            circularArrow(p, QPointF(16, 16), 10, 270, 150, kTeal, 3.0);
        });
    default:
        return QIcon();
    }
}

} // namespace Pictures
