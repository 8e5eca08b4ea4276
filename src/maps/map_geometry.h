#pragma once
// The arithmetic of the in-window QSO map: Web Mercator world pixels, the view that fits the
// log, which tiles cover a drawing, where positions land on the canvas and which dot a click
// picks. QtCore only, so it can be checked without a window.

#include "core/locator.h"

#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>
#include <vector>

namespace kestrane::qso_map {

// The view used when nothing better fits: central France at zoom 5.
inline constexpr double DEFAULT_LAT = 47.0;
inline constexpr double DEFAULT_LON = 2.0;
inline constexpr int DEFAULT_ZOOM = 5;
inline constexpr int TILE_SIZE = 256;
// Latitudes beyond this are drawn on the world's edge.
inline constexpr double MAX_LATITUDE = 85.0511;
// Squared click distance (16 pixels) within which a dot is picked.
inline constexpr int CLICK_RADIUS_SQUARED = 256;

struct MapView {
    double lat = DEFAULT_LAT;
    double lon = DEFAULT_LON;
    int zoom = DEFAULT_ZOOM;
    bool operator==(const MapView &) const = default;
};

// World pixel of a position: the world is 256 * 2^zoom pixels square, x eastwards from
// 180° W, y southwards from the northern edge. The latitude is clamped to ±85.0511°; the
// longitude is used as given (neither wrapped nor clamped).
QPointF mercator_pixel(double lat, double lon, int zoom);

// Address of one tile: `base` followed by "/{z}/{x}/{y}.png".
QString tile_url(const QString &base, int zoom, int column, int row);

// The smallest and largest latitude and longitude of a set of positions, as plain numbers.
struct GeoBounds {
    double min_lat = 0, max_lat = 0, min_lon = 0, max_lon = 0;
    bool empty = true;
    void add(const LatLon &p);
};

// The view that shows the log: `rows` are the bounds of the contacts' positions (empty when
// no contact has a usable locator), `home` the home position when it converts.
MapView calculate_qso_map_view(const GeoBounds &rows, const std::optional<LatLon> &home, int width, int height);

// The size a drawing is laid out for: at least 500 x 350; 900 x 550 when the canvas size is
// not known yet (an invalid or empty size).
QSize drawing_size(const QSize &canvas);

// One tile of a drawing: which cache file (zoom, wrapped column, row) and where its top-left
// corner lands on the canvas.
struct TilePlacement {
    int zoom = 0;
    int column = 0; // wrapped into 0 .. 2^zoom - 1
    int row = 0;
    QPoint at;
    bool operator==(const TilePlacement &) const = default;
};

// The tiles covering a width x height drawing of `view`, columns west to east and, within a
// column, rows north to south. Rows beyond the world's edges are left out (they stay white);
// columns beyond the antimeridian wrap, placed where they continue the map.
QList<TilePlacement> tiles_for_view(const MapView &view, int width, int height);
// The unwrapped column and row ranges, both ends included (for checks and benchmarks).
struct TileRange {
    int first_column, last_column, first_row, last_row;
};
TileRange tile_range(const MapView &view, int width, int height);

// Canvas position of a geographic position, truncated toward zero.
QPoint to_canvas(const LatLon &p, const MapView &view, int width, int height);

// Whether a canvas point lies within `margin` pixels around a width x height drawing.
bool within_margin(const QPoint &p, int width, int height, int margin);

// A dot on the map. A dot stands for every logged contact that shares one locator text, so a
// large log draws each place once: `count` contacts, the newest and oldest of them by id.
struct MapMarker {
    QPoint at;
    qint64 newest_id = 0;
    qint64 oldest_id = 0;
    qint64 count = 1;
};

// The marker a click at `click` picks: the closest within 16 pixels (edge included); between
// dots at the same distance, the one holding the newer contact. Nothing when none is close.
std::optional<qsizetype> marker_at(const QList<MapMarker> &markers, const QPoint &click);

// The distinct canvas points at which dots are painted, in painting order. The log is drawn
// newest contact first, so where dots overlap an older contact's dot lies over a newer one's;
// dots at one point look the same, so each point is painted once, in the order of the last
// (oldest) contact drawn there.
QList<QPoint> painting_order(const QList<MapMarker> &markers);

// The same order in linear time, for large logs: `points` holds one dot per place (any
// order), `oldest_first` the indices into `points` from the place with the oldest contact to
// the one with the newest; dots outside `area` are left out.
QList<QPoint> painting_order(const std::vector<QPoint> &points, const std::vector<qsizetype> &oldest_first,
                             const QRect &area);
// The places of that order by index, from points computed on demand: for many places, it
// keeps no copy of their points.
std::vector<quint32> painting_indices(const std::function<QPoint(size_t)> &point_of,
                                      const std::vector<qsizetype> &oldest_first, const QRect &area);

} // namespace kestrane::qso_map
