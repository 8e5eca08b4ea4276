#include "log/log_csv.h"

#include "storage/config.h"
#include "storage/csv.h"
#include "storage/database.h"
#include "storage/db_health.h"
#include "storage/safe_file.h"

#include <QDir>
#include <QSqlRecord>

#if KESTRANE_HAVE_SQLITE3
#include <sqlite3.h>
#endif

namespace kestrane {

const char *const BACKUP_QUERY =
    "SELECT id, progressive, date_qso, heure_qso, indicatif, prenom, nom, ville, departement, pays, "
    "locator, canal, frequence, signal_recu, pwr, distance_km, azimut, expedition, notes "
    "FROM contacts ORDER BY id ASC";

const char *const EXPORT_QUERY = "SELECT * FROM contacts ORDER BY id DESC";

namespace {

void flush(SafeFileWriter &file, QByteArray &buffer)
{
    if (!file.write(buffer))
        throw FileWriteError(file.error_text());
    buffer.clear();
}

constexpr qsizetype CHUNK = 1 << 20;

#if KESTRANE_HAVE_SQLITE3
// A whole log is 100 000 rows and more, so the rows are read with SQLite's own interface:
// each value arrives as the UTF-8 bytes that go into the file, without a detour through
// QVariant and UTF-16. The connection is read-only and lives for this one export.
class ReadConnection {
public:
    ReadConnection()
    {
        if (DB_PATH.isEmpty())
            throw DbError(QStringLiteral("Aucun fichier de base de données n'est défini."));
        const int rc = sqlite3_open_v2(QDir::toNativeSeparators(DB_PATH).toUtf8().constData(), &db_,
                                       SQLITE_OPEN_READONLY, nullptr);
        if (rc != SQLITE_OK)
            fail();
        sqlite3_busy_timeout(db_, 5000);
    }
    ~ReadConnection() { sqlite3_close(db_); }
    ReadConnection(const ReadConnection &) = delete;
    ReadConnection &operator=(const ReadConnection &) = delete;

    sqlite3 *handle() const { return db_; }
    [[noreturn]] void fail() const
    {
        if (!db_)
            throw DbError(QStringLiteral("out of memory"));
        const QString why = QString::fromUtf8(sqlite3_errmsg(db_));
        const int code = sqlite3_extended_errcode(db_);
        if (is_damage_code(code))
            mark_database_damaged(why);
        throw DbError(why, code);
    }

private:
    sqlite3 *db_ = nullptr;
};

class Statement {
public:
    Statement(const ReadConnection &conn, const QByteArray &sql) : conn_(conn)
    {
        if (sqlite3_prepare_v2(conn.handle(), sql.constData(), int(sql.size()), &stmt_, nullptr) != SQLITE_OK)
            conn.fail();
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    sqlite3_stmt *get() const { return stmt_; }
    // True for a row, false at the end; throws on failure.
    bool step() const
    {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        conn_.fail();
    }

private:
    const ReadConnection &conn_;
    sqlite3_stmt *stmt_ = nullptr;
};

// True when a field must be quoted: it holds the separator, a quote, CR or LF.
bool needs_quotes(const char *text, int size)
{
    for (int i = 0; i < size; ++i) {
        const char c = text[i];
        if (c == ';' || c == '"' || c == '\r' || c == '\n')
            return true;
    }
    return false;
}

// Appends the header and every row to `buffer`, writing it out whenever it is full.
qsizetype append_rows(const QString &sql, SafeFileWriter &file, QByteArray &buffer)
{
    ReadConnection conn;
    Statement query(conn, sql.toUtf8());
    const int columns = sqlite3_column_count(query.get());

    QVariantList names;
    for (int i = 0; i < columns; ++i)
        names.append(QString::fromUtf8(sqlite3_column_name(query.get(), i)));
    buffer += csv_row(names).toUtf8();

    qsizetype rows = 0;
    while (query.step()) {
        for (int i = 0; i < columns; ++i) {
            if (i > 0)
                buffer += ';';
            // A missing value is an empty field; numbers arrive as their decimal text.
            if (sqlite3_column_type(query.get(), i) == SQLITE_NULL)
                continue;
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(query.get(), i));
            const int size = sqlite3_column_bytes(query.get(), i);
            if (!needs_quotes(text, size))
                buffer.append(text, size);
            else
                buffer += csv_field(QString::fromUtf8(text, size)).toUtf8();
        }
        buffer += "\r\n";
        ++rows;
        if (buffer.size() >= CHUNK)
            flush(file, buffer);
    }
    return rows;
}

#else

// Appends the header and every row to `buffer`, writing it out whenever it is full.
qsizetype append_rows(const QString &sql, SafeFileWriter &file, QByteArray &buffer)
{
    DbConnection conn;
    QSqlQuery query = conn.exec(sql);
    const QSqlRecord record = query.record();
    const int columns = record.count();
    QVariantList values;
    for (int i = 0; i < columns; ++i)
        values.append(record.fieldName(i));
    buffer += csv_row(values).toUtf8();

    qsizetype rows = 0;
    while (conn.next(query)) {
        for (int i = 0; i < columns; ++i)
            values[i] = query.value(i);
        buffer += csv_row(values).toUtf8();
        ++rows;
        if (buffer.size() >= CHUNK)
            flush(file, buffer);
    }
    return rows;
}

#endif

} // namespace

qsizetype write_query_csv(const QString &path, const QString &sql)
{
    // The rows go into a temporary file that takes the target's place only on commit(); when
    // anything throws before, the temporary file is removed and the target is untouched.
    SafeFileWriter file(path);
    if (!file.open())
        throw FileWriteError(file.error_text());
    QByteArray buffer("\xEF\xBB\xBF");
    buffer.reserve(CHUNK + 4096);
    const qsizetype rows = append_rows(sql, file, buffer);
    flush(file, buffer);
    if (!file.commit())
        throw FileWriteError(file.error_text());
    return rows;
}

} // namespace kestrane
