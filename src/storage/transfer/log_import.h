#pragma once
// Bringing a file into the log without holding it in memory: the log's CSV files (backup and
// export), ADIF files in both forms (.adi, .adx) from any logging program, and Kestrane's own
// database copies (.db).
//
// The files are read through the readers of formats/ (formats/log_file.h); a database copy is
// read by SQLite itself. In two steps on one thread: stage() reads the file, a contact at a
// time, into a temporary table of the connection and says what it holds compared with the log;
// commit() then adds the contacts not yet in the log in one transaction, all or none. Between
// the two the user is asked; without commit() nothing reaches the log.

#include "formats/adif_contact.h"
#include "formats/log_file.h"
#include "storage/transfer/transfer_control.h"

#include <QList>
#include <QPair>
#include <QString>
#include <memory>

namespace kestrane {

class DbConnection;

struct ImportPreview {
    qsizetype total = 0;
    // Contacts whose callsign, date and time are already in the log.
    qsizetype already_present = 0;
    // Earliest and latest QSO dates (dd/MM/yyyy) among the dates that read as dates.
    QString first_date, last_date;
    // The fields of an ADIF file that Kestrane has no use for, with their counts, most
    // frequent first.
    QList<QPair<QString, qsizetype>> ignored;
};

// "RST_SENT ×100, MY_RIG ×100": the ignored fields for a message.
QString ignored_fields_text(const QList<QPair<QString, qsizetype>> &ignored);

class LogImport {
public:
    // `reading` serves ADIF files: the time zone of the stored times and the home locator.
    LogImport(const QString &path, const AdifReading &reading = {});
    ~LogImport();
    LogImport(const LogImport &) = delete;
    LogImport &operator=(const LogImport &) = delete;

    // Reads the whole file. Throws ImportError for a file that cannot be read (nothing is
    // kept), DbError, TransferCancelled.
    ImportPreview stage(TransferControl &control);
    // Adds the staged contacts that were not in the log, in one transaction: in the file's
    // order (the CSV files by their ids, oldest first), or, for a file from another program,
    // in date order with progressive numbers following the log's last one. Returns the
    // number added. Throws DbError, TransferCancelled; either way nothing is added.
    qsizetype commit(TransferControl &control);

private:
    QString path_;
    AdifReading reading_;
    std::unique_ptr<DbConnection> conn_;
    bool staged_ = false;
};

} // namespace kestrane
