// The statistics tab and its in-window map: the figures, the dots and the home marker as
// drawn, clicks, the tiles from a local tile server (cached once, the built-in base map
// where they fail, asked again, never waited for), and how often the log is read.

#include "data_fixture.h"

#include "storage/db/db_health.h"

#include "app/main_window.h"
#include "log/log_tab.h"
#include "maps/qso_map_canvas.h"
#include "maps/stats_tab.h"
#include "maps/tile_cache.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>
#include <memory>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

const QColor RED(0xff, 0x00, 0x00);
const QColor BLUE(0x00, 0x66, 0xff);
const QColor NAVY(0x00, 0x33, 0x66);

// A tile server that refuses every connection.
struct NoTileServer : ScopedEnv {
    NoTileServer() : ScopedEnv("KESTRANE_TILE_BASE", "http://127.0.0.1:9") {}
};

// Two far corners that spread the view too wide to fit (zoom 5 around 0, 0), and a crowd of
// 1 500 places around the centre that spills over every edge of the drawing.
void add_crowd_over_the_edges(DataFixture &f)
{
    f.add_contact(QStringLiteral("FAR1"), QStringLiteral("AA00AA"));
    f.add_contact(QStringLiteral("FAR2"), QStringLiteral("RR99XX"));
    QRandomGenerator rng(7);
    DbConnection conn;
    conn.begin();
    QSqlQuery insert = conn.prepare(QStringLiteral("INSERT INTO contacts (indicatif, locator) VALUES (?, ?)"));
    for (int i = 0; i < 1500; ++i) {
        const double lat = rng.bounded(44.0) - 22.0;
        const double lon = rng.bounded(50.0) - 25.0;
        conn.run(insert, {QStringLiteral("C%1").arg(i), latlon_to_locator(lat, lon, 6)});
    }
    insert.finish();
    conn.commit();
}

// Pixels of two pictures of one size more than 2 apart in a colour: blending the dots onto a
// transparent layer first may round an edge pixel apart.
int differing_pixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (std::abs(qRed(pa[x]) - qRed(pb[x])) > 2 || std::abs(qGreen(pa[x]) - qGreen(pb[x])) > 2 ||
                std::abs(qBlue(pa[x]) - qBlue(pb[x])) > 2)
                ++differing;
        }
    }
    return differing;
}

QColor pixel(QsoMapCanvas &canvas, const QPoint &p)
{
    return canvas.grab().toImage().pixelColor(p);
}

std::unique_ptr<QsoMapCanvas> drawn_canvas(const QSize &size = QSize(900, 550))
{
    auto canvas = std::make_unique<QsoMapCanvas>();
    canvas->resize(size);
    canvas->refresh_qso_map_canvas();
    if (!settle_base_map(*canvas))
        qWarning("the base map was not drawn");
    return canvas;
}

QByteArray http_get(const QString &url)
{
    QNetworkAccessManager nam;
    QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
    return reply->readAll();
}

QStringList default_view_tile_paths()
{
    QStringList paths;
    for (int x = 14; x <= 17; ++x)
        for (int y = 10; y <= 12; ++y)
            paths << QStringLiteral("/5/%1/%2.png").arg(x).arg(y);
    return paths;
}

} // namespace

class TestStatsMap : public QObject {
    Q_OBJECT

private slots:
    void figures_text();
    void figures_wait_until_the_tab_is_shown();
    void figures_database_failure_leaves_text_empty();
    void buttons();

    void markers_home_and_information_box();
    void spread_too_wide_draws_what_falls_inside();
    void home_marker_without_contacts_data();
    void home_marker_without_contacts();
    void click_shows_the_newer_contact_within_16_pixels();
    void log_read_once_per_change_and_resizes_merged();
    void log_read_in_the_background_keeps_the_drawing();
    void dots_after_a_resize_as_painted_one_by_one_data();
    void dots_after_a_resize_as_painted_one_by_one();
    void resizes_paint_from_the_layer_at_hand();
    void blank_canvas_when_the_log_or_cache_folder_fails();
    void placeholder_without_tile_decoding();

    void tiles_cached_once_and_never_asked_again();
    void failing_tile_shows_the_base_map_and_is_asked_again_data();
    void failing_tile_shows_the_base_map_and_is_asked_again();
    void redraw_does_not_wait_for_a_slow_server();
    void undecodable_cache_file_is_kept_and_not_fetched();

    void main_window_wiring();
};

// ---------------------------------------------------------------------------------------
// Figures

