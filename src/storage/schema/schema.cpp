#include "storage/schema/schema.h"

#include "storage/backup/auto_backup.h"
#include "storage/db/connection.h"
#include "storage/db/db_health.h"
#include "storage/schema/schema_steps.h"

namespace kestrane {

namespace {

bool has_tables(DbConnection &conn)
{
    return !table_columns(conn, "contacts").isEmpty() || !table_columns(conn, "indicatifs").isEmpty();
}

// PRAGMA takes no bound value; the number is the program's own.
void store_schema_version(DbConnection &conn, int version)
{
    conn.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

// Derived structures read while the file turns out to be damaged count as missing: the damage
// is recorded by the connection, and is no reason to refuse a log whose tables are whole.
bool derived_ready_or_damaged(DbConnection &conn)
{
    try {
        return derived_structures_ready(conn);
    } catch (const DbError &e) {
        if (!is_damage_code(e.code()))
            throw;
        return false;
    }
}

} // namespace

int latest_schema_version()
{
    return schema_steps().constLast().version;
}

int stored_schema_version(DbConnection &conn)
{
    QSqlQuery query = conn.exec(QStringLiteral("PRAGMA user_version"));
    return conn.next(query) ? query.value(0).toInt() : 0;
}

int recognised_schema_version(DbConnection &conn)
{
    if (!has_base_columns(conn))
        return 0;
    return derived_ready_or_damaged(conn) ? latest_schema_version() : 1;
}

QString newer_schema_text(int file_version)
{
    return QStringLiteral("Ce fichier a été écrit par une version plus récente de Kestrane : sa structure est à la "
                          "version %1, et cette version de Kestrane ne connaît que les versions jusqu'à la %2. "
                          "Installez la dernière version de Kestrane pour l'ouvrir. Le fichier n'a pas été modifié.")
        .arg(file_version)
        .arg(latest_schema_version());
}

void init_db()
{
    DbConnection conn;
    const int latest = latest_schema_version();
    const int stored = stored_schema_version(conn);
    if (stored > latest)
        throw DbError(newer_schema_text(stored));

    if (stored == latest) {
        // The usual start: only read, unless a derived structure went missing.
        if (derived_ready_or_damaged(conn) || database_damaged())
            return;
        conn.begin();
        rebuild_derived_structures(conn);
        conn.commit();
        return;
    }

    const int from = stored > 0 ? stored : recognised_schema_version(conn);
    // A damaged file is never written to: with its log's columns there, the readers do without
    // the structures built beside them.
    if (from >= 1 && database_damaged())
        return;
    if (from == latest) {
        // A file of the latest layout from before the numbering: given its number, nothing else.
        store_schema_version(conn, latest);
        return;
    }
    if (has_tables(conn))
        backup_before_migration();
    conn.begin();
    for (const SchemaStep &step : schema_steps()) {
        if (step.version > from)
            step.run(conn);
    }
    store_schema_version(conn, latest);
    conn.commit();
}

} // namespace kestrane
