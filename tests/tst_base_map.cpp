// The built-in base map of the in-window map: land, sea, coasts, borders and départements
// where they really are in a few views, and the canvas showing it (with its notice) where
// tiles are missing and the tiles over it once they arrive.

#include "data_fixture.h"

#include "core/france_departements.h"
#include "maps/base_map.h"
#include "maps/qso_map_canvas.h"
#include "maps/tile_cache.h"

#include <QtTest>
#include <cmath>
#include <memory>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

// Renders the built-in base map for fixed views and reads pixels back at known coordinates, first
// from the image alone and then through the canvas widget. Data rows carry a view, a position and
// the expected kind of ground; to_canvas turns the position into a pixel, so it must be given the
// same view and size as the rendering. The canvas tests use a fresh rendering as their reference
// and compare it with a grab of the widget. Whether tiles can be fetched, from a local peer or not
// at all, decides which layer the grab should show.
const QSize SIZE(900, 550);

// Adds up the differences of the three channels and ignores alpha, so the result runs from 0 to
// 765. For example (10, 20, 30) against (13, 18, 30) gives 3 + 2 + 0 = 5.
int distance(const QColor &a, QRgb b)
{
    return std::abs(a.red() - qRed(b)) + std::abs(a.green() - qGreen(b)) + std::abs(a.blue() - qBlue(b));
}

// The pixels of `image` within `radius` of `at`.
QList<QColor> around(const QImage &image, const QPoint &at, int radius)
{
    QList<QColor> out;
    // The neighbourhood is a square, not a disc: radius 2 gives 5 by 5, or 25 pixels. Positions
    // outside the image are left out, so the list is shorter near an edge and can be empty.
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (image.rect().contains(at + QPoint(dx, dy)))
                out << image.pixelColor(at + QPoint(dx, dy));
    return out;
}

// The tolerance is inclusive, so 0 asks for the exact colour. An empty list gives false.
bool any_near(const QList<QColor> &pixels, QRgb colour, int tolerance)
{
    return std::any_of(pixels.begin(), pixels.end(), [&](const QColor &c) { return distance(c, colour) <= tolerance; });
}

qso_map::MapView view(double lat, double lon, int zoom)
{
    qso_map::MapView v;
    v.lat = lat;
    v.lon = lon;
    v.zoom = zoom;
    return v;
}

} // namespace

// Lets a MapView travel through QTest::addColumn and QFETCH, which store values by metatype. It
// stands outside the anonymous namespace because the macro has to be used at global scope.
Q_DECLARE_METATYPE(qso_map::MapView)

class TestBaseMap : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs these slots in the order declared. A slot ending in _data is not a test: it
    // fills the table of rows for the slot whose name it extends.
    void data_is_built_in();
    void land_and_sea_data();
    void land_and_sea();
    void coasts_and_borders_data();
    void coasts_and_borders();
    void departement_boundaries();
    void canvas_without_tiles_shows_it_with_its_notice();
    void tiles_that_arrive_cover_it();
    void new_view_is_drawn_off_the_window_thread();
};

void TestBaseMap::data_is_built_in()
{
    QVERIFY(BaseMap::available());
}

void TestBaseMap::land_and_sea_data()
{
    QTest::addColumn<qso_map::MapView>("view");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<bool>("land");
    const auto france = view(47.0, 2.0, 5);
    const auto brittany = view(48.0, -3.0, 6);
    const auto riviera = view(43.5, 7.5, 6);
    QTest::newRow("France: Bourges") << france << 47.081 << 2.399 << true;
    // LAND is expected outside France too: the map tells land from sea, not one country from
    // another.
    QTest::newRow("France: Madrid") << france << 40.417 << -3.704 << true;
    QTest::newRow("France: Bay of Biscay") << france << 45.5 << -4.0 << false;
    QTest::newRow("France: North Sea") << france << 53.5 << 3.5 << false;
    QTest::newRow("France: Gulf of Lion") << france << 42.8 << 4.2 << false;
    QTest::newRow("Brittany: Rennes") << brittany << 48.112 << -1.675 << true;
    QTest::newRow("Brittany: Quimper") << brittany << 47.996 << -4.102 << true;
    QTest::newRow("Brittany: off Ushant") << brittany << 48.45 << -5.4 << false;
    QTest::newRow("Brittany: Channel") << brittany << 49.3 << -3.0 << false;
    QTest::newRow("Riviera: Grasse") << riviera << 43.659 << 6.923 << true;
    QTest::newRow("Riviera: Corte (Corsica)") << riviera << 42.306 << 9.150 << true;
    QTest::newRow("Riviera: between Nice and Corsica") << riviera << 43.0 << 8.0 << false;
    QTest::newRow("Riviera: Ligurian Sea") << riviera << 44.1 << 9.2 << false;
}

