#pragma once
// A small semicolon-separated reader and writer: the directory seed is read with it, and its
// fields and rows are those of the log's CSV files (formats/log_csv.h) and of the statistics. Double quotes quote a field; a doubled quote inside a
// quoted field stands for one quote; quoted fields may hold separators and line breaks.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <stdexcept>

namespace kestrane {

class CsvError : public std::runtime_error {
public:
    explicit CsvError(const QString &what) : std::runtime_error(what.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

struct CsvTable {
    QStringList header;
    // Rows as read: a row may be shorter (or longer) than the header.
    QList<QStringList> rows;

    // Index of the column named exactly `name` (case-sensitive), or -1.
    int column(const QString &name) const { return header.indexOf(name); }
};

// Parses UTF-8 bytes (an initial byte-order mark is skipped). The first non-blank line is the
// header; blank lines are skipped; lines end with LF, CRLF or CR. Throws CsvError when the
// bytes are not valid UTF-8.
CsvTable parse_csv(const QByteArray &utf8, QChar separator = u';');

// Reads and parses a file; throws CsvError when it cannot be read or is not valid UTF-8.
CsvTable read_csv_file(const QString &path, QChar separator = u';');

// Reads a file written in this form back, without holding it in memory, and counts its
// complete rows (header included): every line end outside quotes ends one. A last row cut
// short (no line end) is not counted. -1 when the file cannot be read.
qint64 count_csv_rows(const QString &path);

// One field as written: quoted (with quotes doubled) only when it holds the separator, a
// double quote, CR or LF. A null value gives an empty field.
QString csv_field(const QVariant &value, QChar separator = u';');

// One row: fields joined by the separator, ending with CRLF.
QString csv_row(const QVariantList &values, QChar separator = u';');

} // namespace kestrane
