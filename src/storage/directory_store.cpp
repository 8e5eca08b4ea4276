#include "storage/directory_store.h"

#include "storage/db_health.h"

#include "core/callsign.h"
#include "storage/database.h"
#include "storage/indexes.h"

#include <optional>

namespace kestrane {

namespace {

const QString SELECT_ENTRIES =
    QStringLiteral("SELECT id_dmr, indicatif, prenom, nom, ville, departement, pays, locator FROM indicatifs ");

// The exact terms of the search, bound with pattern_values().
const QString TERMS = QStringLiteral(
    "(indicatif LIKE ? OR indicatif LIKE ? OR REPLACE(indicatif, ' ', '') LIKE ? OR prenom LIKE ? "
    "OR nom LIKE ? OR ville LIKE ? OR departement LIKE ? OR id_dmr LIKE ?)");

// The search index answers when it finds at most this many candidates; they are then checked
// and sorted. A text found in more entries is one the first entries in callsign order match
// often, so walking the callsign index finds the first page sooner.
constexpr int MOST_CANDIDATES = 4000;
// How far in callsign order that walk goes before the search turns to the search index, or to
// the plain statement, after all.
constexpr int WALK_ROWS = 10000;
constexpr int PROBE_ROWS = 2000;
// Each pattern asks the search index for at most this many characters of its longest literal
// run: a prefix of the run still finds every entry that holds the whole run.
constexpr qsizetype LONGEST_PHRASE = 64;

struct Patterns {
    QString raw, normalised, compact;
};

Patterns patterns_for(const QString &text)
{
    // The text as typed, the text as a stored callsign ("14frs12" -> "14 FRS 012"), and the
    // text without spaces or dashes against callsigns without spaces.
    QString compact = text.toUpper();
    compact.remove(QLatin1Char(' '));
    compact.remove(QLatin1Char('-'));
    const QString percent = QStringLiteral("%");
    return {percent + text + percent, percent + normalize_call(text) + percent, percent + compact + percent};
}

// The longest run of characters of a LIKE pattern without a wildcard, as a list of code
// points. LIKE reads its pattern up to the first NUL.
QList<uint> longest_literal(const QString &pattern)
{
    QList<uint> best;
    QList<uint> run;
    for (const uint c : QStringView(pattern).toUcs4()) {
        if (c == 0)
            break;
        if (c == '%' || c == '_') {
            if (run.size() > best.size())
                best = run;
            run.clear();
        } else {
            run.append(c);
        }
    }
    return run.size() > best.size() ? run : best;
}

// One phrase of the search index's query language: the run between double quotes, a double
// quote inside it doubled. Empty when the run is too short for a trigram.
QString phrase_for(const QString &pattern)
{
    QList<uint> run = longest_literal(pattern);
    if (run.size() < 3)
        return {};
    run.resize(std::min(run.size(), LONGEST_PHRASE));
    QString text = QString::fromUcs4(reinterpret_cast<const char32_t *>(run.constData()), run.size());
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The query that finds, in the search index, every entry the three patterns can match: each
// pattern's longest literal run in the columns it is compared with. Nothing when one of the
// patterns has no run of three characters (the index cannot answer for it), or when the text
// is not valid UTF-16 (its conversion could differ between the pattern and the run).
std::optional<QString> index_query_for(const QString &text, const Patterns &p)
{
    if (!QStringView(text).isValidUtf16())
        return std::nullopt;
    const QString raw = phrase_for(p.raw);
    const QString normalised = phrase_for(p.normalised);
    const QString compact = phrase_for(p.compact);
    if (raw.isEmpty() || normalised.isEmpty() || compact.isEmpty())
        return std::nullopt;
    return QStringLiteral("({indicatif prenom nom ville departement id_dmr} : %1) OR (indicatif : %2) OR (compact : %3)")
        .arg(raw, normalised, compact);
}

QList<DirectoryRow> read_rows(DbConnection &conn, QSqlQuery &query)
{
    QList<DirectoryRow> rows;
    while (conn.next(query)) {
        DirectoryRow row;
        for (int c = 0; c < int(row.size()); ++c)
            row[size_t(c)] = clean_value(query.value(c));
        rows.append(std::move(row));
    }
    return rows;
}

QVariantList pattern_values(const Patterns &p)
{
    return {p.raw, p.normalised, p.compact, p.raw, p.raw, p.raw, p.raw, p.raw};
}

// The entries among the search index's candidates that match the exact terms.
QList<DirectoryRow> search_candidates(DbConnection &conn, const QString &index_query, const Patterns &p)
{
    QSqlQuery query = conn.exec(SELECT_ENTRIES + QStringLiteral("WHERE rowid IN (SELECT rowid FROM %1 WHERE %1 MATCH ?) "
                                                                "AND %2 ORDER BY indicatif, rowid LIMIT ?")
                                                     .arg(DIRECTORY_SEARCH_TABLE, TERMS),
                                QVariantList{index_query} << pattern_values(p) << DIRECTORY_SEARCH_LIMIT);
    return read_rows(conn, query);
}

// The rowids of at most `most` entries the search index finds, as a JSON array for json_each;
// nothing when it finds more.
std::optional<QString> few_candidates(DbConnection &conn, const QString &index_query, int most)
{
    QSqlQuery query = conn.exec(QStringLiteral("SELECT rowid FROM %1 WHERE %1 MATCH ? LIMIT ?").arg(DIRECTORY_SEARCH_TABLE),
                                {index_query, most + 1});
    QString ids = QStringLiteral("[");
    int found = 0;
    while (conn.next(query)) {
        if (++found > most)
            return std::nullopt;
        if (found > 1)
            ids += QLatin1Char(',');
        ids += QString::number(query.value(0).toLongLong());
    }
    return ids + QLatin1Char(']');
}

// The entries among those rowids that match the exact terms.
QList<DirectoryRow> search_rowids(DbConnection &conn, const QString &rowids, const Patterns &p)
{
    QSqlQuery query = conn.exec(SELECT_ENTRIES + QStringLiteral("WHERE rowid IN (SELECT value FROM json_each(?)) "
                                                                "AND %1 ORDER BY indicatif, rowid LIMIT ?")
                                                     .arg(TERMS),
                                QVariantList{rowids} << pattern_values(p) << DIRECTORY_SEARCH_LIMIT);
    return read_rows(conn, query);
}

// The callsign `rows` entries into callsign order (entries without one aside), or nothing when
// there are fewer.
QVariant callsign_at(DbConnection &conn, int rows)
{
    QSqlQuery query = conn.exec(QStringLiteral("SELECT indicatif FROM indicatifs WHERE indicatif IS NOT NULL "
                                               "ORDER BY indicatif LIMIT 1 OFFSET ?"),
                                {rows - 1});
    return conn.next(query) ? query.value(0) : QVariant();
}

// The entries after `after` up to `last` in callsign order (either bound may be null: no
// bound) that match the exact terms, at most `most` of them.
QList<DirectoryRow> walk_entries(DbConnection &conn, const Patterns &p, const QVariant &after, const QVariant &last, int most)
{
    QString where = QStringLiteral("WHERE indicatif IS NOT NULL ");
    QVariantList values;
    if (!after.isNull()) {
        where += QStringLiteral("AND indicatif > ? ");
        values << after;
    }
    if (!last.isNull()) {
        where += QStringLiteral("AND indicatif <= ? ");
        values << last;
    }
    // Callsigns are unique, so callsign order alone is the search's order here, and the walk
    // reads the index that holds every shown column.
    QSqlQuery query = conn.exec(SELECT_ENTRIES + where + QStringLiteral("AND %1 ORDER BY indicatif LIMIT ?").arg(TERMS),
                                values << pattern_values(p) << most);
    return read_rows(conn, query);
}

// The first WALK_ROWS entries in callsign order, searched with the exact terms. The answer when
// they hold a full page of matches, or when they are the whole directory; nothing otherwise.
// The walk gives up after its first PROBE_ROWS entries when they hold so few matches that the
// rest of the walk could hardly fill the page.
std::optional<QList<DirectoryRow>> search_first_entries(DbConnection &conn, const Patterns &p)
{
    {
        // Entries without a callsign come first in callsign order and lie outside the range
        // walked below; with them the walk cannot answer.
        QSqlQuery query = conn.exec(QStringLiteral("SELECT EXISTS (SELECT 1 FROM indicatifs WHERE indicatif IS NULL)"));
        if (!conn.next(query) || query.value(0).toBool())
            return std::nullopt;
    }
    const QVariant probe_last = callsign_at(conn, PROBE_ROWS);
    QList<DirectoryRow> rows = walk_entries(conn, p, {}, probe_last, DIRECTORY_SEARCH_LIMIT);
    if (probe_last.isNull() || rows.size() >= DIRECTORY_SEARCH_LIMIT)
        return rows;
    if (rows.size() * (WALK_ROWS / PROBE_ROWS) < DIRECTORY_SEARCH_LIMIT / 2)
        return std::nullopt;
    const QVariant last = callsign_at(conn, WALK_ROWS);
    rows += walk_entries(conn, p, probe_last, last, DIRECTORY_SEARCH_LIMIT - int(rows.size()));
    if (!last.isNull() && rows.size() < DIRECTORY_SEARCH_LIMIT)
        return std::nullopt;
    return rows;
}

} // namespace

QString directory_search_sql(bool filtered)
{
    if (!filtered)
        return SELECT_ENTRIES + QStringLiteral("ORDER BY indicatif LIMIT ?");
    // "+indicatif" sorts by the same values but keeps SQLite from walking the callsign index
    // row by row: a search that matches few entries would otherwise look up every row of the
    // table through the index, about twice as slow as one plain pass over the table.
    return SELECT_ENTRIES + QStringLiteral(
        "WHERE indicatif LIKE ? OR indicatif LIKE ? OR REPLACE(indicatif, ' ', '') LIKE ? "
        "OR prenom LIKE ? OR nom LIKE ? OR ville LIKE ? OR departement LIKE ? OR id_dmr LIKE ? "
        "ORDER BY +indicatif LIMIT ?");
}

QVariantList directory_search_values(const QString &search)
{
    const QString text = search.trimmed();
    if (text.isEmpty())
        return {DIRECTORY_SEARCH_LIMIT};
    const Patterns p = patterns_for(text);
    return pattern_values(p) << DIRECTORY_SEARCH_LIMIT;
}

QList<DirectoryRow> search_directory_plain(const QString &search)
{
    DbConnection conn;
    QSqlQuery query = conn.exec(directory_search_sql(!search.trimmed().isEmpty()), directory_search_values(search));
    return read_rows(conn, query);
}

QList<DirectoryRow> search_directory(const QString &search)
{
    const QString text = search.trimmed();
    if (text.isEmpty())
        return search_directory_plain(text);

    // A damaged file is searched by the plain statement alone: the search index is only a copy
    // of the directory, and may be where the damage lies.
    if (!database_damaged()) {
        try {
            const Patterns p = patterns_for(text);
            std::optional<QString> index_query = index_query_for(text, p);
            DbConnection conn;
            if (index_query && !directory_search_index_exists(conn))
                index_query.reset();
            if (index_query) {
                if (const std::optional<QString> rowids = few_candidates(conn, *index_query, MOST_CANDIDATES))
                    return search_rowids(conn, *rowids, p);
            }
            if (std::optional<QList<DirectoryRow>> first = search_first_entries(conn, p))
                return *first;
            if (index_query)
                return search_candidates(conn, *index_query, p);
        } catch (const DbError &e) {
            // Recorded as damage by the connection; the table itself may still be read.
            if (!is_damage_code(e.code()))
                throw;
        }
    }
    return search_directory_plain(text);
}

} // namespace kestrane
