#pragma once
// The log's own CSV files (the backup before a reset and the export): UTF-8 with a byte-order
// mark, ";" between fields, quotes only where needed (doubled inside), CRLF after every row,
// the column names as the first row.
//
// Reading is strict: a file that does not parse is refused as a whole, with the line where it
// goes wrong, so that nothing is imported from a damaged file.

#include "formats/chunked_output.h"
#include "formats/log_file.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>
#include <QVariantList>
#include <optional>

namespace kestrane {

// Reads a log CSV file a row at a time, never the whole file. The constructor reads and checks
// the header. Throws ImportError (with the line) for a file that is not valid UTF-8, has an open
// quote, a stray quote, a row with more or fewer fields than the header, or a header that is
// not the log's.
class LogCsvReader final : public LogFileReader {
public:
    explicit LogCsvReader(QIODevice *device);
    // The next contact as its fields, taken by position: no record is made of the row, and its
    // id (when it reads as a number) is its sort key.
    bool next(LogFileRow &row) override;
    // The next contact (columns the file lacks left out) and its id in the file when it reads
    // as a number; false at the end.
    bool next(ContactRecord &contact, std::optional<qlonglong> &id);
    // The same, the row left in fields(), one field per column of header(), without making a
    // record of it: for readers of a whole file that take the columns by position. The fields
    // hold until the next call, which writes over them.
    bool next_fields(std::optional<qlonglong> &id);
    const QStringList &header() const { return header_; }
    const QStringList &fields() const { return fields_; }
    qint64 position() const override;

private:
    bool read_line();
    bool read_row();
    qsizetype plain_run_end(qsizetype from, bool unquoted) const;

    QIODevice *device_;
    QStringList header_;
    QStringList fields_;
    // For each of contact_columns(), its field in a row, or -1 when the file lacks it.
    QList<qsizetype> field_of_;
    QString text_;
    qsizetype at_ = 0;
    int line_ = 1;
    int row_line_ = 1;
    int id_column_ = -1;
    bool first_line_ = true;
};

// Writes a log CSV file to a device, a row at a time, in pieces of about a megabyte.
class LogCsvWriter {
public:
    explicit LogCsvWriter(QIODevice *device);
    // The byte-order mark and the column names.
    bool header(const QStringList &columns);
    // One row of `count` fields, `field(i)` giving each as UTF-8 (empty for a missing value):
    // the rows of the database go out as they are read, without being decoded.
    template <typename Field>
    bool record(int count, const Field &field)
    {
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                out_.bytes() += ';';
            append_field(field(i));
        }
        return end_row();
    }
    // One row of values, as csv_row() writes them.
    bool record(const QVariantList &values);
    // Writes out what is held. False whenever the device refused a write.
    bool finish();

private:
    void append_field(QByteArrayView utf8);
    bool end_row();

    ChunkedOutput out_;
};

} // namespace kestrane
