/*
 * Turns town names, departments and positions into Maidenhead locators, and locators back into
 * positions for distance and azimuth. A town is looked up in a small written table, then in the
 * gazetteer, then by department, and the first hit wins. Distances start from two locators, so
 * they run between the centres of squares and not between exact places. The tables are built on
 * first use and only read afterwards.
 */
#include "core/locator.h"

#include "core/callsign.h"
#include "core/gazetteer.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace kestrane {

namespace {

// Keys that tidy to the same text share one entry, and QHash has no fixed order to say which is
// inserted last, so such spellings must carry the same locator.
const QHash<QString, QString> &city_table()
{
    static const QHash<QString, QString> raw{
        {QStringLiteral("troyes"), QStringLiteral("JN28AH")},
        {QStringLiteral("les-noes-pres-troyes"), QStringLiteral("JN28AH")},
        {QStringLiteral("les noes pres troyes"), QStringLiteral("JN28AH")},
        {QStringLiteral("sainte savine"), QStringLiteral("JN28AH")},
        {QStringLiteral("kembs loechle"), QStringLiteral("JN37")},
        {QStringLiteral("thiers-sur-theve"), QStringLiteral("JN09")},
        {QStringLiteral("wattrelos"), QStringLiteral("JO10LO")},
        {QStringLiteral("paris"), QStringLiteral("JN18EU")},
        {QStringLiteral("nice"), QStringLiteral("JN33VT")},
        {QStringLiteral("marseille"), QStringLiteral("JN23VF")},
        {QStringLiteral("lyon"), QStringLiteral("JN25KU")},
        {QStringLiteral("toulouse"), QStringLiteral("JN03QL")},
        {QStringLiteral("bordeaux"), QStringLiteral("IN94TS")},
        {QStringLiteral("nantes"), QStringLiteral("IN97XF")},
        {QStringLiteral("lille"), QStringLiteral("JO10LO")},
        {QStringLiteral("strasbourg"), QStringLiteral("JN38VN")},
        {QStringLiteral("rennes"), QStringLiteral("IN98FD")},
        {QStringLiteral("dijon"), QStringLiteral("JN27MJ")},
    };
    // Keys match when both sides are tidied the same way, so the table is indexed by
    // the tidied form of each written key.
    static const QHash<QString, QString> keyed = [] {
        QHash<QString, QString> out;
        for (auto it = raw.cbegin(); it != raw.cend(); ++it)
            out.insert(normalize_text(it.key()), it.value());
        return out;
    }();
    return keyed;
}

// The key is text, so the leading zero counts: "06" is found and "6" is not.
const QHash<QString, QString> &dept_table()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("10"), QStringLiteral("JN28AH")}, {QStringLiteral("06"), QStringLiteral("JN33VT")},
        {QStringLiteral("75"), QStringLiteral("JN18EU")}, {QStringLiteral("13"), QStringLiteral("JN23VF")},
        {QStringLiteral("69"), QStringLiteral("JN25KU")}, {QStringLiteral("31"), QStringLiteral("JN03QL")},
        {QStringLiteral("33"), QStringLiteral("IN94TS")}, {QStringLiteral("44"), QStringLiteral("IN97XF")},
        {QStringLiteral("59"), QStringLiteral("JO10LO")}, {QStringLiteral("60"), QStringLiteral("JN09")},
        {QStringLiteral("67"), QStringLiteral("JN38VN")}, {QStringLiteral("35"), QStringLiteral("IN98FD")},
        {QStringLiteral("21"), QStringLiteral("JN27MJ")},
    };
    return table;
}

// Steps count from 0 for A, so 9 gives J and 13 gives N.
QChar letter(double steps)
{
    return QChar(char16_t(u'A' + int(steps)));
}

} // namespace

// A name in the small table wins whatever the department says; the department matters only from
// the gazetteer onwards.
QString city_locator(const QString &ville, const QString &departement)
{
    const QString key = normalize_text(ville);
    if (const auto it = city_table().constFind(key); it != city_table().cend())
        return it.value();
    // Then every French place of 500 inhabitants or more, built into the program.
    if (const QString found = gazetteer_locator(ville, departement); !found.isEmpty())
        return found;
    const QString dept = departement.trimmed();
    if (dept.isEmpty())
        return {};
    // The number must be followed by a space: "10 - Aube" gives "10", while "10-Aube" stays whole
    // and finds nothing. An unknown token gives an empty text.
    const QString token = dept.simplified().section(QLatin1Char(' '), 0, 0);
    return dept_table().value(token);
}

QString latlon_to_locator(double lat, double lon, int precision)
{
    // Written as a negated "in range" test so that NaN, which fails every comparison, is refused
    // too.
    if (!(lat >= -90 && lat <= 90 && lon >= -180 && lon <= 180))
        return {};
    // Shifted to count from zero at the south-west corner of the map. For 48.3 north, 4.08 east, x
    // is 184.08 and y is 138.3: fields 9 and 13 give JN, the remainders 4.08 and 8.3 give 28, and
    // the last 0.08 and 0.3 give AH.
    double x = lon + 180;
    double y = lat + 90;
    QString out;
    out += letter(std::floor(x / 20));
    out += letter(std::floor(y / 10));
    x = std::fmod(x, 20);
    y = std::fmod(y, 10);
    out += QChar(char16_t(u'0' + int(std::floor(x / 2))));
    out += QChar(char16_t(u'0' + int(std::floor(y))));
    if (precision >= 6) {
        x = std::fmod(x, 2);
        y = std::fmod(y, 1);
        const double c12 = 1.0 / 12;
        const double c24 = 1.0 / 24;
        out += letter(std::floor(x / c12));
        out += letter(std::floor(y / c24));
    }
    return out.toUpper();
}

