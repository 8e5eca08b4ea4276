// Callsign tidying, town and department tables, Maidenhead conversions, distance and azimuth.

#include "core/callsign.h"
#include "core/constants.h"
#include "core/locator.h"

#include <QTest>
#include <cmath>
#include <limits>

using namespace kestrane;

// Feeds the callsign, town and locator functions with tables of inputs and compares their results
// with exact expected values. Nothing is shared between the slots, so rows can be added or run
// alone. Unusable positions, locators and towns are expected to give an empty text or an empty
// optional rather than an error. The town rows also fix an order of precedence: the town table,
// then the place list, then the department.
class TestCallsignLocator : public QObject {
    Q_OBJECT
private slots:
    void normalizeCall_data();
    void normalizeCall();
    void normalizeCallNeverFails_data();
    void normalizeCallNeverFails();
    void cleanValue();
    void cityLocator_data();
    void cityLocator();
    void latlonToLocator_data();
    void latlonToLocator();
    void latlonTexts_data();
    void latlonTexts();
    void locatorToLatlon_data();
    void locatorToLatlon();
    void distanceAzimuth_data();
    void distanceAzimuth();
    void antipodesDoNotFail();
    void channelPlan();
};

void TestCallsignLocator::normalizeCall_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // Digits without a division separator are joined and split again: "12345" gives 12 and 345,
    // "1234567" gives 123 and 4567, and "12 34 56" becomes 123 and 456. Four or nine digits come
    // back unchanged. Numbers lose extra leading zeros and are padded to three digits, so "00001"
    // becomes "001", while the division keeps its own zero, as in "014".
    const QList<std::pair<const char *, const char *>> rows{
        {"14frs1", "14 FRS 001"}, {"14 frs 128", "14 FRS 128"}, {"14 F R S 1", "14 FRS 001"},
        {"14FRS00001", "14 FRS 001"}, {"014FRS1", "014 FRS 001"}, {"14-FR-12", "14 FRS 012"},
        {"14/FRS/7", "14 FRS 007"}, {"14 377", "14 FRS 377"}, {"14 - 377", "14 FRS 377"},
        {"1 2", "1 FRS 002"}, {"123 45", "123 FRS 045"}, {"12 34567", "12 FRS 34567"},
        {"12345", "12 FRS 345"}, {"123456", "123 FRS 456"}, {"1234567", "123 FRS 4567"},
        {"12 34 56", "123 FRS 456"}, {"1234", "1234"}, {"123456789", "123456789"},
        {"14 FRS 123456", "14 FRS 123456"}, {"F4KQZ", "F4KQZ"}, {"f4kqz/p", "F4KQZ P"},
        {"14 vl 377", "14 VL 377"}, {"14 FRS 12a", "14 FRS 12A"}, {"none", "NONE"},
        {"", ""}, {"   \t ", ""}, {"  14__frs--0128  ", "14 FRS 128"}, {"éric", "ÉRIC"},
        {"1000FRS1", "1000FRS1"}, {"١٤ frs ١٢٨", "١٤ FRS ١٢٨"}, {"14FRS", "14FRS"}, {"FRS14", "FRS14"},
    };
    // The input doubles as the row's name, so a failure shows it directly. For the empty input,
    // in[0] is the terminating zero and a name is supplied instead. The texts go through fromUtf8
    // because some hold accents or Arabic digits.
    for (const auto &[in, out] : rows)
        QTest::newRow(in[0] ? in : "empty") << QString::fromUtf8(in) << QString::fromUtf8(out);
}

void TestCallsignLocator::normalizeCall()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(normalize_call(input), expected);
}

void TestCallsignLocator::normalizeCallNeverFails_data()
{
    QTest::addColumn<QString>("input");
    QTest::newRow("emoji") << QStringLiteral("14 🦅 FRS 1");
    // Ten thousand digits fit no built-in integer type, so the function must cope with a number it
    // cannot convert.
    QTest::newRow("long") << QString(10000, QLatin1Char('7'));
    QTest::newRow("long-mixed") << QString(10000, QLatin1Char('-')) + QStringLiteral("f4");
    QTest::newRow("nan") << QStringLiteral("NaN");
}