void TestStatsMap::figures_text()
{
    DataFixture f(QStringLiteral("JN28AH"));
    NoTileServer no_tiles;
    f.add_contact(QStringLiteral("F1AAA"), QStringLiteral("JN28AH"));
    f.add_contact(QStringLiteral("F1AAA"), QStringLiteral("IO91WM"));
    f.add_contact(QStringLiteral("F2BBB"), QStringLiteral(""));
    f.add_contact(QStringList{QStringLiteral("F3CCC")}); // no locator at all (NULL)
    f.add_contact(QStringLiteral("F4DDD"), QStringLiteral("ZZ"));
    StatsTab tab;
    QCOMPARE(tab.stats()->toPlainText(), QString());
    tab.refresh_stats();
    QCOMPARE(tab.stats()->toPlainText(),
             QStringLiteral("Total QSO : 5\nIndicatifs différents : 4\nQSO avec locator : 3\n"));
    // Each refresh replaces the text.
    f.add_contact(QStringLiteral("F5EEE"), QStringLiteral("JN18EU"));
    tab.refresh_stats();
    QCOMPARE(tab.stats()->toPlainText(),
             QStringLiteral("Total QSO : 6\nIndicatifs différents : 5\nQSO avec locator : 4\n"));
}

void TestStatsMap::figures_wait_until_the_tab_is_shown()
{
    DataFixture f(QStringLiteral("JN28AH"));
    NoTileServer no_tiles;
    f.add_contact(QStringLiteral("F1AAA"), QStringLiteral("JN28AH"));
    StatsTab tab;
    tab.resize(1000, 600);
    tab.log_changed();
    QCOMPARE(tab.stats()->toPlainText(), QString());
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    QCOMPARE(tab.stats()->toPlainText(),
             QStringLiteral("Total QSO : 1\nIndicatifs différents : 1\nQSO avec locator : 1\n"));
    // Shown: a change is followed at once.
    f.add_contact(QStringLiteral("F2BBB"), QStringLiteral("JN18EU"));
    tab.log_changed();
    QVERIFY(tab.stats()->toPlainText().startsWith(QStringLiteral("Total QSO : 2\n")));
    QCOMPARE(tab.qso_map_canvas()->shown_count(), 2);
}

void TestStatsMap::figures_database_failure_leaves_text_empty()
{
    DataFixture f(QStringLiteral("JN28AH"));
    NoTileServer no_tiles;
    f.add_contact(QStringLiteral("F1AAA"), QStringLiteral("JN28AH"));
    StatsTab tab;
    tab.resize(1000, 600);
    tab.refresh_stats();
    QVERIFY(!tab.stats()->toPlainText().isEmpty());
    const int redraws = tab.qso_map_canvas()->redraws();
    QVERIFY(write_file(f.home.file(QStringLiteral("broken.db")), QByteArray(4096, 'x')));
    DB_PATH = f.home.file(QStringLiteral("broken.db"));
    tab.refresh_stats();
    QCOMPARE(tab.stats()->toPlainText(), QString());
    // The map is left as it was.
    QCOMPARE(tab.qso_map_canvas()->redraws(), redraws);
    QCOMPARE(tab.qso_map_canvas()->shown_count(), 1);
    // The figures were the first to meet the damage: the user is told, once.
    QCOMPARE(f.prompter.shown.size(), 1);
    QCOMPARE(f.prompter.shown.first().title, damaged_database_title());
}

void TestStatsMap::buttons()
{
    DataFixture f(QStringLiteral("JN28AH"));
    NoTileServer no_tiles;
    StatsTab tab;
    tab.resize(1000, 600);
    QCOMPARE(tab.btn_refresh()->text(), QStringLiteral("Actualiser"));
    QCOMPARE(tab.btn_map()->text(), QStringLiteral("Carte Map QSO"));
    tab.btn_map()->click();
    QCOMPARE(tab.qso_map_canvas()->shown_count(), 0);
    f.add_contact(QStringLiteral("F1AAA"), QStringLiteral("IO91WM"));
    // "Carte Map QSO" redraws with the current log, but leaves the figures alone.
    tab.btn_map()->click();
    QCOMPARE(tab.qso_map_canvas()->shown_count(), 1);
    QCOMPARE(tab.stats()->toPlainText(), QString());
    tab.btn_refresh()->click();
    QVERIFY(tab.stats()->toPlainText().startsWith(QStringLiteral("Total QSO : 1\n")));
}

// ---------------------------------------------------------------------------------------
// Drawing

