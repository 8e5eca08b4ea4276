#pragma once
// The CSV files of the log (the backup before a reset and the export) written from the
// database, in the form of formats/log_csv.h, the query's column names as the first row.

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

// Writes the column names and rows of the log's backup or export to `path`, replacing the
// file. The file appears only once it is
// completely written: on any failure an existing file of that name is left as it was and no
// partial file remains. Throws DbError for the database, FileWriteError for the file.
// Returns the number of rows written.
// With a `control`, the rows written are counted there, and a stop asked for ends the writing
// (TransferCancelled) with no file left behind.
qsizetype write_contacts_csv(const QString &path, ContactDump which, TransferControl *control = nullptr);

} // namespace kestrane
