#include "storage/record_queries.h"

#include "core/callsign.h"
#include "storage/database.h"
#include "storage/log_records.h"

#include <algorithm>

namespace kestrane {

namespace {

const char *const RECORD_COLUMNS = "id, indicatif, date_qso, heure_qso, locator, canal, distance_km";

DistanceRecord record_of(const QSqlQuery &q)
{
    DistanceRecord r;
    r.id = q.value(0).toLongLong();
    r.indicatif = clean_value(q.value(1));
    r.date_qso = clean_value(q.value(2));
    r.heure_qso = clean_value(q.value(3));
    r.locator = clean_value(q.value(4));
    r.canal = clean_value(q.value(5));
    r.distance_km = clean_value(q.value(6));
    r.km = q.value(7).toDouble();
    return r;
}

// The statement giving the longest contacts among those `where` selects, along the index whose
// leading columns it fixes. ORDER BY follows the index (distance descending, then rowid) so
// SQLite stops after `limit` rows. Prepared once, it is run for each year or channel.
QSqlQuery longest_query(DbConnection &conn, const QString &where, int limit)
{
    return conn.prepare(QStringLiteral("SELECT %1, %2 FROM contacts WHERE %3 %2 > 0 ORDER BY %2 DESC, id LIMIT %4")
                            .arg(QLatin1String(RECORD_COLUMNS), DISTANCE_EXPRESSION, where)
                            .arg(limit));
}

QList<DistanceRecord> read_longest(DbConnection &conn, QSqlQuery &query, const QVariantList &values = {})
{
    conn.run(query, values);
    QList<DistanceRecord> out;
    while (conn.next(query))
        out.append(record_of(query));
    return out;
}

// Past this many distinct values, a grouping is not walked. A log of ISO dates ("2025-03-07")
// has a few hundred year texts (month and day), read in about 16 ms at a million contacts.
constexpr int MAX_GROUPS = 1000;

// The longest contacts of the whole log, merged from the longest of each distinct value of
// `expression` and of the contacts where it is NULL. The values are walked along the index that
// `expression` leads, one look-up each, and each group is a few entries of the same index.
// Nothing when the log has more than MAX_GROUPS values.
std::optional<QList<DistanceRecord>> longest_by_groups(DbConnection &conn, const QString &expression, int limit)
{
    QSqlQuery walk = conn.exec(
        QStringLiteral("WITH RECURSIVE groups(g) AS (SELECT (SELECT %1 FROM contacts WHERE %1 IS NOT NULL ORDER BY %1 "
                       "LIMIT 1) UNION ALL SELECT (SELECT %1 FROM contacts WHERE %1 > groups.g ORDER BY %1 LIMIT 1) "
                       "FROM groups WHERE groups.g IS NOT NULL LIMIT %2) SELECT g FROM groups WHERE g IS NOT NULL")
            .arg(expression)
            .arg(MAX_GROUPS + 2));
    QVariantList values;
    while (conn.next(walk))
        values.append(walk.value(0));
    if (values.size() > MAX_GROUPS)
        return std::nullopt;

    QSqlQuery without = longest_query(conn, expression + QStringLiteral(" IS NULL AND"), limit);
    QList<DistanceRecord> out = read_longest(conn, without);
    QSqlQuery of_group = longest_query(conn, expression + QStringLiteral(" = ? AND"), limit);
    for (const QVariant &value : values)
        out += read_longest(conn, of_group, {value});
    std::stable_sort(out.begin(), out.end(), [](const DistanceRecord &a, const DistanceRecord &b) {
        return a.km != b.km ? a.km > b.km : a.id < b.id;
    });
    if (out.size() > limit)
        out.resize(limit);
    return out;
}

// The longest contacts of the whole log, without an index of their own: by year text, else by
// channel text (a log of odd dates), else the log read whole.
QList<DistanceRecord> longest_overall(DbConnection &conn, int limit)
{
    for (const QString &expression : {YEAR_EXPRESSION, QStringLiteral("canal")}) {
        if (std::optional<QList<DistanceRecord>> found = longest_by_groups(conn, expression, limit))
            return *found;
    }
    QSqlQuery whole = longest_query(conn, QString(), limit);
    return read_longest(conn, whole);
}

// The tally rows of one kind, from the kept table or, without it, from the log.
QList<TallyRow> tally(DbConnection &conn, bool ready, const char *kind)
{
    const QString source = ready ? QStringLiteral("contacts_tally") : QStringLiteral("(%1)").arg(plain_tally_query());
    QSqlQuery q = conn.exec(QStringLiteral("SELECT key, n FROM %1 WHERE kind = ? ORDER BY key").arg(source),
                            {QString::fromLatin1(kind)});
    QList<TallyRow> rows;
    while (conn.next(q))
        rows.append({q.value(0).toString(), q.value(1).toLongLong()});
    return rows;
}

bool ready(DbConnection &conn)
{
    return log_records_ready(conn);
}

} // namespace

LogRecords read_log_records(int count)
{
    DbConnection conn;
    const bool kept = ready(conn);
    LogRecords records;
    records.longest = longest_overall(conn, count);
    if (records.longest.isEmpty())
        return records;
    const QList<TallyRow> months = tally(conn, kept, "m");
    QStringList years;
    for (const TallyRow &m : months) {
        const QString year = m.key.left(4);
        if (years.isEmpty() || years.last() != year)
            years.append(year);
    }
    QSqlQuery of_year = longest_query(conn, YEAR_EXPRESSION + QStringLiteral(" = ? AND"), 1);
    for (auto y = years.crbegin(); y != years.crend(); ++y) {
        const QList<DistanceRecord> best = read_longest(conn, of_year, {*y});
        if (!best.isEmpty())
            records.by_year.append({*y, best.first()});
    }
    QList<TallyRow> channels = tally(conn, kept, "c");
    std::stable_sort(channels.begin(), channels.end(), [](const TallyRow &a, const TallyRow &b) {
        bool ok_a = false, ok_b = false;
        const int na = a.key.toInt(&ok_a), nb = b.key.toInt(&ok_b);
        if (ok_a != ok_b)
            return ok_a;
        return ok_a && na < nb;
    });
    QSqlQuery of_channel = longest_query(conn, QStringLiteral("canal = ? AND"), 1);
    for (const TallyRow &c : channels) {
        const QList<DistanceRecord> best = read_longest(conn, of_channel, {c.key});
        if (!best.isEmpty())
            records.by_channel.append({c.key, best.first()});
    }
    return records;
}

LogActivity read_log_activity()
{
    DbConnection conn;
    const bool kept = ready(conn);
    return {tally(conn, kept, "m"), tally(conn, kept, "c")};
}

WorkedSquares read_worked_squares()
{
    DbConnection conn;
    const bool kept = ready(conn);
    WorkedSquares w;
    w.squares = tally(conn, kept, "s4");
    for (const TallyRow &n : tally(conn, kept, "n")) {
        if (n.key == u"s4")
            w.square_count = n.n;
        else if (n.key == u"s6")
            w.subsquare_count = n.n;
    }
    return w;
}

QList<OriginRow> read_log_origins()
{
    DbConnection conn;
    const QString source =
        ready(conn) ? QStringLiteral("contacts_by_origin") : QStringLiteral("(%1)").arg(plain_origin_query());
    // The directory is asked only for the groups without a département of their own.
    QSqlQuery q = conn.exec(QStringLiteral("SELECT o.departement, o.indicatif, o.locator, o.n, o.first_key, o.first_id, "
                                           "(SELECT d.departement FROM indicatifs d WHERE o.departement = '' AND "
                                           "d.indicatif = o.indicatif) FROM %1 o")
                                .arg(source));
    QList<OriginRow> rows;
    while (conn.next(q)) {
        OriginRow r;
        r.departement = q.value(0).toString();
        r.indicatif = q.value(1).toString();
        r.locator = q.value(2).toString();
        r.n = q.value(3).toLongLong();
        r.first_key = q.value(4).toString();
        r.first_id = q.value(5).toLongLong();
        r.directory_departement = clean_value(q.value(6));
        rows.append(r);
    }
    return rows;
}

std::optional<ContactBrief> read_contact_brief(qint64 id)
{
    DbConnection conn;
    QSqlQuery q = conn.exec(QStringLiteral("SELECT indicatif, date_qso, heure_qso FROM contacts WHERE id = ?"), {id});
    if (!conn.next(q))
        return std::nullopt;
    return ContactBrief{clean_value(q.value(0)), clean_value(q.value(1)), clean_value(q.value(2))};
}

} // namespace kestrane
