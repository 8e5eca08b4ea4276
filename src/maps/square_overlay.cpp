/*
 * Converts locator squares into canvas rectangles and shades them with a painter. Both functions
 * need the same view and size as the map beneath, or the shading shifts against it.
 */
#include "maps/square_overlay.h"

#include <QPainter>

namespace kestrane {

QRectF square_rect(const QString &square, const qso_map::MapView &view, const QSize &size)
{
    if (square.size() != 4)
        return {};
    // Fields run from A to R, 18 letters for each axis, in either case.
    const QChar f0 = square[0].toUpper(), f1 = square[1].toUpper();
    if (f0 < u'A' || f0 > u'R' || f1 < u'A' || f1 > u'R' || !square[2].isDigit() || !square[3].isDigit())
        return {};
    // South-west corner: fields of 20° x 10°, squares of 2° x 1°.
    const double lon = -180.0 + 20.0 * (f0.unicode() - u'A') + 2.0 * square[2].digitValue();
    const double lat = -90.0 + 10.0 * (f1.unicode() - u'A') + square[3].digitValue();
    const QPointF centre = qso_map::mercator_pixel(view.lat, view.lon, view.zoom);
    // Moves the view's centre to the middle of the drawing.
    const QPointF offset(size.width() / 2.0 - centre.x(), size.height() / 2.0 - centre.y());
    // Canvas y grows downwards, so the top edge comes from the northern latitude, one degree up.
    const QPointF north_west = qso_map::mercator_pixel(lat + 1.0, lon, view.zoom) + offset;
    const QPointF south_east = qso_map::mercator_pixel(lat, lon + 2.0, view.zoom) + offset;
    return QRectF(north_west, south_east);
}

void paint_worked_squares(QPainter &p, const QStringList &squares, const qso_map::MapView &view, const QSize &size)
{
    if (squares.isEmpty())
        return;
    const QRectF drawing(QPointF(0, 0), QSizeF(size));
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(WORKED_SQUARE_EDGE, 1));
    p.setBrush(WORKED_SQUARE_FILL);
    // The fill is translucent, so a square listed twice would come out darker.
    for (const QString &s : squares) {
        const QRectF r = square_rect(s, view, size);
        // The empty rectangle of an unreadable square is skipped here.
        if (!r.isEmpty() && r.intersects(drawing))
            p.drawRect(r);
    }
    p.restore();
}

} // namespace kestrane
