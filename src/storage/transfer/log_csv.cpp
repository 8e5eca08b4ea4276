#include "storage/transfer/log_csv.h"

#include "storage/log/contacts_rescue.h"
#include "formats/csv.h"
#include "storage/files/safe_file.h"

namespace kestrane {

namespace {

constexpr qsizetype CHUNK = 1 << 20;

void flush(SafeFileWriter &file, QByteArray &buffer)
{
    if (!file.write(buffer))
        throw FileWriteError(file.error_text());
    buffer.clear();
}

// True when a field must be quoted: it holds the separator, a quote, CR or LF.
bool needs_quotes(QByteArrayView text)
{
    for (const char c : text) {
        if (c == ';' || c == '"' || c == '\r' || c == '\n')
            return true;
    }
    return false;
}

// Appends the header and every row to `buffer`, writing it out whenever it is full.
qsizetype append_rows(ContactDump which, SafeFileWriter &file, QByteArray &buffer, TransferControl *control)
{
    ContactRowReader rows(which);
    const QStringList names = rows.column_names();
    buffer += csv_row(QVariantList(names.begin(), names.end())).toUtf8();
    const int columns = int(names.size());

    qsizetype count = 0;
    while (rows.next()) {
        for (int i = 0; i < columns; ++i) {
            if (i > 0)
                buffer += ';';
            // A missing value is an empty field; numbers arrive as their decimal text.
            const QByteArrayView text = rows.utf8(i);
            if (text.isEmpty())
                continue;
            if (!needs_quotes(text))
                buffer.append(text);
            else
                buffer += csv_field(QString::fromUtf8(text)).toUtf8();
        }
        buffer += "\r\n";
        ++count;
        if (buffer.size() >= CHUNK)
            flush(file, buffer);
        if (control && count % 2000 == 0)
            control->advance(count);
    }
    if (control)
        control->advance(count);
    return count;
}

} // namespace

qsizetype write_contacts_csv(const QString &path, ContactDump which, TransferControl *control)
{
    if (control)
        control->total.store(count_contacts());
    // The rows go into a temporary file that takes the target's place only on commit(); when
    // anything throws before, the temporary file is removed and the target is untouched.
    SafeFileWriter file(path);
    if (!file.open())
        throw FileWriteError(file.error_text());
    QByteArray buffer("\xEF\xBB\xBF");
    buffer.reserve(CHUNK + 4096);
    const qsizetype rows = append_rows(which, file, buffer, control);
    flush(file, buffer);
    if (!file.commit())
        throw FileWriteError(file.error_text());
    return rows;
}

} // namespace kestrane