void TestStatsMap::markers_home_and_information_box()
{
    DataFixture f(QStringLiteral("JN28AH"));
    NoTileServer no_tiles;
    f.add_contact(QStringLiteral("G1OLD"), QStringLiteral("IO91WM"));  // 1
    f.add_contact(QStringLiteral("G2NEW"), QStringLiteral("IO91WM"));  // 2, same place
    f.add_contact(QStringLiteral("F3PAR"), QStringLiteral("JN18EU"));  // 3
    f.add_contact(QStringLiteral("XXBAD"), QStringLiteral("ZZ"));      // 4, no position
    f.add_contact(QStringLiteral("XXNON"), QStringLiteral(""));        // 5
    f.add_contact(QStringLiteral("I6ROM"), QStringLiteral("JN61FV"));  // 6

    auto canvas = drawn_canvas();
    qso_map::GeoBounds b;
    for (const char *l : {"IO91WM", "JN18EU", "JN61FV"})
        b.add(*locator_to_latlon(QString::fromLatin1(l)));
    const LatLon home = *locator_to_latlon(QStringLiteral("JN28AH"));
    const qso_map::MapView view = qso_map::calculate_qso_map_view(b, home, 900, 550);
    QCOMPARE(canvas->view(), view);
    const auto place = [&](const char *l) {
        return qso_map::to_canvas(*locator_to_latlon(QString::fromLatin1(l)), view, 900, 550);
    };

    // Newest first; the two London contacts share one dot and count twice.
    const QList<qso_map::MapMarker> &m = canvas->markers();
    QCOMPARE(m.size(), 3);
    QCOMPARE(m[0].at, place("JN61FV"));
    QCOMPARE(m[0].newest_id, 6);
    QCOMPARE(m[1].at, place("JN18EU"));
    QCOMPARE(m[2].at, place("IO91WM"));
    QCOMPARE(m[2].newest_id, 2);
    QCOMPARE(m[2].count, 2);
    QCOMPARE(canvas->shown_count(), 4);
    QCOMPARE(canvas->home_marker(), std::optional<QPoint>(qso_map::to_canvas(home, view, 900, 550)));

    // As painted: red dots, the blue home marker, the white box with its navy border, and
    // the built-in base map where no tile could be had.
    const QImage shot = canvas->grab().toImage();
    for (const qso_map::MapMarker &marker : m)
        QCOMPARE(shot.pixelColor(marker.at), RED);
    QCOMPARE(shot.pixelColor(*canvas->home_marker() + QPoint(-5, 0)), BLUE);
    QCOMPARE(shot.pixelColor(8, 30), NAVY);
    QCOMPARE(shot.pixelColor(205, 50), QColor(Qt::white));
    QCOMPARE(shot.pixelColor(880, 530), base_map_colour_at(*canvas, QPoint(880, 530)));
}

void TestStatsMap::spread_too_wide_draws_what_falls_inside()
{
    DataFixture f(QStringLiteral("JN28AH"));
    NoTileServer no_tiles;
    f.add_contact(QStringLiteral("JA1TOK"), QStringLiteral("PM95"));
    f.add_contact(QStringLiteral("UN7MID"), QStringLiteral("MN51"));
    auto canvas = drawn_canvas();
    QCOMPARE(canvas->view().zoom, 5);
    QCOMPARE(canvas->markers().size(), 1);
    QCOMPARE(canvas->markers().first().newest_id, 2);
    QCOMPARE(canvas->shown_count(), 1);
    // Home is far off to the west.
    QCOMPARE(canvas->home_marker(), std::nullopt);
}

void TestStatsMap::home_marker_without_contacts_data()
{
    QTest::addColumn<QString>("locator");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("home");
    QTest::newRow("JN28AH on 900 x 550") << "JN28AH" << QSize(900, 550) << QPoint(496, 230);
    QTest::newRow("small canvas laid out for 500 x 350") << "JN28AH" << QSize(300, 200) << QPoint(296, 130);
    QTest::newRow("no usable home: the centre") << "" << QSize(900, 550) << QPoint(450, 275);
    QTest::newRow("malformed home: the centre") << "XX" << QSize(900, 550) << QPoint(450, 275);
}

void TestStatsMap::home_marker_without_contacts()
{
    QFETCH(QString, locator);
    QFETCH(QSize, size);
    QFETCH(QPoint, home);
    DataFixture f(locator);
    NoTileServer no_tiles;
    auto canvas = drawn_canvas(size);
    QCOMPARE(canvas->view(), qso_map::MapView{});
    QCOMPARE(canvas->home_marker(), std::optional<QPoint>(home));
    QVERIFY(canvas->markers().isEmpty());
    QCOMPARE(canvas->shown_count(), 0);
    QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, home);
    QVERIFY(f.prompter.shown.isEmpty());
}

