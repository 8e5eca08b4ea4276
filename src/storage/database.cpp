#include "storage/database.h"

#include "core/callsign.h"
#include "core/locator.h"
#include "storage/auto_backup.h"
#include "storage/config.h"
#include "storage/contact_stats.h"
#include "storage/csv.h"
#include "storage/indexes.h"
#include "storage/log_search.h"
#include "storage/log_transfer.h"
#include "storage/search_upkeep.h"
#include "storage/db_health.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>
#include <atomic>
#include <limits>

#if KESTRANE_HAVE_SQLITE3
#include <sqlite3.h>
#endif

namespace kestrane {

namespace {

const QString SEED_FILE = QStringLiteral("indicatifs_frs_division14.csv");

// The value of a missing field: NULL in its column.
QVariant null_text()
{
    return QVariant(QMetaType::fromType<QString>());
}

// A stored column as text: NULL stays a null QString, anything else is a non-null text.
QString column_text(const QVariant &v)
{
    if (v.isNull())
        return {};
    const QString s = v.toString();
    return s.isNull() ? QStringLiteral("") : s;
}

QString error_text(const QSqlError &error)
{
    // The database's own message ("file is not a database") is the useful part; the driver
    // text ("Unable to execute statement") only says which step failed.
    if (!error.databaseText().isEmpty())
        return error.databaseText();
    if (!error.driverText().isEmpty())
        return error.driverText();
    return error.text();
}

std::atomic<quint64> connection_counter{0};

#if KESTRANE_HAVE_SQLITE3
// SQLite counts every allocation under a lock shared by all its connections, for figures
// Kestrane never asks for; on a whole-log export that lock was a fifth of the time. Set before
// SQLite starts, that is before the first connection opens.
const bool sqlite_memory_figures_off = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
#endif

int error_code(const QSqlError &error);

// A database object that is not entered in Qt's list of named connections: it belongs to one
// thread's kept connection and goes away with it.
class UnlistedDatabase : public QSqlDatabase {
public:
    UnlistedDatabase() : QSqlDatabase(QStringLiteral("QSQLITE")) {}
};

// What LeanCache leaves a connection with, in kB.
const char *const LEAN_CACHE = "PRAGMA cache_size = -4096";

// What a connection does first: REPLACE deletes of the directory also run the delete triggers
// that keep the directory's search index in step. The window thread's connection lives as
// long as the program and goes back to the same pages (the log's pages, the directory's
// searches): it may keep more of the file in memory than SQLite's default 2 MB, up to 32 MB.
// A worker's connection goes with its thread and reads what it came for about once (the map's
// places, the statistics' tallies): a large cache would gain it nothing and cost its whole
// size in memory while the work runs, so it keeps the lean one.
void configure(QSqlDatabase &db)
{
    QSqlQuery query(db);
    query.exec(QStringLiteral("PRAGMA recursive_triggers = ON"));
    const QCoreApplication *app = QCoreApplication::instance();
    const bool window_thread = app && QThread::currentThread() == app->thread();
    query.exec(window_thread ? QStringLiteral("PRAGMA cache_size = -32768") : QString::fromLatin1(LEAN_CACHE));
}

// This thread's kept connection, and the state of the file when it was opened.
struct KeptConnection {
    QSqlDatabase db;
    QString path;
    bool writable = false;
    bool lent = false;
    // Statements of DbConnection::exec_kept, by their text; they go with the connection.
    QHash<QString, std::shared_ptr<QSqlQuery>> statements;

    ~KeptConnection() { close(); }

    void close()
    {
        statements.clear();
        if (db.isOpen())
            db.close();
        db = QSqlDatabase();
        path.clear();
    }

    // True while the open connection still sees the file a fresh one would see.
    bool still_current(const QString &wanted) const
    {
        if (!db.isOpen() || path != wanted)
            return false;
        const QFileInfo file(wanted);
        return file.exists() && file.isWritable() == writable;
    }

