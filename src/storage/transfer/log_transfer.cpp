/*
 * Turns a log CSV or a database copy into contact records, compares them with the log and stores
 * the new ones. Both readers deliver contacts in ascending id order where usable ids exist, and
 * summarize_import marks the ones already stored in a list that runs parallel to the contacts.
 * import_contacts takes both lists, so neither may be reordered or shortened between the two
 * calls. The CSV reader works as a small state machine: read_line decodes one line into text_,
 * read_row cuts it into fields_, and next_fields and next check the row and hand it over.
 */
#include "storage/transfer/log_transfer.h"

#include "storage/db/connection.h"
#include "storage/db/db_health.h"
#include "storage/schema/indexes.h"
#include "storage/search/log_search.h"
#include "storage/search/search_upkeep.h"

#include <QBuffer>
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

} // namespace

QVariant bound_column(const ContactRecord &c, const QString &column)
{
    const auto it = c.constFind(column);
    // The end test comes first, since `it` may only be read when the column exists. Both cases
    // give a null QVariant, which Qt binds as SQL NULL.
    if (it == c.cend() || (it->isEmpty() && null_when_empty(column)))
        return QVariant(QMetaType::fromType<QString>());
    return text_value(*it);
}

QString ImportError::where() const
{
    if (record_ > 0)
        return QStringLiteral(" (enregistrement %1)").arg(record_);
    if (line_ > 0)
        return QStringLiteral(" (ligne %1)").arg(line_);
    return {};
}

LogCsvReader::LogCsvReader(QIODevice *device) : device_(device)
{
    if (!read_row())
        throw ImportError(QStringLiteral("le fichier est vide"));
    // The header is an ordinary row, read by the same code as the rest. It is kept apart because
    // the next read_row() writes over fields_.
    header_ = fields_;
    const int header_line = row_line_;
    QSet<QString> known(contact_columns().cbegin(), contact_columns().cend());
    known.insert(QStringLiteral("id"));
    QSet<QString> seen;
    for (const QString &name : header_) {
        if (!known.contains(name))
            throw ImportError(QStringLiteral("colonne inconnue « %1 » : ce n'est pas un fichier du journal Kestrane")
                                  .arg(name),
                              header_line);
        // Names must be unique: next() relies on it when it compares the size of a record with the
        // number of columns.
        if (seen.contains(name))
            throw ImportError(QStringLiteral("colonne « %1 » en double").arg(name), header_line);
        seen.insert(name);
    }
    for (const char *required : {"indicatif", "date_qso", "heure_qso"})
        if (!seen.contains(QString::fromLatin1(required)))
            throw ImportError(QStringLiteral("colonne « %1 » absente : ce n'est pas un fichier du journal Kestrane")
                                  .arg(QString::fromLatin1(required)),
                              header_line);
    // Stays -1 when the file has no id column, and next_fields() then leaves every id empty.
    id_column_ = int(header_.indexOf(QStringLiteral("id")));
}

qint64 LogCsvReader::position() const
{
    // The device is read by whole lines, so this is the end of the line held in text_, not the
    // character being parsed. It suits a progress figure and moves in steps.
    return device_->pos();
}

// The next line of the file, decoded; false at the end.
bool LogCsvReader::read_line()
{
    if (device_->atEnd())
        return false;
    const QByteArray raw = device_->readLine();
    // Each line can be decoded alone because in UTF-8 the newline byte never occurs inside a
    // longer character, so readLine() cannot cut one in two.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text_ = decoder.decode(raw);
    if (decoder.hasError())
        throw ImportError(QStringLiteral("le texte n'est pas en UTF-8"), line_);
    at_ = 0;
    if (first_line_) {
        first_line_ = false;
        // A byte-order mark left in the text would become part of the first column's name, and the
        // header check would refuse the file.
        if (!text_.isEmpty() && text_.at(0) == QChar(0xFEFF))
            at_ = 1;
    }
    return true;
}

