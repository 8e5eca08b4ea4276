/*
 * Moves contacts between files and the log. CSV, ADIF and another SQLite database are each read
 * wholly into a list of ContactRecord, which maps column names to texts, before the log is
 * touched. summarize_import() then flags the contacts already there, and import_contacts() inserts
 * the others in one transaction. Flags and contacts are matched by position, so the list must keep
 * its order between the two calls. In the other direction the log is streamed to an ADIF file in
 * pieces of about 1 MiB.
 */
#include "storage/log_transfer.h"

#include "storage/safe_file.h"

#include "core/adif.h"
#include "storage/database.h"
#include "storage/db_health.h"
#include "storage/log_search.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlRecord>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>
#include <numeric>

namespace kestrane {

namespace {

QByteArray read_whole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ImportError(QStringLiteral("Impossible de lire %1 : %2")
                              .arg(QDir::toNativeSeparators(path), file.errorString()));
    return file.readAll();
}

// Columns whose missing value the program itself leaves NULL; the others hold texts.
bool null_when_empty(const QString &column)
{
    return column == QLatin1String("created_at") || column == QLatin1String("updated_at")
        || column == QLatin1String("mode");
}

QVariant bound(const ContactRecord &c, const QString &column)
{
    // A column absent from the record becomes NULL whatever it is; an empty text does so only for
    // the three columns above. An empty `notes` is thus stored as '' and an empty `mode` as NULL.
    const auto it = c.constFind(column);
    if (it == c.cend() || (it->isEmpty() && null_when_empty(column)))
        return QVariant(QMetaType::fromType<QString>());
    return text_value(*it);
}

} // namespace

// Splits the text in one pass over its characters, with `;` between fields, then checks the header
// and pairs each row's fields with the column names. A single bad row rejects the whole file; a
// header with no rows after it gives an empty list.
QList<ContactRecord> parse_log_csv(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end of the input count as an error instead of
    // being held for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        // The line of the first invalid sequence, for the message.
        int line = 1;
        // Cutting at the line feed byte cannot split a character, as UTF-8 uses that byte for
        // nothing else. Bad bytes in the third piece end the loop with `line` at 3.
        for (const QByteArray &part : bytes.split('\n')) {
            QStringDecoder check(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString decoded = check.decode(part);
            if (check.hasError())
                break;
            ++line;
        }
        throw ImportError(QStringLiteral("le texte n'est pas en UTF-8"), line);
    }

    struct Row {
        QStringList fields;
        // The line the row starts on: a quoted field may hold line breaks, so row and line numbers
        // can drift apart.
        int line;
    };
    QList<Row> rows;
    QStringList fields;
    QString field;
    int line = 1;
    int row_line = 1;
    bool quoted = false;       // inside a quoted field
    bool after_quote = false;  // a quoted field has just closed
    bool row_started = false;
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (n > 0 && text.at(0) == QChar(0xFEFF))
        i = 1;

    const auto end_row = [&] {
        // The last field has no `;` after it, so it is added here, even when empty: `a;b;` gives
        // three fields.
        fields.append(field);
        field.clear();
        rows.append({fields, row_line});
        fields.clear();
        row_started = false;
        after_quote = false;
    };

    int quote_line = 0;
    for (; i < n; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"') {
                // Two quotes inside a quoted field stand for one, and the second is skipped:
                // `"a""b"` reads as `a"b`.
                if (i + 1 < n && text.at(i + 1) == u'"') {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                    after_quote = true;
                }
            } else {
                if (c == u'\n')
                    ++line;
                field += c;
            }
            continue;
        }
        if (c == u';') {
            fields.append(field);
            field.clear();
            after_quote = false;
            row_started = true;
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            // A blank line makes no row, whereas `""` alone on a line makes one with a single
            // empty field.
            if (row_started || !field.isEmpty() || after_quote || !fields.isEmpty())
                end_row();
            ++line;
            row_line = line;
        } else if (c == u'"') {
            // A quote may only open a field at its very start, so `ab"c"` is refused.
            if (!field.isEmpty() || after_quote)
                throw ImportError(QStringLiteral("guillemet inattendu dans un champ"), line);
            quoted = true;
            quote_line = line;
            row_started = true;
        } else {
            if (after_quote)
                throw ImportError(QStringLiteral("texte après la fin d'un champ entre guillemets"), line);
            field += c;
            row_started = true;
        }
    }
    if (quoted)
        throw ImportError(QStringLiteral("guillemet ouvert jamais refermé"), quote_line);
    if (row_started || !field.isEmpty() || !fields.isEmpty())
        end_row();

    if (rows.isEmpty())
        throw ImportError(QStringLiteral("le fichier est vide"));

    const QStringList header = rows.first().fields;
    QSet<QString> known(contact_columns().cbegin(), contact_columns().cend());
    known.insert(QStringLiteral("id"));
    QSet<QString> seen;
    for (const QString &name : header) {
        if (!known.contains(name))
            throw ImportError(QStringLiteral("colonne inconnue « %1 » : ce n'est pas un fichier du journal Kestrane")
                                  .arg(name),
                              rows.first().line);
        // Fields go into a map by name, so a second column of the same name would overwrite the
        // first.
        if (seen.contains(name))
            throw ImportError(QStringLiteral("colonne « %1 » en double").arg(name), rows.first().line);
        seen.insert(name);
    }
    for (const char *required : {"indicatif", "date_qso", "heure_qso"})
        if (!seen.contains(QString::fromLatin1(required)))
            throw ImportError(QStringLiteral("colonne « %1 » absente : ce n'est pas un fichier du journal Kestrane")
                                  .arg(QString::fromLatin1(required)),
                              rows.first().line);

    const int id_column = int(header.indexOf(QStringLiteral("id")));
    QList<ContactRecord> contacts;
    QList<qlonglong> ids;
    bool ids_usable = id_column >= 0;
    contacts.reserve(rows.size() - 1);
    for (qsizetype r = 1; r < rows.size(); ++r) {
        const Row &row = rows.at(r);
        if (row.fields.size() != header.size())
            throw ImportError(QStringLiteral("%1 champs au lieu de %2").arg(row.fields.size()).arg(header.size()),
                              row.line);
        ContactRecord c;
        for (qsizetype k = 0; k < header.size(); ++k) {
            if (int(k) == id_column)
                continue;
            const QString &value = row.fields.at(k);
            // An empty unquoted field arrives as a null string; it is stored as an empty text, so
            // the record holds no null string.
            c.insert(header.at(k), value.isNull() ? QStringLiteral("") : value);
        }
        if (ids_usable) {
            bool ok = false;
            ids.append(row.fields.at(id_column).toLongLong(&ok));
            // One id that is not a number turns the sorting off for the whole file. `ids` then
            // stops growing, so it may be indexed only while `ids_usable` holds.
            ids_usable = ok;
        }
        contacts.append(std::move(c));
    }

    // Oldest first, whichever order the file holds (the backup is oldest first, the export
    // newest first), so restored contacts keep their order in the log.
    if (ids_usable) {
        QList<qsizetype> order(contacts.size());
        std::iota(order.begin(), order.end(), 0);
        // Sorts positions, not contacts: ids 7, 5, 6 give the order 1, 2, 0. Equal ids keep their
        // file order.
        std::stable_sort(order.begin(), order.end(), [&ids](qsizetype a, qsizetype b) { return ids[a] < ids[b]; });
        QList<ContactRecord> sorted;
        sorted.reserve(contacts.size());
        for (qsizetype k : order)
            sorted.append(std::move(contacts[k]));
        contacts = std::move(sorted);
    }
    return contacts;
}

