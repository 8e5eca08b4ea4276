#pragma once
// The log written as ADIF, in the text form (.adi) or the XML form (.adx), a contact at a
// time, oldest first, through the checked writer: the file appears only once complete, and a
// stopped or failed export leaves no file.

#include "formats/adif_contact.h"
#include "storage/transfer/transfer_control.h"

#include <QString>

namespace kestrane {

struct AdifExportResult {
    qsizetype records = 0;
    // Characters with no ASCII form, left out of the plain fields.
    qsizetype dropped = 0;
};

// The operator's station from the settings (APP_CONFIG).
AdifStation station_from_settings();

// Writes every contact to `path`, the XML form when `xml`. Throws DbError for the database,
// TransferFileError for the file, TransferCancelled.
AdifExportResult write_adif_log(const QString &path, bool xml, const AdifStation &station, TransferControl *control);

} // namespace kestrane
