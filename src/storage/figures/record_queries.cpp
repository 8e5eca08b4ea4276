#include "storage/figures/record_queries.h"

#include "core/callsign.h"
#include "storage/db/connection.h"
#include "storage/figures/log_records.h"

#include <QHash>

#include <algorithm>
#include <optional>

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
// SQLite stops after `limit` rows. Prepared once, it is run for each (year, channel) group.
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

// The best contacts of a log, gathered from candidates offered in any order: the `limit`
// longest overall, and the longest of each year text and of each channel text.
class RecordsGatherer {
public:
    explicit RecordsGatherer(int limit) : limit_(limit) {}

    // `year` and `canal` are the contact's year text and channel text as stored (null for NULL).
    void offer(const DistanceRecord &r, const QVariant &year, const QVariant &canal)
    {
        const auto at = std::upper_bound(longest_.begin(), longest_.end(), r, before);
        if (at - longest_.begin() < limit_) {
            longest_.insert(at, r);
            if (longest_.size() > limit_)
                longest_.removeLast();
        }
        keep_best(by_year_, year, r);
        keep_best(by_channel_, canal, r);
    }

    const QList<DistanceRecord> &longest() const { return longest_; }
    const DistanceRecord *best_of_year(const QString &year) const { return best(by_year_, year); }
    const DistanceRecord *best_of_channel(const QString &canal) const { return best(by_channel_, canal); }

private:
    // Longer first; of equal distances, the one logged first.
    static bool before(const DistanceRecord &a, const DistanceRecord &b)
    {
        return a.km != b.km ? a.km > b.km : a.id < b.id;
    }
    static void keep_best(QHash<QString, DistanceRecord> &bests, const QVariant &key, const DistanceRecord &r)
    {
        if (key.isNull())
            return;
        const auto found = bests.find(key.toString());
        if (found == bests.end())
            bests.insert(key.toString(), r);
        else if (before(r, *found))
            *found = r;
    }
    static const DistanceRecord *best(const QHash<QString, DistanceRecord> &bests, const QString &key)
    {
        const auto found = bests.constFind(key);
        return found == bests.constEnd() ? nullptr : &*found;
    }

    int limit_;
    QList<DistanceRecord> longest_;
    QHash<QString, DistanceRecord> by_year_, by_channel_;
};

// Past this many (year text, channel text) pairs, the groups are not walked. A normal log has
// a dozen years and the sixteen channels.
constexpr int MAX_GROUPS = 4000;

// A year text and a channel text that contacts share; null stands for NULL.
struct RecordGroup {
    QVariant year, canal;
};

// The first value of `query` run with `values`: nothing when it has no row, a null value
// for NULL.
std::optional<QVariant> first_value(DbConnection &conn, QSqlQuery &query, const QVariantList &values)
{
    conn.run(query, values);
    std::optional<QVariant> value;
    if (conn.next(query))
        value = query.value(0);
    query.finish();
    return value;
}

// Every (year text, channel text) pair of the log in index order, each found by one look-up
// along contacts_year_channel_distance. Nothing when there are more than MAX_GROUPS.
std::optional<QList<RecordGroup>> record_groups(DbConnection &conn)
{
    const QString year = YEAR_EXPRESSION;
    QSqlQuery first_year = conn.prepare(QStringLiteral("SELECT %1 FROM contacts ORDER BY %1 LIMIT 1").arg(year));
    QSqlQuery year_after = conn.prepare(QStringLiteral("SELECT %1 FROM contacts WHERE %1 > ? ORDER BY %1 LIMIT 1").arg(year));
    QSqlQuery year_after_null =
        conn.prepare(QStringLiteral("SELECT %1 FROM contacts WHERE %1 IS NOT NULL ORDER BY %1 LIMIT 1").arg(year));
    QSqlQuery first_canal =
        conn.prepare(QStringLiteral("SELECT canal FROM contacts WHERE %1 IS ? ORDER BY canal LIMIT 1").arg(year));
    QSqlQuery canal_after =
        conn.prepare(QStringLiteral("SELECT canal FROM contacts WHERE %1 IS ? AND canal > ? ORDER BY canal LIMIT 1").arg(year));
    QSqlQuery canal_after_null = conn.prepare(
        QStringLiteral("SELECT canal FROM contacts WHERE %1 IS ? AND canal IS NOT NULL ORDER BY canal LIMIT 1").arg(year));

    QList<RecordGroup> groups;
    std::optional<QVariant> y = first_value(conn, first_year, {});
    while (y) {
        std::optional<QVariant> c = first_value(conn, first_canal, {*y});
        while (c) {
            if (groups.size() == MAX_GROUPS)
                return std::nullopt;
            groups.append({*y, *c});
            c = c->isNull() ? first_value(conn, canal_after_null, {*y}) : first_value(conn, canal_after, {*y, *c});
        }
        y = y->isNull() ? first_value(conn, year_after_null, {}) : first_value(conn, year_after, {*y});
    }
    return groups;
}

