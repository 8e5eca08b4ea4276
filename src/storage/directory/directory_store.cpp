#include "storage/directory/directory_store.h"

#include "storage/db/db_health.h"

#include "core/callsign.h"
#include "storage/files/config.h"
#include "storage/db/connection.h"
#include "storage/schema/indexes.h"

#include <QHash>
#include <QMutex>
#include <algorithm>
#include <optional>

namespace kestrane {

namespace {

const QString SELECT_ENTRIES =
    QStringLiteral("SELECT id_dmr, indicatif, prenom, nom, ville, departement, pays, locator FROM indicatifs ");

// The exact terms of the search, bound with pattern_values(); `t` names the directory table.
QString terms(const QString &t = QStringLiteral("indicatifs"))
{
    return QStringLiteral("(%1.indicatif LIKE ? OR %1.indicatif LIKE ? OR REPLACE(%1.indicatif, ' ', '') LIKE ? "
                          "OR %1.prenom LIKE ? OR %1.nom LIKE ? OR %1.ville LIKE ? OR %1.departement LIKE ? "
                          "OR %1.id_dmr LIKE ?)")
        .arg(t);
}

// How far in callsign order the walk of a short text goes before it turns to the plain
// statement after all.
constexpr int WALK_ROWS = 10000;
constexpr int PROBE_ROWS = 2000;
// At most this many characters of each pattern's longest literal run are looked for in the
// search index: a prefix of the run still finds every entry that holds the whole run.
constexpr qsizetype LONGEST_RUN = 32;
// A trigram held by more than this share of the entries sorts out too little to be worth
// asking the index for; every rarer one is asked, up to this many per pattern. Taking them all
// matters where the sample cannot tell them apart: the trigrams of a callsign's start ("14 ",
// "4 F") lie together in callsign order, often outside the sample, and alone they still find
// thousands of entries; with the others of the text they find the few that hold it. The index
// joins such lists by skipping along them, so a further trigram costs little.
constexpr double COMMON_SHARE = 0.1;
constexpr int TRIGRAMS_PER_PATTERN = 8;
// The share of entries holding a trigram is counted among this many entries.
constexpr qint64 SAMPLE_ENTRIES = 1500;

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

// The trigrams of a run of code points, each once whatever its letter case.
QStringList trigrams_of(QList<uint> run)
{
    run.resize(std::min(run.size(), LONGEST_RUN));
    QStringList grams;
    QStringList folded;
    for (qsizetype i = 0; i + 3 <= run.size(); ++i) {
        const QString gram = QString::fromUcs4(reinterpret_cast<const char32_t *>(run.constData() + i), 3);
        if (!folded.contains(gram.toCaseFolded())) {
            folded << gram.toCaseFolded();
            grams << gram;
        }
    }
    return grams;
}

// A phrase of the search index's query language: the text between double quotes, a double
// quote inside it doubled.
QString phrase(QString text)
{
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The shares counted so far, for every thread, as long as the directory's file and its last
// place in callsign order stay the same. A share only steers which trigrams are asked for, and
// any of them finds every entry holding the text, so one counted before a later change of the
// directory still gives the right entries; at worst the search reads a few more candidates.
struct KnownShares {
    QMutex lock;
    QString path;
    qint64 last_key = -1;
    QHash<QString, double> shares;
};
KnownShares known_shares;
constexpr qsizetype KNOWN_SHARES_MOST = 20000;

// The share of the entries whose values hold a trigram, counted among SAMPLE_ENTRIES entries
// in the middle of callsign order (among all of them in a small directory).
class TrigramShares {
public:
    explicit TrigramShares(DbConnection &conn) : conn_(conn)
    {
        QSqlQuery &last = conn.exec_kept(QStringLiteral("SELECT MAX(key) FROM %1").arg(DIRECTORY_ORDER_TABLE));
        const qint64 last_key = conn.next(last) ? last.value(0).toLongLong() : 0;
        last.finish();
        const qint64 window = SAMPLE_ENTRIES * DIRECTORY_ORDER_STEP;
        from_ = last_key <= 2 * window ? 1 : last_key / 2 - window / 2;
        to_ = last_key <= 2 * window ? std::max<qint64>(last_key, 1) : from_ + window - 1;
        room_ = std::max<qint64>(1, (to_ - from_ + 1) / DIRECTORY_ORDER_STEP);
        QMutexLocker locker(&known_shares.lock);
        if (known_shares.path != DB_PATH || known_shares.last_key != last_key || known_shares.shares.size() > KNOWN_SHARES_MOST) {
            known_shares.path = DB_PATH;
            known_shares.last_key = last_key;
            known_shares.shares.clear();
        }
        last_key_ = last_key;
    }
    double of(const QString &gram)
    {
        const QString key = gram.toCaseFolded();
        {
            QMutexLocker locker(&known_shares.lock);
            if (const auto known = known_shares.shares.constFind(key); known != known_shares.shares.cend())
                return *known;
        }
        QSqlQuery &count = conn_.exec_kept(
            QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %1 MATCH ? AND rowid BETWEEN ? AND ?").arg(DIRECTORY_SEARCH_TABLE),
            {phrase(gram), from_, to_});
        const double share = conn_.next(count) ? double(count.value(0).toLongLong()) / double(room_) : 1.0;
        count.finish();
        QMutexLocker locker(&known_shares.lock);
        if (known_shares.path == DB_PATH && known_shares.last_key == last_key_)
            known_shares.shares.insert(key, share);
        return share;
    }

private:
    DbConnection &conn_;
    qint64 from_ = 1;
    qint64 to_ = 1;
    qint64 room_ = 1;
    qint64 last_key_ = 0;
};

// The query that finds, in the search index, every entry the three patterns can match: for
// each pattern, its rarer trigrams (an entry holding the pattern's literal run holds every
// trigram of it). Trigrams held by most entries are left out: the index would walk through
// nearly all of them to check so little. Nothing when one of the patterns has no run of three
// characters (the index cannot answer for it), or when the text is not valid UTF-16 (its
// conversion could differ between the pattern and the run).
std::optional<QString> index_query_for(DbConnection &conn, const QString &text, const Patterns &p)
{
    if (!QStringView(text).isValidUtf16())
        return std::nullopt;
    QList<QStringList> per_pattern;
    for (const QString *pattern : {&p.raw, &p.normalised, &p.compact}) {
        per_pattern << trigrams_of(longest_literal(*pattern));
        if (per_pattern.last().isEmpty())
            return std::nullopt;
    }
    TrigramShares shares(conn);
    QStringList parts;
    QStringList folded_parts;
    for (const QStringList &grams : std::as_const(per_pattern)) {
        QList<std::pair<double, QString>> ranked;
        for (const QString &gram : grams)
            ranked.append({shares.of(gram), gram});
        std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        QStringList chosen;
        for (const auto &[share, gram] : std::as_const(ranked)) {
            if (chosen.size() == TRIGRAMS_PER_PATTERN || (share > COMMON_SHARE && !chosen.isEmpty()))
                break;
            chosen << phrase(gram);
        }
        const QString part = QLatin1Char('(') + chosen.join(QStringLiteral(" AND ")) + QLatin1Char(')');
        if (!folded_parts.contains(part.toCaseFolded())) {
            folded_parts << part.toCaseFolded();
            parts << part;
        }
    }
    return parts.join(QStringLiteral(" OR "));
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

// The entries the search index finds that match the exact terms, in callsign order. The index
// lists the entries with a place in callsign order by key, so the walk stops at the first page
// of matches; the few entries without one are searched apart and, when there are any, merged
// in by a sort of both pages (without them the first page needs none).
QList<DirectoryRow> search_candidates(DbConnection &conn, const QString &index_query, const Patterns &p)
{
    const QString part = QStringLiteral(
        "SELECT i.id_dmr, i.indicatif, i.prenom, i.nom, i.ville, i.departement, i.pays, i.locator, "
        "i.rowid AS entry FROM %1 s JOIN %2 o ON o.key = s.rowid JOIN indicatifs i ON i.rowid = o.entry "
        "WHERE %1 MATCH ? AND s.rowid %3 0 AND %4 ORDER BY %5 LIMIT ?");
    const QString ordered = part.arg(DIRECTORY_SEARCH_TABLE, DIRECTORY_ORDER_TABLE, QStringLiteral(">"), terms(QStringLiteral("i")),
                                     QStringLiteral("s.rowid"));
    const QString apart = part.arg(DIRECTORY_SEARCH_TABLE, DIRECTORY_ORDER_TABLE, QStringLiteral("<"), terms(QStringLiteral("i")),
                                   QStringLiteral("i.indicatif, i.rowid"));
    QVariantList values;
    values << index_query << pattern_values(p) << DIRECTORY_SEARCH_LIMIT;
    bool any_apart = false;
    {
        QSqlQuery &query = conn.exec_kept(QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1 WHERE key < 0)").arg(DIRECTORY_ORDER_TABLE));
        any_apart = conn.next(query) && query.value(0).toBool();
        query.finish();
    }
    if (!any_apart)
        return read_rows(conn, conn.exec_kept(ordered, values));
    const QString both = QStringLiteral("SELECT * FROM (%1) UNION ALL SELECT * FROM (%2) ORDER BY indicatif, entry LIMIT ?");
    return read_rows(conn, conn.exec_kept(both.arg(ordered, apart), values + values << DIRECTORY_SEARCH_LIMIT));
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
    // Callsigns are unique, so callsign order alone is the search's order here.
    QSqlQuery query = conn.exec(SELECT_ENTRIES + where + QStringLiteral("AND %1 ORDER BY indicatif LIMIT ?").arg(terms()),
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

namespace {

// True when the plain statement reads few enough entries for the window to wait for it. The
// largest rowid is one look-up, and never below the number of entries.
bool plain_search_is_quick(DbConnection &conn)
{
    QSqlQuery query = conn.exec(QStringLiteral("SELECT COALESCE(MAX(rowid), 0) FROM indicatifs"));
    return conn.next(query) && query.value(0).toLongLong() <= DIRECTORY_QUICK_PLAIN_ENTRIES;
}

} // namespace

std::optional<QList<DirectoryRow>> search_directory_quickly(const QString &search)
{
    const QString text = search.trimmed();
    if (text.isEmpty())
        return search_directory_plain(text);

    // A damaged file is searched by the plain statement alone: the search index is only a copy
    // of the directory, and may be where the damage lies.
    if (!database_damaged()) {
        try {
            const Patterns p = patterns_for(text);
            DbConnection conn;
            if (directory_search_index_exists(conn)) {
                if (const std::optional<QString> index_query = index_query_for(conn, text, p))
                    return search_candidates(conn, *index_query, p);
            }
            // A text too short for the index: its first entries in callsign order often hold a
            // page of matches.
            if (std::optional<QList<DirectoryRow>> first = search_first_entries(conn, p))
                return *first;
        } catch (const DbError &e) {
            // Recorded as damage by the connection; the table itself may still be read.
            if (!is_damage_code(e.code()))
                throw;
        }
    }
    {
        DbConnection conn;
        if (!plain_search_is_quick(conn))
            return std::nullopt;
    }
    return search_directory_plain(text);
}

QList<DirectoryRow> search_directory(const QString &search)
{
    if (std::optional<QList<DirectoryRow>> rows = search_directory_quickly(search))
        return *rows;
    return search_directory_plain(search);
}

} // namespace kestrane