void TestBaseMap::land_and_sea()
{
    QFETCH(qso_map::MapView, view);
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(bool, land);
    const QImage image = BaseMap::render(view, SIZE);
    const QPoint at = qso_map::to_canvas({lat, lon}, view, SIZE.width(), SIZE.height());
    // A point off the image could leave no neighbours at all, and the loop below would then pass
    // without comparing anything.
    QVERIFY(image.rect().contains(at));
    // Everything within two pixels is the same plain land or sea.
    for (const QColor &c : around(image, at, 2))
        QCOMPARE(c.rgb(), land ? BaseMap::LAND : BaseMap::SEA);
}

void TestBaseMap::coasts_and_borders_data()
{
    QTest::addColumn<qso_map::MapView>("view");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    // True expects a border line with no sea close by; false expects a coast line with both land
    // and sea beside it.
    QTest::addColumn<bool>("border");
    const auto france = view(47.0, 2.0, 5);
    const auto east = view(47.5, 7.0, 6);
    const auto south = view(43.0, 1.0, 6);
    // Points of the coast (beaches, capes) and of land borders (crossings), from GeoNames.
    QTest::newRow("France: Biarritz beach") << france << 43.484 << -1.562 << false;
    QTest::newRow("France: Dunkirk") << france << 51.056 << 2.370 << false;
    QTest::newRow("France: Les Sables-d'Olonne") << france << 46.494 << -1.792 << false;
    QTest::newRow("France: Le Perthus (Spain)") << france << 42.464 << 2.862 << true;
    QTest::newRow("South: Hendaye bridge (Spain)") << south << 43.352 << -1.780 << true;
    QTest::newRow("South: Pas de la Case (Andorra)") << south << 42.548 << 1.730 << true;
    QTest::newRow("South: Sète") << south << 43.398 << 3.697 << false;
    QTest::newRow("East: Strasbourg-Kehl bridge") << east << 48.571 << 7.804 << true;
    QTest::newRow("East: Geneva border at Moillesulaz") << east << 46.198 << 6.200 << true;
    QTest::newRow("East: Vallorbe (Switzerland)") << east << 46.700 << 6.350 << true;
}

void TestBaseMap::coasts_and_borders()
{
    QFETCH(qso_map::MapView, view);
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(bool, border);
    const QImage image = BaseMap::render(view, SIZE);
    const QPoint at = qso_map::to_canvas({lat, lon}, view, SIZE.width(), SIZE.height());
    // The outlines are Natural Earth's 1:50m ones: within a few kilometres, 3 pixels at zoom 6.
    const QList<QColor> near = around(image, at, 3);
    if (border) {
        // The tolerance is a sum over three channels, so 60 still accepts a pixel that is 20 off
        // in each of them.
        QVERIFY2(any_near(near, BaseMap::BORDER, 60), "no border line");
        // Exact sea colour within three pixels would mean the point lies on a shore, and the line
        // found could then belong to the coast. Tolerance 0 keeps blended pixels from counting as
        // sea.
        QVERIFY(!any_near(near, BaseMap::SEA, 0));
    } else {
        QVERIFY2(any_near(near, BaseMap::COAST, 90), "no coast line");
        // A coast-coloured pixel is not enough: the 7 by 7 square must also hold plain sea and
        // plain land, which shows that the line really separates the two.
        QVERIFY(any_near(near, BaseMap::SEA, 0) && any_near(near, BaseMap::LAND, 0));
    }
}