// Reads the next row into fields_; false at the end of the file. The row before's strings are
// written over: over a long file, most fields then cost no allocation.
bool LogCsvReader::read_row()
{
    qsizetype n = 0; // the fields of this row so far, the last one being read
    const auto next_field = [this, &n]() -> QString * {
        // Appending may move the strings in memory, so a pointer from an earlier call must be
        // dropped for the one returned here.
        if (n == fields_.size())
            fields_.append(QString());
        QString *f = &fields_[n++];
        f->truncate(0);
        return f;
    };
    const auto end_row = [this, &n] {
        // Drops strings left from a longer row before, so that the size of fields_ is exactly the
        // field count that next_fields() compares with the header.
        fields_.resize(n);
        return true;
    };
    QString *field = next_field();
    bool quoted = false;      // inside a quoted field
    bool after_quote = false; // a quoted field has just closed
    bool row_started = false;
    int quote_line = 0;
    row_line_ = line_;
    for (;;) {
        // A row can span several lines of the file, when a quoted field holds line ends. The state
        // therefore lives outside the loop, and only the text is replaced here.
        if (at_ >= text_.size()) {
            if (!read_line()) {
                if (quoted)
                    throw ImportError(QStringLiteral("guillemet ouvert jamais refermé"), quote_line);
                // A last row without a line end still counts as a row; the call after it finds
                // nothing more and returns false.
                if (row_started || !field->isEmpty() || n > 1)
                    return end_row();
                fields_.clear();
                return false;
            }
            continue;
        }
        const QChar c = text_.at(at_++);
        if (quoted) {
            if (c == u'"') {
                // A doubled quote stands for one: "a""b" in quotes gives a"b. Both quotes are on
                // the same line, so looking ahead within text_ is enough.
                if (at_ < text_.size() && text_.at(at_) == u'"') {
                    *field += c;
                    ++at_;
                } else {
                    quoted = false;
                    after_quote = true;
                }
            } else if (c == u'\n') {
                // Only line_ moves on; row_line_ stays at the row's start, so a row with a wrong
                // field count is reported where it begins.
                ++line_;
                *field += c;
            } else {
                // The quoted text up to its next quote or line end, in one piece.
                const qsizetype end = plain_run_end(at_, false);
                *field += QStringView(text_).sliced(at_ - 1, end - at_ + 1);
                at_ = end;
            }
            continue;
        }
        if (c == u';') {
            // The field exists from its separator on, even if nothing follows: "a;b;" has three
            // fields, the last one empty.
            field = next_field();
            after_quote = false;
            row_started = true;
        } else if (c == u'\r' || c == u'\n') {
            // CRLF counts as a single line end, which keeps line_ right. A lone CR ends the row
            // too.
            if (c == u'\r' && at_ < text_.size() && text_.at(at_) == u'\n')
                ++at_;
            ++line_;
            // A blank line gives no row and the loop goes on, while a line holding only "" is a
            // row with one empty field.
            if (row_started || !field->isEmpty() || after_quote || n > 1)
                return end_row();
            row_line_ = line_;
        } else if (c == u'"') {
            // A quote may only open a field at its very start, so ab"c is refused instead of being
            // taken as text.
            if (!field->isEmpty() || after_quote)
                throw ImportError(QStringLiteral("guillemet inattendu dans un champ"), line_);
            quoted = true;
            quote_line = line_;
            row_started = true;
        } else {
            if (after_quote)
                throw ImportError(QStringLiteral("texte après la fin d'un champ entre guillemets"), line_);
            // The field's text up to its separator, line end or quote, in one piece.
            const qsizetype end = plain_run_end(at_, true);
            *field += QStringView(text_).sliced(at_ - 1, end - at_ + 1);
            // The run begins at at_ - 1 because c has already been taken. For "abc;" at_ is 1 and
            // end is 3, so three characters are copied and at_ lands on the ";", which the next
            // turn handles.
            at_ = end;
            row_started = true;
        }
    }
}

// Where the run of ordinary characters from `from` ends in the current line: at the next quote
// or line end, and outside quotes at the next separator too.
qsizetype LogCsvReader::plain_run_end(qsizetype from, bool unquoted) const
{
    // `from` may equal the size when the character just taken was the last; the result is then
    // `from` itself.
    const qsizetype size = text_.size();
    const QChar *chars = text_.constData();
    qsizetype k = from;
    if (unquoted) {
        while (k < size && chars[k] != u';' && chars[k] != u'"' && chars[k] != u'\n' && chars[k] != u'\r')
            ++k;
    } else {
        while (k < size && chars[k] != u'"' && chars[k] != u'\n')
            ++k;
    }
    return k;
}

