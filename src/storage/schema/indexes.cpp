#include "storage/schema/indexes.h"

#include "storage/db/connection.h"
#include "storage/figures/log_figures.h"
#include "storage/figures/log_records.h"
#include "storage/search/log_search.h"
#include "storage/search/search_upkeep.h"

namespace kestrane {

namespace {

const char *const SEARCH_COLUMNS = "indicatif, compact, prenom, nom, ville, departement, id_dmr";
const char *const SEARCH_OPTIONS = "tokenize = 'trigram', content = '', detail = none, columnsize = 0";

QString search_values(const char *row)
{
    const QString r = QString::fromLatin1(row);
    return QStringLiteral("%1.indicatif, REPLACE(%1.indicatif, ' ', ''), %1.prenom, %1.nom, %1.ville, %1.departement, %1.id_dmr")
        .arg(r);
}

const QStringList SEARCH_TRIGGERS{QStringLiteral("indicatifs_search_insert"), QStringLiteral("indicatifs_search_delete"),
                                  QStringLiteral("indicatifs_search_update")};

void drop_search_index(DbConnection &conn)
{
    for (const QString &trigger : SEARCH_TRIGGERS)
        conn.try_exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(trigger));
    conn.try_exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(DIRECTORY_SEARCH_TABLE));
    conn.try_exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(DIRECTORY_ORDER_TABLE));
}

// The statements of a trigger that give the entry `row` (NEW) its place in callsign order and
// index its values. Its key lies halfway between the keys of the nearest entries before and
// after it that have one; a callsign after every other gets a full step after the last. An
// entry without a callsign, or one that finds no whole number left between its neighbours,
// gets the negative of its rowid: the search reads those apart.
QString order_and_index(const char *row)
{
    const QString r = QString::fromLatin1(row);
    const QString neighbour = QStringLiteral(
        "(SELECT o.key FROM indicatifs i JOIN %1 o ON o.entry = i.rowid WHERE i.indicatif %2 %3.indicatif AND o.key > 0 "
        "ORDER BY i.indicatif %4 LIMIT 1)");
    const QString before = neighbour.arg(DIRECTORY_ORDER_TABLE, QStringLiteral("<"), r, QStringLiteral("DESC"));
    const QString after = neighbour.arg(DIRECTORY_ORDER_TABLE, QStringLiteral(">"), r, QStringLiteral("ASC"));
    return QStringLiteral(
               "INSERT INTO %1 (key, entry) SELECT CASE "
               "WHEN %2.indicatif IS NULL THEN -%2.rowid "
               "WHEN s IS NULL THEN p + %3 "
               "WHEN s - p >= 2 THEN p + (s - p) / 2 "
               "ELSE -%2.rowid END, %2.rowid FROM (SELECT COALESCE(%4, 0) AS p, %5 AS s); "
               "INSERT INTO %6 (rowid, %7) SELECT key, %8 FROM %1 WHERE entry = %2.rowid;")
        .arg(DIRECTORY_ORDER_TABLE, r, QString::number(DIRECTORY_ORDER_STEP), before, after, DIRECTORY_SEARCH_TABLE,
             QString::fromLatin1(SEARCH_COLUMNS), search_values(row));
}

// The statements of a trigger that take the entry `row` (OLD) out of the order and the index.
// The index keeps no copy of the values, so they are handed back to it to be removed.
QString unorder_and_unindex(const char *row)
{
    const QString r = QString::fromLatin1(row);
    return QStringLiteral("INSERT INTO %1 (%1, rowid, %2) SELECT 'delete', key, %3 FROM %4 WHERE entry = %5.rowid; "
                          "DELETE FROM %4 WHERE entry = %5.rowid;")
        .arg(DIRECTORY_SEARCH_TABLE, QString::fromLatin1(SEARCH_COLUMNS), search_values(row), DIRECTORY_ORDER_TABLE, r);
}