void TestCallsignLocator::normalizeCallNeverFails()
{
    QFETCH(QString, input);
    // The check that follows compares the result with its own simplified form, which trims both
    // ends and collapses inner runs of blanks; equality proves that neither was left.
    const QString out = normalize_call(input);
    // The result is tidied: upper case, single spaces, no separators left.
    QCOMPARE(out, out.simplified());
    QVERIFY(!out.contains(QLatin1Char('-')) && !out.contains(QLatin1Char('/')));
}

void TestCallsignLocator::cleanValue()
{
    QCOMPARE(clean_value(QVariant()), QString());
    QCOMPARE(clean_value(QStringLiteral("none")), QString());
    QCOMPARE(clean_value(QStringLiteral("NONE")), QString());
    QCOMPARE(clean_value(QStringLiteral("None")), QString());
    // Only the exact word, in whatever case, counts as empty. Nothing is trimmed first, so a
    // leading blank makes it an ordinary value that is returned as it stands.
    QCOMPARE(clean_value(QStringLiteral(" none")), QStringLiteral(" none"));
    QCOMPARE(clean_value(QVariant(12)), QStringLiteral("12"));
    QCOMPARE(clean_value(QVariant(QStringLiteral(" Troyes "))), QStringLiteral(" Troyes "));
    QCOMPARE(clean_value(std::optional<QString>()), QString());
}

void TestCallsignLocator::cityLocator_data()
{
    QTest::addColumn<QString>("ville");
    QTest::addColumn<QString>("dept");
    QTest::addColumn<QString>("expected");
    QTest::newRow("sainte-savine") << "  SAINTE-Savine " << "" << "JN28AH";
    // Hyphens, blanks and underscores are equivalent when the town table is searched, but accents
    // are not folded: the accented spelling two rows below misses this entry and gets a different
    // locator.
    QTest::newRow("thiers hyphens") << "Thiers-sur-Theve" << "" << "JN09";
    QTest::newRow("thiers spaces") << "thiers sur theve" << "" << "JN09";
    // Not the town table's spelling: the built-in place list answers with the place itself.
    QTest::newRow("accented, from the place list") << "Thiers-sur-Thève" << "" << "JN19GD";
    QTest::newRow("noes underscores") << "les_noes_pres_troyes" << "" << "JN28AH";
    // The department alone would give JN28AH, as the next row shows, so JN28AE can only come from
    // the town.
    QTest::newRow("place list before the department") << "Bouilly" << "10 - Aube" << "JN28AE";
    QTest::newRow("unknown town, dept 10") << "Villenulle" << "10 - Aube" << "JN28AH";
    // A department that is not French: no French namesake is taken for the town.
    QTest::newRow("foreign department") << "Mons" << "Hainaut" << "";
    // Department codes are compared as text up to the first blank: "10 - Aube" yields 10, but "6"
    // is not "06", and "10-Aube" stays in one piece and matches nothing.
    QTest::newRow("dept 6 not 06") << "Villenulle" << "6" << "";
    QTest::newRow("dept without spaces") << "Villenulle" << "10-Aube" << "";
    QTest::newRow("blank dept") << "Villenulle" << "   " << "";
    QTest::newRow("dept with tab") << "" << "\t75\tParis" << "JN18EU";
    QTest::newRow("nothing") << "" << "" << "";
    QTest::newRow("town wins") << "Paris" << "10 - Aube" << "JN18EU";
}

void TestCallsignLocator::cityLocator()
{
    QFETCH(QString, ville);
    QFETCH(QString, dept);
    QFETCH(QString, expected);
    QCOMPARE(city_locator(ville, dept), expected);
}

