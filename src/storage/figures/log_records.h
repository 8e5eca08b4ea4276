#pragma once
// What the records, awards and activity of the statistics tab read, kept small so that a
// refresh never walks the log:
//   - `contacts_tally` (kind, key, n): contacts per month ('m', "2025-03", from dd/mm/YYYY),
//     per channel text ('c'), per 4-character locator square ('s4', "JN28") and per
//     6-character sub-square ('s6', "JN28AH"), upper-cased; and, under kind 'n', how many keys
//     each square kind has (key 's4' or 's6');
//   - `contacts_by_origin` (departement, indicatif, locator, n, first_key, first_id): contacts
//     grouped by their département text; those without one are grouped by callsign and
//     locator instead, so the directory and the locator can tell their département later.
//     first_id is the earliest of them by date and time (first_key), then by id;
//   - indexes that give the longest contacts per channel and per year at once (overall: the
//     longest of each year, merged), and the earliest contact of a département.
// All are kept by triggers on `contacts` and built again in one pass from it when a part is
// missing.

#include <QString>

namespace kestrane {

class DbConnection;

// Creates whatever is missing, inside the caller's transaction, filling it from the contacts
// already stored. False when this SQLite cannot build it: that part alone is undone, and the
// readers then group `contacts` itself.
bool ensure_log_records(DbConnection &conn);

// Drops the tables and their triggers, inside the caller's transaction. The indexes stay unless
// asked for (SQLite keeps them right by itself).
void drop_log_records(DbConnection &conn, bool with_indexes = false);

// True when every table, trigger and index is there.
bool log_records_ready(DbConnection &conn);

// The distance of a contact as a number, as the indexes hold it (0 when it is not a number).
inline const QString DISTANCE_EXPRESSION = QStringLiteral("CAST(distance_km AS REAL)");
// The year of a contact's dd/mm/YYYY date.
inline const QString YEAR_EXPRESSION = QStringLiteral("substr(date_qso, 7, 4)");

// Statements giving the same rows as the two tables, grouped on `contacts` itself (used when
// the tables cannot be built).
QString plain_tally_query();
QString plain_origin_query();

} // namespace kestrane
