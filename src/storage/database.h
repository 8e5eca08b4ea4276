#pragma once
// The SQLite database: schema and migration, directory seeding, and the directory and log
// operations shared by the tabs. Every operation opens its own short connection, binds every
// value, and commits before the connection is released. Failures throw DbError.

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <optional>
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

// One short-lived connection to DB_PATH (created when missing). Not copyable.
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

    // A statement prepared once and run many times with run() (bulk inserts).
    QSqlQuery prepare(const QString &sql);
    // Binds `values` positionally and runs a prepared statement; throws DbError on failure.
    void run(QSqlQuery &query, const QVariantList &values);
    // Runs `sql` without values and reports success; a failure neither throws nor ends the
    // open transaction (used where a failure is expected, such as adding an existing column).
    bool try_exec(const QString &sql);

private:
    [[noreturn]] void fail(const QSqlError &error);

    QString name_;
    QSqlDatabase db_;
    bool in_transaction_ = false;
};

// The eight values of a directory entry, in stored order. A NULL column is a null QString.
struct DirectoryEntry {
    QString id_dmr, indicatif, prenom, nom, ville, departement, pays, locator;
};

// The values saved into the directory (also the editor dialog's answer).
struct IndicatifValues {
    QString indicatif, prenom, nom, ville, departement;
    QString pays = QStringLiteral("France");
    QString locator;
};

// A text to bind that is stored as '' when empty: the SQLite driver binds a null QString
// as NULL, and many QString operations hand back a null string for empty results.
QVariant text_value(const QString &s);

// Creates the tables, or brings an older database up to date by adding the columns it lacks.
// All or nothing: when a column cannot be added (locked, read-only, full disk, ...), nothing is
// changed and DbError says why. An up-to-date database is only read.
void init_db();
// Seeds an empty directory from the seed file, or applies the fixed correction of
// "14 FRS 128" to a non-empty one. Nothing happens without a seed file.
void import_indicatifs();
// Seeds from an explicit file (used by import_indicatifs and the benchmarks).
void import_indicatifs_from(const QString &csv_path);
long long next_progressive();
std::optional<DirectoryEntry> lookup_call(const QString &call);
void save_indicatif_to_db(const IndicatifValues &values);

} // namespace kestrane
