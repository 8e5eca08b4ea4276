// The arithmetic of the in-window map: Web Mercator, the fitted view, the tiles of a drawing,
// canvas positions, the click rule and the painting order of overlapping dots.

#include "maps/map_geometry.h"

#include <QRandomGenerator>
#include <QtTest>
#include <algorithm>
#include <numeric>
#include <random>

using namespace kestrane;
using namespace kestrane::qso_map;

// The macro specialises a Qt template, so it stands at global scope, outside the anonymous
// namespace below. It lets an optional position be a column of a data table, where an empty
// optional means that no home is known.
Q_DECLARE_METATYPE(std::optional<LatLon>)

namespace {

// Gives the centre of a locator square. The optional is dereferenced unchecked, so the locator
// must be a valid one. JN28AH, for example, gives 48.3125, 4.041667.
LatLon at(const char *locator)
{
    return *locator_to_latlon(QString::fromLatin1(locator));
}

// Feeds the points one by one into a fresh GeoBounds. An empty list returns it untouched, which is
// how the case without rows reaches the fitting rule.
GeoBounds bounds_of(const QList<LatLon> &points)
{
    GeoBounds b;
    for (const LatLon &p : points)
        b.add(p);
    return b;
}

} // namespace

// Each rule is checked as a pure calculation, with no window and no network. Most expectations are
// for a drawing of 900 x 550 pixels, so the half sizes 450 and 275 recur in the numbers: they are
// the canvas position of the view's centre.
class TestMapGeometry : public QObject {
    Q_OBJECT

private slots:
    void mercator_data();
    void mercator();
    void tile_address();
    void default_view_tiles_on_900_by_550();
    void wrapped_and_polar_tiles();
    void canvas_positions_data();
    void canvas_positions();
    void fitting_rule_data();
    void fitting_rule();
    void drawing_size_data();
    void drawing_size();
    void click_data();
    void click();
    void overlapping_dots_painted_oldest_last();
    void linear_painting_order_matches_data();
    void linear_painting_order_matches();
};

void TestMapGeometry::mercator_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    // At zoom 5 the world is 256 * 32 = 8192 pixels wide, so x = (2 + 180) / 360 * 8192 = 4141.51.
    QTest::newRow("47 N 2 E at zoom 5") << 47.0 << 2.0 << 5 << 4141.51 << 2881.34;
    QTest::newRow("origin at zoom 0") << 0.0 << 0.0 << 0 << 128.0 << 128.0;
    // Web Mercator is cut near 85.05 degrees, where the world becomes a square. Without the clamp,
    // 89.9 would give a negative y; with it, y is the upper edge, and the lower edge in the next
    // row is 16 * 256 = 4096.
    QTest::newRow("north beyond the edge is clamped") << 89.9 << -180.0 << 4 << 0.0 << 0.0;
    QTest::newRow("south beyond the edge is clamped") << -89.9 << 180.0 << 4 << 4096.0 << 4096.0;
    // The world is 512 pixels wide at zoom 1, so (270 + 180) / 360 * 512 = 640 lies 128 pixels
    // past its right edge. Wrapping is left to the choice of tiles.
    QTest::newRow("longitude not wrapped") << 0.0 << 270.0 << 1 << 640.0 << 256.0;
}

void TestMapGeometry::mercator()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(int, zoom);
    QFETCH(double, x);
    QFETCH(double, y);
    const QPointF p = mercator_pixel(lat, lon, zoom);
    QVERIFY2(qAbs(p.x() - x) < 0.01, qPrintable(QString::number(p.x(), 'f', 4)));
    // At the clamped edge the world edge is within a few hundredths of a pixel.
    QVERIFY2(qAbs(p.y() - y) < 0.05, qPrintable(QString::number(p.y(), 'f', 4)));
}

void TestMapGeometry::tile_address()
{
    // The order is zoom, column, row. Tile 16, 11 is the one under the default view's centre:
    // 4141.51 / 256 = 16.2 and 2881.34 / 256 = 11.3.
    QCOMPARE(tile_url(QStringLiteral("https://tile.openstreetmap.org"), 5, 16, 11),
             QStringLiteral("https://tile.openstreetmap.org/5/16/11.png"));
}

