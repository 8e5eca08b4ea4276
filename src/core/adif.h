#pragma once
// ADIF 3.1 (.adi), the exchange format that logging programs read and write.
//
// Writing: a header, then one record per contact with the standard fields that match the
// log's columns (CALL, QSO_DATE, TIME_ON, FREQ, BAND, MODE, RST_RCVD, TX_PWR, GRIDSQUARE,
// NAME, QTH, COUNTRY, COMMENT, DISTANCE) and, for whatever ADIF has no field for or would
// change in the conversion, APP_KESTRANE_... fields holding the stored text, so that a file
// read back gives the same contact. Lengths count the bytes of the UTF-8 text.
//
// Reading: field names in any letter case and any order, an optional header ended by
// <EOH>, optional data types (<CALL:5:S>), unknown fields ignored; a value that is not valid
// UTF-8 is read as Latin-1, as older programs write.

#include "core/contact_record.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <stdexcept>

namespace kestrane {

class AdifError : public std::runtime_error {
public:
    AdifError(const QString &what, int line)
        : std::runtime_error(what.toStdString()), line_(line) {}
    QString text() const { return QString::fromStdString(what()); }
    // The line (from 1) where the faulty field starts.
    int line() const { return line_; }

private:
    int line_;
};

// The header: a line of text, then ADIF_VER, PROGRAMID, PROGRAMVERSION, CREATED_TIMESTAMP.
QByteArray adif_header(const QDateTime &created);

// One record, ending with <EOR> and a line break.
QByteArray adif_record(const ContactRecord &contact);

// One field, <NAME:length>value, the length in UTF-8 bytes; nothing for an empty value
// unless `keep_empty`.
QByteArray adif_field(const char *name, const QString &value, bool keep_empty = false);

// Every record of a file as contacts (columns named as in the log). Throws AdifError for
// a field whose length runs past the end of the file or a data specifier that cannot be
// read; records without any field are skipped.
QList<ContactRecord> read_adif(const QByteArray &bytes);

} // namespace kestrane