    QSqlDatabase &acquire()
    {
        if (!still_current(DB_PATH)) {
            close();
            UnlistedDatabase fresh;
            fresh.setDatabaseName(DB_PATH);
            if (!fresh.open())
                throw DbError(error_text(fresh.lastError()), error_code(fresh.lastError()));
            db = fresh;
            path = DB_PATH;
            writable = QFileInfo(path).isWritable();
            configure(db);
        }
        lent = true;
        return db;
    }
};

KeptConnection &kept_connection()
{
    thread_local KeptConnection kept;
    return kept;
}

int error_code(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? code : 0;
}

// True for a statement that may change the file. Kestrane's reads all start with SELECT or
// PRAGMA (without "=").
bool writes(const QString &sql)
{
    QString head;
    for (const QChar c : sql.trimmed()) {
        if (!c.isLetter())
            break;
        head += c.toUpper();
    }
    if (head == QLatin1String("SELECT") || head == QLatin1String("WITH"))
        return false;
    if (head == QLatin1String("PRAGMA"))
        return sql.contains(QLatin1Char('='));
    return true;
}

} // namespace

QVariant text_value(const QString &s)
{
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

QuickPageRelease::QuickPageRelease(DbConnection &conn) : conn_(conn)
{
    QSqlQuery current = conn.exec(QStringLiteral("PRAGMA secure_delete"));
    if (conn.next(current))
        before_ = current.value(0).toInt();
    current.finish();
    conn.try_exec(QStringLiteral("PRAGMA secure_delete = FAST"));
}

QuickPageRelease::~QuickPageRelease()
{
    // PRAGMA takes no bound value: one fixed statement per setting.
    if (before_ == 0)
        conn_.try_exec(QStringLiteral("PRAGMA secure_delete = OFF"));
    else if (before_ == 1)
        conn_.try_exec(QStringLiteral("PRAGMA secure_delete = ON"));
}

LeanCache::LeanCache(DbConnection &conn) : conn_(conn)
{
    conn.try_exec(QString::fromLatin1(LEAN_CACHE));
}

LeanCache::~LeanCache()
{
    configure(conn_.db());
}

void close_database_connection()
{
    KeptConnection &kept = kept_connection();
    if (!kept.lent)
        kept.close();
}

DbConnection::DbConnection()
{
    if (DB_PATH.isEmpty())
        throw DbError(QStringLiteral("Aucun fichier de base de données n'est défini."));
    KeptConnection &kept = kept_connection();
    if (!kept.lent) {
        db_ = kept.acquire();
        return;
    }
    // Another operation of this thread holds the kept connection: this one gets its own.
    name_ = QStringLiteral("kestrane-db-%1").arg(++connection_counter);
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db_.setDatabaseName(DB_PATH);
    if (!db_.open()) {
        const QString why = error_text(db_.lastError());
        const int code = error_code(db_.lastError());
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
        throw DbError(why, code);
    }
    configure(db_);
}

DbConnection::~DbConnection()
{
    for (const std::shared_ptr<QSqlQuery> &query : std::as_const(kept_in_use_))
        query->finish();
    kept_in_use_.clear();
    if (in_transaction_)
        db_.rollback();
    if (name_.isEmpty()) {
        db_ = QSqlDatabase();
        kept_connection().lent = false;
        return;
    }
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
}

void DbConnection::fail(const QSqlError &error)
{
    fail_with(error_text(error), error_code(error));
}

void DbConnection::fail_with(const QString &why, int code)
{
    rollback();
    if (is_damage_code(code))
        mark_database_damaged(why);
    throw DbError(why, code);
}

void *DbConnection::native_handle()
{
    const QVariant handle = db_.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<void *const *>(handle.data());
}

QSqlQuery &DbConnection::exec_kept(const QString &sql, const QVariantList &values)
{
    std::shared_ptr<QSqlQuery> query;
    if (name_.isEmpty()) {
        QHash<QString, std::shared_ptr<QSqlQuery>> &statements = kept_connection().statements;
        auto it = statements.find(sql);
        if (it == statements.end())
            it = statements.insert(sql, std::make_shared<QSqlQuery>(prepare(sql)));
        if (!(*it)->isActive()) {
            refuse_if_damaged(sql);
            query = *it;
        }
    }
    if (!query)
        query = std::make_shared<QSqlQuery>(prepare(sql));
    kept_in_use_.append(query);
    run(*query, values);
    return *query;
}

void DbConnection::refuse_if_damaged(const QString &sql)
{
    if (database_damaged() && writes(sql)) {
        rollback();
        refuse_write_if_damaged();
    }
}

QSqlQuery DbConnection::prepare(const QString &sql)
{
    refuse_if_damaged(sql);
    QSqlQuery query(db_);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        fail(query.lastError());
    return query;
}

void DbConnection::run(QSqlQuery &query, const QVariantList &values)
{
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), values.at(i));
    if (!query.exec())
        fail(query.lastError());
}

QSqlQuery DbConnection::exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery query = prepare(sql);
    run(query, values);
    return query;
}