void TestMapGeometry::default_view_tiles_on_900_by_550()
{
    // A default view is 47 N, 2 E at zoom 5. Its left edge is at 4141.51 - 450 = 3691.51, in
    // column 14, and its right edge at 4591.51, in column 17. The top, 2881.34 - 275 = 2606.34,
    // falls in row 10 and the bottom, 3156.34, in row 12. Both ends of the range are included,
    // hence 4 * 3 = 12 tiles.
    const MapView view;
    const TileRange range = tile_range(view, 900, 550);
    QCOMPARE(range.first_column, 14);
    QCOMPARE(range.last_column, 17);
    QCOMPARE(range.first_row, 10);
    QCOMPARE(range.last_row, 12);

    const QList<TilePlacement> tiles = tiles_for_view(view, 900, 550);
    QCOMPARE(tiles.size(), 12);
    // West to east, north to south within a column; corners truncated toward zero.
    QCOMPARE(tiles.first(), (TilePlacement{5, 14, 10, QPoint(-107, -46)}));
    // Column 14 starts at 14 * 256 - 3691.51 = -107.51, which becomes -107; rounding down would
    // give -108 and shift the tile by a pixel. Row 11 starts at 2816 - 2606.34 = 209.66, giving
    // 209.
    QCOMPARE(tiles.at(1), (TilePlacement{5, 14, 11, QPoint(-107, 209)}));
    QCOMPARE(tiles.at(3), (TilePlacement{5, 15, 10, QPoint(148, -46)}));
    QCOMPARE(tiles.last(), (TilePlacement{5, 17, 12, QPoint(660, 465)}));
}

void TestMapGeometry::wrapped_and_polar_tiles()
{
    // Centred on the antimeridian at zoom 4: columns west of 0 show the eastern tiles.
    const QList<TilePlacement> east = tiles_for_view({0.0, 180.0, 4}, 900, 550);
    // The columns are collected in order of first appearance. The drawing spans pixels 3646 to
    // 4546 of a world 4096 wide, so the raw columns are 14 to 17, and 16 and 17 wrap to 0 and 1.
    QList<int> columns;
    for (const TilePlacement &t : east)
        if (!columns.contains(t.column))
            columns << t.column;
    QCOMPARE(columns, (QList<int>{14, 15, 0, 1}));
    // The wrapped column 0 lands right after column 15, where it continues the map.
    for (const TilePlacement &t : east)
        if (t.column == 0)
            QCOMPARE(t.at.x(), 450);

    // Near the north pole the rows above the world's edge are left out.
    const TileRange range = tile_range({85.0, 2.0, 4}, 900, 550);
    // The range itself may run past the world; the placements may not. Rows have no wrapping as
    // columns do, so those outside 0 to 15 are dropped at zoom 4.
    QVERIFY(range.first_row < 0);
    for (const TilePlacement &t : tiles_for_view({85.0, 2.0, 4}, 900, 550))
        QVERIFY(t.row >= 0 && t.row < 16);
}

void TestMapGeometry::canvas_positions_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("view_lat");
    QTest::addColumn<double>("view_lon");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<QPoint>("expected");
    const LatLon home = at("JN28AH");
    QTest::newRow("home JN28AH, default view") << home.lat << home.lon << 47.0 << 2.0 << 5 << QPoint(496, 230);
    QTest::newRow("view centre at the middle") << 47.0 << 2.0 << 47.0 << 2.0 << 5 << QPoint(450, 275);
    // Far side of the antimeridian from the centre: unwrapped, far off the canvas.
    QTest::newRow("across the antimeridian") << 0.0 << -179.5 << 0.0 << 179.0 << 5 << QPoint(-7707, 275);
}

void TestMapGeometry::canvas_positions()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(double, view_lat);
    QFETCH(double, view_lon);
    QFETCH(int, zoom);
    QFETCH(QPoint, expected);
    // The position is the point's Mercator pixel minus the centre's, plus half the drawing,
    // truncated toward zero. For home, 4187.97 - 4141.51 + 450 = 496.46 gives 496. Across the
    // antimeridian, 11.38 - 8169.24 + 450 = -7707.87 gives -7707, although the two points are 1.5
    // degrees apart on the globe.
    QCOMPARE(to_canvas({lat, lon}, {view_lat, view_lon, zoom}, 900, 550), expected);
}

