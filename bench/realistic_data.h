#pragma once
// Generated data that looks like a real directory and log at any size, for the benchmarks:
// accented names, numbered first names, last names and towns spread so that a search text can
// be found in most entries, in a few thousand or in a handful ("prénom12", "ville45", "nom69"),
// callsigns in the forms users store ("14 FRS 128", "F4ABC", "14 FRS 128/P", "ON4XYZ"), and a
// log of contacts with them over ten years.

#include "storage/database.h"
#include "storage/indexes.h"

#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace kestrane::bench {

inline QString generated_callsign(int i)
{
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const auto suffix = [&](int n, int shift) {
        QString s;
        for (int k = 0; k < 4; ++k) {
            s += letters.at((n + shift) % 26);
            n /= 26;
        }
        return s;
    };
    const int n = i / 4;
    switch (i % 4) {
    case 0: return QStringLiteral("%1 FRS %2").arg(1 + n % 99).arg(1 + n / 99, 3, 10, QLatin1Char('0'));
    case 1: return QStringLiteral("F%1%2").arg(i % 10).arg(suffix(n, 0));
    case 2: return QStringLiteral("%1 FRS %2/P").arg(1 + n % 99).arg(1 + n / 99, 3, 10, QLatin1Char('0'));
    default: return QStringLiteral("ON%1%2").arg(i % 10).arg(suffix(n, 7));
    }
}

inline const QStringList &generated_departements()
{
    static const QStringList d{"10 - Aube",   "75 - Paris", "51 - Marne",          "69 - Rhône",
                               "59 - Nord",   "52 - Haute-Marne", "13 - Bouches-du-Rhône", "Hainaut"};
    return d;
}

// `entries` directory entries, inserted in random order (as years of edits leave them), the
// directory's indexes built once afterwards.
inline void fill_generated_directory(int entries)
{
    QRandomGenerator rng(446);
    std::vector<int> order(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i)
        order[size_t(i)] = i;
    for (int i = entries - 1; i > 0; --i)
        std::swap(order[size_t(i)], order[size_t(rng.bounded(i + 1))]);
    DbConnection conn;
    conn.begin();
    load_directory_in_bulk(conn, [&] {
        QSqlQuery insert = conn.prepare(QStringLiteral(
            "INSERT OR IGNORE INTO indicatifs (id_dmr, indicatif, prenom, nom, ville, departement, pays, locator) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        for (const int i : order)
            conn.run(insert, {QString::number(2080000 + i), generated_callsign(i),
                              QStringLiteral("prénom%1").arg(rng.bounded(50000)), QStringLiteral("nom%1").arg(rng.bounded(10000)),
                              QStringLiteral("ville%1").arg(rng.bounded(120)),
                              generated_departements().at(int(rng.bounded(generated_departements().size()))),
                              QStringLiteral("France"), QString()});
    });
    conn.commit();
}

// Search texts spread over frequencies in the generated directory, most frequent first.
inline const QStringList &generated_search_texts()
{
    static const QStringList texts{"nom1",     "ville4",   "208",        "FRS",      "ville",    "rén",
                                   "prénom12", "nom69",    "ville45",    "ON5",      "prénom49", "14 frs 12",
                                   "14frs128", "prénom4321", "prénom1234", "2081234", "F4AB",    "troyes"};
    return texts;
}

} // namespace kestrane::bench