QList<QStringList> DbConnection::read_texts(const QString &sql, const QVariantList &values, int columns)
{
    QList<QStringList> rows;
#if KESTRANE_HAVE_SQLITE3
    if (auto *db = static_cast<sqlite3 *>(native_handle())) {
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt *stmt = nullptr;
        const auto failed = [&] {
            const QString why = QString::fromUtf8(sqlite3_errmsg(db));
            const int code = sqlite3_extended_errcode(db);
            sqlite3_finalize(stmt);
            fail_with(why, code);
        };
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK)
            failed();
        for (qsizetype i = 0; i < values.size(); ++i) {
            const QVariant &v = values.at(i);
            const int at = int(i) + 1;
            int bound = SQLITE_OK;
            if (v.isNull())
                bound = sqlite3_bind_null(stmt, at);
            else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::UInt)
                bound = sqlite3_bind_int64(stmt, at, v.toLongLong());
            else if (v.typeId() == QMetaType::Double)
                bound = sqlite3_bind_double(stmt, at, v.toDouble());
            else {
                const QString value = v.toString();
                bound = sqlite3_bind_text16(stmt, at, value.utf16(), int(value.size() * 2), SQLITE_TRANSIENT);
            }
            if (bound != SQLITE_OK)
                failed();
        }
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
            QStringList row;
            row.reserve(columns);
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_NULL:
                    row.append(QString());
                    break;
                case SQLITE_INTEGER:
                    row.append(QString::number(sqlite3_column_int64(stmt, c)));
                    break;
                case SQLITE_FLOAT:
                    row.append(QLocale::c().toString(sqlite3_column_double(stmt, c), 'g', QLocale::FloatingPointShortest));
                    break;
                case SQLITE_BLOB: {
                    // The bytes read as UTF-8, as Qt reads them.
                    const auto *bytes = static_cast<const char *>(sqlite3_column_blob(stmt, c));
                    row.append(QString::fromUtf8(bytes, sqlite3_column_bytes(stmt, c)));
                    break;
                }
                default: {
                    const auto *chars = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
                    row.append(QString::fromUtf8(chars, sqlite3_column_bytes(stmt, c)));
                }
                }
            }
            rows.append(std::move(row));
        }
        if (step != SQLITE_DONE)
            failed();
        sqlite3_finalize(stmt);
        return rows;
    }
#endif
    QSqlQuery query = exec(sql, values);
    while (next(query)) {
        QStringList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            const QVariant v = query.value(c);
            row.append(v.isNull() ? QString() : v.toString());
        }
        rows.append(std::move(row));
    }
    return rows;
}

bool DbConnection::next(QSqlQuery &query)
{
    if (query.next())
        return true;
    if (query.lastError().isValid())
        fail(query.lastError());
    return false;
}

bool DbConnection::try_exec(const QString &sql)
{
    if (database_damaged() && writes(sql))
        return false;
    QSqlQuery query(db_);
    return query.exec(sql);
}

void DbConnection::begin()
{
    if (in_transaction_)
        return;
    refuse_write_if_damaged();
    if (!db_.transaction())
        fail(db_.lastError());
    in_transaction_ = true;
}

void DbConnection::commit()
{
    if (!in_transaction_)
        return;
    if (!db_.commit())
        fail(db_.lastError());
    in_transaction_ = false;
}

void DbConnection::rollback()
{
    if (!in_transaction_)
        return;
    in_transaction_ = false;
    db_.rollback();
}

namespace {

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

// Columns that older databases may lack, appended in this order. `mode` is not among the
// created columns, so a new database always receives it here, last.
struct Migration {
    const char *table;
    const char *column;
    const char *statement;
};
const Migration MIGRATIONS[] = {
    {"contacts", "nom", "ALTER TABLE contacts ADD COLUMN nom TEXT"},
    {"contacts", "pwr", "ALTER TABLE contacts ADD COLUMN pwr TEXT"},
    {"contacts", "mode", "ALTER TABLE contacts ADD COLUMN mode TEXT"},
    {"contacts", "azimut", "ALTER TABLE contacts ADD COLUMN azimut TEXT"},
    {"contacts", "updated_at", "ALTER TABLE contacts ADD COLUMN updated_at TEXT"},
    {"indicatifs", "nom", "ALTER TABLE indicatifs ADD COLUMN nom TEXT"},
    {"indicatifs", "locator", "ALTER TABLE indicatifs ADD COLUMN locator TEXT"},
};

// True when both tables exist and no column of the migration is missing.
bool schema_up_to_date(DbConnection &conn)
{
    const QStringList contacts = table_columns(conn, "contacts");
    const QStringList indicatifs = table_columns(conn, "indicatifs");
    if (contacts.isEmpty() || indicatifs.isEmpty())
        return false;
    for (const Migration &m : MIGRATIONS) {
        const QStringList &columns = qstrcmp(m.table, "contacts") == 0 ? contacts : indicatifs;
        if (!columns.contains(QLatin1String(m.column)))
            return false;
    }
    return true;
}

} // namespace

