#pragma once
// The files that carry the log in and out: the log's own CSV files (the backup written before
// a reset and the export), ADIF's text form (.adi) and its XML form (.adx). Each format has its
// reader and its writer here, working on a device; the storage side opens the file (reading
// through QFile, writing through its checked file writer) and moves the contacts between the
// device and the database.
//
// Every reader gives the contacts the same way (LogFileReader), so that an import or a restore
// reads any of the three formats with one loop. The writers share one shape too: made on a
// device, header(), record() for each contact, finish(), each returning false once the device
// refuses a write (formats/log_csv.h, formats/adif_contact.h, formats/adx.h).

#include "core/contact_record.h"

#include <QHash>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QVariant>
#include <memory>
#include <stdexcept>

namespace kestrane {

struct AdifReading;

// A file that cannot be read as a log: nothing of it is to be imported.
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

enum class LogFileKind { Csv, Adi, Adx, Database, Unknown };

// The kind of a file from its extension (.csv, .adi/.adif, .adx, .db), any letter case.
LogFileKind log_file_kind(const QString &path);

// One contact as a reader gives it.
struct LogFileRow {
    // For each of contact_columns(), its text, or nullptr for a column the file lacks (a
    // missing value). The texts belong to the reader and hold until its next call.
    QList<const QString *> values;
    // The contact's place in the order of the additions: its id in a log CSV file (oldest
    // first), the UTC time (yyyyMMddHHmmss) of a contact from another program that has no
    // progressive number; null for none.
    QVariant sort_key;
    // True when the contact has no progressive number: the import gives it one in date order.
    bool needs_progressive = false;
};

// Reads the contacts of a file a contact at a time, never the whole file.
class LogFileReader {
public:
    virtual ~LogFileReader() = default;
    // The next contact into `row`; false at the end. Throws ImportError (with the line or the
    // record) for a file that does not read.
    virtual bool next(LogFileRow &row) = 0;
    // Bytes read from the device so far.
    virtual qint64 position() const = 0;
    // The fields read that Kestrane has no use for, with how many times each came (ADIF).
    virtual QHash<QString, qsizetype> ignored() const { return {}; }
};

// The reader of a file of `kind` (Csv, Adi or Adx; nullptr for the others) on `device`, which
// must stay open while it reads. `reading` serves ADIF: the time zone and the home locator.
// Throws ImportError for a CSV file whose header is not the log's.
std::unique_ptr<LogFileReader> make_log_file_reader(LogFileKind kind, QIODevice *device, const AdifReading &reading);

} // namespace kestrane
