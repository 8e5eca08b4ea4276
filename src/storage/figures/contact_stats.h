#pragma once
// Read-only queries of the log for the statistics tab, its map and the map page. Each opens
// its own connection; failures throw DbError.

#include "core/locator.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <optional>

namespace kestrane {

class DbConnection;

// The three figures of the statistics tab.
struct LogCounts {
    qint64 total = 0;          // every contact
    qint64 distinct_calls = 0; // distinct callsigns
    qint64 with_locator = 0;   // contacts whose locator is not empty
};
LogCounts count_log();

// The places of the map: one row per locator text that gives a position, with how many
// contacts carry it and the ids of the newest and oldest of them. Newest contact first.
struct QsoMapRow {
    LatLon pos;
    qint64 newest_id = 0;
    qint64 oldest_id = 0;
    qint64 count = 0;
};
QList<QsoMapRow> get_qso_map_rows();

// The fourteen values a map shows for one contact, in this order: indicatif, prenom, nom,
// ville, departement, pays, locator, date_qso, heure_qso, canal, signal_recu, pwr,
// distance_km, azimut (each through clean_value). Nothing when the contact is gone.
std::optional<QStringList> qso_map_record(qint64 id);

// Calls `row` with the fourteen values (as above) of every contact whose locator is not
// empty, newest first, without holding the whole log in memory.
void for_each_qso_with_locator(const std::function<void(const QStringList &)> &row);

} // namespace kestrane