QStringList table_columns(DbConnection &conn, const char *table)
{
    QStringList names;
    QSqlQuery query = conn.exec(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {QString::fromLatin1(table)});
    while (conn.next(query))
        names << query.value(0).toString();
    return names;
}

void init_db()
{
    DbConnection conn;
    // A database that needs nothing is only read: no lock taken for writing, nothing written
    // into a file that may turn out to be damaged, and no copy taken.
    const bool up_to_date = schema_up_to_date(conn);
    if (up_to_date) {
        bool derived_ready = false;
        try {
            derived_ready = indexes_up_to_date(conn) && log_search_index_ready(conn) && search_index_is_current(conn)
                            && search_index_merges_deferred(conn);
        } catch (const DbError &e) {
            // A damaged page in a table built from the others (figures, search index): recorded
            // by the connection, and no reason to refuse a log whose tables are whole.
            if (!is_damage_code(e.code()))
                throw;
        }
        if (derived_ready)
            return;
    }
    backup_before_migration();
    // A damaged file is not rebuilt (that would write into it): every reader of those tables
    // goes to the log and the directory themselves meanwhile.
    if (up_to_date && database_damaged())
        return;

    conn.begin();
    conn.exec(QString::fromLatin1(CREATE_INDICATIFS));
    conn.exec(QString::fromLatin1(CREATE_CONTACTS));
    // Read inside the transaction, so no other program can change the tables meanwhile.
    const QStringList contacts = table_columns(conn, "contacts");
    const QStringList indicatifs = table_columns(conn, "indicatifs");
    for (const Migration &m : MIGRATIONS) {
        const QStringList &columns = qstrcmp(m.table, "contacts") == 0 ? contacts : indicatifs;
        if (columns.contains(QLatin1String(m.column)))
            continue;
        try {
            conn.exec(QString::fromLatin1(m.statement));
        } catch (const DbError &e) {
            // The failed statement rolled the whole upgrade back: the file is as it was.
            throw DbError(QStringLiteral("Impossible d'ajouter la colonne %1 à la table %2 ; la base de données est "
                                         "restée telle quelle.\n%3")
                              .arg(QLatin1String(m.column), QLatin1String(m.table), e.text()),
                          e.code());
        }
    }
    ensure_indexes(conn);
    ensure_log_search_index(conn);
    conn.commit();
}

void import_indicatifs()
{
    import_indicatifs_from(resource_path(SEED_FILE));
}

