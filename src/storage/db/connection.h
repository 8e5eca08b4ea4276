#pragma once
// The connection to the SQLite database that every storage operation goes through. Every
// operation takes a DbConnection for its own statements, binds every value, and commits before
// it lets the connection go. Failures throw DbError.

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <stdexcept>

namespace kestrane {

class DbError : public std::runtime_error {
public:
    // `code` is SQLite's result code when the failure came from SQLite, else 0.
    explicit DbError(const QString &what, int code = 0) : std::runtime_error(what.toStdString()), code_(code) {}
    QString text() const { return QString::fromStdString(what()); }
    int code() const { return code_; }

private:
    int code_ = 0;
};

// The database DB_PATH (created when missing) for the length of one operation. Not copyable.
//
// Underneath, each thread keeps one SQLite connection open for the program's life and lends it
// to one DbConnection at a time, so an operation neither reopens the file nor starts from a cold
// page cache. The rollback journal stays (journal_mode DELETE): between operations the
// connection holds no lock and no transaction. It is reopened when DB_PATH changes, when the
// file has gone, or when the file became read-only or writable again, so such changes show
// exactly as they would to a fresh connection. An operation started while another one on the
// same thread still holds its DbConnection gets a connection of its own, as before.
class DbConnection {
public:
    DbConnection();
    ~DbConnection();
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    QSqlDatabase &db() { return db_; }
    // Prepares, binds `values` positionally and runs `sql`; throws DbError on failure.
    // While the file is known to be damaged (storage/db_health.h), a statement that writes is
    // refused with a DbError before it runs.
    QSqlQuery exec(const QString &sql, const QVariantList &values = {});
    // Moves `query` to its next row: false after the last one; throws DbError when the row
    // cannot be read (QSqlQuery::next() alone would end the rows there, silently).
    bool next(QSqlQuery &query);
    // Outside begin()..commit() every statement commits on its own, so commit() without
    // begin() does nothing. A failing statement rolls the open transaction back before
    // throwing, and a connection released with its transaction still open rolls it back.
    // begin() is refused while the file is known to be damaged.
    void begin();
    void commit();
    void rollback();

    // As exec(), for a statement run on every save or lookup: it is prepared once for the
    // thread's kept connection and reused by later operations (preparing an insert into the
    // log compiles every trigger of the table, about half of what a save costs otherwise).
    // The statement is reset when this DbConnection goes, so it holds no lock between
    // operations. A connection of its own, or a statement already in use in this operation,
    // gets a fresh one. The query belongs to this DbConnection and lives as long as it.
    QSqlQuery &exec_kept(const QString &sql, const QVariantList &values = {});

    // Runs the read-only `sql` with `values` bound (numbers and texts) and returns its rows,
    // each as `columns` texts: NULL as a null text, numbers written as Qt writes them. Through
    // SQLite's own handle where the driver gives one, without a variant per value (a page of
    // a thousand rows of the log reads in half the time); through exec() otherwise. Fails as
    // exec() and next() do.
    QList<QStringList> read_texts(const QString &sql, const QVariantList &values, int columns);

    // A statement prepared once and run many times with run() (bulk inserts).
    QSqlQuery prepare(const QString &sql);
    // Binds `values` positionally and runs a prepared statement; throws DbError on failure.
    void run(QSqlQuery &query, const QVariantList &values);
    // Runs `sql` without values and reports success; a failure neither throws nor ends the
    // open transaction (used where a failure is expected, such as adding an existing column).
    bool try_exec(const QString &sql);

    // SQLite's own handle of the connection (a sqlite3*), for the bulk steps that bind values
    // without Qt's variants; nullptr when the driver does not give one.
    void *native_handle();
    // For a statement run through that handle: rolls the open transaction back and throws
    // DbError with SQLite's message and code, as a failing exec() does.
    [[noreturn]] void fail_with(const QString &why, int code);

private:
    [[noreturn]] void fail(const QSqlError &error);
    // Refuses a statement that writes while the file is known to be damaged.
    void refuse_if_damaged(const QString &sql);

    QString name_; // set only for a connection of its own (see above)
    QSqlDatabase db_;
    bool in_transaction_ = false;
    QList<std::shared_ptr<QSqlQuery>> kept_in_use_; // reset when the operation ends
};

// While it lives, the pages `conn` frees are overwritten with zeros only where that costs no
// extra writing (SQLite's "fast" secure delete) instead of always: emptying a large log then
// frees its pages without copying each of them into the rollback journal and writing it back.
// The setting the connection had comes back afterwards.
class QuickPageRelease {
public:
    explicit QuickPageRelease(DbConnection &conn);
    ~QuickPageRelease();
    QuickPageRelease(const QuickPageRelease &) = delete;
    QuickPageRelease &operator=(const QuickPageRelease &) = delete;

private:
    DbConnection &conn_;
    int before_ = -1;
};

// While it lives, `conn` keeps only a few megabytes of the file in memory instead of its usual
// cache: a transfer of a whole log passes over each page about once, so a large cache gains it
// little and would cost its whole size in memory. The usual size comes back afterwards.
class LeanCache {
public:
    explicit LeanCache(DbConnection &conn);
    ~LeanCache();
    LeanCache(const LeanCache &) = delete;
    LeanCache &operator=(const LeanCache &) = delete;

private:
    DbConnection &conn_;
};

// Closes this thread's kept connection (the next operation opens it again). For code that
// renames or replaces the database file while the program runs, and for tests.
void close_database_connection();

// A text to bind that is stored as '' when empty: the SQLite driver binds a null QString
// as NULL, and many QString operations hand back a null string for empty results.
QVariant text_value(const QString &s);

// The column names of a table; empty when it does not exist. Throws DbError.
QStringList table_columns(DbConnection &conn, const char *table);

} // namespace kestrane
