#pragma once
// Generated data that looks like a real directory and log at any size, for the benchmarks:
// accented names, numbered first names, last names and towns spread so that a search text can
// be found in most entries, in a few thousand or in a handful ("prénom12", "ville45", "nom69"),
// callsigns in the forms users store ("14 FRS 128", "F4ABC", "14 FRS 128/P", "ON4XYZ"), and a
// log of contacts with them over ten years.

#include "storage/db/connection.h"
#include "storage/schema/indexes.h"
#include "storage/search/log_search.h"

#include <QDate>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <cmath>
#include <functional>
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

// A log of `count` contacts over ten years, oldest first, as an operator's log looks: 40 000
// stations, a few of them worked again and again, each with its own name, town, département
// and home locator (a contact in four is from one of its three portable spots, one in five
// has no locator); the sixteen
// channels with the calling channel most used; one decimal distances; a note on a third of
// them. `locator`, when given, chooses each contact's locator instead (i from 1).
inline void fill_generated_log(int count, const std::function<QString(int)> &locator = {})
{
    static const char *const FIRST[] = {
        "Jean",    "Éloïse",  "Zoé",      "Mathis",  "Anne",     "Loïc",    "Paul",    "Léa",     "François",
        "Hélène",  "Gaëlle",  "Jérôme",   "Noël",    "Cécile",   "Thierry", "Benoît",  "Maëlys",  "Agnès",
        "Stéphane", "Amélie", "Raphaël",  "Inès",    "Joël",     "Chloé",   "Frédéric", "Océane", "Théo",
        "Sébastien", "Manon", "Grégoire", "Adèle",   "Hervé",    "Clément", "Élodie",  "Bruno",   "Josée"};
    static const char *const LAST[] = {
        "Martin",  "Bernard", "Dubois",  "Thomas",   "Robert",  "Richard", "Petit",   "Durand",  "Leroy",
        "Moreau",  "Simon",   "Laurent", "Lefèvre",  "Michel",  "Garcia",  "David",   "Bertrand", "Roux",
        "Vincent", "Fournier", "Morel",  "Girard",   "André",   "Mercier", "Dupont",  "Lambert", "Bonnet",
        "François", "Martinez", "Légaré", "Bélanger", "Côté",   "Gagné",   "Pâris",   "Noël",    "Châtelain"};
    static const char *const TOWNS[] = {
        "Troyes",   "Reims",   "Saint-Étienne", "Besançon", "Paris",    "Lyon",     "Nancy",  "Dijon",
        "Châlons",  "Épernay", "Langres",       "Chaumont", "Sézanne",  "Bar-le-Duc", "Vitry", "Nogent",
        "Provins",  "Sens",    "Auxerre",       "Tonnerre", "Mâcon",    "Beaune",   "Autun",  "Vesoul",
        "Épinal",   "Metz",    "Verdun",        "Sedan",    "Rethel",   "Soissons", "Laon",   "Compiègne",
        "Meaux",    "Melun",   "Étampes",       "Chartres", "Orléans",  "Gien",     "Nevers", "Moulins"};
    static const char *const TOWN_KINDS[] = {"", "-sur-Seine", "-les-Bains"};
    static const char *const DEPARTEMENTS[] = {
        "10 - Aube",  "51 - Marne",     "52 - Haute-Marne", "89 - Yonne",   "21 - Côte-d'Or", "77 - Seine-et-Marne",
        "75 - Paris", "69 - Rhône",     "54 - Meurthe-et-Moselle", "25 - Doubs", "70 - Haute-Saône", "88 - Vosges",
        "57 - Moselle", "55 - Meuse",   "08 - Ardennes",    "02 - Aisne",   "60 - Oise",      "91 - Essonne",
        "28 - Eure-et-Loir", "45 - Loiret", "58 - Nièvre",  "03 - Allier",  "71 - Saône-et-Loire", "42 - Loire"};
    static const char *const NOTES[] = {"RAS", "Très bon signal", "QSB en fin de contact", "Portable depuis le col",
                                        "Premier contact !", "Signal faible, reçu 3/5", "Fenêtre ouverte, propagation",
                                        "Station fixe, antenne sur le toit", "Contact bref", "À recontacter"};
    constexpr int STATIONS = 40000;
    QRandomGenerator rng(1446);
    const QDate first(2015, 1, 1);
    const qint64 days = first.daysTo(QDate(2024, 12, 31));
    DbConnection conn;
    conn.begin();
    add_contacts_in_bulk(conn, [&] {
        QSqlQuery insert = conn.prepare(QStringLiteral(
            "INSERT INTO contacts (progressive, date_qso, heure_qso, indicatif, prenom, nom, ville, departement, pays, "
            "locator, canal, frequence, signal_recu, pwr, distance_km, azimut, expedition, notes, created_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        for (int i = 1; i <= count; ++i) {
            // A few stations are worked far more often than the others.
            const double u = rng.generateDouble();
            const int who = int(STATIONS * u * u * u);
            const int town = who % 120;
            const QDate date = first.addDays(qint64(i - 1) * days / std::max(count, 1));
            const QString time = QStringLiteral("%1:%2").arg(6 + int(rng.bounded(18)), 2, 10, QLatin1Char('0'))
                                     .arg(int(rng.bounded(60)), 2, 10, QLatin1Char('0'));
            const int channel = rng.bounded(3) == 0 ? 8 : 1 + int(rng.bounded(16));
            QString where;
            if (locator) {
                where = locator(i);
            } else if (rng.bounded(5) != 0) {
                const int home = rng.bounded(4) == 0 ? (who * 7 + 1 + int(rng.bounded(3))) % STATIONS : who;
                where = QStringLiteral("%1%2%3%4%5")
                            .arg(QLatin1String(home % 3 ? "JN" : "IN"))
                            .arg(home % 10)
                            .arg((home / 10) % 10)
                            .arg(QChar(u'a' + (home / 100) % 24))
                            .arg(QChar(u'a' + (home / 2400) % 24));
            }
            const double km = 0.5 + 150.0 * std::pow(rng.generateDouble(), 3) * (rng.bounded(200) == 0 ? 4 : 1);
            conn.run(insert,
                     {i, date.toString(QStringLiteral("dd/MM/yyyy")), time, generated_callsign(who),
                      QString::fromUtf8(FIRST[who % 36]), QString::fromUtf8(LAST[(who / 36) % 36]),
                      QString::fromUtf8(TOWNS[town % 40]) + QLatin1String(TOWN_KINDS[town / 40]),
                      who % 10 == 0 ? QString() : QString::fromUtf8(DEPARTEMENTS[town % 24]),
                      who % 25 == 0 ? QStringLiteral("Belgique") : QStringLiteral("France"), where,
                      QString::number(channel), QStringLiteral("%1 MHz").arg(446.00625 + 0.0125 * (channel - 1), 0, 'f', 5),
                      QString::number(50 + 2 * int(rng.bounded(5)) + 1), QStringLiteral("0.5w"), QString::number(km, 'f', 1),
                      QStringLiteral("%1°").arg(int(rng.bounded(360))),
                      rng.bounded(50) == 0 ? QStringLiteral("Sommet du Grand Ballon") : QString(),
                      rng.bounded(3) == 0 ? QString::fromUtf8(NOTES[rng.bounded(10)]) : QString(),
                      date.toString(QStringLiteral("yyyy-MM-dd ")) + time + QStringLiteral(":00")});
        }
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