void import_indicatifs_from(const QString &csv_path)
{
    if (!QFileInfo::exists(csv_path))
        return;

    DbConnection conn;
    conn.begin();

    bool seeded = false;
    {
        QSqlQuery query = conn.exec(QStringLiteral("SELECT EXISTS (SELECT 1 FROM indicatifs)"));
        seeded = conn.next(query) && query.value(0).toBool();
    }

    if (seeded) {
        // The directory is already seeded: put back the fixed details of this one entry,
        // whatever was changed since. An entry that already holds them is left alone, so an
        // ordinary start writes nothing to the disk.
        const QVariantList fixed{QStringLiteral("Mathis"), QStringLiteral("Rocher"), QStringLiteral("Troyes"),
                                 QStringLiteral("10 - Aube"), QStringLiteral("France"), QStringLiteral("JN28AH")};
        conn.exec(QStringLiteral("UPDATE indicatifs SET prenom = ?, nom = ?, ville = ?, departement = ?, pays = ?, "
                                 "locator = ? WHERE indicatif = ? AND NOT (prenom IS ? AND nom IS ? AND ville IS ? "
                                 "AND departement IS ? AND pays IS ? AND locator IS ?)"),
                  QVariantList(fixed) << QStringLiteral("14 FRS 128") << fixed);
        conn.commit();
        return;
    }

    CsvTable table;
    try {
        table = read_csv_file(csv_path);
    } catch (const CsvError &e) {
        conn.rollback();
        throw DbError(e.text());
    }

    const int col_id_dmr = table.column(QStringLiteral("id_dmr"));
    const int col_indicatif = table.column(QStringLiteral("indicatif"));
    const int col_prenom = table.column(QStringLiteral("prenom"));
    const int col_nom = table.column(QStringLiteral("nom"));
    const int col_ville = table.column(QStringLiteral("ville"));
    const int col_departement = table.column(QStringLiteral("departement"));
    const int col_pays = table.column(QStringLiteral("pays"));

    load_directory_in_bulk(conn, [&] {
        QSqlQuery insert = conn.prepare(QStringLiteral(
            "INSERT OR IGNORE INTO indicatifs (id_dmr, indicatif, prenom, nom, ville, departement, pays, locator) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        for (const QStringList &row : std::as_const(table.rows)) {
            // A column the file lacks reads as empty text; a field a short row lacks is NULL.
            const auto field = [&row](int column) -> QVariant {
                if (column < 0)
                    return QStringLiteral("");
                if (column >= row.size())
                    return null_text();
                return text_value(row.at(column));
            };
            const QVariant ville = field(col_ville);
            const QVariant departement = field(col_departement);
            const QString raw_call = (col_indicatif >= 0 && col_indicatif < row.size()) ? row.at(col_indicatif) : QString();
            conn.run(insert, {field(col_id_dmr), text_value(normalize_call(raw_call)), field(col_prenom), field(col_nom),
                              ville, departement, field(col_pays),
                              text_value(city_locator(ville.toString(), departement.toString()))});
        }
    });
    conn.commit();
}

long long next_progressive()
{
    DbConnection conn;
    // Only values that read as whole numbers count: stored numbers (a fraction is cut off)
    // and texts made of digits alone. Texts such as "12abc" or "" rank above every number
    // in SQLite's ordering, so a plain MAX would pick them. The expression is indexed, so
    // this is one look-up at the end of that index.
    QSqlQuery &query = conn.exec_kept(QStringLiteral("SELECT MAX(%1) FROM contacts").arg(progressive_number_expression()));
    if (!conn.next(query) || query.value(0).isNull())
        return 1;
    const long long greatest = query.value(0).toLongLong();
    // CAST saturates huge values at the largest integer; stay there rather than overflow.
    if (greatest == std::numeric_limits<long long>::max())
        return greatest;
    return greatest + 1;
}

std::optional<DirectoryEntry> lookup_call(const QString &call)
{
    const QString columns = QStringLiteral("id_dmr, indicatif, prenom, nom, ville, departement, pays, locator");
    DbConnection conn;
    QSqlQuery *query = &conn.exec_kept(QStringLiteral("SELECT %1 FROM indicatifs WHERE indicatif = ? LIMIT 1").arg(columns),
                                       {text_value(normalize_call(call))});
    if (!conn.next(*query)) {
        // The same station written with other spaces ("F4 ABC" for F4ABC): stored without a
        // space, or with one, along the index of those.
        const QVariant compact = text_value(compact_call(call));
        query = &conn.exec_kept(QStringLiteral("SELECT %1 FROM indicatifs WHERE indicatif = ? UNION ALL "
                                               "SELECT %1 FROM indicatifs WHERE %2 AND %3 = ? ORDER BY indicatif LIMIT 1")
                                    .arg(columns, SPACED_CALL, compact_call_sql(QStringLiteral("indicatif"))),
                                {compact, compact});
        if (!conn.next(*query))
            return std::nullopt;
    }
    DirectoryEntry entry;
    entry.id_dmr = column_text(query->value(0));
    entry.indicatif = column_text(query->value(1));
    entry.prenom = column_text(query->value(2));
    entry.nom = column_text(query->value(3));
    entry.ville = column_text(query->value(4));
    entry.departement = column_text(query->value(5));
    entry.pays = column_text(query->value(6));
    entry.locator = column_text(query->value(7));
    return entry;
}

void save_indicatif_to_db(const IndicatifValues &values)
{
    const QString indicatif = normalize_call(values.indicatif).toUpper();
    QString locator = values.locator;
    if (locator.isEmpty())
        locator = city_locator(values.ville, values.departement);
    QString pays = clean_value(values.pays);
    if (pays.isEmpty())
        pays = QStringLiteral("France");

    DbConnection conn;
    conn.begin();
    // The entry is replaced as a whole; only the DMR identifier of an existing entry with
    // the same callsign is carried over, by the sub-select.
    conn.exec(QStringLiteral(
                  "INSERT OR REPLACE INTO indicatifs (id_dmr, indicatif, prenom, nom, ville, departement, pays, locator) "
                  "VALUES (COALESCE((SELECT id_dmr FROM indicatifs WHERE indicatif = ?), ''), ?, ?, ?, ?, ?, ?, ?)"),
              {text_value(indicatif), text_value(indicatif), text_value(clean_value(values.prenom)),
               text_value(clean_value(values.nom)), text_value(clean_value(values.ville)),
               text_value(clean_value(values.departement)), text_value(pays),
               text_value(clean_value(locator).toUpper())});
    conn.commit();
    search_indexes_written();
}

} // namespace kestrane
