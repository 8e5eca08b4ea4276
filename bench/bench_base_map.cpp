// Hand-run benchmark of the data built in for use without network:
//   - the in-window map painted over the built-in base map (no tile server) beside the same
//     map painted with every tile in memory, the reference measured in the same run; and the
//     drawing of the base map itself, once per view;
//   - the look-up of a town in the built-in French places;
//   - the size of each built-in file, as stored and compressed.
//
// Run: bench_base_map
// Wall-clock figures; the machine may be shared, so each is the median of many runs.

#include "bench_common.h"
#include "core/gazetteer.h"
#include "maps/base_map.h"
#include "maps/qso_map_canvas.h"
#include "maps/tile_cache.h"
#include "storage/files/config.h"
#include "storage/db/connection.h"
#include "storage/schema/schema.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <tuple>
#include <vector>

using namespace kestrane;
using namespace kestrane::bench;

namespace {

// A whole redraw of the canvas, through its paint event, into an image of its size.
double paint_median(QsoMapCanvas &canvas, int runs)
{
    std::vector<double> v;
    QImage target(canvas.size(), QImage::Format_RGB32);
    QElapsedTimer t;
    for (int i = 0; i < runs; ++i) {
        t.restart();
        canvas.render(&target);
        v.push_back(ms(t));
    }
    return median(v);
}

// Paints once, then lets the worker draw the base map the painting asked for.
void settle(QsoMapCanvas &canvas)
{
    QImage target(canvas.size(), QImage::Format_RGB32);
    canvas.render(&target);
    for (int i = 0; i < 500 && canvas.base_map_busy(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("KESTRANE_TILE_BASE", "http://127.0.0.1:9");
    DATA_DIR = QDir(home.path()).filePath(QStringLiteral("Documents/Kestrane"));
    DB_PATH = ensure_data_structure(DATA_DIR);
    init_db();
    APP_CONFIG = Settings::object();
    APP_CONFIG["qra_locator"] = "JN28AH";
    {
        DbConnection conn;
        for (const char *l : {"JN18EU", "IN78SJ", "JN23VF", "JN38VN", "IO91WM", "JN45OL", "IN83LG"})
            conn.exec(QStringLiteral("INSERT INTO contacts (indicatif, prenom, nom, ville, departement, pays, locator, "
                                     "date_qso, heure_qso, canal, signal_recu, pwr, distance_km, azimut, progressive) "
                                     "VALUES ('F4AB', '', '', '', '', 'France', ?, '05/03/2025', '18:45', '8', '59', "
                                     "'0.5w', '', '', 1)"),
                      {QString::fromLatin1(l)});
    }
    SilentPrompter prompter;
    set_prompter(&prompter);

    // Drawing the base map once per view (what a change of view costs).
    for (const auto &[lat, lon, zoom] : {std::tuple{47.0, 2.0, 4}, std::tuple{47.0, 2.0, 5}, std::tuple{46.5, 3.0, 6},
                                         std::tuple{50.0, 10.0, 5}}) {
        qso_map::MapView view;
        view.lat = lat;
        view.lon = lon;
        view.zoom = zoom;
        BaseMap::render(view, QSize(1340, 700)); // first use reads the built-in data
        std::vector<double> v;
        QElapsedTimer t;
        for (int i = 0; i < 9; ++i) {
            t.restart();
            BaseMap::render(view, QSize(1340, 700));
            v.push_back(ms(t));
        }
        std::printf("base map drawn for a new view (%.1f, %.1f) zoom %d, 1340 x 700: median %.2f ms\n", lat, lon, zoom,
                    median(v));
    }

    // A redraw of the map with the base map showing (no tile), beside the same map with every
    // tile decoded in memory.
    QsoMapCanvas offline;
    offline.resize(1340, 700);
    offline.show();
    offline.refresh_qso_map_canvas();
    for (int i = 0; i < 200 && offline.tile_cache()->running() + offline.tile_cache()->queued() > 0; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    settle(offline); // the base map's picture is made here, once for this view
    const double with_base = paint_median(offline, 41);
    const bool shown = offline.base_map_shown();

    // The window's first painting of a new view, the base map being drawn meanwhile on a
    // worker thread.
    {
        std::vector<double> v;
        offline.show();
        for (const QSize size : {QSize(1200, 650), QSize(1600, 900), QSize(700, 450), QSize(1340, 700)}) {
            // No tile server: the tiles of the new view are missing, the base map shows.
            offline.resize(size);
            offline.refresh_qso_map_canvas();
            QImage target(offline.size(), QImage::Format_RGB32);
            QElapsedTimer t;
            t.start();
            offline.render(&target);
            v.push_back(ms(t));
            settle(offline);
        }
        std::printf("first redraw of a new view (four sizes), base map not yet drawn: %.2f, %.2f, %.2f, %.2f ms\n",
                    v[0], v[1], v[2], v[3]);
        summary_line("first redraw of a new view without tiles, worst", *std::max_element(v.begin(), v.end()), 100,
                     "ms");
    }

    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(QColor(0xe0, 0xec, 0xd6));
    for (const qso_map::TilePlacement &t : offline.tiles())
        tile.save(TileCache::file_path(t.zoom, t.column, t.row), "PNG");
    offline.hide();
    QsoMapCanvas tiled;
    tiled.resize(1340, 700);
    tiled.show();
    tiled.refresh_qso_map_canvas();
    settle(tiled); // decodes the tiles into memory
    const double with_tiles = paint_median(tiled, 41);
    const bool tiles_only = !tiled.base_map_shown() && tiled.has_drawing();
    std::printf("redraw with the base map showing: median %.2f ms (base map shown: %s); with every tile in memory "
                "(reference, base map hidden by the tiles: %s): median %.2f ms; the base map adds %.2f ms\n",
                with_base, shown ? "yes" : "no", tiles_only ? "yes" : "no", with_tiles, with_base - with_tiles);
    summary_line("base map's share of a redraw", with_base - with_tiles, 10, "ms");

    // Town look-ups.
    QElapsedTimer t;
    t.start();
    find_place(QStringLiteral("Reims"));
    std::printf("gazetteer: first look-up (reads and indexes %lld places): %.1f ms\n", qlonglong(gazetteer_size()), ms(t));
    std::vector<double> lookups;
    const QStringList towns{QStringLiteral("Reims"), QStringLiteral("St-Dié-des-Vosges"), QStringLiteral("valence"),
                            QStringLiteral("Bar s/ Aube"), QStringLiteral("Trifouilly-les-Oies")};
    for (int i = 0; i < 500; ++i) {
        t.restart();
        find_place(towns.at(i % towns.size()), QStringLiteral("82 - Tarn-et-Garonne"));
        lookups.push_back(ms(t));
    }
    std::printf("gazetteer: look-up median %.4f ms, worst %.4f ms\n", median(lookups),
                *std::max_element(lookups.begin(), lookups.end()));
    summary_line("town look-up in the built-in places, worst", *std::max_element(lookups.begin(), lookups.end()), 5,
                 "ms");

    for (const char *name : {"basemap.bin", "departements.bin", "gazetteer.bin"}) {
        QFile f(QStringLiteral(":/offline/") + QString::fromLatin1(name));
        f.open(QIODevice::ReadOnly);
        const QByteArray bytes = f.readAll();
        std::printf("%s: %lld bytes, %lld compressed (zlib 9)\n", name, qlonglong(bytes.size()),
                    qlonglong(qCompress(bytes, 9).size()));
    }
    return 0;
}
