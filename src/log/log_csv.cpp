#include "log/log_csv.h"

#include "storage/csv.h"

#include <QDir>
#include <QSaveFile>

namespace kestrane {

namespace {

[[noreturn]] void file_failure(const QString &path, const QString &why)
{
    throw FileWriteError(QStringLiteral("%1 : %2").arg(QDir::toNativeSeparators(path), why));
}

void flush(QSaveFile &file, const QString &path, QByteArray &buffer)
{
    if (file.write(buffer) != buffer.size())
        file_failure(path, file.errorString());
    buffer.clear();
}

constexpr qsizetype CHUNK = 1 << 20;

// True when a field must be quoted: it holds the separator, a quote, CR or LF.
bool needs_quotes(const char *text, int size)
{
    for (int i = 0; i < size; ++i) {
        const char c = text[i];
        if (c == ';' || c == '"' || c == '\r' || c == '\n')
            return true;
    }
    return false;
}

// Appends the header and every row to `buffer`, writing it out whenever it is full.
qsizetype append_rows(ContactDump which, QSaveFile &file, const QString &path, QByteArray &buffer)
{
    ContactRowReader rows(which);
    const QStringList names = rows.column_names();
    const int columns = int(names.size());
    QVariantList header;
    for (const QString &name : names)
        header.append(name);
    buffer += csv_row(header).toUtf8();

    qsizetype count = 0;
    while (rows.next()) {
        for (int i = 0; i < columns; ++i) {
            if (i > 0)
                buffer += ';';
            // A missing value is an empty field; numbers arrive as their decimal text.
            if (rows.is_null(i))
                continue;
            const QByteArrayView text = rows.utf8(i);
            if (!needs_quotes(text.data(), int(text.size())))
                buffer.append(text);
            else
                buffer += csv_field(QString::fromUtf8(text)).toUtf8();
        }
        buffer += "\r\n";
        ++count;
        if (buffer.size() >= CHUNK)
            flush(file, path, buffer);
    }
    return count;
}

} // namespace

qsizetype write_contacts_csv(const QString &path, ContactDump which)
{
    // QSaveFile writes into a temporary file and puts it in place only on commit(); when
    // anything throws before, the temporary file is removed and the target is untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        file_failure(path, file.errorString());
    QByteArray buffer("\xEF\xBB\xBF");
    buffer.reserve(CHUNK + 4096);
    const qsizetype rows = append_rows(which, file, path, buffer);
    flush(file, path, buffer);
    if (!file.commit())
        file_failure(path, file.errorString());
    return rows;
}

} // namespace kestrane
