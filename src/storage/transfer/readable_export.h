#pragma once
// The export of a damaged log: every contact that can still be read goes into the file, in
// the export's own form, and the user learns how many could not be read.

#include "storage/log/contacts_rescue.h"
#include "storage/transfer/transfer_control.h"

#include <QString>

namespace kestrane {

// Writes every readable contact to `path` in the CSV form of the export (all columns, newest
// first), replacing the file only once it is complete. Reports its progress to `control`, which
// may stop it (TransferCancelled, no file written). Throws DbError when the log cannot be read
// at all, FileWriteError (storage/transfer/log_csv.h) when the file cannot be written.
RescuedContacts write_readable_contacts_csv(const QString &path, TransferControl *control = nullptr);

// The French text telling how the export of a damaged log went.
QString readable_export_summary(const QString &path, const RescuedContacts &result);

} // namespace kestrane