bool LogCsvReader::next_fields(std::optional<qlonglong> &id)
{
    id.reset();
    if (!read_row())
        return false;
    // A short or long row would shift values into the wrong columns, so it stops the reading. The
    // line given is the row's first.
    if (fields_.size() != header_.size())
        throw ImportError(QStringLiteral("%1 champs au lieu de %2").arg(fields_.size()).arg(header_.size()), row_line_);
    if (id_column_ >= 0) {
        // An id that does not read as a number is not an error: it stays empty, and
        // parse_log_csv() then keeps the file's order.
        bool ok = false;
        const qlonglong number = fields_.at(id_column_).toLongLong(&ok);
        if (ok)
            id = number;
    }
    return true;
}

bool LogCsvReader::next(ContactRecord &contact, std::optional<qlonglong> &id)
{
    if (!next_fields(id)) {
        contact.clear();
        return false;
    }
    // A field that is empty in the file becomes an empty string, not a null one, so it stays
    // distinct from a column the file lacks, which has no entry at all.
    const auto value = [this](qsizetype k) {
        const QString &field = fields_.at(k);
        return field.isNull() ? QStringLiteral("") : field;
    };
    // A record this reader filled before holds the same names: its values are replaced in
    // place, without making the table again for every row of a large file. Any other record
    // is emptied and filled afresh.
    const qsizetype names = header_.size() - (id_column_ >= 0 ? 1 : 0);
    // Equal size and every header name found mean the same set of names, as the header has no
    // duplicates. If a name is missing halfway, the values already replaced do not matter, because
    // the record is then cleared and filled again.
    bool in_place = contact.size() == names;
    for (qsizetype k = 0; in_place && k < header_.size(); ++k) {
        if (int(k) == id_column_)
            continue;
        const auto it = contact.find(header_.at(k));
        if (it == contact.end())
            in_place = false;
        else
            *it = value(k);
    }
    if (!in_place) {
        contact.clear();
        contact.reserve(names);
        for (qsizetype k = 0; k < header_.size(); ++k) {
            if (int(k) != id_column_)
                contact.insert(header_.at(k), value(k));
        }
    }
    return true;
}