void TestCallsignLocator::latlonToLocator_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<QString>("six");
    QTest::addColumn<QString>("four");
    // Longitude: 4.07 + 180 = 184.07, which is 9 fields of 20 degrees (J), 2 squares of 2 degrees
    // and 0 twelfths (A). Latitude: 48.3 + 90 = 138.3, which is 13 fields of 10 (N), 8 squares,
    // and 0.3 x 24 = 7.2, so H.
    QTest::newRow("troyes") << 48.3 << 4.07 << "JN28AH" << "JN28";
    QTest::newRow("paris") << 48.86 << 2.35 << "JN18EU" << "JN18";
    QTest::newRow("origin") << 0.0 << 0.0 << "JJ00AA" << "JJ00";
    QTest::newRow("south-west corner") << -90.0 << -180.0 << "AA00AA" << "AA00";
    // The upper limits are accepted and not clamped: 360 / 20 = 18 gives the letter S, one past
    // the usual last letter R.
    QTest::newRow("north-east corner") << 90.0 << 180.0 << "SS00AA" << "SS00";
    QTest::newRow("sydney") << -34.0 << 151.0 << "QF56MA" << "QF56";
    QTest::newRow("new york") << 40.7 << -74.0 << "FN30AQ" << "FN30";
    // From here on the positions are out of range or not finite, and give an empty text at each
    // precision.
    QTest::newRow("lat too high") << 90.5 << 0.0 << "" << "";
    QTest::newRow("lon too high") << 0.0 << 180.01 << "" << "";
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 0.0 << "" << "";
    QTest::newRow("infinite") << 0.0 << std::numeric_limits<double>::infinity() << "" << "";
}

void TestCallsignLocator::latlonToLocator()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(QString, six);
    QFETCH(QString, four);
    QCOMPARE(latlon_to_locator(lat, lon), six);
    QCOMPARE(latlon_to_locator(lat, lon, 4), four);
    // Asking for eight characters gives the same six: the precision stops there.
    QCOMPARE(latlon_to_locator(lat, lon, 8), six);
}

void TestCallsignLocator::latlonTexts_data()
{
    QTest::addColumn<QString>("lat");
    QTest::addColumn<QString>("lon");
    QTest::addColumn<QString>("expected");
    QTest::newRow("decimal texts") << "48.3" << "4.07" << "JN28AH";
    QTest::newRow("padded") << " 48.3 " << "4.07" << "JN28AH";
    QTest::newRow("not a number") << "abc" << "4.07" << "";
    QTest::newRow("empty") << "" << "" << "";
    // The text is a well-formed number but too large for a double, so it is refused like one that
    // cannot be read.
    QTest::newRow("overflow") << "1e400" << "0" << "";
    QTest::newRow("nan text") << "nan" << "0" << "";
    // The comma is not accepted as a decimal mark, even though this is how French users write it.
    QTest::newRow("comma decimal") << "48,3" << "4,07" << "";
}

void TestCallsignLocator::latlonTexts()
{
    QFETCH(QString, lat);
    QFETCH(QString, lon);
    QFETCH(QString, expected);
    QCOMPARE(latlon_to_locator(lat, lon), expected);
}

void TestCallsignLocator::locatorToLatlon_data()
{
    QTest::addColumn<QString>("locator");
    QTest::addColumn<bool>("found");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    // The result is the centre of the cell, not its corner: 48 + 7/24 + 1/48 = 48.3125 for the
    // latitude, and 4 + 1/24 for the longitude.
    QTest::newRow("six") << "JN28AH" << true << 48.3125 << 4.0 + 1.0 / 24;
    QTest::newRow("four") << "JN28" << true << 48.5 << 5.0;
    // A fifth character without its partner is dropped, so the answer is the centre of the whole
    // square. Characters after the sixth are ignored in the same way.
    QTest::newRow("five ignores fifth") << "JN28A" << true << 48.5 << 5.0;
    QTest::newRow("lower with space") << "jn28ah " << true << 48.3125 << 4.0 + 1.0 / 24;
    QTest::newRow("eight") << "JN28AH12" << true << 48.3125 << 4.0 + 1.0 / 24;
    QTest::newRow("too short") << "JN2" << false << 0.0 << 0.0;
    QTest::newRow("letters for digits") << "JNXX" << false << 0.0 << 0.0;
    QTest::newRow("empty") << "" << false << 0.0 << 0.0;
    QTest::newRow("emoji") << "🦅🦅12" << true << 0.0 << 0.0;
}

void TestCallsignLocator::locatorToLatlon()
{
    QFETCH(QString, locator);
    QFETCH(bool, found);
    QFETCH(double, lat);
    QFETCH(double, lon);
    const auto pos = locator_to_latlon(locator);
    QCOMPARE(pos.has_value(), found);
    // The emoji row's expected numbers are placeholders, so it is left out here and checked by
    // range below. Rows that expect nothing must not dereference pos.
    if (found && !locator.startsWith(QStringLiteral("🦅"))) {
        QCOMPARE(pos->lat, lat);
        QCOMPARE(pos->lon, lon);
    }
    if (found && locator.startsWith(QStringLiteral("🦅")))
        QVERIFY(std::isfinite(pos->lat) && pos->lat > 90); // taken by code point, out of range
}

