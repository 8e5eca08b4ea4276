#include "storage/log/contacts.h"

#include "storage/db/db_health.h"
#include "storage/schema/indexes.h"
#include "storage/figures/log_figures.h"
#include "storage/search/log_search.h"
#include "storage/transfer/transfer_control.h"
#include "storage/figures/log_records.h"
#include "storage/search/search_upkeep.h"

#include "core/callsign.h"
#include "storage/files/config.h"

#include <QDir>
#include <limits>
#include <QSqlRecord>

#if KESTRANE_HAVE_SQLITE3
#include <sqlite3.h>
#endif

namespace kestrane {

namespace {

const char *const EXPORT_QUERY = "SELECT * FROM contacts ORDER BY id DESC";
const char *const EXCHANGE_QUERY = "SELECT * FROM contacts ORDER BY id ASC";

// The columns of CONTACT_COLUMNS that hold a member of Contact, in the table's order.
QStringList contact_member_columns()
{
    QStringList names;
    for (const ContactColumn &column : CONTACT_COLUMNS) {
        if (column.member)
            names.append(column_name(column));
    }
    return names;
}

// The values of `contact` bound by the statements below, in the order of
// contact_member_columns(); each text stored as '' when empty.
QVariantList bound(const Contact &contact)
{
    QVariantList values;
    values.reserve(qsizetype(CONTACT_COLUMNS.size()));
    for (const ContactColumn &column : CONTACT_COLUMNS) {
        if (column.member)
            values.append(text_value(contact.*column.member));
    }
    return values;
}

const QString &insert_query()
{
    static const QString sql = [] {
        const QStringList columns = contact_member_columns() << QStringLiteral("created_at");
        QStringList marks;
        for (qsizetype i = 0; i < columns.size(); ++i)
            marks.append(QStringLiteral("?"));
        return QStringLiteral("INSERT INTO contacts (%1) VALUES (%2)")
            .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    }();
    return sql;
}

const QString &update_query()
{
    static const QString sql = [] {
        const QStringList columns = contact_member_columns() << QStringLiteral("updated_at");
        QStringList sets;
        for (const QString &column : columns)
            sets.append(column + QStringLiteral(" = ?"));
        return QStringLiteral("UPDATE contacts SET %1 WHERE id = ?").arg(sets.join(QStringLiteral(", ")));
    }();
    return sql;
}

// `id` and the columns of Contact.
const QString &editing_columns()
{
    static const QString columns =
        (QStringList{QStringLiteral("id")} << contact_member_columns()).join(QStringLiteral(", "));
    return columns;
}

QString dump_query(ContactDump which)
{
    switch (which) {
    case ContactDump::Backup:
        return QStringLiteral("SELECT %1 FROM contacts ORDER BY id ASC").arg(editing_columns());
    case ContactDump::Export:
        return QString::fromLatin1(EXPORT_QUERY);
    case ContactDump::Exchange:
        break;
    }
    return QString::fromLatin1(EXCHANGE_QUERY);
}

} // namespace

qlonglong insert_contact(const Contact &contact, const QString &created_at)
{
    DbConnection conn;
    conn.begin();
    QSqlQuery &query = conn.exec_kept(insert_query(), bound(contact) << text_value(created_at));
    const qlonglong id = query.lastInsertId().toLongLong();
    query.finish();
    conn.commit();
    search_indexes_written();
    return id;
}

void update_contact(qlonglong id, const Contact &contact, const QString &updated_at)
{
    DbConnection conn;
    conn.begin();
    conn.exec_kept(update_query(), bound(contact) << text_value(updated_at) << id);
    conn.commit();
    search_indexes_written();
}

bool contact_duplicate_exists(const QString &indicatif, const QString &date_qso, std::optional<qlonglong> exclude_id)
{
    DbConnection conn;
    const QVariant excluded = exclude_id ? QVariant(*exclude_id) : QVariant();
    QSqlQuery &query = conn.exec_kept(
        QStringLiteral("SELECT 1 FROM contacts WHERE %1 = ? AND date_qso = ? AND (? IS NULL OR id <> ?) LIMIT 1")
            .arg(compact_call_sql(QStringLiteral("indicatif"))),
        {text_value(compact_call(indicatif)), text_value(date_qso), excluded, excluded});
    return conn.next(query);
}

std::optional<Contact> contact_for_editing(qlonglong id)
{
    DbConnection conn;
    QSqlQuery query =
        conn.exec(QStringLiteral("SELECT %1 FROM contacts WHERE id = ?").arg(editing_columns()), {id});
    if (!conn.next(query))
        return std::nullopt;
    const QSqlRecord record = query.record();
    Contact contact;
    for (const ContactColumn &column : CONTACT_COLUMNS) {
        if (column.member)
            contact.*column.member = clean_value(query.value(record.indexOf(column_name(column))));
    }
    return contact;
}

void delete_contact(const QString &id)
{
    bool numeric = false;
    const qlonglong number = id.toLongLong(&numeric);
    DbConnection conn;
    conn.begin();
    conn.exec(QStringLiteral("DELETE FROM contacts WHERE id = ?"), {numeric ? QVariant(number) : QVariant(id)});
    conn.commit();
    search_indexes_written();
}

void delete_all_contacts(TransferControl *control)
{
    DbConnection conn;
    QuickPageRelease quick(conn);
    LeanCache lean(conn);
    conn.begin();
    InterruptOnCancel interrupt(conn, control);
    drop_log_figures(conn);
    drop_log_records(conn);
    empty_contacts_and_search_index(conn);
    ensure_log_figures(conn);
    ensure_log_records(conn);
    if (control)
        control->check();
    conn.commit();
}

// ---------------------------------------------------------------------------------------
// Reading whole dumps

#if KESTRANE_HAVE_SQLITE3

// A whole log is 100 000 rows and more, so the rows are read with SQLite's own interface:
// each value arrives as the UTF-8 bytes that go into the file, without a detour through
// QVariant and UTF-16. The connection is read-only and lives for this one dump, on one thread:
// SQLite need not lock it around each of the twenty million values it hands over.
class ContactRowReader::Impl {
public:
    explicit Impl(ContactDump which)
    {
        if (DB_PATH.isEmpty())
            throw DbError(QStringLiteral("Aucun fichier de base de données n'est défini."));
        const int rc = sqlite3_open_v2(QDir::toNativeSeparators(DB_PATH).toUtf8().constData(), &db_,
                                       SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK)
            fail();
        sqlite3_busy_timeout(db_, 5000);
        const QByteArray sql = dump_query(which).toUtf8();
        if (sqlite3_prepare_v2(db_, sql.constData(), int(sql.size()), &stmt_, nullptr) != SQLITE_OK)
            fail();
    }
    ~Impl()
    {
        sqlite3_finalize(stmt_);
        sqlite3_close(db_);
    }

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

