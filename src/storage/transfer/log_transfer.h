#pragma once
// Bringing contacts into the log from files, and the ADIF export.
//
// The files read are the log's own CSV files (the backup written before a reset and the
// export: UTF-8 with a byte-order mark, ";" between fields, quotes where needed, CRLF) and
// ADIF files from any logging program (storage/log_import.h). Reading is strict for CSV: a file that does not
// parse is refused as a whole, with the line where it goes wrong, so that nothing is
// imported from a damaged file.

#include "core/contact_record.h"

#include <QIODevice>
#include <QList>
#include <optional>
#include <QString>
#include <QVariant>
#include <stdexcept>

namespace kestrane {

class DbConnection;

class ImportError : public std::runtime_error {
public:
    ImportError(const QString &what, int line = 0, qsizetype record = 0)
        : std::runtime_error(what.toStdString()), line_(line), record_(record) {}
    QString text() const { return QString::fromStdString(what()); }
    // The line of the file (from 1) where the fault is, or 0 for the file as a whole.
    int line() const { return line_; }
    // The record of an ADIF file (from 1) where the fault is, or 0.
    qsizetype record() const { return record_; }
    // " (ligne 3)", " (enregistrement 12)" or nothing, for the message.
    QString where() const;

private:
    int line_;
    qsizetype record_;
};

// Reads a log CSV file a row at a time, never the whole file. The constructor reads and checks
// the header. Throws ImportError (with the line) for a file that is not valid UTF-8, has an open
// quote, a stray quote, a row with more or fewer fields than the header, or a header that is
// not the log's.
class LogCsvReader {
public:
    explicit LogCsvReader(QIODevice *device);
    // The next contact (columns the file lacks left out) and its id in the file when it reads
    // as a number; false at the end.
    bool next(ContactRecord &contact, std::optional<qlonglong> &id);
    // The same, the row left in fields(), one field per column of header(), without making a
    // record of it: for readers of a whole file that take the columns by position. The fields
    // hold until the next call, which writes over them.
    bool next_fields(std::optional<qlonglong> &id);
    const QStringList &header() const { return header_; }
    const QStringList &fields() const { return fields_; }
    qint64 position() const;

private:
    bool read_line();
    bool read_row();
    qsizetype plain_run_end(qsizetype from, bool unquoted) const;

    QIODevice *device_;
    QStringList header_;
    QStringList fields_;
    QString text_;
    qsizetype at_ = 0;
    int line_ = 1;
    int row_line_ = 1;
    int id_column_ = -1;
    bool first_line_ = true;
};

// A contact's column as it is stored: NULL when missing, and for the columns the program
// leaves NULL rather than empty (null_when_empty) when empty too.
QVariant bound_column(const ContactRecord &contact, const QString &column);

// The contacts of a log CSV file, oldest first. Columns are taken by name; `id` and the columns the file
// lacks are left out. Throws ImportError for a file that is not valid UTF-8, has an open
// quote, a stray quote, a row with more or fewer fields than the header, or a header
// that is not the log's.
QList<ContactRecord> parse_log_csv(const QByteArray &bytes);
QList<ContactRecord> read_log_csv_file(const QString &path);

// What a file holds compared with the log.
struct ImportSummary {
    qsizetype total = 0;
    // Contacts whose callsign, date and time are already in the log.
    qsizetype already_present = 0;
    // Earliest and latest QSO dates (dd/MM/yyyy) among the dates that read as dates.
    QString first_date, last_date;
    // For each contact of the file, in order: true when already in the log.
    QList<bool> present;
};

// Throws DbError.
ImportSummary summarize_import(const QList<ContactRecord> &contacts);

// Inserts the contacts not marked present, oldest first as they stand in the file's ids
// order, in one transaction: either all of them are stored or none. Returns the number
// stored. Throws DbError.
qsizetype import_contacts(const QList<ContactRecord> &contacts, const QList<bool> &present);


} // namespace kestrane

namespace kestrane {

// The contacts of a Kestrane database file (an automatic copy from "Backups"), oldest
// first. Throws ImportError when it cannot be opened or has no log.
QList<ContactRecord> read_log_database_file(const QString &path);

} // namespace kestrane