void TestCallsignLocator::distanceAzimuth_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("distance");
    QTest::addColumn<QString>("azimuth");
    QTest::newRow("troyes-paris") << "JN28AH" << "JN18EU" << "136.6" << "297°";
    QTest::newRow("paris-troyes") << "JN18EU" << "JN28AH" << "136.6" << "116°";
    QTest::newRow("same") << "JN28AH" << "JN28AH" << "0.0" << "0°";
    // Both centres lie at 48.5 degrees north, yet the azimuth is 271 and not 270, because the
    // shortest path between them bends towards the pole.
    QTest::newRow("squares") << "JN28" << "JN18" << "147.4" << "271°";
    QTest::newRow("north") << "JN28AH" << "JN28AI" << "4.6" << "0°";
    QTest::newRow("south") << "JN28AH" << "JN27AX" << "37.1" << "180°";
    // A bearing slightly under 360 is rounded after it has been brought into range, so it reads
    // 360° and not 0°.
    QTest::newRow("just west of north") << "JN28AH" << "JO13XX" << "630.1" << "360°";
    QTest::newRow("nice") << "JN28AH" << "JN33VT" << "577.8" << "149°";
    QTest::newRow("empty target") << "JN28AH" << "" << "" << "";
    QTest::newRow("garbage source") << "hello" << "JN28AH" << "" << "";
    // Null strings mark this row for the pattern check. The rows that expect nothing use "", which
    // is empty but not null, and are compared exactly.
    QTest::newRow("far away, no grouping") << "JN28AH" << "RE78" << QString() << QString();
}

void TestCallsignLocator::distanceAzimuth()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, distance);
    QFETCH(QString, azimuth);
    const auto [d, az] = distance_azimuth(from, to);
    if (distance.isNull() && !to.isEmpty()) {
        // Long distances keep one decimal and no thousands separator.
        QVERIFY(d.contains(QRegularExpression(QStringLiteral("^[0-9]{5}\\.[0-9]$"))));
        QVERIFY(az.endsWith(QStringLiteral("°")));
        return;
    }
    QCOMPARE(d, distance);
    QCOMPARE(az, azimuth);
}

void TestCallsignLocator::antipodesDoNotFail()
{
    // Centres of two squares on opposite sides of the Earth.
    const auto [d, az] = distance_azimuth(QStringLiteral("JJ00"), QStringLiteral("AA99"));
    QVERIFY(!d.isEmpty());
    QVERIFY(!az.isEmpty());
    // JN28 is centred on 48.5, 5.0 and AE21 on -48.5, -175.0, so they are exact antipodes. The
    // distance is half the circumference: pi x 6371 km = 20015.1 once rounded, which explains the
    // upper bound.
    const auto [d2, az2] = distance_azimuth(QStringLiteral("JN28"), QStringLiteral("AE21"));
    QVERIFY(!d2.isEmpty());
    QVERIFY(d2.toDouble() > 19000 && d2.toDouble() <= 20015.1);
}

void TestCallsignLocator::channelPlan()
{
    QCOMPARE(int(PMR_CHANNELS.size()), 16);
    QCOMPARE(PMR_CHANNELS.front().first, QStringLiteral("1"));
    QCOMPARE(PMR_CHANNELS.front().second, QStringLiteral("446.00625 MHz"));
    // Channels are 12.5 kHz apart and the index is the channel number minus one: channel 8 is
    // 446.00625 + 7 x 0.0125 = 446.09375.
    QCOMPARE(PMR_CHANNELS[7].second, QStringLiteral("446.09375 MHz"));
    QCOMPARE(PMR_CHANNELS.back().first, QStringLiteral("16"));
    QCOMPARE(PMR_CHANNELS.back().second, QStringLiteral("446.19375 MHz"));
}

// No window or font is used, so a core application is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestCallsignLocator)
#include "tst_callsign_locator.moc"