void TestBaseMap::departement_boundaries()
{
    // Walking from Reims (Marne) to Troyes (Aube), the line between the two départements is
    // drawn where the built-in shapes change from one to the other.
    const auto v = view(48.8, 4.0, 6);
    const QImage image = BaseMap::render(v, SIZE);
    const LatLon reims{49.265, 4.029}, troyes{48.297, 4.072};
    QString last;
    int changes = 0;
    // Takes 401 samples with both ends included. The walk covers 0.968 degrees of latitude, so a
    // step is about 0.0024 degrees, or some 270 m, and the change is located to within one step.
    for (int i = 0; i <= 400; ++i) {
        const double t = i / 400.0;
        const LatLon p{reims.lat + (troyes.lat - reims.lat) * t, reims.lon + (troyes.lon - reims.lon) * t};
        const Departement *d = departement_at(p);
        // Each sample has to fall inside some département. The macro leaves the test when it does
        // not, so d is not null where its code is read below.
        QVERIFY(d);
        // The code is still empty at the first sample, so the starting département does not count
        // as a change. Here p is the first sample past the boundary.
        if (!last.isEmpty() && d->code != last) {
            ++changes;
            const QPoint at = qso_map::to_canvas(p, v, SIZE.width(), SIZE.height());
            QVERIFY2(any_near(around(image, at, 2), BaseMap::DEPARTEMENT, 40), qPrintable(last + " / " + d->code));
        }
        last = d->code;
    }
    // One change together with the final code proves that the walk goes straight from the first
    // département into the second; crossing a third one would give at least two changes.
    QCOMPARE(changes, 1);
    QCOMPARE(last, QStringLiteral("10"));
    // Deep inside a département there is no line.
    const QPoint chalons = qso_map::to_canvas({48.957, 4.365}, v, SIZE.width(), SIZE.height());
    QVERIFY(!any_near(around(image, chalons, 3), BaseMap::DEPARTEMENT, 40));
}

void TestBaseMap::canvas_without_tiles_shows_it_with_its_notice()
{
    DataFixture f(QStringLiteral("JN28AH"));
    // Set before the canvas exists, so that its tile requests go to a loopback port that is
    // expected to refuse them.
    ScopedEnv no_tiles("KESTRANE_TILE_BASE", "http://127.0.0.1:9");
    f.add_contact(QStringLiteral("F3PAR"), QStringLiteral("JN18EU"));
    f.add_contact(QStringLiteral("F1REI"), QStringLiteral("JN29FG"));
    QsoMapCanvas canvas;
    canvas.resize(SIZE);
    canvas.refresh_qso_map_canvas();
    // With nothing running and nothing queued, no late tile can alter the picture between the grab
    // and the comparison.
    QTRY_COMPARE_WITH_TIMEOUT(canvas.tile_cache()->running() + canvas.tile_cache()->queued(), 0, 10000);
    QVERIFY(settle_base_map(canvas));
    const QImage shot = canvas.grab().toImage();
    // The picture is kept only when the variable names a directory; otherwise nothing is written.
    if (const QByteArray dir = qgetenv("KESTRANE_SHOTS_DIR"); !dir.isEmpty())
        shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/offline_base_map.png"));
    QVERIFY(canvas.base_map_shown());
    const QImage base = BaseMap::render(canvas.view(), canvas.layout_size());
    // Away from the dots, the home marker, the box and the notice: the base map, pixel for pixel.
    int compared = 0;
    // The grid has 63 rows (60 to 494) and 96 columns (220 to 885), which makes 6048 samples. The
    // check for more than 5000 after the loops therefore fails if too many of them were skipped
    // near markers.
    for (int y = 60; y < 500; y += 7)
        for (int x = 220; x < 890; x += 7) {
            const QPoint p(x, y);
            const bool near_dot = std::any_of(canvas.markers().begin(), canvas.markers().end(),
                                              [&](const qso_map::MapMarker &m) { return (m.at - p).manhattanLength() < 20; });
            if (near_dot || (canvas.home_marker() && (*canvas.home_marker() - p).manhattanLength() < 20))
                continue;
            QCOMPARE(shot.pixelColor(p), base.pixelColor(p));
            ++compared;
        }
    QVERIFY(compared > 5000);
    // The dots stay where their locators are.
    for (const qso_map::MapMarker &m : canvas.markers())
        QCOMPARE(shot.pixelColor(m.at), QColor(0xff, 0x00, 0x00));
    // The notice, framed in navy, says which map is shown.
    QCOMPARE(QsoMapCanvas::offline_notice(), QStringLiteral("Fond de carte hors ligne"));
    const QRect notice = QsoMapCanvas::offline_notice_rect(canvas.layout_size().height());
    QCOMPARE(shot.pixelColor(notice.topLeft()), QColor(0x00, 0x33, 0x66));
    int dark = 0;
    // Three pixels are left out on each side so that the navy frame is not counted as text: its
    // lightness is (0 + 102) / 2 = 51, well under 128.
    for (int y = notice.top() + 3; y < notice.bottom() - 2; ++y)
        for (int x = notice.left() + 3; x < notice.right() - 2; ++x)
            dark += shot.pixelColor(x, y).lightness() < 128;
    QVERIFY2(dark > 40, "no text in the notice");
}

