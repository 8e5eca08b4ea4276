/*
 * Converts positions to world pixels and, from there, to tiles and canvas points. The functions
 * share no state: a view is first chosen from the log's bounds, then passed with the drawing size
 * to the tile and canvas functions, which all measure from the same centre. Callers must therefore
 * use one view and one size for tiles, dots and clicks. Dot picking and painting order work on
 * canvas points already computed.
 */
#include "maps/map_geometry.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrane::qso_map {

QPointF mercator_pixel(double lat, double lon, int zoom)
{
    // Without the clamp, a pole would make the sine 1 or -1 and the logarithm infinite.
    lat = std::clamp(lat, -MAX_LATITUDE, MAX_LATITUDE);
    const double scale = TILE_SIZE * std::ldexp(1.0, zoom);
    // At zoom 5 the world is 256 * 32 = 8192 pixels wide, so longitude 2 lies at 182 / 360 * 8192,
    // about 4141.5.
    const double x = (lon + 180.0) / 360.0 * scale;
    const double s = std::sin(lat * std::numbers::pi / 180.0);
    const double y = (0.5 - std::log((1 + s) / (1 - s)) / (4 * std::numbers::pi)) * scale;
    return {x, y};
}

QString tile_url(const QString &base, int zoom, int column, int row)
{
    return QStringLiteral("%1/%2/%3/%4.png").arg(base).arg(zoom).arg(column).arg(row);
}

void GeoBounds::add(const LatLon &p)
{
    // The first position replaces the zeros, which would otherwise stretch the bounds to 0°, 0°.
    if (empty) {
        min_lat = max_lat = p.lat;
        min_lon = max_lon = p.lon;
        empty = false;
        return;
    }
    min_lat = std::min(min_lat, p.lat);
    max_lat = std::max(max_lat, p.lat);
    min_lon = std::min(min_lon, p.lon);
    max_lon = std::max(max_lon, p.lon);
}

MapView calculate_qso_map_view(const GeoBounds &rows, const std::optional<LatLon> &home, int width, int height)
{
    // Home alone does not make a view: without contacts the default one is kept.
    if (rows.empty)
        return {};
    GeoBounds all = rows;
    if (home)
        all.add(*home);
    // Both spans must be small for the default view to be used; a narrow but long set is still
    // fitted.
    if (all.max_lat - all.min_lat < 0.2 && all.max_lon - all.min_lon < 0.2)
        return {};

    MapView view;
    view.lat = (all.min_lat + all.max_lat) / 2;
    view.lon = (all.min_lon + all.max_lon) / 2;
    // Takes 60 pixels off each side, with a floor for small drawings: 900 x 550 leaves 780 x 430.
    const double usable_w = std::max(width - 120, 300);
    const double usable_h = std::max(height - 120, 250);
    // World x grows with longitude and world y falls with latitude, so the pixel spans of the
    // whole set are those of its bounds' corners.
    int chosen = DEFAULT_ZOOM;
    // Goes from the closest zoom outwards, so the first fit is the most detailed. With 780 pixels
    // usable, a 10° width needs about 910 at zoom 7 and 455 at zoom 6.
    for (int zoom : {8, 7, 6, 5, 4}) {
        const QPointF north_west = mercator_pixel(all.max_lat, all.min_lon, zoom);
        const QPointF south_east = mercator_pixel(all.min_lat, all.max_lon, zoom);
        if (south_east.x() - north_west.x() <= usable_w && south_east.y() - north_west.y() <= usable_h) {
            chosen = zoom;
            break;
        }
    }
    // A set that fits at 7 or 8 is still shown at 6, which keeps some country around a small
    // cluster.
    view.zoom = std::min(chosen, 6);
    return view;
}

QSize drawing_size(const QSize &canvas)
{
    if (!canvas.isValid() || canvas.isEmpty())
        return {900, 550};
    return {std::max(canvas.width(), 500), std::max(canvas.height(), 350)};
}

namespace {

struct Corner {
    double left, top;
};

Corner top_left(const MapView &view, int width, int height)
{
    const QPointF c = mercator_pixel(view.lat, view.lon, view.zoom);
    // Dividing by 2.0 keeps the half pixel of an odd size.
    return {c.x() - width / 2.0, c.y() - height / 2.0};
}

int floor_tile(double world)
{
    // Floor, not a plain cast, which would round -10 / 256 to tile 0 instead of -1.
    return int(std::floor(world / TILE_SIZE));
}

} // namespace

TileRange tile_range(const MapView &view, int width, int height)
{
    const Corner c = top_left(view, width, height);
    // For the default view 900 wide, the left edge is near 3691.5 and the right near 4591.5,
    // giving columns 14 to 17.
    return {floor_tile(c.left), floor_tile(c.left + width), floor_tile(c.top), floor_tile(c.top + height)};
}

