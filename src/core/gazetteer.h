#pragma once
// The French places built into the program: every place of 500 inhabitants or more in
// GeoNames' "cities500" list (CC BY 4.0), with its department and position, found by name
// without network. QtCore only; read once from the program's resources on first use.

#include "core/locator.h"

#include <QString>
#include <optional>

namespace kestrane {

struct GazetteerPlace {
    QString name;        // as GeoNames writes it ("Châlons-en-Champagne")
    QString departement; // "51", "2A", ...
    LatLon pos;
    quint32 population = 0;
};

// The key two spellings of a place share: letter case, accents, hyphens, apostrophes and
// spacing ignored, "St"/"Ste" read as "Saint"/"Sainte", "s/" as "sur".
QString place_key(const QString &name);

// The 64-bit digest the look-up files a key under. The list is built into the program, and a
// test checks that no two of its keys share a digest.
quint64 place_key_digest(const QString &key);

// How many places the list holds, and each of them, most populous first.
qsizetype gazetteer_size();
GazetteerPlace gazetteer_place(qsizetype i);

// The place a town name designates: among the places of that name, the one in `departement`
// when given and known, else the most populous. When no place bears exactly that name, the
// name is tried without its "sur ..." part ("Thiers-sur-Thève" finds "Thiers"), and as the
// first part of a place's "sur" name ("Bar-sur" forms: "Gif" finds "Gif-sur-Yvette"). Nothing
// when the name is unknown.
std::optional<GazetteerPlace> find_place(const QString &name, const QString &departement = {});

// The 6-character locator of the place a town name designates, or empty.
QString gazetteer_locator(const QString &name, const QString &departement = {});

} // namespace kestrane
