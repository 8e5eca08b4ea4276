// Hand-run benchmark of the statistics tab with a large log (default 1 000 000 contacts, half
// of them with a locator) and every tile of the map in the cache folder:
//   - refresh_stats: the three figures, the log's places read again, the map laid out and painted;
//   - a redraw after a resize of the map;
//   - saving one contact from the log tab, with the statistics tab connected as in the window;
// each beside the floor of decoding the visible tile files alone, and the figures beside the
// sqlite3 command-line tool counting the same rows in the same file.
//
// Run: bench_stats [contacts] [places] [cache folder]
// With a cache folder, the filled log is kept there as stats-generated-<contacts>-<places>.db and copied
// for each run, so a million contacts are written once (the copy is then brought up to the
// current schema by init_db, which is timed and printed).
// Wall-clock figures are printed with the process's CPU time beside them, since the machine
// may be shared.

#include "bench_common.h"
#include "realistic_data.h"
#include "log/log_tab.h"
#include "maps/departement_map.h"
#include "maps/departements_panel.h"
#include "maps/qso_map_canvas.h"
#include "maps/square_overlay.h"
#include "maps/stats_details.h"
#include "maps/stats_tab.h"
#include "maps/tile_cache.h"
#include <QPushButton>
#include "storage/files/config.h"
#include "storage/figures/contact_stats.h"
#include "storage/db/connection.h"
#include "widgets/prompter.h"
#include "storage/schema/schema.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <vector>

using namespace kestrane;
using namespace kestrane::bench;