QList<TilePlacement> tiles_for_view(const MapView &view, int width, int height)
{
    const Corner c = top_left(view, width, height);
    const TileRange range = tile_range(view, width, height);
    const int n = 1 << view.zoom;
    QList<TilePlacement> tiles;
    for (int column = range.first_column; column <= range.last_column; ++column) {
        for (int row = range.first_row; row <= range.last_row; ++row) {
            if (row < 0 || row >= n)
                continue;
            // C++ keeps the sign in %, hence the added n: with n = 32, column -1 becomes 31. The
            // placement below uses the unwrapped column, so that tile lands west of column 0.
            const int wrapped = ((column % n) + n) % n;
            tiles.append({view.zoom, wrapped, row,
                          QPoint(int(std::trunc(column * double(TILE_SIZE) - c.left)),
                                 int(std::trunc(row * double(TILE_SIZE) - c.top)))});
        }
    }
    return tiles;
}

QPoint to_canvas(const LatLon &p, const MapView &view, int width, int height)
{
    const QPointF centre = mercator_pixel(view.lat, view.lon, view.zoom);
    const QPointF world = mercator_pixel(p.lat, p.lon, view.zoom);
    return {int(std::trunc(width / 2.0 + (world.x() - centre.x()))),
            int(std::trunc(height / 2.0 + (world.y() - centre.y())))};
}

bool within_margin(const QPoint &p, int width, int height, int margin)
{
    return p.x() >= -margin && p.x() <= width + margin && p.y() >= -margin && p.y() <= height + margin;
}

std::optional<qsizetype> marker_at(const QList<MapMarker> &markers, const QPoint &click)
{
    std::optional<qsizetype> best;
    qint64 best_d2 = 999999;
    for (qsizetype i = 0; i < markers.size(); ++i) {
        const qint64 dx = markers[i].at.x() - click.x();
        const qint64 dy = markers[i].at.y() - click.y();
        const qint64 d2 = dx * dx + dy * dy;
        // On a tie the larger newest_id wins. The squares are 64-bit, so far-off dots do not
        // overflow them.
        if (d2 < best_d2 || (best && d2 == best_d2 && markers[i].newest_id > markers[*best].newest_id)) {
            best = i;
            best_d2 = d2;
        }
    }
    // A squared distance of 256 still picks the dot; 257 does not.
    if (!best || best_d2 > CLICK_RADIUS_SQUARED)
        return std::nullopt;
    return best;
}

QList<QPoint> painting_order(const QList<MapMarker> &markers)
{
    // For each point, the oldest contact drawn there: it decides when the point is painted.
    QHash<quint64, qsizetype> slot;
    struct Dot {
        QPoint at;
        qint64 oldest;
    };
    QList<Dot> dots;
    dots.reserve(markers.size());
    for (const MapMarker &m : markers) {
        // Going through quint32 stops a negative y from spreading its sign over the half that
        // holds x.
        const quint64 key = (quint64(quint32(m.at.x())) << 32) | quint32(m.at.y());
        const auto it = slot.constFind(key);
        if (it == slot.cend()) {
            slot.insert(key, dots.size());
            dots.append({m.at, m.oldest_id});
        } else {
            // Markers with oldest ids 40 and 7 at one point make a single dot of age 7, painted
            // after a dot of age 20.
            dots[*it].oldest = std::min(dots[*it].oldest, m.oldest_id);
        }
    }
    // Descending ids put the oldest last, hence on top; equal ids keep the markers' order.
    std::stable_sort(dots.begin(), dots.end(), [](const Dot &a, const Dot &b) { return a.oldest > b.oldest; });
    QList<QPoint> order;
    order.reserve(dots.size());
    for (const Dot &d : dots)
        order.append(d.at);
    return order;
}

std::vector<quint32> painting_indices(const std::function<QPoint(size_t)> &point_of,
                                      const std::vector<qsizetype> &oldest_first, const QRect &area)
{
    // Walking from the oldest contact, the first place met at a point holds the oldest contact
    // drawn there; the points in the order first met are thus painted last first.
    if (area.isEmpty())
        return {};
    // One flag per pixel of the area replaces sorting, so the cost grows with the area plus the
    // number of places.
    std::vector<bool> seen(size_t(area.width()) * size_t(area.height()), false);
    std::vector<quint32> order;
    const qint64 w = area.width();
    const qint64 h = area.height();
    for (const qsizetype i : oldest_first) {
        const QPoint at = point_of(size_t(i));
        // Widened before subtracting, so that a point far outside the area cannot overflow int.
        const qint64 x = qint64(at.x()) - area.left();
        const qint64 y = qint64(at.y()) - area.top();
        if (x < 0 || x >= w || y < 0 || y >= h)
            continue;
        const size_t cell = size_t(y * w + x);
        if (seen[cell])
            continue;
        seen[cell] = true;
        order.push_back(quint32(i));
    }
    // If oldest_first is 4, 1, 3 and places 4 and 3 share a point, 4 and 1 are kept and returned
    // as 1, 4.
    std::reverse(order.begin(), order.end());
    return order;
}

QList<QPoint> painting_order(const std::vector<QPoint> &points, const std::vector<qsizetype> &oldest_first,
                             const QRect &area)
{
    const std::vector<quint32> order =
        painting_indices([&points](size_t i) { return points[i]; }, oldest_first, area);
    QList<QPoint> painted;
    painted.reserve(qsizetype(order.size()));
    for (const quint32 i : order)
        painted.append(points[i]);
    return painted;
}

} // namespace kestrane::qso_map