void TestBaseMap::tiles_that_arrive_cover_it()
{
    DataFixture f(QStringLiteral("JN28AH"));
    TilePeer peer(QStringLiteral("ok"));
    QVERIFY(peer.started());
    QsoMapCanvas canvas;
    canvas.resize(SIZE);
    canvas.refresh_qso_map_canvas();
    // Waits for one stored file per tile of the view. A stored tile may not be painted yet, so the
    // next wait repeats the grab until the pixel shows the tile's colour.
    QTRY_COMPARE_WITH_TIMEOUT(f.tile_files().size(), canvas.tiles().size(), 10000);
    QTRY_VERIFY(!canvas.base_map_shown() && canvas.grab().toImage().pixelColor(450, 300) ==
                                                 peer_tile_colour_at(canvas, QPoint(450, 300)));
    // Once every tile is there, the notice is gone: the tile is painted where it stood.
    const QImage shot = canvas.grab().toImage();
    const QRect notice = QsoMapCanvas::offline_notice_rect(canvas.layout_size().height());
    const QPoint inside = notice.center();
    QCOMPARE(shot.pixelColor(inside), peer_tile_colour_at(canvas, inside));
}

void TestBaseMap::new_view_is_drawn_off_the_window_thread()
{
    DataFixture f(QStringLiteral("JN28AH"));
    ScopedEnv no_tiles("KESTRANE_TILE_BASE", "http://127.0.0.1:9");
    QsoMapCanvas canvas;
    // The second size asks for a new base map when the canvas already has one, so the first
    // painting is tested both with and without an earlier picture.
    for (const QSize size : {SIZE, QSize(700, 480)}) {
        canvas.resize(size);
        canvas.refresh_qso_map_canvas();
        // The first painting of a view does not wait for its base map: plain sea on land.
        const QImage first = canvas.grab().toImage();
        QVERIFY(!canvas.base_map_shown());
        const QImage base = BaseMap::render(canvas.view(), canvas.layout_size());
        // A negative x means that nothing was found yet. Both loops test it, so the search stops
        // at the first point that is land in the reference and still sea in the first painting.
        QPoint land(-1, -1);
        for (int y = 80; y < size.height() - 60 && land.x() < 0; y += 11)
            for (int x = 240; x < size.width() - 20 && land.x() < 0; x += 11)
                if (base.pixel(x, y) == BaseMap::LAND && first.pixel(x, y) == BaseMap::SEA)
                    land = QPoint(x, y);
        QVERIFY2(land.x() >= 0, "the first painting already had the base map");
        // It comes in a moment.
        QTRY_VERIFY_WITH_TIMEOUT(canvas.base_map_ready(), 10000);
        // The same pixel is read again after the wait, and this grab paints the finished map.
        // Whether the map is shown is asked only after that painting.
        QCOMPARE(canvas.grab().toImage().pixel(land), BaseMap::LAND);
        QVERIFY(canvas.base_map_shown());
    }
}

// Creates a GUI application, which the widgets need. The .moc include after it is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestBaseMap)
#include "tst_base_map.moc"
