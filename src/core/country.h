#pragma once
// Country codes: a free-text country or a club callsign reduced to one of sixteen codes,
// the key of the small flag shown beside contacts and spots.

#include <QString>
#include <QStringList>

namespace kestrane {

// The sixteen codes in their fixed order: FR, BE, DE, IT, ES, CH, GB, PT, NL, LU, US, CA,
// MA, DZ, TN and WORLD, the code of everything not recognised.
const QStringList &country_codes();

// Code of a country written in French or English, a two-letter code or a division number
// ("Royaume-Uni", " pays-bas ", "ÉTATS-UNIS", "F", "14"). "WORLD" when not recognised.
QString country_code_from_country(const QString &country);

// Code of the division number that begins a club callsign ("14 FRS 128" -> FR,
// "26/FRS/001" -> GB). "WORLD" when the callsign does not begin with a digit or the
// number is not a known division.
QString country_code_from_callsign(const QString &callsign);

} // namespace kestrane
