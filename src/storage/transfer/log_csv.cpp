/*
 * Streams contact rows one at a time from the database into a CSV file, whose closing commit is
 * skipped when anything throws earlier.
 */
#include "storage/transfer/log_csv.h"

#include "storage/log/contacts_rescue.h"

namespace kestrane {

namespace {

SafeFileWriter &opened(SafeFileWriter &file)
{
    if (!file.open())
        throw FileWriteError(file.error_text());
    return file;
}

} // namespace

// Members initialise in declaration order, so file_ is open before device_ and csv_ are built on
// it.
LogCsvFile::LogCsvFile(const QString &path) : file_(path), device_(opened(file_)), csv_(&device_) {}

void LogCsvFile::fail() const
{
    throw FileWriteError(file_.error_text());
}

void LogCsvFile::commit()
{
    // Short-circuiting keeps a failed finish or flush from reaching the commit that replaces the
    // target.
    if (!csv_.finish() || !device_.flush_pending() || !file_.commit())
        fail();
}

qsizetype write_contacts_csv(const QString &path, ContactDump which, TransferControl *control)
{
    if (control)
        control->total.store(count_contacts());
    LogCsvFile out(path);
    ContactRowReader rows(which);
    if (!out.csv().header(rows.column_names()))
        out.fail();
    const int columns = int(rows.column_names().size());
    const auto field = [&rows](int i) { return rows.utf8(i); };

    qsizetype count = 0;
    while (rows.next()) {
        if (!out.csv().record(columns, field))
            out.fail();
        ++count;
        if (control && count % 2000 == 0)
            control->advance(count);
    }
    // Reports the remainder: with 4500 rows, the loop last reported 4000.
    if (control)
        control->advance(count);
    out.commit();
    return count;
}

} // namespace kestrane