QList<ContactRecord> read_log_csv_file(const QString &path)
{
    return parse_log_csv(read_whole(path));
}

QList<ContactRecord> read_adif_file(const QString &path)
{
    const QByteArray bytes = read_whole(path);
    try {
        return read_adif(bytes);
    } catch (const AdifError &e) {
        // Keeps the line number while changing the type, so the caller handles a bad ADIF file
        // like a bad CSV file.
        throw ImportError(e.text(), e.line());
    }
}

ImportSummary summarize_import(const QList<ContactRecord> &contacts)
{
    ImportSummary s;
    s.total = contacts.size();
    s.present.reserve(contacts.size());
    QDate first, last;
    DbConnection conn;
    QSqlQuery query = conn.prepare(QStringLiteral(
        "SELECT 1 FROM contacts WHERE indicatif = ? AND date_qso = ? AND heure_qso = ? LIMIT 1"));
    for (const ContactRecord &c : contacts) {
        // The three texts must match exactly. Only the database is asked, so a contact repeated
        // within the file is not flagged for that.
        conn.run(query, {text_value(c.value(QStringLiteral("indicatif"))), text_value(c.value(QStringLiteral("date_qso"))),
                         text_value(c.value(QStringLiteral("heure_qso")))});
        const bool present = conn.next(query);
        // After a hit the statement has not been read to its end; finish() resets it before the
        // next contact is bound.
        query.finish();
        s.present.append(present);
        if (present)
            ++s.already_present;
        const QDate d = QDate::fromString(c.value(QStringLiteral("date_qso")), QStringLiteral("dd/MM/yyyy"));
        // A contact whose date does not read as dd/MM/yyyy still counts in `total` but is left out
        // of the date range.
        if (d.isValid()) {
            if (!first.isValid() || d < first)
                first = d;
            if (!last.isValid() || d > last)
                last = d;
        }
    }
    if (first.isValid()) {
        s.first_date = first.toString(QStringLiteral("dd/MM/yyyy"));
        s.last_date = last.toString(QStringLiteral("dd/MM/yyyy"));
    }
    return s;
}