namespace {

// A random sub-square of western Europe (fields IN, JN, IO, JO): about 230 000 places, or one
// of the first `places` of them when a limit is given.
QString random_locator(QRandomGenerator &rng, int places)
{
    if (places > 0) {
        const int k = rng.bounded(places);
        static const char *const fields[] = {"IN", "JN", "IO", "JO"};
        QString l = QString::fromLatin1(fields[k % 4]);
        l += QChar(u'0' + (k / 4) % 10);
        l += QChar(u'0' + (k / 40) % 10);
        l += QChar(u'A' + (k / 400) % 24);
        l += QChar(u'A' + (k / 9600) % 24);
        return l;
    }
    static const char *const fields[] = {"IN", "JN", "IO", "JO"};
    QString l = QString::fromLatin1(fields[rng.bounded(4)]);
    l += QChar(u'0' + rng.bounded(10));
    l += QChar(u'0' + rng.bounded(10));
    l += QChar(u'A' + rng.bounded(24));
    l += QChar(u'A' + rng.bounded(24));
    return l;
}

// The generated log, half of its contacts at one of `places` locators.
void fill_log(int count, int places)
{
    QRandomGenerator rng(446);
    fill_generated_log(count, [&](int i) { return i % 2 == 0 ? random_locator(rng, places) : QString(); });
}

// Writes a plain PNG for every tile of the current drawing that is not cached yet.
int cache_tiles(const QsoMapCanvas &canvas)
{
    int written = 0;
    QImage tile(256, 256, QImage::Format_RGB32);
    for (const qso_map::TilePlacement &t : canvas.tiles()) {
        const QString path = TileCache::file_path(t.zoom, t.column, t.row);
        if (QFileInfo::exists(path))
            continue;
        tile.fill(QColor(200 + t.column % 40, 220 - t.row % 30, 200));
        QPainter p(&tile);
        p.setPen(Qt::darkGray);
        p.drawText(tile.rect(), Qt::AlignCenter, QStringLiteral("%1/%2/%3").arg(t.zoom).arg(t.column).arg(t.row));
        p.end();
        tile.save(path, "PNG");
        ++written;
    }
    return written;
}

double decode_floor(const QsoMapCanvas &canvas)
{
    QElapsedTimer t;
    t.start();
    for (const qso_map::TilePlacement &tile : canvas.tiles()) {
        QImage image(TileCache::file_path(tile.zoom, tile.column, tile.row));
        if (image.isNull())
            std::printf("tile %d/%d/%d does not decode\n", tile.zoom, tile.column, tile.row);
    }
    return ms(t);
}

double sqlite3_counts()
{
    QProcess sqlite;
    QElapsedTimer t;
    t.start();
    sqlite.start(QStringLiteral("/usr/bin/sqlite3"),
                 {DB_PATH, QStringLiteral("SELECT COUNT(*) FROM contacts; SELECT COUNT(DISTINCT indicatif) FROM "
                                          "contacts; SELECT COUNT(*) FROM contacts WHERE locator <> '';")});
    if (!sqlite.waitForFinished(120000) || sqlite.exitCode() != 0)
        return -1;
    return ms(t);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nothing leaves the machine: every tile is in the cache, and a missing one fails at once.
    qputenv("KESTRANE_TILE_BASE", "http://127.0.0.1:9");
    qputenv("KESTRANE_LOOKUP_DEBOUNCE_MS", "600000");
    QApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000000;
    // Distinct locators among the contacts that have one (0: spread at random over ~230 000).
    const int places = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 0;

    const QString cache_dir = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();

    QTemporaryDir dir;
    DATA_DIR = dir.path();
    DB_PATH = ensure_data_structure(DATA_DIR);
    APP_CONFIG["qra_locator"] = "JN28AH";
    const QString cached = cache_dir.isEmpty()
        ? QString()
        : QDir(cache_dir).filePath(QStringLiteral("stats-generated-%1-%2.db").arg(count).arg(places));

    QElapsedTimer t;
    t.start();
    try {
        if (!cached.isEmpty() && QFile::exists(cached)) {
            QFile::remove(DB_PATH);
            if (!QFile::copy(cached, DB_PATH))
                throw DbError(QStringLiteral("cannot copy ") + cached);
            const double copied = ms(t);
            t.restart();
            init_db();
            std::printf("contacts: %d, half with a locator (copied from %s in %.0f ms, schema brought up to date in "
                        "%.0f ms)",
                        count, qPrintable(cached), copied, ms(t));
        } else {
            init_db();
            fill_log(count, places);
            std::printf("contacts: %d, half with a locator (filled in %.0f ms)", count, ms(t));
            if (!cached.isEmpty()) {
                close_database_connection();
                QDir().mkpath(cache_dir);
                QFile::copy(DB_PATH, cached);
            }
        }
    } catch (const DbError &e) {
        std::fprintf(stderr, "cannot prepare the log: %s\n", qPrintable(e.text()));
        return 2;
    }
    std::printf(", database %.1f MB\n", double(QFileInfo(DB_PATH).size()) / 1e6);

    SilentPrompter prompter;
    set_prompter(&prompter);

    StatsTab tab;
    tab.resize(1340, 760);
    tab.show();
    QsoMapCanvas *canvas = tab.qso_map_canvas();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    // Lay the map out once to learn its tiles, then put them all in the cache folder; the
    // resizes below stay on this zoom and need a few more. The places are read on a thread
    // of their own: waited for first.
    canvas->refresh_qso_map_canvas();
    run_until([&] { return !canvas->reading() && canvas->has_drawing(); });
    int tiles = cache_tiles(*canvas);
    const QSize base = canvas->size();
    for (int d : {-60, 60}) {
        canvas->resize(base + QSize(d, d / 2));
        canvas->refresh_qso_map_canvas();
        tiles += cache_tiles(*canvas);
    }
    canvas->resize(base);
    canvas->refresh_qso_map_canvas();
    std::printf("map: %dx%d, zoom %d, %lld places, %lld contacts drawn, %lld tiles visible (%d written)\n",
                canvas->width(), canvas->height(), canvas->view().zoom, qlonglong(canvas->markers().size()),
                qlonglong(canvas->shown_count()), qlonglong(canvas->tiles().size()), tiles);

    std::vector<double> floor_ms;
    for (int i = 0; i < 5; ++i)
        floor_ms.push_back(decode_floor(*canvas));
    const double floor = median(floor_ms);
    std::printf("floor, decoding the visible tile files: %.1f ms\n", floor);

    std::vector<double> counts, rows, refresh, refresh_block;
    BlockWatch watch;
    for (int i = 0; i < 5; ++i) {
        t.restart();
        const LogCounts c = count_log();
        counts.push_back(ms(t));
        if (i == 0)
            std::printf("figures: %lld total, %lld callsigns, %lld with a locator\n", c.total, c.distinct_calls,
                        c.with_locator);
        t.restart();
        const QList<QsoMapRow> places = get_qso_map_rows();
        rows.push_back(ms(t));
        // The click on "Actualiser" up to the map painted with the places read again and the
        // pages below it shown, the event loop running all along as in the window.
        watch.start();
        t.restart();
        tab.btn_refresh()->click();
        run_until([&] { return !canvas->reading() && canvas->has_drawing() && !tab.details()->reading(); });
        canvas->repaint();
        refresh.push_back(ms(t));
        refresh_block.push_back(watch.stop());
    }
    const double theirs = sqlite3_counts();
    std::printf("  three counts:        median %.1f ms; sqlite3 command line, same counts: %.1f ms (ratio %.2f)\n",
                median(counts), theirs, theirs > 0 ? median(counts) / theirs : 0.0);
    std::printf("  places of the map:   median %.1f ms\n", median(rows));
    std::printf("\"Actualiser\" to the painted map: median %.1f ms, worst %.1f ms; longest block of the window: median "
                "%.1f ms, worst %.1f ms (limit 100 ms; %.1fx the decode floor)\n",
                median(refresh), *std::max_element(refresh.begin(), refresh.end()), median(refresh_block),
                *std::max_element(refresh_block.begin(), refresh_block.end()), median(refresh) / floor);
    summary_line("\"Actualiser\": longest block of the window", *std::max_element(refresh_block.begin(), refresh_block.end()),
                 100, "ms");

    // The records, départements, squares and activity pages read again (part of the refresh
    // above, on a thread of their own there; waited for here), beside the three counts, and
    // their two drawings.
    std::vector<double> details, without, overlay, departements;
    for (int i = 0; i < 5; ++i) {
        t.restart();
        tab.details()->refresh();
        details.push_back(ms(t));
    }
    for (size_t i = 0; i < refresh.size(); ++i)
        without.push_back(refresh[i] - details[std::min(i, details.size() - 1)]);
    const QStringList squares = tab.details()->worked_squares();
    DepartementMap *departement_map = tab.details()->departements()->map();
    departement_map->resize(420, 420);
    QImage drawing(canvas->size(), QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < 10; ++i) {
        t.restart();
        {
            QPainter p(&drawing);
            paint_worked_squares(p, squares, canvas->view(), canvas->layout_size());
        }
        overlay.push_back(ms(t));
        if (i % 2 == 0)
            departement_map->resize(420 + i, 420); // the outlines laid out again
        t.restart();
        departement_map->grab();
        departements.push_back(ms(t));
    }
    std::printf("records/départements/squares/activity read: median %.1f ms (%.1fx the three counts); refresh_stats "
                "without them: median %.1f ms, with them %.1f ms (ratio %.2f, limit 2)\n",
                median(details), median(details) / std::max(0.001, median(counts)), median(without), median(refresh),
                median(refresh) / std::max(0.001, median(without)));
    std::printf("  %lld worked squares shaded: median %.2f ms, worst %.2f ms; département map (%d worked) drawn: median "
                "%.2f ms, worst %.2f ms  (limit 30 ms)\n",
                qlonglong(squares.size()), median(overlay), *std::max_element(overlay.begin(), overlay.end()),
                int(departement_map->worked().size()), median(departements),
                *std::max_element(departements.begin(), departements.end()));

    std::vector<double> resize, layout, cpu;
    const int reads = canvas->rows_reads();
    for (int i = 0; i < 20; ++i) {
        canvas->resize(base + QSize((i % 2 ? 40 : -40), (i % 2 ? 20 : -20)));
        const std::clock_t c0 = std::clock();
        t.restart();
        canvas->refresh_qso_map_canvas();
        layout.push_back(ms(t));
        canvas->repaint();
        resize.push_back(ms(t));
        cpu.push_back(double(std::clock() - c0) * 1000.0 / CLOCKS_PER_SEC);
    }
    std::printf("redraw after a resize: median %.1f ms (layout %.1f ms, CPU %.1f ms), worst %.1f ms  (limit 30 ms; "
                "%.1fx the decode floor; log read %d times)\n",
                median(resize), median(layout), median(cpu), *std::max_element(resize.begin(), resize.end()),
                median(resize) / floor, canvas->rows_reads() - reads);

    // A drag by single pixels goes through every pair of odd and even halves of the size. The
    // event loop runs between the steps (untimed), as between the merged steps of a real drag.
    // The drag starts once the canvas has made, on its own thread, the layers of the sizes a
    // pixel larger than the last drawing, as it does after each drawing.
    run_until([&] { return !canvas->layers_pending(); });
    std::vector<double> drag;
    for (int i = 1; i <= 20; ++i) {
        for (int k = 0; k < 5; ++k)
            QCoreApplication::processEvents();
        canvas->resize(base + QSize(i, i % 3 == 0 ? 0 : i));
        t.restart();
        canvas->refresh_qso_map_canvas();
        canvas->repaint();
        drag.push_back(ms(t));
    }
    std::printf("redraw after a resize by one pixel: median %.1f ms, first four %.1f / %.1f / %.1f / %.1f ms, worst "
                "%.1f ms  (limit 30 ms)\n",
                median(drag), drag[0], drag[1], drag[2], drag[3], *std::max_element(drag.begin(), drag.end()));
    canvas->resize(base);

    // Saving from the log tab with the statistics tab connected as in the main window: the
    // save itself, then what the event loop runs after it while the tab is not shown.
    tab.hide();
    LogTab log;
    QObject::connect(&log, &LogTab::log_changed, &tab, &StatsTab::log_changed, Qt::QueuedConnection);
    std::vector<double> save, after, after_block;
    for (int i = 0; i < 10; ++i) {
        log.form().call_var()->setText(QStringLiteral("14 FRS 128"));
        log.form().locator_var()->setText(QStringLiteral("JN18EU"));
        // Past days, one per save: no question about the date, no duplicate.
        log.form().date_var()->setText(QStringLiteral("%1/01/2019").arg(i + 1, 2, 10, QLatin1Char('0')));
        t.restart();
        log.form().save_contact();
        save.push_back(ms(t));
        watch.start();
        t.restart();
        QCoreApplication::processEvents();
        after.push_back(ms(t));
        after_block.push_back(watch.stop());
    }
    std::printf("save_contact: median %.1f ms, worst %.1f ms; event loop after it: median %.1f ms, longest block %.1f ms\n",
                median(save), *std::max_element(save.begin(), save.end()), median(after),
                *std::max_element(after_block.begin(), after_block.end()));
    summary_line("save with the statistics shown: longest block after it",
                 *std::max_element(after_block.begin(), after_block.end()), 100, "ms");
    watch.start();
    t.restart();
    tab.show();
    run_until([&] { return !canvas->reading() && canvas->has_drawing() && !tab.details()->reading(); });
    canvas->repaint();
    const double shown_block = watch.stop();
    std::printf("showing the tab after those saves, to the map brought up to date: %.1f ms, longest block %.1f ms\n",
                ms(t), shown_block);
    summary_line("statistics shown after saves: longest block", shown_block, 100, "ms");
    set_prompter(nullptr);
    return 0;
}
