#include "storage/figures/log_figures.h"

#include "storage/db/connection.h"
#include "storage/schema/indexes.h"

#include <QStringList>

namespace kestrane {

namespace {

const QStringList TABLES{QStringLiteral("contacts_figures"), QStringLiteral("contacts_by_call"),
                         QStringLiteral("contacts_by_place")};
const QStringList TRIGGERS{QStringLiteral("contacts_figures_insert"), QStringLiteral("contacts_figures_delete"),
                           QStringLiteral("contacts_figures_update"), QStringLiteral("contacts_by_call_added"),
                           QStringLiteral("contacts_by_call_removed")};

// What a contact adds to the figures, and what it takes away, for the row named `row` (NEW or
// OLD) of a trigger. A contact "has a locator" when its locator is not the empty text:
// `locator > ''` keeps the same rows as `locator <> ''` in a text column (NULL passes neither).
QString add_contact(const char *row)
{
    return QStringLiteral(
               "INSERT INTO contacts_by_call (indicatif, n) SELECT %1.indicatif, 1 WHERE %1.indicatif IS NOT NULL "
               "ON CONFLICT (indicatif) DO UPDATE SET n = n + 1; "
               "INSERT INTO contacts_by_place (locator, n, newest_id, oldest_id) "
               "SELECT %1.locator, 1, %1.id, %1.id WHERE %1.locator > '' "
               "ON CONFLICT (locator) DO UPDATE SET n = n + 1, newest_id = max(newest_id, excluded.newest_id), "
               "oldest_id = min(oldest_id, excluded.oldest_id); ")
        .arg(QLatin1String(row));
}

// Runs after the contact left the table (or, for an update, after it took its new values), so
// the newest and oldest contact of its former place are looked up among those that remain,
// along the locator index.
QString remove_contact(const char *row)
{
    return QStringLiteral(
               "UPDATE contacts_by_call SET n = n - 1 WHERE indicatif = %1.indicatif; "
               "DELETE FROM contacts_by_call WHERE indicatif = %1.indicatif AND n <= 0; "
               "UPDATE contacts_by_place SET n = n - 1, "
               "newest_id = CASE WHEN newest_id = %1.id "
               "THEN coalesce((SELECT MAX(id) FROM contacts WHERE locator = %1.locator), 0) ELSE newest_id END, "
               "oldest_id = CASE WHEN oldest_id = %1.id "
               "THEN coalesce((SELECT MIN(id) FROM contacts WHERE locator = %1.locator), 0) ELSE oldest_id END "
               "WHERE locator = %1.locator; "
               "DELETE FROM contacts_by_place WHERE locator = %1.locator AND n <= 0; ")
        .arg(QLatin1String(row));
}

} // namespace

bool log_figures_ready(DbConnection &conn)
{
    if (!schema_has_all(conn, QStringLiteral("table"), TABLES) || !schema_has_all(conn, QStringLiteral("trigger"), TRIGGERS))
        return false;
    QSqlQuery row = conn.exec(QStringLiteral("SELECT 1 FROM contacts_figures WHERE id = 1"));
    return conn.next(row);
}

void drop_log_figures(DbConnection &conn)
{
    for (const QString &trigger : TRIGGERS)
        conn.try_exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(trigger));
    for (const QString &table : TABLES)
        conn.try_exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
}

bool ensure_log_figures(DbConnection &conn)
{
    if (log_figures_ready(conn))
        return true;
    // One missing part means the others may have missed changes: all are built again.
    drop_log_figures(conn);

    const QStringList steps{
        QStringLiteral("CREATE TABLE contacts_figures (id INTEGER PRIMARY KEY CHECK (id = 1), total INTEGER NOT NULL, "
                       "located INTEGER NOT NULL, calls INTEGER NOT NULL)"),
        // Same type and collation as the columns of `contacts`, so that two values are one key
        // exactly when COUNT(DISTINCT ...) and GROUP BY take them as one.
        QStringLiteral("CREATE TABLE contacts_by_call (indicatif TEXT PRIMARY KEY, n INTEGER NOT NULL) WITHOUT ROWID"),
        QStringLiteral("CREATE TABLE contacts_by_place (locator TEXT PRIMARY KEY, n INTEGER NOT NULL, "
                       "newest_id INTEGER NOT NULL, oldest_id INTEGER NOT NULL) WITHOUT ROWID"),
        QStringLiteral("INSERT INTO contacts_by_call (indicatif, n) "
                       "SELECT indicatif, COUNT(*) FROM contacts WHERE indicatif IS NOT NULL GROUP BY indicatif"),
        QStringLiteral("INSERT INTO contacts_by_place (locator, n, newest_id, oldest_id) "
                       "SELECT locator, COUNT(*), MAX(id), MIN(id) FROM contacts WHERE locator > '' GROUP BY locator"),
        QStringLiteral("INSERT INTO contacts_figures (id, total, located, calls) "
                       "SELECT 1, (SELECT COUNT(*) FROM contacts), (SELECT COUNT(*) FROM contacts WHERE locator > ''), "
                       "(SELECT COUNT(*) FROM contacts_by_call)"),
        QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON contacts_by_call BEGIN "
                       "UPDATE contacts_figures SET calls = calls + 1; END")
            .arg(TRIGGERS[3]),
        QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON contacts_by_call BEGIN "
                       "UPDATE contacts_figures SET calls = calls - 1; END")
            .arg(TRIGGERS[4]),
        QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON contacts BEGIN "
                       "UPDATE contacts_figures SET total = total + 1, located = located + (NEW.locator > '' IS 1); "
                       "%2 END")
            .arg(TRIGGERS[0], add_contact("NEW")),
        QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON contacts BEGIN "
                       "UPDATE contacts_figures SET total = total - 1, located = located - (OLD.locator > '' IS 1); "
                       "%2 END")
            .arg(TRIGGERS[1], remove_contact("OLD")),
        // Only a change of what the figures count touches them; an edit of the other columns
        // costs nothing here.
        QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF id, indicatif, locator ON contacts "
                       "WHEN OLD.id IS NOT NEW.id OR OLD.indicatif IS NOT NEW.indicatif OR OLD.locator IS NOT NEW.locator "
                       "BEGIN UPDATE contacts_figures SET located = located - (OLD.locator > '' IS 1) "
                       "+ (NEW.locator > '' IS 1); %2 %3 END")
            .arg(TRIGGERS[2], remove_contact("OLD"), add_contact("NEW")),
    };
    // Like the search indexes, a failure (a SQLite too old for these statements) leaves this
    // part out and undoes only it: the figures are then counted on the table itself.
    return run_all_or_none(conn, QStringLiteral("log_figures"), steps);
}

} // namespace kestrane