void TestStatsMap::click_shows_the_newer_contact_within_16_pixels()
{
    DataFixture f(QStringLiteral("JN28AH"));
    NoTileServer no_tiles;
    f.add_contact(QStringLiteral("G1OLD"), QStringLiteral("IO91WM"));
    f.add_contact({QStringLiteral("G2NEW"), QStringLiteral("Ann"), QStringLiteral("O'Neil"), QStringLiteral("London"),
                   QString(), QStringLiteral("Royaume-Uni"), QStringLiteral("IO91WM"), QStringLiteral("06/03/2025"),
                   QStringLiteral("21:10"), QStringLiteral("3"), QStringLiteral("57"), QString(),
                   QStringLiteral("%1 412.0"), QStringLiteral("None")});
    f.add_contact(QStringLiteral("F3PAR"), QStringLiteral("JN18EU"));
    auto canvas = drawn_canvas();
    const QPoint london = canvas->markers().last().at;

    QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, london + QPoint(17, 0));
    QVERIFY(f.prompter.shown.isEmpty());
    QTest::mouseClick(canvas.get(), Qt::RightButton, {}, london);
    QVERIFY(f.prompter.shown.isEmpty());
    QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, london + QPoint(0, -16));
    QCOMPARE(f.prompter.shown.size(), 1);
    QCOMPARE(f.prompter.shown.first().kind, BoxKind::Information);
    QCOMPARE(f.prompter.shown.first().title, QStringLiteral("Détail QSO"));
    QCOMPARE(f.prompter.shown.first().text,
             QStringLiteral("Indicatif : G2NEW\nNom : Ann O'Neil\nVille : London\nDépartement : \nPays : Royaume-Uni\n"
                            "Locator : IO91WM\nDate : 06/03/2025 21:10\nCanal : 3\nSignal reçu : 57\nPuissance : \n"
                            "Distance : %1 412.0 km\nAzimut : "));
}

void TestStatsMap::log_read_once_per_change_and_resizes_merged()
{
    DataFixture f(QStringLiteral("JN28AH"));
    NoTileServer no_tiles;
    f.add_contact(QStringLiteral("G1OLD"), QStringLiteral("IO91WM"));
    QsoMapCanvas canvas;
    canvas.resize(1100, 700);
    canvas.show();
    QVERIFY(QTest::qWaitForWindowExposed(&canvas));
    // First drawn once laid out.
    QTRY_VERIFY(canvas.redraws() >= 1);
    QTRY_VERIFY(canvas.has_drawing());
    QCOMPARE(canvas.rows_reads(), 1);

    // A drag-resize: many steps, a few redraws, no new read of the log.
    const int before = canvas.redraws();
    QElapsedTimer drag;
    drag.start();
    for (int i = 0; i < 30; ++i) {
        canvas.resize(800 + 10 * i, 500 + 5 * i);
        QCoreApplication::processEvents();
    }
    const qint64 dragged = drag.elapsed();
    QTRY_COMPARE(canvas.layout_size(), QSize(1090, 645));
    // At most one redraw per merging delay while dragging, and the last one after it.
    const int redraws = canvas.redraws() - before;
    QVERIFY2(redraws <= dragged / QsoMapCanvas::RESIZE_MERGE_MS + 2 && redraws < 30,
             qPrintable(QStringLiteral("%1 redraws in %2 ms").arg(redraws).arg(dragged)));
    QCOMPARE(canvas.rows_reads(), 1);

    // A change of the log: read once more at the next redraw.
    f.add_contact(QStringLiteral("F3PAR"), QStringLiteral("JN18EU"));
    canvas.forget_rows();
    canvas.refresh_qso_map_canvas();
    canvas.refresh_qso_map_canvas();
    QCOMPARE(canvas.rows_reads(), 2);
    QCOMPARE(canvas.shown_count(), 2);
}

