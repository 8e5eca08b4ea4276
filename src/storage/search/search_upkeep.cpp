#include "storage/search/search_upkeep.h"

#include "storage/db/connection.h"
#include "storage/db/db_health.h"
#include "storage/schema/indexes.h"
#include "storage/search/log_search.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

namespace kestrane {

namespace {

// The merging a write does itself: none (SQLite's default merges four pieces of a level).
constexpr int MERGE_WHILE_WRITING = 0;
// Pieces of one level that a write still merges at once, so that they never reach SQLite's
// limit of 2 000 pieces an index (its default is 16).
constexpr int PIECES_MERGED_AT_ONCE = 64;

// Pages of 4 kB a step writes at most: a few milliseconds of work at a million rows.
constexpr int STEP_PAGES = 32;
// The pause between two steps, for the window's own events.
constexpr int STEP_GAP_MS = 5;

QStringList present_indexes(DbConnection &conn)
{
    QStringList present;
    for (const QString &table : {LOG_SEARCH_TABLE, DIRECTORY_SEARCH_TABLE}) {
        if (schema_has(conn, QStringLiteral("table"), table))
            present << table;
    }
    return present;
}

// A setting of the index `table` (its name is one of the two above, never a user's text).
void set_option(DbConnection &conn, const QString &table, const char *option, int value)
{
    conn.exec(QStringLiteral("INSERT INTO %1 (%1, rank) VALUES ('%2', ?)").arg(table, QLatin1String(option)), {value});
}

std::optional<int> option(DbConnection &conn, const QString &table, const char *name)
{
    QSqlQuery query = conn.exec(QStringLiteral("SELECT v FROM %1_config WHERE k = ?").arg(table), {QLatin1String(name)});
    if (!conn.next(query))
        return std::nullopt;
    return query.value(0).toInt();
}

qint64 total_changes(DbConnection &conn)
{
    QSqlQuery query = conn.exec(QStringLiteral("SELECT total_changes()"));
    return conn.next(query) ? query.value(0).toLongLong() : 0;
}

QMutex upkeep_lock;
SearchIndexUpkeep *program_upkeep = nullptr;

} // namespace

void defer_search_index_merges(DbConnection &conn, const QString &table)
{
    if (!schema_has(conn, QStringLiteral("table"), table))
        return;
    set_option(conn, table, "automerge", MERGE_WHILE_WRITING);
    set_option(conn, table, "crisismerge", PIECES_MERGED_AT_ONCE);
}

bool search_index_merges_deferred(DbConnection &conn)
{
    for (const QString &table : present_indexes(conn)) {
        if (option(conn, table, "automerge") != MERGE_WHILE_WRITING
            || option(conn, table, "crisismerge") != PIECES_MERGED_AT_ONCE)
            return false;
    }
    return true;
}

MergeStep merge_search_indexes_step(int pages)
{
    if (database_damaged())
        return MergeStep::Nothing;
    DbConnection conn;
    // A step is never worth waiting for: while another program (or an import of this one)
    // writes, it is left for later.
    QSqlQuery wait = conn.exec(QStringLiteral("PRAGMA busy_timeout"));
    const int usual_wait = conn.next(wait) ? wait.value(0).toInt() : 0;
    wait.finish();
    conn.exec(QStringLiteral("PRAGMA busy_timeout = 0"));
    MergeStep step = MergeStep::Nothing;
    try {
        for (const QString &table : present_indexes(conn)) {
            const qint64 before = total_changes(conn);
            conn.exec(QStringLiteral("INSERT INTO %1 (%1, rank) VALUES ('merge', ?)").arg(table), {pages});
            // SQLite's own sign of work done: more than one row changed.
            if (total_changes(conn) - before >= 2) {
                step = MergeStep::Merged;
                break;
            }
        }
    } catch (const DbError &e) {
        step = is_busy_code(e.code()) ? MergeStep::Busy : MergeStep::Nothing;
    }
    conn.try_exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(usual_wait));
    return step;
}

void search_indexes_written()
{
    QMutexLocker locker(&upkeep_lock);
    if (program_upkeep)
        QMetaObject::invokeMethod(program_upkeep, &SearchIndexUpkeep::schedule, Qt::QueuedConnection);
}

SearchIndexUpkeep::SearchIndexUpkeep(QObject *parent) : QObject(parent)
{
    bool ok = false;
    const int delay = qEnvironmentVariableIntValue("KESTRANE_INDEX_UPKEEP_DELAY_MS", &ok);
    quiet_.setSingleShot(true);
    quiet_.setInterval(ok && delay >= 0 ? delay : 1000);
    steps_.setInterval(STEP_GAP_MS);
    connect(&quiet_, &QTimer::timeout, this, [this] {
        steps_.start();
        step();
    });
    connect(&steps_, &QTimer::timeout, this, &SearchIndexUpkeep::step);
    QMutexLocker locker(&upkeep_lock);
    program_upkeep = this;
}

SearchIndexUpkeep::~SearchIndexUpkeep()
{
    QMutexLocker locker(&upkeep_lock);
    if (program_upkeep == this)
        program_upkeep = nullptr;
}

void SearchIndexUpkeep::schedule()
{
    steps_.stop();
    quiet_.start();
}

void SearchIndexUpkeep::step()
{
    MergeStep step = MergeStep::Nothing;
    try {
        step = merge_search_indexes_step(STEP_PAGES);
    } catch (const DbError &) {
        // No database at hand now: the next write schedules the upkeep again.
    }
    if (step == MergeStep::Merged)
        return;
    steps_.stop();
    if (step == MergeStep::Busy) {
        quiet_.start();
        return;
    }
    emit settled();
}

} // namespace kestrane