void TestMapGeometry::fitting_rule_data()
{
    QTest::addColumn<QList<LatLon>>("rows");
    QTest::addColumn<std::optional<LatLon>>("home");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<int>("zoom");
    const std::optional<LatLon> home = at("JN28AH");
    const std::optional<LatLon> no_home;
    // A home position alone does not move the view; at least one contact is needed.
    QTest::newRow("no rows: default view") << QList<LatLon>{} << home << 47.0 << 2.0 << 5;
    QTest::newRow("one contact next door: default") << QList<LatLon>{at("JN28AI")} << home << 47.0 << 2.0 << 5;
    QTest::newRow("one contact, no home: default") << QList<LatLon>{at("JN61FV")} << no_home << 47.0 << 2.0 << 5;
    // The default view is kept when the points are close together in both directions. Here the
    // latitudes are equal, yet 0.2 degrees of longitude is enough to have the view fitted.
    QTest::newRow("span 0.2 in one direction only is fitted")
        << QList<LatLon>{LatLon{48.0, 4.0}, LatLon{48.0, 4.2}} << no_home << 48.0 << 4.1 << 6;
    // The centre is the mean of the degrees, not of the projected pixels: (48.3125 + 51.520833) /
    // 2 = 49.916667 and (4.041667 - 0.125) / 2 = 1.958333.
    QTest::newRow("London: midpoint, fits at 8, capped at 6")
        << QList<LatLon>{at("IO91WM")} << home << 49.916666666666671 << 1.9583333333333335 << 6;
    QTest::newRow("Bordeaux: fits at 5") << QList<LatLon>{at("IM58")} << home << 43.40625 << -2.4791666666666665 << 5;
    // At zoom 5 the two points are about 477 pixels apart across and 481 down. That is inside 900
    // x 550, yet zoom 4 is expected, so a fit has to leave a margin around the points.
    QTest::newRow("Finland: fits at 4") << QList<LatLon>{at("KP20")} << home << 54.40625 << 14.520833333333334 << 4;
    // The longitudes are 134.96 degrees apart, about 1535 pixels at zoom 4 against a width of 900.
    // When no zoom fits, the midpoint is kept and the zoom goes back to 5.
    QTest::newRow("Japan: too wide even at 4, zoom 5")
        << QList<LatLon>{at("PM95")} << home << 41.90625 << 71.520833333333329 << 5;
}

void TestMapGeometry::fitting_rule()
{
    QFETCH(QList<LatLon>, rows);
    QFETCH(std::optional<LatLon>, home);
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(int, zoom);
    // The bounds hold the contacts alone. Home is passed separately, because the rule has to tell
    // an empty log from one with contacts before it includes home.
    const MapView view = calculate_qso_map_view(bounds_of(rows), home, 900, 550);
    QCOMPARE(view.zoom, zoom);
    QVERIFY2(qAbs(view.lat - lat) < 1e-9, qPrintable(QString::number(view.lat, 'f', 10)));
    QVERIFY2(qAbs(view.lon - lon) < 1e-9, qPrintable(QString::number(view.lon, 'f', 10)));
}

void TestMapGeometry::drawing_size_data()
{
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<QSize>("drawing");
    QTest::newRow("large canvas as it is") << QSize(1100, 700) << QSize(1100, 700);
    QTest::newRow("small canvas laid out for 500 x 350") << QSize(320, 200) << QSize(500, 350);
    // A default QSize is -1 x -1. Like 0 x 0 it gets the standard 900 x 550, not the 500 x 350
    // minimum that a small but real canvas gets.
    QTest::newRow("size not known yet") << QSize() << QSize(900, 550);
    QTest::newRow("empty") << QSize(0, 0) << QSize(900, 550);
}

void TestMapGeometry::drawing_size()
{
    QFETCH(QSize, canvas);
    QFETCH(QSize, drawing);
    // The namespace is spelled out because the test slot of the same name hides the function
    // inside this class.
    QCOMPARE(qso_map::drawing_size(canvas), drawing);
}

void TestMapGeometry::click_data()
{
    QTest::addColumn<QList<MapMarker>>("markers");
    QTest::addColumn<QPoint>("click");
    QTest::addColumn<int>("picked"); // -1: none
    // A marker holds its canvas position, the ids of its newest and oldest contacts, and the
    // number of contacts there. The pick radius is 16 pixels, limit included, measured in a
    // straight line.
    const QList<MapMarker> one{{QPoint(100, 100), 7, 7, 1}};
    QTest::newRow("16 pixels away: picked") << one << QPoint(116, 100) << 0;
    QTest::newRow("16 pixels above: picked") << one << QPoint(100, 84) << 0;
    QTest::newRow("17 pixels away: nothing") << one << QPoint(117, 100) << -1;
    QTest::newRow("12,12 is 16.97 pixels: nothing") << one << QPoint(112, 112) << -1;
    QTest::newRow("no markers") << QList<MapMarker>{} << QPoint(0, 0) << -1;
    // The click is 3 pixels from the first place and 1 from the second. Distance comes before age,
    // so the second wins although its contact is older.
    QTest::newRow("closest wins")
        << QList<MapMarker>{{QPoint(100, 100), 9, 9, 1}, {QPoint(104, 100), 3, 3, 1}} << QPoint(103, 100) << 1;
    // Newest contact first in the list; at equal distances the newer contact is picked,
    // whichever order the places come in.
    QTest::newRow("tie: the newer contact, listed first")
        << QList<MapMarker>{{QPoint(90, 100), 9, 2, 3}, {QPoint(110, 100), 5, 5, 1}} << QPoint(100, 100) << 0;
    // Both places are 10 pixels from the click, so the newest ids decide and 9 beats 5. This place
    // also holds the oldest contact, 1, so comparing the oldest ids would pick the wrong one.
    QTest::newRow("tie: the newer contact, listed second")
        << QList<MapMarker>{{QPoint(90, 100), 5, 5, 1}, {QPoint(110, 100), 9, 1, 4}} << QPoint(100, 100) << 1;
}