void TestStatsMap::log_read_in_the_background_keeps_the_drawing()
{
    DataFixture f(QStringLiteral("JN28AH"));
    NoTileServer no_tiles;
    f.add_contact(QStringLiteral("G1OLD"), QStringLiteral("IO91WM"));
    QsoMapCanvas canvas;
    // The window never waits for the log: every read ends in the background.
    canvas.set_read_wait_ms(0);
    canvas.resize(1100, 700);
    canvas.show();
    QVERIFY(QTest::qWaitForWindowExposed(&canvas));
    QTRY_VERIFY(canvas.has_drawing());
    QCOMPARE(canvas.shown_count(), 1);
    QCOMPARE(canvas.rows_reads(), 1);

    // A change of the log: the drawing stays as it was while the places are read, then shows
    // the new contact.
    f.add_contact(QStringLiteral("F3PAR"), QStringLiteral("JN18EU"));
    canvas.forget_rows();
    canvas.refresh_qso_map_canvas();
    QVERIFY(canvas.reading());
    QVERIFY(canvas.has_drawing());
    QCOMPARE(canvas.shown_count(), 1);
    QTRY_COMPARE(canvas.shown_count(), 2);
    QVERIFY(!canvas.reading());
    QCOMPARE(canvas.rows_reads(), 2);

    // Changes while a read runs: the read of the older log is set aside and the map ends on
    // the log as it is.
    f.add_contact(QStringLiteral("F4NEW"), QStringLiteral("JN03TJ"));
    canvas.forget_rows();
    canvas.refresh_qso_map_canvas();
    f.add_contact(QStringLiteral("F5NEW"), QStringLiteral("JN12KQ"));
    canvas.forget_rows();
    canvas.refresh_qso_map_canvas();
    QTRY_VERIFY(!canvas.reading());
    QTRY_COMPARE(canvas.shown_count(), 4);
    QCOMPARE(canvas.markers().size(), 4);

    // The read lays the drawing out on its thread: the very drawing the window lays out.
    const auto dots = [&canvas] {
        QList<QPoint> at;
        for (const qso_map::MapMarker &m : canvas.markers())
            at << m.at;
        return at;
    };
    const QList<QPoint> laid_out_by_the_read = dots();
    QVERIFY(settle_base_map(canvas));
    const QImage painted_from_the_read = canvas.grab().toImage();
    const int reads = canvas.rows_reads();
    canvas.refresh_qso_map_canvas(); // the places kept, laid out here
    QCOMPARE(canvas.rows_reads(), reads);
    QCOMPARE(dots(), laid_out_by_the_read);
    // And painted as a canvas that reads and paints everything on the window's thread.
    QsoMapCanvas here;
    here.resize(canvas.size());
    here.show();
    QVERIFY(QTest::qWaitForWindowExposed(&here));
    QTRY_VERIFY(here.has_drawing());
    QCOMPARE(here.shown_count(), 4);
    QVERIFY(settle_base_map(here));
    QCOMPARE(here.grab().toImage(), painted_from_the_read);
    here.hide();

    // A resize while the places are read: what the read laid out for the old size is not used.
    canvas.forget_rows();
    canvas.refresh_qso_map_canvas();
    QVERIFY(canvas.reading());
    canvas.resize(600, 420);
    QTRY_VERIFY(!canvas.reading());
    QTRY_COMPARE(canvas.layout_size(), qso_map::drawing_size(QSize(600, 420)));
    const QList<QPoint> after_resize = dots();
    canvas.refresh_qso_map_canvas();
    QCOMPARE(dots(), after_resize);
    QVERIFY(after_resize != laid_out_by_the_read);

    // A log that cannot be read leaves the canvas empty once the read ends.
    QVERIFY(write_file(f.home.file(QStringLiteral("broken.db")), QByteArray(4096, 'x')));
    DB_PATH = f.home.file(QStringLiteral("broken.db"));
    canvas.forget_rows();
    canvas.refresh_qso_map_canvas();
    QTRY_VERIFY(!canvas.has_drawing());
    QVERIFY(canvas.markers().isEmpty());
}

void TestStatsMap::dots_after_a_resize_as_painted_one_by_one_data()
{
    QTest::addColumn<QSize>("first");
    QTest::addColumn<QSize>("then");
    QTest::newRow("one size") << QSize(900, 550) << QSize(900, 550);
    QTest::newRow("smaller, same halves") << QSize(960, 600) << QSize(900, 550);
    QTest::newRow("odd sizes") << QSize(901, 551) << QSize(903, 553);
    QTest::newRow("other halves") << QSize(901, 550) << QSize(900, 551);
    QTest::newRow("grown far past the first") << QSize(700, 400) << QSize(1100, 700);
}

void TestStatsMap::dots_after_a_resize_as_painted_one_by_one()
{
    // The dots are painted once and moved on a resize; the picture must be the one painting
    // every dot in its place gives, also along the edges where positions are cut toward zero.
    QFETCH(QSize, first);
    QFETCH(QSize, then);
    DataFixture f(QString{});
    NoTileServer no_tiles;
    add_crowd_over_the_edges(f);
    QsoMapCanvas canvas;
    canvas.set_tiles_enabled(false);
    canvas.resize(first);
    canvas.refresh_qso_map_canvas();
    canvas.grab();
    // Idle turns, in which the layers of the sizes a pixel larger are prepared.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    canvas.resize(then);
    canvas.refresh_qso_map_canvas();
    // Other halves of the size ask for a layer of their own, made behind the window.
    canvas.grab();
    QTRY_VERIFY(!canvas.layers_pending());
    QCOMPARE(canvas.layers_held(), 1);
    QCOMPARE(canvas.view().zoom, 5);
    const QList<qso_map::MapMarker> &m = canvas.markers();
    QVERIFY(std::any_of(m.begin(), m.end(), [](const qso_map::MapMarker &d) { return d.at.x() < 0 && d.at.x() > -8; }));
    QVERIFY(std::any_of(m.begin(), m.end(), [](const qso_map::MapMarker &d) { return d.at.y() < 0 && d.at.y() > -8; }));
    const QImage moved = canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);

    // Painted one by one, every dot in its place: the same picture.
    const int one_by_one_before = canvas.painted_one_by_one();
    canvas.set_layers_enabled(false);
    const QImage one_by_one = canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(canvas.painted_one_by_one(), one_by_one_before + 1);
    QCOMPARE(differing_pixels(moved, one_by_one), 0);

    // Until the next redraw, a canvas whose log changed shows its drawing as it was, from the
    // layer its dots are on.
    canvas.set_layers_enabled(true);
    canvas.forget_rows();
    const QImage kept = canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(canvas.painted_one_by_one(), one_by_one_before + 1);
    QCOMPARE(differing_pixels(kept, moved), 0);
}

