#include "storage/contact_stats.h"

#include "core/callsign.h"
#include "core/id_order.h"
#include "storage/database.h"
#include "storage/log_figures.h"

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
// (storage/log_figures.h); only when this SQLite could not build them are they counted on the
// table itself. `locator > ''` selects the same rows as `locator <> ''` in a TEXT column (no text
// sorts below the empty one, and NULL passes neither) but lets SQLite read a range of the index.
LogCounts count_log()
{
    DbConnection conn;
    LogCounts counts;
    if (log_figures_ready(conn)) {
        QSqlQuery figures = conn.exec(QStringLiteral("SELECT total, calls, located FROM contacts_figures WHERE id = 1"));
        if (conn.next(figures)) {
            counts.total = figures.value(0).toLongLong();
            counts.distinct_calls = figures.value(1).toLongLong();
            counts.with_locator = figures.value(2).toLongLong();
        }
        return counts;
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

QList<QsoMapRow> get_qso_map_rows()
{
    DbConnection conn;
    QSqlQuery query = conn.exec(
        log_figures_ready(conn)
            ? QStringLiteral("SELECT locator, newest_id, oldest_id, n FROM contacts_by_place")
            // Grouped along the locator index, without a sort in the database; sorted below.
            : QStringLiteral("SELECT locator, MAX(id), MIN(id), COUNT(*) FROM contacts WHERE locator > '' GROUP BY locator"));
    std::vector<QsoMapRow> places;
    std::vector<qint64> newest;
    while (conn.next(query)) {
        const auto pos = locator_to_latlon(query.value(0).toString());
        if (!pos)
            continue;
        places.push_back({*pos, query.value(1).toLongLong(), query.value(2).toLongLong(), query.value(3).toLongLong()});
        newest.push_back(places.back().newest_id);
    }
    const std::vector<qsizetype> order = ascending_order(newest);
    QList<QsoMapRow> rows;
    rows.reserve(qsizetype(order.size()));
    for (auto i = order.rbegin(); i != order.rend(); ++i)
        rows.append(places[size_t(*i)]);
    return rows;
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
