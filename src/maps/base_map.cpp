#include "maps/base_map.h"

#include "core/france_departements.h"
#include "core/geo_shapes.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace kestrane {

namespace {

// Rings in world pixels at zoom 0 (the world is 256 pixels square), with their bounds.
struct WorldRings {
    std::vector<QPolygonF> rings;
    std::vector<QRectF> boxes;

    void add(const GeoRing &ring)
    {
        QPolygonF poly;
        poly.reserve(qsizetype(ring.size()));
        for (const LatLon &p : ring)
            poly.append(qso_map::mercator_pixel(p.lat, p.lon, 0));
        boxes.push_back(poly.boundingRect());
        rings.push_back(std::move(poly));
    }
};

// Whether two boxes share a point; a straight border (a parallel, a meridian) has a flat box.
bool touches(const QRectF &a, const QRectF &b)
{
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
}

struct Layers {
    WorldRings land, borders, departements;
};

const Layers &layers()
{
    static const Layers all = [] {
        Layers out;
        QFile file(QStringLiteral(":/offline/basemap.bin"));
        if (file.open(QIODevice::ReadOnly)) {
            for (const GeoShape &shape : read_geo_shapes(file.readAll())) {
                WorldRings &target = shape.code == QLatin1String("land") ? out.land : out.borders;
                for (const GeoRing &ring : shape.rings)
                    target.add(ring);
            }
        }
        for (const Departement &d : france_departements())
            for (const GeoRing &ring : d.rings)
                out.departements.add(ring);
        return out;
    }();
    return all;
}

QPen line(QRgb colour, qreal width)
{
    QPen pen{QColor(colour), width};
    pen.setCosmetic(true);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

} // namespace

bool BaseMap::available()
{
    return !layers().land.rings.empty() && !layers().departements.rings.empty();
}

QImage BaseMap::render(const qso_map::MapView &view, const QSize &size, qreal dpr)
{
    QImage image(size * dpr, QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    image.fill(SEA);
    const Layers &all = layers();

    const double scale = std::ldexp(1.0, view.zoom);
    const QPointF centre = qso_map::mercator_pixel(view.lat, view.lon, view.zoom);
    // The drawing's rectangle in zoom-0 world pixels, a line's width wider on each side.
    const QRectF seen((centre.x() - size.width() / 2.0 - 2) / scale, (centre.y() - size.height() / 2.0 - 2) / scale,
                      (size.width() + 4) / scale, (size.height() + 4) / scale);

    QPainter p(&image);
    // Smooth outlines where few of them are seen; from zoom 4 down, a whole continent's
    // coastline is in the picture and plain lines keep its drawing short.
    p.setRenderHint(QPainter::Antialiasing, view.zoom >= 5);
    // Across the antimeridian the world repeats, as the tiles do.
    for (int copy = -1; copy <= 1; ++copy) {
        const QRectF here = seen.translated(-256.0 * copy, 0);
        if (here.right() < 0 || here.left() > 256)
            continue;
        p.resetTransform();
        p.translate(size.width() / 2.0 - centre.x() + 256.0 * copy * scale, size.height() / 2.0 - centre.y());
        p.scale(scale, scale);

        // Land, its holes (lakes, inland seas) left by the even-odd rule, outlined by the coast.
        QPainterPath land;
        land.setFillRule(Qt::OddEvenFill);
        for (size_t i = 0; i < all.land.rings.size(); ++i) {
            if (touches(all.land.boxes[i], here))
                land.addPolygon(all.land.rings[i]);
        }
        p.setPen(line(COAST, 1.0));
        p.setBrush(QColor(LAND));
        p.drawPath(land);

        p.setBrush(Qt::NoBrush);
        const auto stroke = [&](const WorldRings &set, bool closed) {
            for (size_t i = 0; i < set.rings.size(); ++i) {
                if (!touches(set.boxes[i], here))
                    continue;
                if (closed)
                    p.drawPolygon(set.rings[i]);
                else
                    p.drawPolyline(set.rings[i]);
            }
        };
        p.setPen(line(DEPARTEMENT, 0.8));
        stroke(all.departements, true);
        p.setPen(line(BORDER, 1.3));
        stroke(all.borders, false);
    }
    p.end();
    return image;
}

BaseMap::BaseMap(QObject *parent) : QObject(parent)
{
    pool_.setMaxThreadCount(1);
}

BaseMap::~BaseMap() { pool_.waitForDone(); }

bool BaseMap::has(const qso_map::MapView &view, const QSize &size, qreal dpr) const
{
    return picture_key_ && *picture_key_ == Key{view, size, dpr};
}

const QImage *BaseMap::picture(const qso_map::MapView &view, const QSize &size, qreal dpr)
{
    const Key key{view, size, dpr};
    if (picture_key_ && *picture_key_ == key)
        return &picture_;
    if (running_ && *running_ == key) {
        wanted_.reset();
        return nullptr;
    }
    if (running_)
        wanted_ = key;
    else
        start(key);
    return nullptr;
}

void BaseMap::start(const Key &key)
{
    running_ = key;
    // The pool is waited for before this object goes, so the answer always finds it.
    pool_.start([this, key] {
        QImage image = render(key.view, key.size, key.dpr);
        QMetaObject::invokeMethod(this, [this, key, image = std::move(image)] { drawn(key, image); },
                                  Qt::QueuedConnection);
    });
}

void BaseMap::drawn(const Key &key, const QImage &image)
{
    running_.reset();
    picture_ = image;
    picture_key_ = key;
    if (wanted_) {
        const Key next = *wanted_;
        wanted_.reset();
        start(next);
    }
    emit ready();
}

} // namespace kestrane