void TestStatsMap::resizes_paint_from_the_layer_at_hand()
{
    DataFixture f(QString{});
    NoTileServer no_tiles;
    // The far corners of the view (zoom 5 around 0, 0) and a cluster of places north-east of
    // its centre, far from where the last place goes.
    f.add_contact(QStringLiteral("FAR1"), QStringLiteral("AA00AA"));
    f.add_contact(QStringLiteral("FAR2"), QStringLiteral("RR99XX"));
    for (int i = 0; i < 40; ++i)
        f.add_contact(QStringLiteral("C%1").arg(i), latlon_to_locator(1.0 + i % 8 * 0.6, 1.0 + i / 8 * 0.9, 6));
    QsoMapCanvas canvas;
    canvas.set_tiles_enabled(false);
    canvas.resize(900, 550);
    canvas.refresh_qso_map_canvas();
    canvas.grab();
    QTRY_VERIFY(!canvas.layers_pending());
    const auto exact = [&canvas] {
        const QImage from_layer = canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);
        canvas.set_layers_enabled(false);
        const QImage one_by_one = canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);
        canvas.set_layers_enabled(true);
        return differing_pixels(from_layer, one_by_one) == 0;
    };
    QVERIFY(exact());

    // The steps of a drag-resize through every pair of halves paint from the layer held, not
    // dot by dot, while the layer of each size is made behind the window; one layer is held.
    for (const QSize size : {QSize(901, 550), QSize(900, 551), QSize(901, 551), QSize(960, 600)}) {
        const int one_by_one = canvas.painted_one_by_one();
        canvas.resize(size);
        canvas.refresh_qso_map_canvas();
        canvas.grab();
        QCOMPARE(canvas.painted_one_by_one(), one_by_one);
        QTRY_VERIFY(!canvas.layers_pending());
        QCOMPARE(canvas.layers_held(), 1);
        QVERIFY2(exact(), qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
    }

    // A layer under way when the log changes is not kept: the place saved meanwhile, inside
    // the same view, is on the layer that follows.
    canvas.resize(901, 551);
    canvas.refresh_qso_map_canvas();
    canvas.grab();
    QCoreApplication::processEvents();
    QVERIFY(canvas.layers_pending());
    canvas.forget_rows();
    f.add_contact(QStringLiteral("NEW1"), latlon_to_locator(-8.0, -15.0, 6));
    canvas.refresh_qso_map_canvas();
    canvas.grab();
    QTRY_VERIFY(!canvas.layers_pending());
    QCOMPARE(canvas.layers_held(), 1);
    QVERIFY(exact());
}

void TestStatsMap::blank_canvas_when_the_log_or_cache_folder_fails()
{
    DataFixture f(QStringLiteral("JN28AH"));
    NoTileServer no_tiles;
    f.add_contact(QStringLiteral("G1OLD"), QStringLiteral("IO91WM"));
    {
        // The cache folder's place is taken by a file.
        QVERIFY(write_file(f.tile_folder(), "not a folder"));
        auto canvas = drawn_canvas();
        QVERIFY(!canvas->has_drawing());
        QVERIFY(canvas->markers().isEmpty());
        QCOMPARE(pixel(*canvas, QPoint(100, 30)), QColor(Qt::white));
        QVERIFY(QFile::remove(f.tile_folder()));
    }
    {
        QVERIFY(write_file(f.home.file(QStringLiteral("broken.db")), QByteArray(4096, 'x')));
        DB_PATH = f.home.file(QStringLiteral("broken.db"));
        auto canvas = drawn_canvas();
        QVERIFY(!canvas->has_drawing());
        QVERIFY(canvas->markers().isEmpty());
        QCOMPARE(pixel(*canvas, QPoint(100, 30)), QColor(Qt::white));
    }
    // The map was the first to meet the damaged file: the user is told, once.
    QCOMPARE(f.prompter.shown.size(), 1);
    QCOMPARE(f.prompter.shown.first().title, damaged_database_title());
}