QString latlon_to_locator(const QString &lat, const QString &lon, int precision)
{
    bool ok_lat = false;
    bool ok_lon = false;
    const double la = lat.trimmed().toDouble(&ok_lat);
    const double lo = lon.trimmed().toDouble(&ok_lon);
    if (!ok_lat || !ok_lon)
        return {};
    return latlon_to_locator(la, lo, precision);
}

namespace {

// The position of a locator already trimmed and in capitals, one code point per entry.
std::optional<LatLon> latlon_of(const uint *c, qsizetype size)
{
    // This test must come before any read of `c`, since an empty locator arrives with nothing
    // written there.
    if (size < 4)
        return std::nullopt;
    const auto is_digit = [](uint ch) { return ch >= '0' && ch <= '9'; };
    if (!is_digit(c[2]) || !is_digit(c[3]))
        return std::nullopt;
    // Signed, so a character below 'A' gives a negative step instead of a huge one.
    const auto code = [](uint ch) { return double(qint64(ch) - qint64('A')); };
    double lon = code(c[0]) * 20 - 180 + double(c[2] - '0') * 2;
    double lat = code(c[1]) * 10 - 90 + double(c[3] - '0');
    // A fifth character without a sixth is ignored, and so is anything after the sixth.
    if (size >= 6) {
        // The last terms are half a sub-square, moving the position from its south-west corner to
        // its centre.
        lon += code(c[4]) * (1.0 / 12) + 1.0 / 24;
        lat += code(c[5]) * (1.0 / 24) + 1.0 / 48;
    } else {
        // Half a square in each direction: JN18 gives 180 - 180 + 2 + 1 = 3 east and 130 - 90 + 8
        // + 0.5 = 48.5 north.
        lon += 1;
        lat += 0.5;
    }
    return LatLon{lat, lon};
}

} // namespace

std::optional<LatLon> locator_to_latlon(const QString &locator)
{
    // Stored locators are nearly always a few ASCII letters and digits without spaces around
    // them: those are read in place (the map converts every place of the log at each redraw).
    constexpr qsizetype SHORT = 16;
    if (locator.size() <= SHORT) {
        uint plain[SHORT];
        bool ascii = true;
        for (qsizetype i = 0; i < locator.size() && ascii; ++i) {
            const char16_t ch = locator.at(i).unicode();
            // A space or a character beyond ASCII sends the whole text to the slower route below,
            // which trims and capitalises it in full. Both routes must give the same position for
            // the same locator.
            ascii = ch > u' ' && ch < 0x80;
            plain[i] = ch >= u'a' && ch <= u'z' ? uint(ch - (u'a' - u'A')) : uint(ch);
        }
        if (ascii)
            return latlon_of(plain, locator.size());
    }
    // UCS-4 gives one entry per character, so one stored as a surrogate pair counts once in the
    // size.
    const QList<uint> c = locator.trimmed().toUpper().toUcs4();
    return latlon_of(c.constData(), c.size());
}

std::pair<QString, QString> distance_azimuth(const QString &loc_a, const QString &loc_b)
{
    const auto a = locator_to_latlon(loc_a);
    const auto b = locator_to_latlon(loc_b);
    if (!a || !b)
        return {};
    constexpr double to_rad = std::numbers::pi / 180.0;
    const double lat1 = a->lat * to_rad;
    const double lon1 = a->lon * to_rad;
    const double lat2 = b->lat * to_rad;
    const double lon2 = b->lon * to_rad;
    const double dlat = lat2 - lat1;
    const double dlon = lon2 - lon1;
    // Haversine formula: h is the squared sine of half the angle between the two points as seen
    // from the Earth's centre.
    double h = std::pow(std::sin(dlat / 2), 2) + std::cos(lat1) * std::cos(lat2) * std::pow(std::sin(dlon / 2), 2);
    // Antipodal points can push h a hair above 1 through rounding.
    h = std::clamp(h, 0.0, 1.0);
    // 12742 km is twice the mean Earth radius of 6371 km, which makes up for the half angle. One
    // degree along a meridian comes to about 111.2 km.
    const double distance = 12742 * std::atan2(std::sqrt(h), std::sqrt(1 - h));
    const double y = std::sin(dlon) * std::cos(lat2);
    const double x = std::cos(lat1) * std::sin(lat2) - std::sin(lat1) * std::cos(lat2) * std::cos(dlon);
    // atan2 gives -180 to 180, clockwise from north. Adding 360 before the remainder brings that
    // to a compass bearing: -63 becomes 297.
    const double azimuth = std::fmod(std::atan2(y, x) / to_rad + 360, 360);
    if (!std::isfinite(distance) || !std::isfinite(azimuth))
        return {};

    // printf rounds the exact binary value, ties to even, like the rest of the log's figures.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", distance);
    const long long degrees = std::llrint(azimuth);
    return {QString::fromLatin1(buf), QString::number(degrees) + QStringLiteral("°")};
}

} // namespace kestrane
