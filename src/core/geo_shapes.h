#pragma once
// Shapes in latitude and longitude read from the compact files built into the program
// (tools/offline_data.py writes them): each shape has a code, a name and rings of points.

#include "core/locator.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace kestrane {

struct GeoBox {
    double min_lat = 0, max_lat = 0, min_lon = 0, max_lon = 0;
    bool contains(const LatLon &p) const
    {
        return p.lat >= min_lat && p.lat <= max_lat && p.lon >= min_lon && p.lon <= max_lon;
    }
};

using GeoRing = std::vector<LatLon>;

struct GeoShape {
    QString code;
    QString name;
    std::vector<GeoRing> rings;
    GeoBox bounds;
};

// The shapes of one file's bytes; empty when the bytes are not a whole shape file.
std::vector<GeoShape> read_geo_shapes(const QByteArray &bytes);

// Whether a point lies inside the rings (even-odd rule: a ring inside another is a hole).
bool rings_contain(const std::vector<GeoRing> &rings, const LatLon &p);

} // namespace kestrane