void TestStatsMap::placeholder_without_tile_decoding()
{
    DataFixture f(QStringLiteral("JN28AH"));
    NoTileServer no_tiles;
    f.add_contact(QStringLiteral("F3PAR"), QStringLiteral("JN18EU"));
    QVERIFY(QDir(f.data_dir).rmpath(QStringLiteral("Cartes")));
    QsoMapCanvas canvas;
    canvas.resize(900, 550);
    canvas.set_tiles_enabled(false);
    canvas.refresh_qso_map_canvas();
    QVERIFY(canvas.has_drawing());
    QVERIFY(!QDir(f.tile_folder()).exists());
    const QImage shot = canvas.grab().toImage();
    QCOMPARE(shot.pixelColor(880, 530), QColor(0xee, 0xf3, 0xf8));
    QCOMPARE(canvas.markers().size(), 1);
    QCOMPARE(shot.pixelColor(canvas.markers().first().at), RED);
    QVERIFY(QsoMapCanvas::placeholder_text().startsWith(QStringLiteral("Carte QSO\nChargement OpenStreetMap impossible.\n"
                                                                       "Vérifie Internet + compilation avec ")));
}

// ---------------------------------------------------------------------------------------
// Tiles

void TestStatsMap::tiles_cached_once_and_never_asked_again()
{
    DataFixture f(QStringLiteral("JN28AH"));
    TilePeer peer(QStringLiteral("ok"));
    QVERIFY(peer.started());
    auto canvas = drawn_canvas();
    QCOMPARE(canvas->tiles().size(), 12);
    QTRY_COMPARE_WITH_TIMEOUT(f.tile_files().size(), 12, 10000);
    QTRY_COMPARE(canvas->tile_cache()->running(), 0);

    QStringList asked = peer.paths();
    std::sort(asked.begin(), asked.end());
    QStringList expected = default_view_tile_paths();
    std::sort(expected.begin(), expected.end());
    QCOMPARE(asked, expected);
    for (const QJsonObject &h : peer.headers())
        QCOMPARE(h.value(QStringLiteral("User-Agent")).toString(), QStringLiteral("Kestrane/2.2"));
    QVERIFY(f.tile_files().contains(QStringLiteral("5_14_10.png")));
    QVERIFY(f.tile_files().contains(QStringLiteral("5_17_12.png")));
    // Stored exactly as served, and painted once arrived.
    QCOMPARE(read_file(QDir(f.tile_folder()).filePath(QStringLiteral("5_15_11.png"))),
             http_get(peer.base() + QStringLiteral("/5/15/11.png")));
    QTRY_COMPARE(pixel(*canvas, QPoint(400, 300)), peer_tile_colour_at(*canvas, QPoint(400, 300)));

    // A new map (nothing in memory) and more redraws take them from the folder only.
    const int requests = peer.paths().size();
    auto again = drawn_canvas();
    QCOMPARE(again->tile_cache()->running() + again->tile_cache()->queued(), 0);
    again->refresh_qso_map_canvas();
    QCOMPARE(again->tile_cache()->running() + again->tile_cache()->queued(), 0);
    QCOMPARE(pixel(*again, QPoint(400, 300)), peer_tile_colour_at(*again, QPoint(400, 300)));
    QCOMPARE(peer.paths().size(), requests);
}

void TestStatsMap::failing_tile_shows_the_base_map_and_is_asked_again_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("server error") << "error";
    QTest::newRow("not found") << "missing";
    QTest::newRow("not an image") << "garbage";
    QTest::newRow("too slow: time-out") << "slow";
}

