#include "storage/db/connection.h"

#include "storage/db/db_health.h"
#include "storage/files/config.h"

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

QStringList table_columns(DbConnection &conn, const char *table)
{
    QStringList names;
    QSqlQuery query = conn.exec(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {QString::fromLatin1(table)});
    while (conn.next(query))
        names << query.value(0).toString();
    return names;
}

} // namespace kestrane