    QStringList column_names() const
    {
        QStringList names;
        const int columns = sqlite3_column_count(stmt_);
        for (int i = 0; i < columns; ++i)
            names.append(QString::fromUtf8(sqlite3_column_name(stmt_, i)));
        return names;
    }
    bool next()
    {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        fail();
    }
    QByteArrayView utf8(int column) const
    {
        // NULL comes back as no text at all; an empty text as "" (two calls per value, not
        // three: the type is asked only when there is no text).
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
        if (!text) {
            if (sqlite3_column_type(stmt_, column) != SQLITE_NULL)
                fail(); // out of memory
            return QByteArrayView();
        }
        return QByteArrayView(text, sqlite3_column_bytes(stmt_, column));
    }

private:
    sqlite3 *db_ = nullptr;
    sqlite3_stmt *stmt_ = nullptr;
};

#else

class ContactRowReader::Impl {
public:
    explicit Impl(ContactDump which) : query_(conn_.exec(dump_query(which)))
    {
        const QSqlRecord record = query_.record();
        for (int i = 0; i < record.count(); ++i)
            names_.append(record.fieldName(i));
    }

    QStringList column_names() const { return names_; }
    bool next()
    {
        if (!conn_.next(query_))
            return false;
        values_.clear();
        nulls_.clear();
        for (int i = 0; i < names_.size(); ++i) {
            const QVariant v = query_.value(i);
            nulls_.append(v.isNull());
            values_.append(v.toString().toUtf8());
        }
        return true;
    }
    QByteArrayView utf8(int column) const
    {
        return nulls_.value(column, true) ? QByteArrayView() : QByteArrayView(values_.at(column));
    }

private:
    DbConnection conn_;
    QSqlQuery query_;
    QStringList names_;
    QList<QByteArray> values_;
    QList<bool> nulls_;
};

#endif

ContactRowReader::ContactRowReader(ContactDump which) : impl_(std::make_unique<Impl>(which)) {}
ContactRowReader::~ContactRowReader() = default;
QStringList ContactRowReader::column_names() const { return impl_->column_names(); }
bool ContactRowReader::next() { return impl_->next(); }
QByteArrayView ContactRowReader::utf8(int column) const { return impl_->utf8(column); }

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


} // namespace kestrane
