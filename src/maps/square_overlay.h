#pragma once
// The worked locator squares shaded over the in-window map.

#include "maps/map_geometry.h"

#include <QColor>
#include <QStringList>

class QPainter;

namespace kestrane {

inline const QColor WORKED_SQUARE_FILL(0xff, 0x8c, 0x00, 90);
inline const QColor WORKED_SQUARE_EDGE(0xcc, 0x55, 0x00, 200);

// The canvas rectangle of a 4-character square ("JN28") in a drawing of `size` laid out for
// `view`; empty when the text is not a square.
QRectF square_rect(const QString &square, const qso_map::MapView &view, const QSize &size);

// Shades every square of `squares` that reaches into the drawing.
void paint_worked_squares(QPainter &p, const QStringList &squares, const qso_map::MapView &view, const QSize &size);

} // namespace kestrane
