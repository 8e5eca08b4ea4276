#include "storage/figures/log_records.h"

#include "storage/db/connection.h"
#include "storage/schema/indexes.h"

#include <QList>
#include <QStringList>

namespace kestrane {

namespace {

const QStringList TABLES{QStringLiteral("contacts_tally"), QStringLiteral("contacts_by_origin")};
const QStringList TRIGGERS{QStringLiteral("contacts_records_insert"), QStringLiteral("contacts_records_delete"),
                           QStringLiteral("contacts_records_update"), QStringLiteral("contacts_tally_key_added"),
                           QStringLiteral("contacts_tally_key_removed")};

struct RecordIndex {
    const char *name;
    QString columns;
};

// The first key of a contact: its date turned into YYYYMMDD and its time, so that text order
// is time order; a contact whose date is not dd/mm/YYYY comes after every dated one.
QString first_key(const QString &r)
{
    return QStringLiteral("(CASE WHEN %1date_qso GLOB '[0-9][0-9]/[0-9][0-9]/[0-9][0-9][0-9][0-9]' "
                          "THEN substr(%1date_qso, 7, 4) || substr(%1date_qso, 4, 2) || substr(%1date_qso, 1, 2) "
                          "|| coalesce(%1heure_qso, '') ELSE '~' END)")
        .arg(r);
}

// The start of a contact's département text, as contacts_departement_code_first keys it.
QString departement_code(const QString &r)
{
    return QStringLiteral("substr(%1departement, 1, 2)").arg(r);
}

const QList<RecordIndex> &record_indexes()
{
    static const QList<RecordIndex> indexes{
        // The longest contacts of each year and channel text, the first entries of their part.
        {"contacts_year_channel_distance",
         QStringLiteral("(%1, canal, %2 DESC)").arg(YEAR_EXPRESSION, DISTANCE_EXPRESSION)},
        // The first contact of a département, by the two characters that start its text (its
        // number): a shorter key than the whole name, and rarely shared by two départements.
        {"contacts_departement_code_first",
         QStringLiteral("(%1, %2)").arg(departement_code(QString()), first_key(QString()))},
    };
    return indexes;
}

// One kind of the tally: its key and the condition for a contact to count, for the row `r`
// ("NEW.", "OLD." or "" for the table itself).
struct TallyKind {
    const char *kind;
    QString (*key)(const QString &r);
    QString (*counts)(const QString &r);
    // The one column the key and the condition read.
    const char *column;
};

const TallyKind TALLY_KINDS[] = {
    {"m", [](const QString &r) { return QStringLiteral("substr(%1date_qso, 7, 4) || '-' || substr(%1date_qso, 4, 2)").arg(r); },
     [](const QString &r) {
         return QStringLiteral("%1date_qso GLOB '[0-9][0-9]/[0-9][0-9]/[0-9][0-9][0-9][0-9]'").arg(r);
     },
     "date_qso"},
    {"c", [](const QString &r) { return QStringLiteral("%1canal").arg(r); },
     [](const QString &r) { return QStringLiteral("%1canal > ''").arg(r); }, "canal"},
    {"s4", [](const QString &r) { return QStringLiteral("upper(substr(%1locator, 1, 4))").arg(r); },
     [](const QString &r) { return QStringLiteral("%1locator GLOB '[A-Ra-r][A-Ra-r][0-9][0-9]*'").arg(r); }, "locator"},
    {"s6", [](const QString &r) { return QStringLiteral("upper(substr(%1locator, 1, 6))").arg(r); },
     [](const QString &r) {
         return QStringLiteral("%1locator GLOB '[A-Ra-r][A-Ra-r][0-9][0-9][A-Xa-x][A-Xa-x]*'").arg(r);
     },
     "locator"},
};

// The three columns a contact is grouped by in `contacts_by_origin`.
QString no_departement(const QString &r)
{
    return QStringLiteral("trim(coalesce(%1departement, '')) = ''").arg(r);
}
QString origin_departement(const QString &r)
{
    return QStringLiteral("(CASE WHEN %1 THEN '' ELSE %2departement END)").arg(no_departement(r), r);
}
QString origin_other(const QString &r, const char *column)
{
    return QStringLiteral("(CASE WHEN %1 THEN coalesce(%2%3, '') ELSE '' END)")
        .arg(no_departement(r), r, QLatin1String(column));
}
QString origin_match(const QString &r)
{
    return QStringLiteral("departement = %1 AND indicatif = %2 AND locator = %3")
        .arg(origin_departement(r), origin_other(r, "indicatif"), origin_other(r, "locator"));
}

QString add_contact(const QString &r)
{
    QString sql;
    for (const TallyKind &k : TALLY_KINDS) {
        sql += QStringLiteral("INSERT INTO contacts_tally (kind, key, n) SELECT '%1', %2, 1 WHERE %3 "
                              "ON CONFLICT (kind, key) DO UPDATE SET n = n + 1; ")
                   .arg(QLatin1String(k.kind), k.key(r), k.counts(r));
    }
    // The earlier contact by (first_key, id) stays first; SET reads the row's values before
    // the change, so both columns compare against the same old pair.
    const QString earlier = QStringLiteral("(excluded.first_key < first_key OR (excluded.first_key = first_key "
                                           "AND excluded.first_id < first_id))");
    sql += QStringLiteral("INSERT INTO contacts_by_origin (departement, indicatif, locator, n, first_key, first_id) "
                          "VALUES (%1, %2, %3, 1, %4, %5id) ON CONFLICT (departement, indicatif, locator) DO UPDATE "
                          "SET n = n + 1, first_id = CASE WHEN %6 THEN excluded.first_id ELSE first_id END, "
                          "first_key = CASE WHEN %6 THEN excluded.first_key ELSE first_key END; ")
               .arg(origin_departement(r), origin_other(r, "indicatif"), origin_other(r, "locator"), first_key(r), r,
                    earlier);
    return sql;
}

// Runs once the contact has left the table (or taken its new values): when it was the first of
// its group, the first is looked up again among those that remain, along an index.
QString remove_contact(const QString &r)
{
    QString sql;
    for (const TallyKind &k : TALLY_KINDS) {
        sql += QStringLiteral("UPDATE contacts_tally SET n = n - 1 WHERE kind = '%1' AND key = %2 AND %3; "
                              "DELETE FROM contacts_tally WHERE kind = '%1' AND key = %2 AND n <= 0 AND %3; ")
                   .arg(QLatin1String(k.kind), k.key(r), k.counts(r));
    }
    const QString match = origin_match(r);
    const QString next_first = QStringLiteral("SELECT %1, id FROM contacts WHERE %2 ORDER BY %1, id LIMIT 1")
                                   .arg(first_key(QString()), QStringLiteral("%3"));
    sql += QStringLiteral("UPDATE contacts_by_origin SET n = n - 1 WHERE %1; "
                          "DELETE FROM contacts_by_origin WHERE %1 AND n <= 0; ")
               .arg(match);
    // With a département: along contacts_departement_code_first.
    sql += QStringLiteral("UPDATE contacts_by_origin SET (first_key, first_id) = (%1) WHERE %2 AND first_id = %3id "
                          "AND NOT %4; ")
               .arg(QString(next_first)
                        // "+": SQLite would otherwise put the value in place of the column
                        // on the left and lose the index.
                        .arg(QStringLiteral("%1 = %2 AND +departement = %3departement")
                                 .arg(departement_code(QString()), departement_code(r), r)),
                    match, r, no_departement(r));
    // Without: along the compact-callsign index, each branch of the OR a look-up of its own
    // (a missing callsign is NULL there, an empty one '').
    const QString compact = compact_call_sql(QStringLiteral("indicatif"));
    const QString same_call =
        QStringLiteral("((%3 = %4 AND indicatif = %1indicatif) OR (coalesce(%1indicatif, '') = '' AND %3 IS NULL) "
                       "OR (coalesce(%1indicatif, '') = '' AND %3 = '' AND indicatif = '')) AND %2 "
                       "AND coalesce(locator, '') = coalesce(%1locator, '')")
            .arg(r, no_departement(QString()), compact, compact_call_sql(r + QStringLiteral("indicatif")));
    sql += QStringLiteral("UPDATE contacts_by_origin SET (first_key, first_id) = (%1) WHERE %2 AND first_id = %3id "
                          "AND %4; ")
               .arg(QString(next_first).arg(same_call), match, r, no_departement(r));
    return sql;
}

} // namespace

namespace {

// The tally's rows of every kind but the counts of squares ('n').
QStringList tally_kind_queries()
{
    QStringList parts;
    for (const TallyKind &k : TALLY_KINDS) {
        parts << QStringLiteral("SELECT '%1' AS kind, %2 AS key, COUNT(*) AS n FROM contacts WHERE %3 GROUP BY 2")
                     .arg(QLatin1String(k.kind), k.key(QString()), k.counts(QString()));
    }
    return parts;
}

// The same rows, counted first by the value of the column each kind reads (a few thousand
// dates, a locator index to walk in order) and only then by key: the key is worked out once
// per value rather than once per contact. Used to build the tally; plain_tally_query() stays
// the plain statement it is checked against.
QStringList tally_kind_build_queries()
{
    QStringList parts;
    for (const TallyKind &k : TALLY_KINDS) {
        parts << QStringLiteral("SELECT '%1' AS kind, %2 AS key, SUM(n) AS n FROM (SELECT %3, COUNT(*) AS n FROM contacts "
                                "WHERE %4 GROUP BY %3) GROUP BY 2")
                     .arg(QLatin1String(k.kind), k.key(QString()), QLatin1String(k.column), k.counts(QString()));
    }
    return parts;
}

} // namespace

QString plain_tally_query()
{
    QStringList parts = tally_kind_queries();
    for (const char *square : {"s4", "s6"}) {
        parts << QStringLiteral("SELECT 'n', '%1', COUNT(DISTINCT %2) FROM contacts WHERE %3")
                     .arg(QLatin1String(square), TALLY_KINDS[qstrcmp(square, "s4") == 0 ? 2 : 3].key(QString()),
                          TALLY_KINDS[qstrcmp(square, "s4") == 0 ? 2 : 3].counts(QString()));
    }
    return parts.join(QStringLiteral(" UNION ALL "));
}

QString plain_origin_query()
{
    // The earliest contact of a group: SQLite takes the bare columns of a MIN() aggregate
    // from the row that holds the minimum.
    return QStringLiteral("SELECT %1 AS departement, %2 AS indicatif, %3 AS locator, COUNT(*) AS n, "
                          "MIN(%4 || substr('0000000000000000000' || id, -19)) AS first_sort, %4 AS first_key, id AS first_id "
                          "FROM contacts GROUP BY 1, 2, 3")
        .arg(origin_departement(QString()), origin_other(QString(), "indicatif"), origin_other(QString(), "locator"),
             first_key(QString()));
}

bool log_records_ready(DbConnection &conn)
{
    if (!schema_has_all(conn, QStringLiteral("table"), TABLES) || !schema_has_all(conn, QStringLiteral("trigger"), TRIGGERS))
        return false;
    for (const RecordIndex &index : record_indexes()) {
        if (!schema_has(conn, QStringLiteral("index"), QString::fromLatin1(index.name)))
            return false;
    }
    return true;
}

void drop_log_records(DbConnection &conn, bool with_indexes)
{
    for (const QString &trigger : TRIGGERS)
        conn.try_exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(trigger));
    for (const QString &table : TABLES)
        conn.try_exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
    if (with_indexes) {
        for (const RecordIndex &index : record_indexes())
            conn.try_exec(QStringLiteral("DROP INDEX IF EXISTS %1").arg(QLatin1String(index.name)));
    }
}

