#pragma once

#include <QRect>

class QPainter;

// The pictures of the drop window and of the popup notices, painted at whatever size and pixel ratio
// the painter has, so they stay sharp at 1x and 2x. Nothing is loaded from files.
namespace DropPictures {

// Sizes the popup's layout is built on.
inline constexpr int kPopWidth = 201; // "MSNPOPFORM"
inline constexpr int kPopHeight = 116;
inline constexpr int kCloseBoxSide = 14; // "MSNCLOSEF" / "MSNCLOSET"
inline constexpr int kPopTitleBand = 26; // height of the band the title sits in

// The drop window's image (img1): an arrow dropping into an open tray, drawn into `r` on a
// transparent ground.
void paintDropImage(QPainter &p, const QRectF &r);

// The popup's background, kPopWidth x kPopHeight at the painter's origin: a dark title band for the
// (yellow) title and a light body for the (blue) message and links.
void paintPopBackground(QPainter &p);

// The close box at `topLeft`, normal or while pointed at.
void paintCloseBox(QPainter &p, const QPoint &topLeft, bool hot);

} // namespace DropPictures
