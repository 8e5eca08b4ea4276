#pragma once
// Maidenhead locators, the built-in town and department tables, distance and azimuth.

#include <QString>
#include <optional>
#include <utility>

namespace kestrane {

struct LatLon {
    double lat = 0;
    double lon = 0;
    bool operator==(const LatLon &) const = default;
};

// Locator of a known town: first the built-in table of a few towns (by its normalize_text key),
// then the built-in list of French places (core/gazetteer.h, the department picking among
// namesakes); failing that, of the department number that starts `departement`
// ("10 - Aube" -> "10"). Empty when neither is known.
QString city_locator(const QString &ville, const QString &departement = QString());

// Locator of a position: 6 characters when precision >= 6, else 4. Empty when out of range.
QString latlon_to_locator(double lat, double lon, int precision = 6);
// Same, from decimal texts ("48.3"); empty when a text is not a number.
QString latlon_to_locator(const QString &lat, const QString &lon, int precision = 6);

// Centre of the locator's square (4 characters) or sub-square (6), or nothing.
std::optional<LatLon> locator_to_latlon(const QString &locator);

// Distance text ("136.6", km) and azimuth text ("297°") from loc_a to loc_b, or two empty texts.
std::pair<QString, QString> distance_azimuth(const QString &loc_a, const QString &loc_b);

} // namespace kestrane
