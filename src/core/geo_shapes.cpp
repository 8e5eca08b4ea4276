/*
 * Decodes a compact big-endian shape file held in memory and tests points against rings. The
 * reader goes through the bytes once, turning stored integer steps into degrees and growing each
 * shape's bounding box as points arrive. Damage found on the way gives an empty list, not a
 * partial one. The point test is separate and needs only rings, so a caller can check a shape's
 * bounds first and skip distant shapes cheaply.
 */
#include "core/geo_shapes.h"

#include <QDataStream>
#include <algorithm>

namespace kestrane {

namespace {

constexpr double SHAPE_UNIT = 1e-4; // degrees per stored step

QString read_text8(QDataStream &in)
{
    quint8 length = 0;
    in >> length;
    QByteArray bytes(length, Qt::Uninitialized);
    // The loops in read_geo_shapes stop on the stream's status, so a short raw read has to be
    // recorded there.
    if (in.readRawData(bytes.data(), length) != length)
        in.setStatus(QDataStream::ReadPastEnd);
    return QString::fromUtf8(bytes);
}

} // namespace

std::vector<GeoShape> read_geo_shapes(const QByteArray &bytes)
{
    QDataStream in(bytes);
    in.setByteOrder(QDataStream::BigEndian);
    char magic[4] = {};
    if (in.readRawData(magic, 4) != 4 || QByteArray(magic, 4) != "KGS1")
        return {};
    quint32 count = 0;
    in >> count;
    std::vector<GeoShape> shapes;
    // Each shape takes at least 6 bytes: the count cannot promise more shapes than that.
    shapes.reserve(std::min<quint32>(count, quint32(bytes.size() / 6)));
    for (quint32 s = 0; s < count && in.status() == QDataStream::Ok; ++s) {
        GeoShape shape;
        shape.code = read_text8(in);
        shape.name = read_text8(in);
        quint32 rings = 0;
        in >> rings;
        // The first point seeds the box; starting from zeros would stretch it to latitude and
        // longitude 0.
        bool first_point = true;
        for (quint32 r = 0; r < rings && in.status() == QDataStream::Ok; ++r) {
            quint32 points = 0;
            qint32 lat = 0, lon = 0;
            in >> points >> lat >> lon;
            // Points after the first take 4 bytes each, so a count the file cannot hold is refused
            // before memory is reserved for it. Zero is refused because points - 1 would wrap.
            if (points == 0 || qint64(points - 1) * 4 > bytes.size())
                return {};
            GeoRing ring;
            ring.reserve(points);
            for (quint32 i = 0; i < points; ++i) {
                if (i > 0) {
                    qint16 dlat = 0, dlon = 0;
                    in >> dlat >> dlon;
                    // Steps add up from the previous point: 488000 then -25 gives 487975, or
                    // 48.7975 degrees.
                    lat += dlat;
                    lon += dlon;
                }
                const LatLon p{lat * SHAPE_UNIT, lon * SHAPE_UNIT};
                if (first_point) {
                    shape.bounds = {p.lat, p.lat, p.lon, p.lon};
                    first_point = false;
                }
                shape.bounds.min_lat = std::min(shape.bounds.min_lat, p.lat);
                shape.bounds.max_lat = std::max(shape.bounds.max_lat, p.lat);
                shape.bounds.min_lon = std::min(shape.bounds.min_lon, p.lon);
                shape.bounds.max_lon = std::max(shape.bounds.max_lon, p.lon);
                ring.push_back(p);
            }
            shape.rings.push_back(std::move(ring));
        }
        shapes.push_back(std::move(shape));
    }
    // Bytes left over after the last shape count as damage too.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return {};
    return shapes;
}

bool rings_contain(const std::vector<GeoRing> &rings, const LatLon &p)
{
    bool inside = false;
    for (const GeoRing &ring : rings) {
        const size_t n = ring.size();
        // j trails i by one and starts at the last point, so the closing edge is tested as well.
        for (size_t i = 0, j = n - 1; i < n; j = i++) {
            const LatLon &a = ring[i];
            const LatLon &b = ring[j];
            // Only an edge with its ends on different sides of the point's latitude counts, which
            // also keeps the divisor from being zero. Each one crossed to the east flips the
            // answer.
            if ((a.lat > p.lat) != (b.lat > p.lat) &&
                p.lon < (b.lon - a.lon) * (p.lat - a.lat) / (b.lat - a.lat) + a.lon)
                inside = !inside;
        }
    }
    return inside;
}

} // namespace kestrane
