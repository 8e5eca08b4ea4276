#include "storage/schema/schema_steps.h"

#include "storage/db/connection.h"
#include "storage/figures/log_figures.h"
#include "storage/figures/log_records.h"
#include "storage/schema/indexes.h"
#include "storage/search/log_search.h"
#include "storage/search/search_upkeep.h"

namespace kestrane {

namespace {

// Version 1: the log and the directory. The tables as the first release made them, and the
// columns that later releases appended to older tables, in this order: a file whose tables
// lack some gets them at the end of the table, so that the CSV export (every column in the
// table's order) keeps the order such a file always had. `mode` is not among the created
// columns, so a new file too receives it here, last.
const char *const CREATE_INDICATIFS =
    "CREATE TABLE IF NOT EXISTS indicatifs ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "id_dmr TEXT, "
    "indicatif TEXT UNIQUE, "
    "prenom TEXT, "
    "nom TEXT, "
    "ville TEXT, "
    "departement TEXT, "
    "pays TEXT, "
    "locator TEXT)";

const char *const CREATE_CONTACTS =
    "CREATE TABLE IF NOT EXISTS contacts ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "progressive INTEGER, "
    "date_qso TEXT, "
    "heure_qso TEXT, "
    "indicatif TEXT, "
    "prenom TEXT, "
    "nom TEXT, "
    "ville TEXT, "
    "departement TEXT, "
    "pays TEXT, "
    "locator TEXT, "
    "canal TEXT, "
    "frequence TEXT, "
    "signal_recu TEXT, "
    "pwr TEXT, "
    "distance_km TEXT, "
    "azimut TEXT, "
    "expedition TEXT, "
    "notes TEXT, "
    "created_at TEXT, "
    "updated_at TEXT)";

struct AddedColumn {
    const char *table;
    const char *column;
    const char *statement;
};
const AddedColumn ADDED_COLUMNS[] = {
    {"contacts", "nom", "ALTER TABLE contacts ADD COLUMN nom TEXT"},
    {"contacts", "pwr", "ALTER TABLE contacts ADD COLUMN pwr TEXT"},
    {"contacts", "mode", "ALTER TABLE contacts ADD COLUMN mode TEXT"},
    {"contacts", "azimut", "ALTER TABLE contacts ADD COLUMN azimut TEXT"},
    {"contacts", "updated_at", "ALTER TABLE contacts ADD COLUMN updated_at TEXT"},
    {"indicatifs", "nom", "ALTER TABLE indicatifs ADD COLUMN nom TEXT"},
    {"indicatifs", "locator", "ALTER TABLE indicatifs ADD COLUMN locator TEXT"},
};

void log_and_directory(DbConnection &conn)
{
    conn.exec(QString::fromLatin1(CREATE_INDICATIFS));
    conn.exec(QString::fromLatin1(CREATE_CONTACTS));
    const QStringList contacts = table_columns(conn, "contacts");
    const QStringList indicatifs = table_columns(conn, "indicatifs");
    for (const AddedColumn &added : ADDED_COLUMNS) {
        const QStringList &columns = qstrcmp(added.table, "contacts") == 0 ? contacts : indicatifs;
        if (columns.contains(QLatin1String(added.column)))
            continue;
        try {
            conn.exec(QString::fromLatin1(added.statement));
        } catch (const DbError &e) {
            // The failed statement rolled the whole upgrade back: the file is as it was.
            throw DbError(QStringLiteral("Impossible d'ajouter la colonne %1 à la table %2 ; la base de données est "
                                         "restée telle quelle.\n%3")
                              .arg(QLatin1String(added.column), QLatin1String(added.table), e.text()),
                          e.code());
        }
    }
}

// Version 2: the indexes of the duplicate check, the next number, the map and the lookup of a
// callsign typed with other spaces.
void frequent_operation_indexes(DbConnection &conn)
{
    ensure_plain_indexes(conn);
}

// Version 3: the log's figures (totals, callsigns, places), kept by triggers.
void log_figures(DbConnection &conn)
{
    ensure_log_figures(conn);
}

// Version 4: the log's records (tallies by year and channel, origins, distance indexes).
void log_records(DbConnection &conn)
{
    ensure_log_records(conn);
}

// Version 5: the directory's search index and callsign order.
void directory_search(DbConnection &conn)
{
    ensure_directory_search_index(conn);
}

// Version 6: the log's search index.
void log_search(DbConnection &conn)
{
    ensure_log_search_index(conn);
}

} // namespace

const QList<SchemaStep> &schema_steps()
{
    static const QList<SchemaStep> steps{
        {1, log_and_directory},
        {2, frequent_operation_indexes},
        {3, log_figures},
        {4, log_records},
        {5, directory_search},
        {6, log_search},
    };
    return steps;
}

bool has_base_columns(DbConnection &conn)
{
    const QStringList contacts = table_columns(conn, "contacts");
    const QStringList indicatifs = table_columns(conn, "indicatifs");
    if (contacts.isEmpty() || indicatifs.isEmpty())
        return false;
    for (const AddedColumn &added : ADDED_COLUMNS) {
        const QStringList &columns = qstrcmp(added.table, "contacts") == 0 ? contacts : indicatifs;
        if (!columns.contains(QLatin1String(added.column)))
            return false;
    }
    return true;
}

bool derived_structures_ready(DbConnection &conn)
{
    return indexes_up_to_date(conn) && log_search_index_ready(conn) && search_index_is_current(conn)
           && search_index_merges_deferred(conn);
}

void rebuild_derived_structures(DbConnection &conn)
{
    ensure_indexes(conn);
    ensure_log_search_index(conn);
}

} // namespace kestrane