// Every step may fail without harm (no FTS5 in this SQLite, an older table lacking a column):
// the search then does without the index. A failure therefore never throws, and undoes only
// this part of the caller's transaction.
bool build_search_index(DbConnection &conn)
{
    // The compact column is the callsign without its spaces, as the search compares it. The
    // trigram tokenizer folds letter case, so it finds a superset of what LIKE matches; the
    // search checks the exact terms on what it finds. The index keeps neither a copy of the
    // values (content='') nor columns, positions or sizes (detail=none, columnsize=0): the
    // search asks it only which entries hold a few trigrams, and checks the columns itself.
    const QStringList steps{
        QStringLiteral("CREATE TABLE %1 (key INTEGER PRIMARY KEY, entry INTEGER NOT NULL UNIQUE)").arg(DIRECTORY_ORDER_TABLE),
        QStringLiteral("INSERT INTO %1 (key, entry) SELECT CASE WHEN indicatif IS NULL THEN -rowid "
                       "ELSE %2 * ROW_NUMBER() OVER (ORDER BY indicatif, rowid) END, rowid FROM indicatifs")
            .arg(DIRECTORY_ORDER_TABLE, QString::number(DIRECTORY_ORDER_STEP)),
        QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(%2, %3)").arg(DIRECTORY_SEARCH_TABLE, QString::fromLatin1(SEARCH_COLUMNS),
                                                                        QLatin1String(SEARCH_OPTIONS)),
        QStringLiteral("INSERT INTO %1 (rowid, %2) SELECT o.key, %3 FROM %4 o JOIN indicatifs ON indicatifs.rowid = o.entry "
                       "ORDER BY o.key")
            .arg(DIRECTORY_SEARCH_TABLE, QString::fromLatin1(SEARCH_COLUMNS), search_values("indicatifs"), DIRECTORY_ORDER_TABLE),
        QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON indicatifs BEGIN %2 END").arg(SEARCH_TRIGGERS[0], order_and_index("NEW")),
        QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON indicatifs BEGIN %2 END")
            .arg(SEARCH_TRIGGERS[1], unorder_and_unindex("OLD")),
        QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE ON indicatifs BEGIN %2 %3 END")
            .arg(SEARCH_TRIGGERS[2], unorder_and_unindex("OLD"), order_and_index("NEW")),
    };
    return run_all_or_none(conn, QStringLiteral("search_index"), steps);
}

} // namespace

