#pragma once
// Read-only queries of the records, awards and activity of the statistics tab. They read the
// small tables and indexes of storage/log_records.h (a few hundred rows at most for a large
// log); only when those could not be built do they group the log itself. Each opens its own
// connection; failures throw DbError.

#include <QList>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

namespace kestrane {

// One contact as a distance record.
struct DistanceRecord {
    qint64 id = 0;
    QString indicatif, date_qso, heure_qso, locator, canal, distance_km;
    double km = 0;
};

// A record with what it is the record of (a year "2025" or a channel text "8").
struct KeyedRecord {
    QString key;
    DistanceRecord record;
};

// The longest contacts: of those whose distance is a number above 0, the longest first; of
// equal distances, the one logged first (smallest id) holds the record.
struct LogRecords {
    QList<DistanceRecord> longest; // the ten longest, the ODX first
    QList<KeyedRecord> by_year;    // newest year first
    QList<KeyedRecord> by_channel; // channels in number order, then other texts
};
LogRecords read_log_records(int longest = 10);

// A count under a key: a month "2025-03", a channel "8", a square "JN28".
struct TallyRow {
    QString key;
    qint64 n = 0;
};

// Contacts per month (dated dd/mm/YYYY) and per channel text, in key order.
struct LogActivity {
    QList<TallyRow> months;
    QList<TallyRow> channels;
};
LogActivity read_log_activity();

// Worked locator squares (4 characters) with their contact counts, in key order, and how many
// squares and sub-squares (6 characters) the log holds.
struct WorkedSquares {
    QList<TallyRow> squares;
    qint64 square_count = 0;
    qint64 subsquare_count = 0;
};
WorkedSquares read_worked_squares();

// The contacts grouped for the départements: by their own département text, or, without
// one, by callsign and locator together with the directory's département for that callsign.
struct OriginRow {
    QString departement;           // the contact's own text; empty when it had none
    QString indicatif;             // only without a département text
    QString locator;               // likewise
    QString directory_departement; // the directory's text for `indicatif`, if any
    qint64 n = 0;
    QString first_key; // YYYYMMDDHH:MM of the earliest contact ("~" when undated)
    qint64 first_id = 0;
};
// Calls `each` with every group, one at a time: a large log has hundreds of thousands, and
// none is kept here.
void read_log_origins(const std::function<void(const OriginRow &)> &each);

// Callsign, date and time of one contact (for the first contact of a département).
struct ContactBrief {
    QString indicatif, date_qso, heure_qso;
};
std::optional<ContactBrief> read_contact_brief(qint64 id);

} // namespace kestrane