void TestMapGeometry::click()
{
    QFETCH(QList<MapMarker>, markers);
    QFETCH(QPoint, click);
    QFETCH(int, picked);
    const std::optional<qsizetype> hit = marker_at(markers, click);
    QCOMPARE(hit ? int(*hit) : -1, picked);
}

void TestMapGeometry::overlapping_dots_painted_oldest_last()
{
    // Places newest first. (10,10) holds contacts 1..9, (20,10) contacts 4..8 and (30,10)
    // contact 12; two places fall on the same pixel (40,10) with contacts 2 and 11.
    const QList<MapMarker> markers{{QPoint(30, 10), 12, 12, 1},
                                   {QPoint(40, 10), 11, 11, 1},
                                   {QPoint(10, 10), 9, 1, 9},
                                   {QPoint(20, 10), 8, 4, 5},
                                   {QPoint(40, 10), 2, 2, 1}};
    // Places are painted by falling oldest id: 12, 11, 4, 2, 1. The pixel (40,10) comes up for 11
    // and again for 2; it is listed once, at the later turn, since that dot ends up on top of the
    // earlier ones.
    QCOMPARE(painting_order(markers),
             (QList<QPoint>{QPoint(30, 10), QPoint(20, 10), QPoint(40, 10), QPoint(10, 10)}));
}

void TestMapGeometry::linear_painting_order_matches_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("places");
    QTest::addColumn<int>("spread"); // dots fall on a spread x spread grid around the area
    // With 400 places on so small a grid, many share a pixel, which exercises the dropping of
    // duplicates; the sparse row has few such collisions.
    QTest::newRow("crowded") << 1u << 400 << 12;
    QTest::newRow("sparse") << 2u << 200 << 200;
    QTest::newRow("one point") << 3u << 50 << 1;
    QTest::newRow("none") << 4u << 0 << 10;
}

void TestMapGeometry::linear_painting_order_matches()
{
    // The large-log form must paint the same points in the same order as the plain one, for
    // the dots inside the area; dots outside it are left out.
    QFETCH(quint32, seed);
    QFETCH(int, places);
    QFETCH(int, spread);
    QRandomGenerator rng(seed);
    // The corner is negative so that a pixel and its offset inside the area differ. Code that used
    // the raw position as an offset would fail here.
    const QRect area(-2, -3, spread, spread);
    // Places newest first, each with a distinct oldest contact not newer than its newest.
    std::vector<qint64> ids(size_t(places) * 2);
    // The ids 1 to 2 * places are shuffled and dealt out in pairs. No id occurs twice, so neither
    // sort below has ties that could make the order ambiguous.
    std::iota(ids.begin(), ids.end(), qint64(1));
    std::shuffle(ids.begin(), ids.end(), std::mt19937(seed));
    QList<MapMarker> all;
    for (int i = 0; i < places; ++i) {
        const qint64 a = ids[size_t(2 * i)];
        const qint64 b = ids[size_t(2 * i + 1)];
        // The positions reach one pixel beyond the area on each side. With a spread of 12 the area
        // covers x from -2 to 9 and the dots fall from -3 to 10, so both the inclusion of the
        // edges and the exclusion past them are tested.
        all.append({QPoint(area.left() - 1 + rng.bounded(spread + 2), area.top() - 1 + rng.bounded(spread + 2)),
                    std::max(a, b), std::min(a, b), 1});
    }
    std::sort(all.begin(), all.end(), [](const MapMarker &x, const MapMarker &y) { return x.newest_id > y.newest_id; });

    QList<MapMarker> inside;
    // The points keep the order of the full list, outside dots included, because the indices
    // sorted below refer to both lists.
    std::vector<QPoint> points;
    for (const MapMarker &m : all) {
        points.push_back(m.at);
        if (area.contains(m.at))
            inside.append(m);
    }
    std::vector<qsizetype> oldest_first(points.size());
    std::iota(oldest_first.begin(), oldest_first.end(), qsizetype(0));
    std::sort(oldest_first.begin(), oldest_first.end(),
              [&all](qsizetype x, qsizetype y) { return all[x].oldest_id < all[y].oldest_id; });

    // The two overloads are fed differently: the first gets the unfiltered points, their indices
    // from oldest to newest and the area; the second gets markers already filtered and sorts them
    // itself.
    QCOMPARE(painting_order(points, oldest_first, area), painting_order(inside));
}

// No application object is created, so a test that needs an event loop or a window does not belong
// here.
QTEST_APPLESS_MAIN(TestMapGeometry)
#include "tst_map_geometry.moc"