// The records of the log: the longest contacts of each (year, channel) group are the first
// entries of its part of the index. A log of more groups than that is read whole, once.
RecordsGatherer gather_records(DbConnection &conn, int limit)
{
    RecordsGatherer gathered(limit);
    if (const std::optional<QList<RecordGroup>> groups = record_groups(conn)) {
        QSqlQuery of_group =
            longest_query(conn, QStringLiteral("%1 IS ? AND canal IS ? AND").arg(YEAR_EXPRESSION), limit);
        for (const RecordGroup &g : *groups) {
            for (const DistanceRecord &r : read_longest(conn, of_group, {g.year, g.canal}))
                gathered.offer(r, g.year, g.canal);
        }
        return gathered;
    }
    QSqlQuery whole = conn.exec(QStringLiteral("SELECT %1, %2, %3, canal FROM contacts WHERE %2 > 0")
                                    .arg(QLatin1String(RECORD_COLUMNS), DISTANCE_EXPRESSION, YEAR_EXPRESSION));
    while (conn.next(whole))
        gathered.offer(record_of(whole), whole.value(8), whole.value(9));
    return gathered;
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
    const RecordsGatherer gathered = gather_records(conn, count);
    records.longest = gathered.longest();
    if (records.longest.isEmpty())
        return records;
    const QList<TallyRow> months = tally(conn, kept, "m");
    QStringList years;
    for (const TallyRow &m : months) {
        const QString year = m.key.left(4);
        if (years.isEmpty() || years.last() != year)
            years.append(year);
    }
    for (auto y = years.crbegin(); y != years.crend(); ++y) {
        if (const DistanceRecord *best = gathered.best_of_year(*y))
            records.by_year.append({*y, *best});
    }
    QList<TallyRow> channels = tally(conn, kept, "c");
    std::stable_sort(channels.begin(), channels.end(), [](const TallyRow &a, const TallyRow &b) {
        bool ok_a = false, ok_b = false;
        const int na = a.key.toInt(&ok_a), nb = b.key.toInt(&ok_b);
        if (ok_a != ok_b)
            return ok_a;
        return ok_a && na < nb;
    });
    for (const TallyRow &c : channels) {
        if (const DistanceRecord *best = gathered.best_of_channel(c.key))
            records.by_channel.append({c.key, *best});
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

void read_log_origins(const std::function<void(const OriginRow &)> &each)
{
    DbConnection conn;
    const QString source =
        ready(conn) ? QStringLiteral("contacts_by_origin") : QStringLiteral("(%1)").arg(plain_origin_query());
    // The directory is asked only for the groups without a département of their own.
    QSqlQuery q = conn.exec(QStringLiteral("SELECT o.departement, o.indicatif, o.locator, o.n, o.first_key, o.first_id, "
                                           "(SELECT d.departement FROM indicatifs d WHERE o.departement = '' AND "
                                           "d.indicatif = o.indicatif) FROM %1 o")
                                .arg(source));
    OriginRow r;
    while (conn.next(q)) {
        r.departement = q.value(0).toString();
        r.indicatif = q.value(1).toString();
        r.locator = q.value(2).toString();
        r.n = q.value(3).toLongLong();
        r.first_key = q.value(4).toString();
        r.first_id = q.value(5).toLongLong();
        r.directory_departement = clean_value(q.value(6));
        each(r);
    }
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