bool ensure_log_records(DbConnection &conn)
{
    if (log_records_ready(conn))
        return true;
    drop_log_records(conn);

    QStringList steps;
    // The indexes stay when only a table or a trigger went: SQLite keeps them right by itself.
    for (const RecordIndex &index : record_indexes())
        steps << QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON contacts %2").arg(QLatin1String(index.name), index.columns);
    steps << QStringLiteral("CREATE TABLE contacts_tally (kind TEXT NOT NULL, key TEXT NOT NULL, n INTEGER NOT NULL, "
                            "PRIMARY KEY (kind, key)) WITHOUT ROWID")
          << QStringLiteral("CREATE TABLE contacts_by_origin (departement TEXT NOT NULL, indicatif TEXT NOT NULL, "
                            "locator TEXT NOT NULL, n INTEGER NOT NULL, first_key TEXT NOT NULL, "
                            "first_id INTEGER NOT NULL, PRIMARY KEY (departement, indicatif, locator)) WITHOUT ROWID");
    // One kind at a time: each grouping reads the whole log, and one sort at a time takes the
    // memory of a single one.
    for (const QString &kind : tally_kind_build_queries())
        steps << QStringLiteral("INSERT INTO contacts_tally (kind, key, n) %1").arg(kind);
    // The squares counted from their rows just made: two fewer passes over the log.
    steps << QStringLiteral("INSERT INTO contacts_tally (kind, key, n) SELECT 'n', k.column1, (SELECT COUNT(*) FROM "
                            "contacts_tally WHERE kind = k.column1) FROM (VALUES ('s4'), ('s6')) AS k")
          << QStringLiteral("INSERT INTO contacts_by_origin (departement, indicatif, locator, n, first_key, first_id) "
                            "SELECT departement, indicatif, locator, n, first_key, first_id FROM (%1)")
                 .arg(plain_origin_query())
          // How many squares and sub-squares: a key that appears or goes changes its kind's count.
          << QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON contacts_tally WHEN NEW.kind IN ('s4', 's6') BEGIN "
                            "INSERT INTO contacts_tally (kind, key, n) VALUES ('n', NEW.kind, 1) "
                            "ON CONFLICT (kind, key) DO UPDATE SET n = n + 1; END")
                 .arg(TRIGGERS[3])
          << QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON contacts_tally WHEN OLD.kind IN ('s4', 's6') BEGIN "
                            "UPDATE contacts_tally SET n = n - 1 WHERE kind = 'n' AND key = OLD.kind; END")
                 .arg(TRIGGERS[4])
          << QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON contacts BEGIN %2 END").arg(TRIGGERS[0], add_contact(QStringLiteral("NEW.")))
          << QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON contacts BEGIN %2 END").arg(TRIGGERS[1], remove_contact(QStringLiteral("OLD.")))
          // An edit of the other columns (names, notes, signal, distance...) costs nothing here.
          << QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF id, date_qso, heure_qso, departement, indicatif, locator, "
                            "canal ON contacts WHEN OLD.id IS NOT NEW.id OR OLD.date_qso IS NOT NEW.date_qso "
                            "OR OLD.heure_qso IS NOT NEW.heure_qso OR OLD.departement IS NOT NEW.departement "
                            "OR OLD.indicatif IS NOT NEW.indicatif OR OLD.locator IS NOT NEW.locator "
                            "OR OLD.canal IS NOT NEW.canal BEGIN %2 %3 END")
                 .arg(TRIGGERS[2], remove_contact(QStringLiteral("OLD.")), add_contact(QStringLiteral("NEW.")));
    return run_all_or_none(conn, QStringLiteral("log_records"), steps);
}

} // namespace kestrane
