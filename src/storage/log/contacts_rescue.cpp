#include "storage/log/contacts_rescue.h"

#include "storage/db/db_health.h"

#include <QSqlRecord>
#include <algorithm>
#include <optional>

namespace kestrane {

namespace {

// A value read with a query that may fail on a damaged page; nothing when it failed so.
std::optional<qlonglong> try_scalar(DbConnection &conn, const char *sql)
{
    try {
        QSqlQuery query = conn.exec(QString::fromLatin1(sql));
        if (conn.next(query) && !query.value(0).isNull())
            return query.value(0).toLongLong();
        return std::nullopt;
    } catch (const DbError &e) {
        if (!is_damage_code(e.code()))
            throw;
        return std::nullopt;
    }
}

} // namespace

RescuedContacts read_readable_contacts(const std::function<void(const QStringList &)> &header,
                                       const std::function<bool(const QVariantList &)> &row)
{
    DbConnection conn;
    QStringList names;
    {
        QSqlQuery query = conn.exec(QStringLiteral("SELECT name FROM pragma_table_info('contacts')"));
        while (conn.next(query))
            names << query.value(0).toString();
    }
    if (names.isEmpty())
        throw DbError(QStringLiteral("no such table: contacts"));
    header(names);
    const int columns = int(names.size());
    const int id_column = std::max(0, int(names.indexOf(QStringLiteral("id"))));

    RescuedContacts result;
    // The highest id: from the table when its last page reads, else from the id counter.
    std::optional<qlonglong> top = try_scalar(conn, "SELECT MAX(id) FROM contacts");
    const std::optional<qlonglong> counter =
        try_scalar(conn, "SELECT seq FROM sqlite_sequence WHERE name = 'contacts'");
    if (counter && (!top || *counter > *top))
        top = counter;
    if (!top)
        return result; // an empty log, or one whose end cannot be found
    const qlonglong lowest = try_scalar(conn, "SELECT MIN(id) FROM contacts").value_or(1);

    QSqlQuery scan = conn.prepare(QStringLiteral("SELECT * FROM contacts WHERE id <= ? ORDER BY id DESC"));
    QSqlQuery probe = conn.prepare(QStringLiteral("SELECT * FROM contacts WHERE id = ?"));
    const auto read_row = [columns](const QSqlQuery &q) {
        QVariantList values;
        values.reserve(columns);
        for (int i = 0; i < columns; ++i)
            values << q.value(i);
        return values;
    };
    const auto lose = [&result](qlonglong id) {
        ++result.lost;
        if (!result.lost_ranges.isEmpty() && result.lost_ranges.last().second == id + 1)
            result.lost_ranges.last().second = id;
        else
            result.lost_ranges.append({id, id});
    };

    qlonglong cursor = *top;
    // True once `cursor` is known to lie in a readable part of the file.
    bool cursor_readable = false;
    while (cursor >= lowest) {
        std::optional<qlonglong> last;
        try {
            conn.run(scan, {cursor});
            while (conn.next(scan)) {
                last = scan.value(id_column).toLongLong();
                if (!row(read_row(scan)))
                    return result;
                ++result.rows;
            }
            break; // read down to the first contact
        } catch (const DbError &e) {
            if (!is_damage_code(e.code()))
                throw;
        }
        // The scan met a damaged page below `last` (or at the cursor): try each id downwards
        // on its own until one reads, whole row included, and go on from there.
        qlonglong id = last ? *last - 1 : (cursor_readable ? cursor - 1 : cursor);
        while (id >= lowest) {
            try {
                // Reading the row (or finding no row) through the page that holds this id
                // shows that part of the file to be readable; the scan then takes it over.
                conn.run(probe, {id});
                conn.next(probe);
                break;
            } catch (const DbError &e) {
                if (!is_damage_code(e.code()))
                    throw;
                lose(id);
                --id;
            }
        }
        cursor = id;
        cursor_readable = true;
    }
    return result;
}

qlonglong count_contacts()
{
    DbConnection conn;
    QSqlQuery query = conn.exec(QStringLiteral("SELECT COUNT(*) FROM contacts"));
    return conn.next(query) ? query.value(0).toLongLong() : 0;
}

} // namespace kestrane
