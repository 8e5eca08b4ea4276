#pragma once
// The CSV files of the log (the backup before a reset and the export) written from the
// database, in the form of formats/log_csv.h, the query's column names as the first row.

#include "formats/log_csv.h"
#include "storage/files/safe_file.h"
#include "storage/log/contacts.h"
#include "storage/transfer/transfer_control.h"

#include <QString>
#include <stdexcept>

namespace kestrane {

class FileWriteError : public std::runtime_error {
public:
    explicit FileWriteError(const QString &what) : std::runtime_error(what.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// A log CSV file written through the checked file writer: the rows go into a temporary file
// that takes the target's place only on commit(); when anything throws before, the temporary
// file is removed and the target is untouched. Every failure throws FileWriteError.
class LogCsvFile {
public:
    explicit LogCsvFile(const QString &path);
    LogCsvFile(const LogCsvFile &) = delete;
    LogCsvFile &operator=(const LogCsvFile &) = delete;

    LogCsvWriter &csv() { return csv_; }
    // Throws FileWriteError with the writer's reason.
    [[noreturn]] void fail() const;
    // Writes out what is held and puts the file in the target's place.
    void commit();

private:
    SafeFileWriter file_;
    SafeFileDevice device_;
    LogCsvWriter csv_;
};

// Writes the column names and rows of the log's backup or export to `path`, replacing the
// file. The file appears only once it is
// completely written: on any failure an existing file of that name is left as it was and no
// partial file remains. Throws DbError for the database, FileWriteError for the file.
// Returns the number of rows written.
// With a `control`, the rows written are counted there, and a stop asked for ends the writing
// (TransferCancelled) with no file left behind.
qsizetype write_contacts_csv(const QString &path, ContactDump which, TransferControl *control = nullptr);

} // namespace kestrane
