#pragma once
// Everything the records, départements, squares and activity pages show, read in one go from
// the small tables the log keeps for them (no widgets: it can be read on any thread).

#include "maps/departement_tally.h"
#include "storage/figures/record_queries.h"

#include <QHash>

namespace kestrane {

struct StatsSnapshot {
    LogRecords records;
    LogActivity activity;
    WorkedSquares squares;
    DepartementSummary departements;
    // Callsign, date and time of the first contact of each worked département, by id.
    QHash<qint64, ContactBrief> first_contacts;
};

// The département at a locator's position, from the shapes built into the program; empty
// outside metropolitan France or for a locator that does not convert.
QString departement_at_locator(const QString &locator);

// Throws DbError.
StatsSnapshot read_stats_snapshot(const LocatorDepartement &at_locator = departement_at_locator);

// "F1ABC — 05/03/2025" for the first contact of a département.
QString first_contact_text(const StatsSnapshot &s, const WorkedDepartement &d);

// The records and the département list as CSV, in the log export's form (UTF-8 with a
// byte-order mark, ";" between fields, quotes only where needed, CRLF): a heading row, then
// one row per record and per worked département, its first column saying which it is.
QByteArray stats_csv(const StatsSnapshot &s);

} // namespace kestrane
