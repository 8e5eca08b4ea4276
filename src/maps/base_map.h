#pragma once
// The map drawn under the tiles, from data built into the program: land and sea, coastlines
// and country borders (Natural Earth 1:50m, through world-atlas 2.0.2) and the French
// départements. It is placed with the tiles' own Web-Mercator arithmetic, so dots, the home
// marker and clicks land where they do on the tiles, and shows wherever a tile is missing.

#include "maps/map_geometry.h"

#include <QImage>
#include <QPolygonF>
#include <QRectF>
#include <QRgb>
#include <QSize>
#include <vector>

namespace kestrane {

class BaseMap {
public:
    static constexpr QRgb SEA = qRgb(0xd4, 0xe4, 0xf0);
    static constexpr QRgb LAND = qRgb(0xf3, 0xf0, 0xe6);
    static constexpr QRgb COAST = qRgb(0x5e, 0x8a, 0xae);
    static constexpr QRgb BORDER = qRgb(0x8c, 0x6e, 0x5a);
    static constexpr QRgb DEPARTEMENT = qRgb(0xc4, 0xb8, 0xa4);

    // The picture of a width x height drawing of `view`, opaque, at the given pixel ratio.
    static QImage render(const qso_map::MapView &view, const QSize &size, qreal dpr = 1);

    // The same picture, kept while the view, the size and the pixel ratio stay.
    const QImage &picture(const qso_map::MapView &view, const QSize &size, qreal dpr);

    // Whether the data built into the program could be read (always, in a sound build).
    static bool available();

private:
    QImage picture_;
    qso_map::MapView view_;
    QSize size_;
    qreal dpr_ = 0;
};

} // namespace kestrane
