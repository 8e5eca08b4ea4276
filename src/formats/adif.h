#pragma once
// ADIF's text form (.adi): fields written <NAME:length>value, records ended by <EOR>, an
// optional header ended by <EOH>.
//
// Writing follows the standard to the letter: every value is ASCII (accents folded, other
// characters dropped and counted), so lengths are exact whether a reader counts bytes or
// characters. International text travels only in the XML form (formats/adx.h).
//
// Reading takes what other programs write: field names in any letter case and any order,
// optional data types (<CALL:5:S>), a header or none, values in UTF-8 or Latin-1 whose
// lengths count bytes or characters (per field, the reading that puts the next "<" in place).

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QList>
#include <QString>
#include <stdexcept>

namespace kestrane {

class AdifError : public std::runtime_error {
public:
    AdifError(const QString &what, qsizetype record)
        : std::runtime_error(what.toStdString()), record_(record) {}
    QString text() const { return QString::fromStdString(what()); }
    // The record (from 1) in which the fault is.
    qsizetype record() const { return record_; }

private:
    qsizetype record_;
};

// One field of a record as written: `intl` fields hold international text and exist only in
// the XML form.
struct AdifField {
    QByteArray name;
    QString value;
    bool intl = false;
};
using AdifFields = QList<AdifField>;

// The fields of one record as read: names upper-cased, application fields as
// APP_<PROGRAM>_<FIELD>.
using AdifValues = QHash<QString, QString>;

// The ADIF version the files follow.
inline constexpr char ADIF_VERSION[] = "3.1.4";

// `text` in ASCII: accented letters lose their accents ("Hélène Noël" gives "Helene Noel"),
// typographic signs become their plain forms, line breaks and tabs stay, and every character
// with no ASCII form is dropped and added to `dropped`.
QString ascii_fold(const QString &text, qsizetype *dropped = nullptr);

// One field, <NAME:length>value and a space, `value` folded to ASCII.
void append_adi_field(QByteArray &out, QByteArrayView name, const QString &value, qsizetype *dropped);

// The header: a line of text, ADIF_VER, PROGRAMID, PROGRAMVERSION, CREATED_TIMESTAMP, <EOH>.
QByteArray adi_header(const QString &created_utc);

// One record, ending with <EOR> and a line break; `intl` fields are left out.
void append_adi_record(QByteArray &out, const AdifFields &fields, qsizetype *dropped);

// Reads records from a device, a piece at a time, never the whole file.
class AdiReader {
public:
    explicit AdiReader(QIODevice *device);

    // The next record; false at the end. Throws AdifError for a tag that is not closed, a
    // length that cannot be read or runs past the end of the file. Records without any field
    // are skipped; a last record without <EOR> is left out, as ADIF readers do.
    bool next(AdifValues &record);
    // The header's fields (filled once the first record is read).
    const AdifValues &header() const { return header_; }
    // Bytes read from the device so far.
    qint64 position() const { return consumed_ + pos_; }

private:
    bool fill(qsizetype wanted);
    void compact();
    void skip_header();
    qsizetype value_end(qsizetype start, qsizetype length);
    bool fits_next_tag(qsizetype end);

    QIODevice *device_;
    QByteArray buffer_;
    qsizetype pos_ = 0;
    qint64 consumed_ = 0;
    bool at_end_ = false;
    bool started_ = false;
    qsizetype records_ = 0;
    AdifValues header_;
};

// Every record of a text (tests and small files).
QList<AdifValues> read_adi_records(const QByteArray &bytes);

// A value of a file: UTF-8 when it reads as UTF-8, else Latin-1, as older programs write.
QString decode_adif_value(const QByteArray &bytes);

} // namespace kestrane
