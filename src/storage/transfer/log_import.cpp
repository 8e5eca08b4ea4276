#include "storage/transfer/log_import.h"

#include "storage/db/connection.h"
#include "storage/schema/indexes.h"
#include "storage/search/log_search.h"
#include "storage/search/search_upkeep.h"
#include "storage/log/contacts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlRecord>
#include <QStringEncoder>
#include <algorithm>

#if KESTRANE_HAVE_SQLITE3
#include <sqlite3.h>
#endif

namespace kestrane {

namespace {

// Contacts staged, or added, between two progress reports.
constexpr qsizetype STEP = 2000;
// Contacts added by one statement of the commit.
constexpr qsizetype BATCH = 20000;

QString staged_columns()
{
    return contact_columns().join(QStringLiteral(", "));
}

// Feeds the contacts of a file, one at a time, to `add`.
class Staging {
public:
    Staging(DbConnection &conn, TransferControl &control, qint64 size) : conn_(conn), control_(control)
    {
        QStringList marks;
        for (qsizetype k = 0; k < contact_columns().size() + 2; ++k)
            marks << QStringLiteral("?");
        const QString sql = QStringLiteral("INSERT INTO temp.import_staging (sort_key, needs_progressive, %1) VALUES (%2)")
                                .arg(staged_columns(), marks.join(QStringLiteral(", ")));
#if KESTRANE_HAVE_SQLITE3
        // A file of a million contacts is twenty million values: bound straight from their
        // texts, without a variant each.
        db_ = static_cast<sqlite3 *>(conn.native_handle());
        const QByteArray utf8 = sql.toUtf8();
        if (db_ && sqlite3_prepare_v2(db_, utf8.constData(), int(utf8.size()), &stmt_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
        }
        if (!stmt_)
#endif
            insert_ = conn.prepare(sql);
        for (const QString &column : contact_columns())
            null_when_empty_ << null_when_empty(column);
        row_.resize(null_when_empty_.size());
        control.bytes_total.store(size);
    }
#if KESTRANE_HAVE_SQLITE3
    ~Staging() { sqlite3_finalize(stmt_); }
#endif
    Staging(const Staging &) = delete;
    Staging &operator=(const Staging &) = delete;

    // One contact as a reader gives it. Stored as the log stores a missing value: NULL for a
    // column the file lacks, or empty in a column the program leaves NULL rather than empty; any
    // other empty text stays an empty text.
    void add(const LogFileRow &row, qint64 position)
    {
        for (qsizetype i = 0; i < row_.size(); ++i) {
            const QString *v = row.values.at(i);
            row_[i] = v && v->isEmpty() && null_when_empty_.at(i) ? nullptr : v;
        }
#if KESTRANE_HAVE_SQLITE3
        if (stmt_)
            add_native(row.sort_key, row.needs_progressive);
        else
#endif
            add_through_qt(row.sort_key, row.needs_progressive);
        if (++count_ % STEP == 0)
            control_.advance(count_, position);
    }

    qsizetype count() const { return count_; }

private:
    void add_through_qt(const QVariant &sort_key, bool needs_progressive)
    {
        values_.clear();
        values_ << sort_key << (needs_progressive ? 1 : 0);
        for (const QString *v : std::as_const(row_))
            values_.append(v ? text_value(*v) : QVariant(QMetaType::fromType<QString>()));
        conn_.run(insert_, values_);
    }

#if KESTRANE_HAVE_SQLITE3
    // The same values, bound by SQLite itself.
    void add_native(const QVariant &sort_key, bool needs_progressive)
    {
        // The row's texts are written as UTF-8, the file's encoding, into one buffer kept from
        // row to row, and bound from there: SQLite would otherwise convert each text itself, into
        // memory of its own.
        const QString key_text = sort_key.typeId() == QMetaType::QString ? sort_key.toString() : QString();
        qsizetype room = key_text.size();
        for (const QString *v : std::as_const(row_)) {
            if (v)
                room += v->size();
        }
        // At most three bytes for each UTF-16 unit.
        if (utf8_.size() < 3 * room)
            utf8_.resize(3 * room);
        QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        char *end = utf8_.data();
        const auto text = [&](int at, const QString &value) {
            const char *from = end;
            end = encoder.appendToBuffer(end, value);
            // An empty text stays an empty text, not NULL.
            return sqlite3_bind_text(stmt_, at, from == end ? "" : from, int(end - from), SQLITE_STATIC);
        };
        int rc = SQLITE_OK;
        if (sort_key.isNull())
            rc = sqlite3_bind_null(stmt_, 1);
        else if (sort_key.typeId() == QMetaType::QString)
            rc = text(1, key_text);
        else
            rc = sqlite3_bind_int64(stmt_, 1, sort_key.toLongLong());
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_int(stmt_, 2, needs_progressive ? 1 : 0);
        for (qsizetype i = 0; i < row_.size() && rc == SQLITE_OK; ++i)
            rc = row_.at(i) ? text(int(i) + 3, *row_.at(i)) : sqlite3_bind_null(stmt_, int(i) + 3);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(stmt_);
        if (rc != SQLITE_DONE) {
            const QString why = QString::fromUtf8(sqlite3_errmsg(db_));
            const int code = sqlite3_extended_errcode(db_);
            sqlite3_reset(stmt_);
            conn_.fail_with(why, code);
        }
        sqlite3_reset(stmt_);
    }

    sqlite3 *db_ = nullptr;
    sqlite3_stmt *stmt_ = nullptr;
    QByteArray utf8_;
#endif

    DbConnection &conn_;
    TransferControl &control_;
    QSqlQuery insert_;
    QVariantList values_;
    // For each of contact_columns(): whether an empty text is stored as NULL, and the row being
    // added's text (null for NULL).
    QList<bool> null_when_empty_;
    QList<const QString *> row_;
    qsizetype count_ = 0;
};

QFile *open_file(QFile &file)
{
    if (!file.open(QIODevice::ReadOnly))
        throw ImportError(QStringLiteral("Impossible de lire %1 : %2")
                              .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
    return &file;
}

// A log CSV file or an ADIF file, a contact at a time; the fields Kestrane has no use for are
// counted in `ignored`.
void stage_file(const QString &path, LogFileKind kind, const AdifReading &reading, Staging &staging,
                QHash<QString, qsizetype> &ignored)
{
    QFile file(path);
    const std::unique_ptr<LogFileReader> reader = make_log_file_reader(kind, open_file(file), reading);
    LogFileRow row;
    while (reader->next(row))
        staging.add(row, reader->position());
    ignored = reader->ignored();
}

// A Kestrane database (an automatic copy from "Backups"), read by SQLite itself.
void stage_database(DbConnection &conn, const QString &path)
{
    if (!QFileInfo::exists(path))
        throw ImportError(QStringLiteral("le fichier %1 n'existe pas").arg(QDir::toNativeSeparators(path)));
    try {
        conn.exec(QStringLiteral("ATTACH DATABASE ? AS restore_source"), {QDir::toNativeSeparators(path)});
    } catch (const DbError &e) {
        throw ImportError(QStringLiteral("ce fichier n'est pas une base Kestrane (%1)").arg(e.text()));
    }
    QString failure;
    try {
        QStringList present;
        QSqlQuery info = conn.exec(QStringLiteral("PRAGMA restore_source.table_info(contacts)"));
        while (conn.next(info))
            present << info.value(1).toString();
        if (present.isEmpty()) {
            failure = QStringLiteral("ce fichier n'est pas une base Kestrane (aucun journal QSO)");
        } else {
            QStringList columns;
            for (const QString &column : contact_columns())
                if (present.contains(column))
                    columns << column;
            conn.exec(QStringLiteral("INSERT INTO temp.import_staging (sort_key, needs_progressive, %1) "
                                     "SELECT id, 0, %1 FROM restore_source.contacts ORDER BY id")
                          .arg(columns.join(QStringLiteral(", "))));
        }
    } catch (const DbError &e) {
        failure = QStringLiteral("ce fichier n'est pas une base Kestrane (%1)").arg(e.text());
    }
    conn.try_exec(QStringLiteral("DETACH DATABASE restore_source"));
    if (!failure.isEmpty())
        throw ImportError(failure);
}

} // namespace

QString ignored_fields_text(const QList<QPair<QString, qsizetype>> &ignored)
{
    QStringList parts;
    for (const auto &[name, count] : ignored)
        parts << QStringLiteral("%1 ×%2").arg(name).arg(count);
    return parts.join(QStringLiteral(", "));
}

LogImport::LogImport(const QString &path, const AdifReading &reading) : path_(path), reading_(reading) {}

LogImport::~LogImport()
{
    if (conn_) {
        conn_->try_exec(QStringLiteral("DROP TABLE IF EXISTS temp.import_order"));
        conn_->try_exec(QStringLiteral("DROP TABLE IF EXISTS temp.import_staging"));
    }
}

ImportPreview LogImport::stage(TransferControl &control)
{
    conn_ = std::make_unique<DbConnection>();
    DbConnection &conn = *conn_;
    LeanCache lean(conn);
    conn.exec(QStringLiteral("DROP TABLE IF EXISTS temp.import_order"));
    conn.exec(QStringLiteral("DROP TABLE IF EXISTS temp.import_staging"));
    conn.exec(QStringLiteral("CREATE TEMP TABLE import_staging (seq INTEGER PRIMARY KEY, sort_key, "
                             "needs_progressive INTEGER, present INTEGER NOT NULL DEFAULT 0, %1)")
                  .arg(staged_columns()));

    QHash<QString, qsizetype> ignored;
    {
        InterruptOnCancel interrupt(conn, &control);
        const LogFileKind kind = log_file_kind(path_);
        if (kind == LogFileKind::Database) {
            // One statement; a database is attached outside any transaction.
            stage_database(conn, path_);
        } else {
            // Only the temporary table is written: the log itself is neither locked nor changed.
            conn.begin();
            Staging staging(conn, control, QFileInfo(path_).size());
            // A file of no known kind is read as ADIF's text form.
            const LogFileKind form = kind == LogFileKind::Unknown ? LogFileKind::Adi : kind;
            stage_file(path_, form, reading_, staging, ignored);
            conn.commit();
        }
    }

    ImportPreview preview;
    QSqlQuery count = conn.exec(QStringLiteral("SELECT COUNT(*) FROM temp.import_staging"));
    if (conn.next(count))
        preview.total = count.value(0).toLongLong();
    control.total.store(preview.total);
    control.advance(preview.total);

    QSqlQuery any = conn.exec(QStringLiteral("SELECT EXISTS (SELECT 1 FROM main.contacts)"));
    if (conn.next(any) && any.value(0).toBool() && preview.total > 0) {
        InterruptOnCancel interrupt(conn, &control);
        conn.exec(QStringLiteral(
            "UPDATE temp.import_staging SET present = 1 WHERE EXISTS (SELECT 1 FROM main.contacts AS c "
            "WHERE %1 = %2 AND c.date_qso = import_staging.date_qso AND c.indicatif = import_staging.indicatif "
            "AND c.heure_qso = import_staging.heure_qso)")
                      .arg(compact_call_sql(QStringLiteral("c.indicatif")), compact_call_sql(QStringLiteral("import_staging.indicatif"))));
        QSqlQuery present = conn.exec(QStringLiteral("SELECT COUNT(*) FROM temp.import_staging WHERE present = 1"));
        if (conn.next(present))
            preview.already_present = present.value(0).toLongLong();
    }

    QSqlQuery dates = conn.exec(QStringLiteral(
        "SELECT MIN(k), MAX(k) FROM (SELECT substr(date_qso, 7, 4) || substr(date_qso, 4, 2) || substr(date_qso, 1, 2) AS k "
        "FROM temp.import_staging WHERE date_qso GLOB '[0-9][0-9]/[0-9][0-9]/[0-9][0-9][0-9][0-9]')"));
    if (conn.next(dates) && !dates.value(0).isNull()) {
        const auto form = [](const QString &k) { return k.mid(6, 2) + u'/' + k.mid(4, 2) + u'/' + k.left(4); };
        preview.first_date = form(dates.value(0).toString());
        preview.last_date = form(dates.value(1).toString());
    }

    for (auto it = ignored.cbegin(); it != ignored.cend(); ++it)
        preview.ignored.append({it.key(), it.value()});
    std::sort(preview.ignored.begin(), preview.ignored.end(), [](const auto &a, const auto &b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    staged_ = true;
    return preview;
}

qsizetype LogImport::commit(TransferControl &control)
{
    if (!staged_ || !conn_)
        throw DbError(QStringLiteral("Aucun fichier n'a été lu."));
    const long long next = next_progressive();
    DbConnection &conn = *conn_;
    QuickPageRelease quick(conn);
    LeanCache lean(conn);
    conn.begin();
    qlonglong before = 0;
    {
        QSqlQuery in_log = conn.exec(QStringLiteral("SELECT COUNT(*) FROM main.contacts"));
        if (conn.next(in_log))
            before = in_log.value(0).toLongLong();
    }
    InterruptOnCancel interrupt(conn, &control);
    conn.exec(QStringLiteral("DROP TABLE IF EXISTS temp.import_order"));
    // The order of the additions; contacts without a number get the next ones, in date order.
    conn.exec(QStringLiteral(
        "CREATE TEMP TABLE import_order AS SELECT seq, CASE WHEN needs_progressive = 1 THEN row_number() OVER "
        "(PARTITION BY needs_progressive ORDER BY sort_key, seq) END AS rank FROM temp.import_staging "
        "WHERE present = 0 ORDER BY sort_key, seq"));
    qsizetype total = 0;
    QSqlQuery count = conn.exec(QStringLiteral("SELECT COUNT(*) FROM temp.import_order"));
    if (conn.next(count))
        total = count.value(0).toLongLong();
    count.finish();
    control.total.store(total);
    control.done.store(0);

    QStringList selected;
    for (const QString &column : contact_columns())
        selected << (column == QLatin1String("progressive")
                         ? QStringLiteral("CASE WHEN o.rank IS NULL THEN s.progressive ELSE ? + o.rank - 1 END")
                         : QStringLiteral("s.") + column);
    const auto add = [&] {
        QSqlQuery insert = conn.prepare(
            QStringLiteral("INSERT INTO contacts (%1) SELECT %2 FROM temp.import_order AS o JOIN temp.import_staging AS s "
                           "ON s.seq = o.seq WHERE o.rowid BETWEEN ? AND ? ORDER BY o.rowid")
                .arg(staged_columns(), selected.join(QStringLiteral(", "))));
        for (qsizetype from = 1; from <= total; from += BATCH) {
            const qsizetype to = std::min(total, from + BATCH - 1);
            conn.run(insert, {qlonglong(next), qlonglong(from), qlonglong(to)});
            control.advance(to);
        }
    };
    // A log that at least doubles has its indexes built afresh rather than kept in step.
    if (total >= before)
        add_contacts_with_indexes_set_aside(conn, add);
    else
        add_contacts_in_bulk(conn, add);
    control.check();
    conn.commit();
    search_indexes_written();
    return total;
}

} // namespace kestrane