void TestStatsMap::failing_tile_shows_the_base_map_and_is_asked_again()
{
    QFETCH(QString, mode);
    DataFixture f(QStringLiteral("JN28AH"));
    ScopedEnv timeout("KESTRANE_TILE_TIMEOUT_MS", "300");
    TilePeer peer(mode, QStringLiteral("2"));
    QVERIFY(peer.started());
    auto canvas = drawn_canvas();
    QTRY_COMPARE_WITH_TIMEOUT(peer.paths().size(), 12, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(canvas->tile_cache()->running(), 0, 10000);
    QCOMPARE(f.tile_files(), QStringList());
    QCOMPARE(pixel(*canvas, QPoint(400, 300)), base_map_colour_at(*canvas, QPoint(400, 300)));
    QVERIFY(f.prompter.shown.isEmpty());

    canvas->refresh_qso_map_canvas();
    QTRY_COMPARE_WITH_TIMEOUT(peer.paths().size(), 24, 10000);
}

void TestStatsMap::redraw_does_not_wait_for_a_slow_server()
{
    DataFixture f(QStringLiteral("JN28AH"));
    f.add_contact(QStringLiteral("F3PAR"), QStringLiteral("JN18EU"));
    TilePeer peer(QStringLiteral("slow"), QStringLiteral("3"));
    QVERIFY(peer.started());
    QElapsedTimer t;
    t.start();
    auto canvas = drawn_canvas();
    const QImage first = canvas->grab().toImage();
    QVERIFY2(t.elapsed() < 1500, qPrintable(QString::number(t.elapsed())));
    // Markers are there before any tile.
    QCOMPARE(first.pixelColor(canvas->markers().first().at), RED);
    QTRY_COMPARE(peer.paths().size(), TileCache::MAX_RUNNING);
    QVERIFY(t.elapsed() < 2500);
    QCOMPARE(canvas->tile_cache()->running(), TileCache::MAX_RUNNING);

    // Tiles being fetched are not asked for twice.
    const int queued = canvas->tile_cache()->queued();
    canvas->refresh_qso_map_canvas();
    QCOMPARE(canvas->tile_cache()->running(), TileCache::MAX_RUNNING);
    QCOMPARE(canvas->tile_cache()->queued(), queued);

    // The first tiles arrive after the server's delay and are painted.
    const qso_map::TilePlacement first_tile = canvas->tiles().first();
    const QPoint inside = first_tile.at + QPoint(250, 250);
    QVERIFY(canvas->rect().contains(inside) && !QRect(8, 8, 203, 47).contains(inside));
    QCOMPARE(first.pixelColor(inside), base_map_colour_at(*canvas, inside));
    QTRY_COMPARE_WITH_TIMEOUT(pixel(*canvas, inside), peer_tile_colour(first_tile.column, first_tile.row), 8000);
    QVERIFY(t.elapsed() >= 2900);
}

void TestStatsMap::undecodable_cache_file_is_kept_and_not_fetched()
{
    DataFixture f(QStringLiteral("JN28AH"));
    QVERIFY(QDir().mkpath(f.tile_folder()));
    const QString bad = QDir(f.tile_folder()).filePath(QStringLiteral("5_14_11.png"));
    QVERIFY(write_file(bad, "<html>portail</html>"));
    TilePeer peer(QStringLiteral("ok"));
    QVERIFY(peer.started());
    auto canvas = drawn_canvas();
    QTRY_COMPARE_WITH_TIMEOUT(f.tile_files().size(), 12, 10000);
    QTRY_COMPARE(canvas->tile_cache()->running(), 0);
    QVERIFY(!peer.paths().contains(QStringLiteral("/5/14/11.png")));
    canvas->refresh_qso_map_canvas();
    QCOMPARE(canvas->tile_cache()->running() + canvas->tile_cache()->queued(), 0);
    QCOMPARE(read_file(bad), QByteArray("<html>portail</html>"));
    // Tile 14/11 covers x -107..148, y 209..464; its neighbour 15/11 arrived.
    QTRY_COMPARE(pixel(*canvas, QPoint(200, 300)), peer_tile_colour(15, 11));
    QCOMPARE(pixel(*canvas, QPoint(60, 300)), base_map_colour_at(*canvas, QPoint(60, 300)));
}

// ---------------------------------------------------------------------------------------
// Main window

void TestStatsMap::main_window_wiring()
{
    DataFixture f(QStringLiteral("JN28AH"));
    NoTileServer no_tiles;
    ScopedEnv cluster("KESTRANE_SUPABASE_BASE_URL", "http://127.0.0.1:9/rest/v1");
    f.add_contact(QStringLiteral("F3PAR"), QStringLiteral("JN18EU"));
    MainWindow window;
    window.resize(1200, 800);
    window.show_tab(window.stats_tab());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    StatsTab *stats = window.stats_tab();
    QCOMPARE(stats->stats()->toPlainText(), QString());

    // A save's figures come after the save, on the event loop.
    emit window.log_tab()->log_changed();
    QCOMPARE(stats->stats()->toPlainText(), QString());
    QTRY_VERIFY(stats->stats()->toPlainText().startsWith(QStringLiteral("Total QSO : 1\n")));

    // A deletion makes the next redraw read the log again.
    const int reads = stats->qso_map_canvas()->rows_reads();
    emit window.log_tab()->contacts_removed();
    stats->qso_map_canvas()->refresh_qso_map_canvas();
    QCOMPARE(stats->qso_map_canvas()->rows_reads(), reads + 1);

    // "Map QSO" writes the page and opens it.
    window.log_tab()->form().btn_map_qso()->click();
    QCOMPARE(f.desktop.opened.size(), 1);
    QVERIFY(f.desktop.opened.first().toLocalFile().startsWith(QDir(f.data_dir).filePath(QStringLiteral("Cartes/carte_qso_osm_"))));
    QVERIFY(QFile::exists(f.desktop.opened.first().toLocalFile()));
}

QTEST_MAIN(TestStatsMap)
#include "tst_stats_map.moc"
