#include "storage/figures/contact_stats.h"

#include "core/callsign.h"
#include "storage/db/connection.h"
#include "storage/files/config.h"
#include "storage/db/db_health.h"
#include "storage/figures/log_figures.h"

#include <QDir>
#include <algorithm>
#if KESTRANE_HAVE_SQLITE3
#include <sqlite3.h>
#endif

#include <vector>

namespace kestrane {

namespace {

// The contact record of the map, in the order the detail box and the page read it.
const char *const RECORD_COLUMNS =
    "indicatif, prenom, nom, ville, departement, pays, locator, date_qso, heure_qso, canal, signal_recu, pwr, "
    "distance_km, azimut";
constexpr int RECORD_SIZE = 14;

QStringList record_of(const QSqlQuery &query)
{
    QStringList values;
    values.reserve(RECORD_SIZE);
    for (int c = 0; c < RECORD_SIZE; ++c)
        values.append(clean_value(query.value(c)));
    return values;
}

} // namespace

// The figures and places come from the small tables the triggers keep in step
// (storage/log_figures.h); when this SQLite could not build them, or the file is damaged (they
// may disagree with what is left, or hold the damage themselves), they are counted on the
// table itself. `locator > ''` selects the same rows as `locator <> ''` in a TEXT column (no text
// sorts below the empty one, and NULL passes neither) but lets SQLite read a range of the index.
LogCounts count_log()
{
    DbConnection conn;
    LogCounts counts;
    try {
        if (!database_damaged() && log_figures_ready(conn)) {
            QSqlQuery figures = conn.exec(QStringLiteral("SELECT total, calls, located FROM contacts_figures WHERE id = 1"));
            if (conn.next(figures)) {
                counts.total = figures.value(0).toLongLong();
                counts.distinct_calls = figures.value(1).toLongLong();
                counts.with_locator = figures.value(2).toLongLong();
            }
            return counts;
        }
    } catch (const DbError &e) {
        // Recorded as damage by the connection: counted on the table below.
        if (!is_damage_code(e.code()))
            throw;
        counts = LogCounts{};
    }
    QSqlQuery total = conn.exec(QStringLiteral("SELECT COUNT(*) FROM contacts"));
    if (conn.next(total))
        counts.total = total.value(0).toLongLong();
    QSqlQuery distinct = conn.exec(QStringLiteral("SELECT COUNT(DISTINCT indicatif) FROM contacts"));
    if (conn.next(distinct))
        counts.distinct_calls = distinct.value(0).toLongLong();
    QSqlQuery located = conn.exec(QStringLiteral("SELECT COUNT(*) FROM contacts WHERE locator > ''"));
    if (conn.next(located))
        counts.with_locator = located.value(0).toLongLong();
    return counts;
}

namespace {

const char *const PLACES_QUERY = "SELECT locator, newest_id, oldest_id, n FROM contacts_by_place";

#if KESTRANE_HAVE_SQLITE3

// A large log has a couple of hundred thousand places: they are read with SQLite's own
// interface, without a QVariant per value, on a read-only connection of their own. False when
// the places table is not there (the caller then reads the log through Qt).
bool read_places(QList<QsoMapRow> &places)
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *stmt = nullptr;
    const auto fail = [&]() {
        const QString why = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        const int code = db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM;
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        if (is_damage_code(code))
            mark_database_damaged(why);
        throw DbError(why, code);
    };
    if (sqlite3_open_v2(QDir::toNativeSeparators(DB_PATH).toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK)
        fail();
    sqlite3_busy_timeout(db, 5000);
    if (sqlite3_prepare_v2(db, PLACES_QUERY, -1, &stmt, nullptr) != SQLITE_OK) {
        // An older file, or one whose places table was dropped by hand.
        sqlite3_close(db);
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
        const auto pos = locator_to_latlon(QString::fromUtf8(text, sqlite3_column_bytes(stmt, 0)));
        if (!pos)
            continue;
        places.push_back({*pos, sqlite3_column_int64(stmt, 1), sqlite3_column_int64(stmt, 2), sqlite3_column_int64(stmt, 3)});
    }
    if (rc != SQLITE_DONE)
        fail();
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return true;
}

#else

bool read_places(QList<QsoMapRow> &)
{
    return false;
}

#endif

} // namespace

QList<QsoMapRow> get_qso_map_rows()
{
    if (DB_PATH.isEmpty())
        throw DbError(QStringLiteral("Aucun fichier de base de données n'est défini."));
    QList<QsoMapRow> places;
    bool ready = false;
    bool read = false;
    try {
        {
            DbConnection conn;
            ready = !database_damaged() && log_figures_ready(conn);
        }
        read = ready && read_places(places);
    } catch (const DbError &e) {
        // Recorded as damage where it was met: the places are read from the table below.
        if (!is_damage_code(e.code()))
            throw;
        ready = false;
    }
    if (!read) {
        places.clear();
        DbConnection conn;
        QSqlQuery query = conn.exec(
            ready ? QString::fromLatin1(PLACES_QUERY)
                  // Grouped along the locator index, without a sort in the database; sorted below.
                  : QStringLiteral("SELECT locator, MAX(id), MIN(id), COUNT(*) FROM contacts WHERE locator > '' "
                                   "GROUP BY locator"));
        while (conn.next(query)) {
            const auto pos = locator_to_latlon(query.value(0).toString());
            if (!pos)
                continue;
            places.push_back({*pos, query.value(1).toLongLong(), query.value(2).toLongLong(), query.value(3).toLongLong()});
        }
    }
    places.squeeze();
    // Newest contact first, sorted in place: a large log has hundreds of thousands of places,
    // and each contact belongs to one place, so no two have the same newest contact.
    std::sort(places.begin(), places.end(),
              [](const QsoMapRow &a, const QsoMapRow &b) { return a.newest_id > b.newest_id; });
    return places;
}

std::optional<QStringList> qso_map_record(qint64 id)
{
    DbConnection conn;
    QSqlQuery query =
        conn.exec(QStringLiteral("SELECT %1 FROM contacts WHERE id = ?").arg(QLatin1String(RECORD_COLUMNS)), {id});
    if (!conn.next(query))
        return std::nullopt;
    return record_of(query);
}

void for_each_qso_with_locator(const std::function<void(const QStringList &)> &row)
{
    DbConnection conn;
    QSqlQuery query = conn.exec(
        QStringLiteral("SELECT %1 FROM contacts WHERE locator <> '' ORDER BY id DESC").arg(QLatin1String(RECORD_COLUMNS)));
    while (conn.next(query))
        row(record_of(query));
}

} // namespace kestrane