QList<ContactRecord> parse_log_csv(const QByteArray &bytes)
{
    // QBuffer wants a pointer to a non-const array. The copy shares its data with `bytes`, so the
    // file's content is not doubled.
    QByteArray copy = bytes;
    QBuffer device(&copy);
    device.open(QIODevice::ReadOnly);
    LogCsvReader reader(&device);
    QList<ContactRecord> contacts;
    QList<qlonglong> ids;
    bool ids_usable = true;
    ContactRecord c;
    std::optional<qlonglong> id;
    while (reader.next(c, id)) {
        // A single row without a usable id turns sorting off for the whole file. The 0 appended
        // for it only keeps ids parallel to contacts.
        ids_usable = ids_usable && id.has_value();
        ids.append(id.value_or(0));
        contacts.append(c);
    }

    // Oldest first, whichever order the file holds (the backup is oldest first, the export
    // newest first), so restored contacts keep their order in the log.
    if (ids_usable) {
        // Positions are sorted instead of the records: ids 3, 1, 2 give the order 1, 2, 0. The
        // sort is stable, so rows with equal ids keep their order in the file.
        QList<qsizetype> order(contacts.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&ids](qsizetype a, qsizetype b) { return ids[a] < ids[b]; });
        QList<ContactRecord> sorted;
        sorted.reserve(contacts.size());
        // Each position occurs once in `order`, so every record can be moved out instead of
        // copied.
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

ImportSummary summarize_import(const QList<ContactRecord> &contacts)
{
    ImportSummary s;
    s.total = contacts.size();
    s.present.reserve(contacts.size());
    QDate first, last;
    DbConnection conn;
    // Along the compact-callsign index, then the exact callsign.
    QSqlQuery query = conn.prepare(QStringLiteral("SELECT 1 FROM contacts WHERE %1 = %2 AND date_qso = ? AND indicatif = ? "
                                                  "AND heure_qso = ? LIMIT 1")
                                       .arg(compact_call_sql(QStringLiteral("indicatif")), compact_call_sql(QStringLiteral("?"))));
    // Each contact is compared with the log only, not with the others of the file: two equal rows
    // both stay unmarked if the log has neither.
    for (const ContactRecord &c : contacts) {
        const QVariant call = text_value(c.value(QStringLiteral("indicatif")));
        // The callsign is bound twice, first for the compact form that the index serves and again
        // for the exact comparison. The values must follow the order of the marks: call, date,
        // call, time.
        conn.run(query, {call, text_value(c.value(QStringLiteral("date_qso"))), call,
                         text_value(c.value(QStringLiteral("heure_qso")))});
        const bool present = conn.next(query);
        // Only the existence of a row matters, so the statement is released before it runs again
        // for the next contact.
        query.finish();
        s.present.append(present);
        if (present)
            ++s.already_present;
        // A date that does not parse, such as 31/02/2024, is left out of the range, but its
        // contact still counts in the total.
        const QDate d = QDate::fromString(c.value(QStringLiteral("date_qso")), QStringLiteral("dd/MM/yyyy"));
        if (d.isValid()) {
            if (!first.isValid() || d < first)
                first = d;
            if (!last.isValid() || d > last)
                last = d;
        }
    }
    // Testing `first` is enough, since the first valid date sets both ends. Without any valid date
    // both texts stay empty.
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
    // One mark per column: the INSERT and the values below both follow contact_columns(), which
    // keeps each value in its own column.
    for (qsizetype k = 0; k < columns.size(); ++k)
        marks << QStringLiteral("?");
    DbConnection conn;
    conn.begin();
    qsizetype stored = 0;
    add_contacts_in_bulk(conn, [&] {
        QSqlQuery insert = conn.prepare(QStringLiteral("INSERT INTO contacts (%1) VALUES (%2)")
                                            .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
        QVariantList values;
        for (qsizetype r = 0; r < contacts.size(); ++r) {
            // A contact beyond the end of `present` counts as new, so an empty list stores them
            // all.
            if (r < present.size() && present.at(r))
                continue;
            values.clear();
            for (const QString &column : columns)
                values.append(bound_column(contacts.at(r), column));
            conn.run(insert, values);
            ++stored;
        }
    });
    // An exception from the bulk insert skips both this and the notice to the search code, which
    // must come after the rows are committed.
    conn.commit();
    search_indexes_written();
    return stored;
}

} // namespace kestrane

namespace kestrane {

QList<ContactRecord> read_log_database_file(const QString &path)
{
    if (!QFileInfo::exists(path))
        throw ImportError(QStringLiteral("le fichier %1 n'existe pas").arg(QDir::toNativeSeparators(path)));
    static int counter = 0;
    // Qt replaces a connection added again under the same name, so each call takes a new one:
    // kestrane-restore-1, then -2.
    const QString name = QStringLiteral("kestrane-restore-%1").arg(++counter);
    // SQLite's English, said in French when its code tells more (locked, damaged, ...).
    const auto why = [](const QSqlError &e, const QString &otherwise) {
        const QString cause = database_failure_cause(DbError(e.databaseText(), e.nativeErrorCode().toInt()));
        return cause.isEmpty() ? otherwise : QStringLiteral("%1 (%2)").arg(cause, e.databaseText());
    };
    QList<ContactRecord> contacts;
    // Failures are kept here and thrown at the end. The inner block must close first, because
    // removeDatabase() requires that no QSqlDatabase or QSqlQuery still uses the connection.
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // The copy is opened for reading only, so a restore cannot change the file it reads from.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            failure = why(db.lastError(), db.lastError().text());
        } else {
            QSqlQuery query(db);
            // The rows are read once, in order, so Qt need not cache them for going back.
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
                        // A NULL is left out of the record, so bound_column() makes it NULL again
                        // when the contact is stored. Columns this log does not know are dropped.
                        if (known.contains(column) && !v.isNull())
                            c.insert(column, v.toString());
                    }
                    contacts.append(std::move(c));
                }
                // next() returns false both at the end and on an error, and only lastError() tells
                // them apart. Contacts read before an error are discarded by the throw below.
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