qsizetype import_contacts(const QList<ContactRecord> &contacts, const QList<bool> &present)
{
    const QStringList &columns = contact_columns();
    QStringList marks;
    for (qsizetype k = 0; k < columns.size(); ++k)
        marks << QStringLiteral("?");
    DbConnection conn;
    // All the inserts share this transaction; a throw from one of them skips commit().
    conn.begin();
    qsizetype stored = 0;
    add_contacts_in_bulk(conn, [&] {
        QSqlQuery insert = conn.prepare(QStringLiteral("INSERT INTO contacts (%1) VALUES (%2)")
                                            .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
        QVariantList values;
        for (qsizetype r = 0; r < contacts.size(); ++r) {
            // Contacts past the end of `present` are inserted, so an empty list of flags imports
            // everything.
            if (r < present.size() && present.at(r))
                continue;
            values.clear();
            for (const QString &column : columns)
                values.append(bound(contacts.at(r), column));
            conn.run(insert, values);
            ++stored;
        }
    });
    conn.commit();
    return stored;
}

qsizetype write_adif_file(const QString &path)
{
    // The checked writer: the file appears only once whole, and a failure says why in French.
    SafeFileWriter file(path);
    const auto fail = [&file] { throw ImportError(file.error_text()); };
    if (!file.open())
        fail();
    QByteArray buffer = adif_header(QDateTime::currentDateTimeUtc());
    const auto flush = [&] {
        if (!file.write(buffer))
            fail();
        buffer.clear();
    };

    const QStringList &columns = contact_columns();
    DbConnection conn;
    QSqlQuery query = conn.exec(QStringLiteral("SELECT %1 FROM contacts ORDER BY id ASC")
                                    .arg(columns.join(QStringLiteral(", "))));
    qsizetype count = 0;
    ContactRecord c;
    while (conn.next(query)) {
        // Without this, a NULL column, which is not inserted below, would keep the previous
        // contact's value.
        c.clear();
        for (qsizetype k = 0; k < columns.size(); ++k) {
            const QVariant v = query.value(int(k));
            if (!v.isNull())
                c.insert(columns.at(k), v.toString());
        }
        buffer += adif_record(c);
        ++count;
        if (buffer.size() >= (1 << 20))
            flush();
    }
    // Writes the last partial piece, or the header alone when the log is empty; it must come
    // before commit().
    flush();
    if (!file.commit())
        fail();
    return count;
}

} // namespace kestrane

namespace kestrane {

QList<ContactRecord> read_log_database_file(const QString &path)
{
    if (!QFileInfo::exists(path))
        throw ImportError(QStringLiteral("le fichier %1 n'existe pas").arg(QDir::toNativeSeparators(path)));
    static int counter = 0;
    // A new name for each call, since addDatabase() replaces a connection whose name is already in
    // use.
    const QString name = QStringLiteral("kestrane-restore-%1").arg(++counter);
    // SQLite's English, said in French when its code tells more (locked, damaged, ...).
    const auto why = [](const QSqlError &e, const QString &otherwise) {
        const QString cause = database_failure_cause(DbError(e.databaseText(), e.nativeErrorCode().toInt()));
        return cause.isEmpty() ? otherwise : QStringLiteral("%1 (%2)").arg(cause, e.databaseText());
    };
    QList<ContactRecord> contacts;
    // Kept rather than thrown at once: removeDatabase() must run after a failure too, and only
    // once the block has destroyed `db` and the query, which use the connection.
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            failure = why(db.lastError(), db.lastError().text());
        } else {
            QSqlQuery query(db);
            query.setForwardOnly(true);
            if (!query.exec(QStringLiteral("SELECT * FROM contacts ORDER BY id ASC"))) {
                failure = why(query.lastError(), QStringLiteral("ce fichier n'est pas une base Kestrane (%1)")
                                                     .arg(query.lastError().databaseText()));
            } else {
                const QSqlRecord record = query.record();
                QSet<QString> known(contact_columns().cbegin(), contact_columns().cend());
                while (query.next()) {
                    ContactRecord c;
                    for (int k = 0; k < record.count(); ++k) {
                        const QString column = record.fieldName(k);
                        const QVariant v = query.value(k);
                        // A column the log does not know is dropped. A NULL one stays out of the
                        // record, and bound() makes it NULL again on import.
                        if (known.contains(column) && !v.isNull())
                            c.insert(column, v.toString());
                    }
                    contacts.append(std::move(c));
                }
                // next() returns false at the end and on an error alike; this tells a file that
                // broke off part way from one read to its end.
                if (query.lastError().isValid())
                    failure = why(query.lastError(), query.lastError().databaseText());
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!failure.isEmpty())
        throw ImportError(failure);
    return contacts;
}

} // namespace kestrane