bool schema_has(DbConnection &conn, const QString &type, const QString &name)
{
    QSqlQuery &query = conn.exec_kept(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = ? AND name = ?"), {type, name});
    const bool found = conn.next(query);
    query.finish();
    return found;
}

bool table_made_with(DbConnection &conn, const QString &name, const QString &text)
{
    QSqlQuery query = conn.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?"), {name});
    return conn.next(query) && query.value(0).toString().contains(text);
}

bool schema_has_all(DbConnection &conn, const QString &type, const QStringList &names)
{
    for (const QString &name : names) {
        if (!schema_has(conn, type, name))
            return false;
    }
    return true;
}

bool run_all_or_none(DbConnection &conn, const QString &savepoint, const QStringList &steps)
{
    if (!conn.try_exec(QStringLiteral("SAVEPOINT %1").arg(savepoint)))
        return false;
    for (const QString &step : steps) {
        if (!conn.try_exec(step)) {
            conn.try_exec(QStringLiteral("ROLLBACK TO %1").arg(savepoint));
            conn.try_exec(QStringLiteral("RELEASE %1").arg(savepoint));
            return false;
        }
    }
    return conn.try_exec(QStringLiteral("RELEASE %1").arg(savepoint));
}

const QString SPACED_CALL = QStringLiteral("instr(indicatif, ' ') > 0");

QString compact_call_sql(const QString &column)
{
    return QStringLiteral("replace(%1, ' ', '')").arg(column);
}

QString progressive_number_expression()
{
    return QStringLiteral(
        "(CASE WHEN typeof(progressive) IN ('integer', 'real') "
        "OR (typeof(progressive) = 'text' AND trim(progressive) GLOB '[0-9]*' "
        "AND trim(progressive) NOT GLOB '*[^0-9]*') "
        "THEN CAST(progressive AS INTEGER) END)");
}

bool directory_search_index_exists(DbConnection &conn)
{
    // An index of an earlier version lacks the order table: the search does without it until
    // the next start builds it again in this shape.
    return schema_has(conn, QStringLiteral("table"), DIRECTORY_SEARCH_TABLE) &&
           schema_has(conn, QStringLiteral("table"), DIRECTORY_ORDER_TABLE);
}

static bool search_index_complete(DbConnection &conn)
{
    // An index made by an earlier version also kept the column of every trigram, and its keys
    // lay wider apart: about twice the size for the same answers.
    bool complete = table_made_with(conn, DIRECTORY_SEARCH_TABLE, QString::fromLatin1(SEARCH_OPTIONS)) &&
                    directory_search_index_exists(conn);
    for (const QString &trigger : SEARCH_TRIGGERS)
        complete = complete && schema_has(conn, QStringLiteral("trigger"), trigger);
    return complete;
}

namespace {

struct PlainIndex {
    const char *name;
    QString definition;
};

// Each frequent operation and the index it reads. A log from an older version may lack one of
// the columns; that index is then left out and the operation reads the table, still right.
const QList<PlainIndex> &plain_indexes()
{
    static const QList<PlainIndex> indexes{
        // The duplicate check (same station, same date: "F4 ABC" and F4ABC are one), the
        // import's "already in the log" (then the same callsign and time) and the statistics'
        // first contact of a callsign without a département.
        {"contacts_compact_call_date",
         QStringLiteral("contacts (%1, date_qso)").arg(compact_call_sql(QStringLiteral("indicatif")))},
        // The next progressive number: one look-up of the largest value.
        {"contacts_progressive_number", QStringLiteral("contacts %1").arg(progressive_number_expression())},
        // The contacts with a locator, for the map and its count.
        {"idx_contacts_locator", QStringLiteral("contacts (locator)")},
        // The lookup of a callsign typed with other spaces than the stored one. Only callsigns
        // stored with a space are in it: one stored without is found by its own text.
        {"indicatifs_spaced_by_compact_call",
         QStringLiteral("indicatifs (%1) WHERE %2").arg(compact_call_sql(QStringLiteral("indicatif")), SPACED_CALL)},
    };
    return indexes;
}

// Indexes of earlier versions that one of the above now serves.
// The directory's compact-callsign index now leaves out the callsigns without a space.
// The directory's covering index went when its search learnt to follow callsign order through
// the search index: it was a second copy of the whole directory.
// The exact-callsign index of the log went for the same reason: the compact one finds the same
// contacts.
// The overall distance index went when the overall records learnt to merge those of each year.
// The year and channel distance indexes went when the records learnt to walk the groups of
// both together; the first contact of a département is found by its number, not its name.
const char *const SUPERSEDED_INDEXES[] = {"contacts_indicatif_date",   "indicatifs_by_callsign",
                                          "idx_contacts_call_date_time", "contacts_by_distance",
                                          "contacts_year_distance",    "contacts_channel_distance",
                                          "contacts_departement_first", "indicatifs_by_compact_call"};

} // namespace

void load_directory_in_bulk(DbConnection &conn, const std::function<void()> &load)
{
    // Row by row, the search index writes each entry out at once (every statement that
    // changes it ends its batch); one pass afterwards is several times quicker. The callsign
    // order is likewise numbered once instead of entry by entry.
    drop_search_index(conn);
    load();
    ensure_indexes(conn);
}

void add_contacts_with_indexes_set_aside(DbConnection &conn, const std::function<void()> &add)
{
    // Kept in step contact by contact, the indexes of a large log no longer fit in SQLite's
    // cache and every addition reads and writes pages all over the file; sorted once at the
    // end, they are built in one pass. The figures and records go likewise, triggers included.
    drop_log_figures(conn);
    drop_log_records(conn, true);
    for (const PlainIndex &index : plain_indexes()) {
        if (index.definition.startsWith(QLatin1String("contacts ")))
            conn.exec(QStringLiteral("DROP INDEX IF EXISTS %1").arg(QString::fromLatin1(index.name)));
    }
    add_contacts_in_bulk(conn, add);
    ensure_indexes(conn);
}

bool indexes_up_to_date(DbConnection &conn)
{
    for (const PlainIndex &index : plain_indexes()) {
        if (!schema_has(conn, QStringLiteral("index"), QString::fromLatin1(index.name)))
            return false;
    }
    for (const char *name : SUPERSEDED_INDEXES) {
        if (schema_has(conn, QStringLiteral("index"), QString::fromLatin1(name)))
            return false;
    }
    return log_figures_ready(conn) && log_records_ready(conn) && search_index_complete(conn);
}

void ensure_plain_indexes(DbConnection &conn)
{
    for (const PlainIndex &index : plain_indexes())
        conn.try_exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2").arg(QString::fromLatin1(index.name), index.definition));
    for (const char *name : SUPERSEDED_INDEXES)
        conn.try_exec(QStringLiteral("DROP INDEX IF EXISTS %1").arg(QString::fromLatin1(name)));
}

void ensure_directory_search_index(DbConnection &conn)
{
    if (!search_index_complete(conn)) {
        drop_search_index(conn);
        build_search_index(conn);
    }
    defer_search_index_merges(conn, DIRECTORY_SEARCH_TABLE);
}

void ensure_indexes(DbConnection &conn)
{
    ensure_plain_indexes(conn);
    // After the locator index, which fills the places and keeps their triggers quick.
    ensure_log_figures(conn);
    ensure_log_records(conn);
    ensure_directory_search_index(conn);
}

} // namespace kestrane
