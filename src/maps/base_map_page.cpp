/*
 * Builds one JavaScript text from two sources, the geo shapes in a Qt resource and the département
 * table, and hands it to the page-file writer. Rings are first gathered into three lists, then
 * each list is filtered by area and printed as nested arrays. The script is rebuilt in memory on
 * every call, since nothing is cached here.
 */
#include "maps/base_map_page.h"

#include "core/france_departements.h"
#include "storage/files/page_scripts.h"

#include <QFile>
#include <algorithm>

namespace kestrane {

namespace {

// The part of the world the page's base map covers: the contacts of a PMR446 log lie there.
const GeoBox PAGE_AREA{25.0, 72.0, -32.0, 50.0};

// Boxes that merely touch count as overlapping. Longitudes are compared as plain numbers, with no
// wrap at 180°.
bool overlaps(const GeoBox &a, const GeoBox &b)
{
    return a.min_lat <= b.max_lat && b.min_lat <= a.max_lat && a.min_lon <= b.max_lon && b.min_lon <= a.max_lon;
}

GeoBox box_of(const GeoRing &ring)
{
    // Needs a ring with at least one point, because front() of an empty one is undefined;
    // append_rings tests the size first.
    GeoBox b{ring.front().lat, ring.front().lat, ring.front().lon, ring.front().lon};
    for (const LatLon &p : ring) {
        b.min_lat = std::min(b.min_lat, p.lat);
        b.max_lat = std::max(b.max_lat, p.lat);
        b.min_lon = std::min(b.min_lon, p.lon);
        b.max_lon = std::max(b.max_lon, p.lon);
    }
    return b;
}

void append_rings(QByteArray &out, const std::vector<GeoRing> &rings)
{
    out += '[';
    bool first_ring = true;
    for (const GeoRing &ring : rings) {
        // A ring is kept whole or dropped whole, never clipped: one running from longitude 45 to
        // 60 keeps its points beyond 50.
        if (ring.size() < 2 || !overlaps(box_of(ring), PAGE_AREA))
            continue;
        // A flag rather than the loop position decides the comma, as skipped rings must not leave
        // one behind.
        if (!first_ring)
            out += ',';
        first_ring = false;
        out += '[';
        for (size_t i = 0; i < ring.size(); ++i) {
            if (i > 0)
                out += ',';
            // Three decimals keep latitude to about 55 m, half of 0.001°, and shorten the script.
            out += '[' + QByteArray::number(ring[i].lat, 'f', 3) + ',' + QByteArray::number(ring[i].lon, 'f', 3) + ']';
        }
        out += ']';
    }
    out += ']';
}

} // namespace

QString base_map_page_folder()
{
    return QStringLiteral("fond-de-carte-1");
}

QString base_map_page_script()
{
    return base_map_page_folder() + QStringLiteral("/fond.js");
}

QByteArray base_map_script_bytes()
{
    std::vector<GeoRing> land, borders, departements;
    QFile file(QStringLiteral(":/offline/basemap.bin"));
    // If the resource cannot be opened, land and borders stay empty, and the script is still valid
    // with empty arrays.
    if (file.open(QIODevice::ReadOnly)) {
        for (GeoShape &shape : read_geo_shapes(file.readAll())) {
            auto &target = shape.code == QLatin1String("land") ? land : borders;
            for (GeoRing &ring : shape.rings)
                target.push_back(std::move(ring));
        }
    }
    for (const Departement &d : france_departements())
        departements.insert(departements.end(), d.rings.begin(), d.rings.end());

    QByteArray out = "// Fond de carte hors ligne de Kestrane : Natural Earth (domaine public, via world-atlas),\n"
                     "// départements (c) Victor Cazanave, svg-maps, CC BY 4.0.\n"
                     "window.KESTRANE_FOND = {land: ";
    append_rings(out, land);
    out += ",\nborders: ";
    append_rings(out, borders);
    out += ",\ndepartements: ";
    append_rings(out, departements);
    out += "};\n";
    return out;
}

QString write_base_map_script(const QString &page_folder)
{
    return write_beside_page(page_folder, base_map_page_script(), base_map_script_bytes());
}

} // namespace kestrane
