#include "storage/transfer/log_csv.h"

#include "formats/log_csv.h"
#include "storage/files/safe_file.h"
#include "storage/log/contacts_rescue.h"

namespace kestrane {

qsizetype write_contacts_csv(const QString &path, ContactDump which, TransferControl *control)
{
    if (control)
        control->total.store(count_contacts());
    // The rows go into a temporary file that takes the target's place only on commit(); when
    // anything throws before, the temporary file is removed and the target is untouched.
    SafeFileWriter file(path);
    if (!file.open())
        throw FileWriteError(file.error_text());
    const auto fail = [&file] { throw FileWriteError(file.error_text()); };
    SafeFileDevice device(file);
    LogCsvWriter csv(&device);
    ContactRowReader rows(which);
    if (!csv.header(rows.column_names()))
        fail();
    const int columns = int(rows.column_names().size());
    const auto field = [&rows](int i) { return rows.utf8(i); };

    qsizetype count = 0;
    while (rows.next()) {
        if (!csv.record(columns, field))
            fail();
        ++count;
        if (control && count % 2000 == 0)
            control->advance(count);
    }
    if (control)
        control->advance(count);
    if (!csv.finish() || !device.flush_pending() || !file.commit())
        fail();
    return count;
}

} // namespace kestrane
